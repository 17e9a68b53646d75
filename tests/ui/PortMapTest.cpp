// Port names to device paths, looked up once when a configuration is made.

#include <gtest/gtest.h>

#include "settings/InitOpening.h"
#include "settings/PortMap.h"
#include "SettingsFixture.h"

namespace vexa {
namespace {

using test::SettingsFixture;

using PortMap = SettingsFixture;

TEST_F(PortMap, ComesFromThePortsSectionWithSerialDefaults) {
    WriteFile("[Init]\nCOM2=/dev/wrong\n[ports]\ncom1 =  /dev/ttyUSB0  \nCOM3=\n");
    struct Case {
        int32_t index;
        const char* path;
    } cases[] = {
        {0, "/dev/ttyUSB0"},  // names ignore case, values are trimmed
        {1, "/dev/ttyS1"},    // a key of another section does not count
        {2, ""},              // present but empty: no port
        {3, "/dev/ttyS3"},
        {-1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConfiguredPortPath(c.index, file_), c.path) << c.index;
        ReceiverConfig config{};
        config.portIndex = c.index;
        std::snprintf(config.portPath, sizeof config.portPath, "%s", "stale");
        ResolvePortPath(config, file_);
        EXPECT_STREQ(config.portPath, c.path) << c.index;
    }
}

TEST_F(PortMap, DefaultsWithoutASettingsFile) {
    EXPECT_EQ(ConfiguredPortPath(0, file_), "/dev/ttyS0");
    EXPECT_EQ(ConfiguredPortPath(3, file_), "/dev/ttyS3");
}

// The one path from the settings to a configuration resolves the port, of
// the saved settings and of an override alike, whether it saves or not.
TEST_F(PortMap, TheAcceptedConfigurationCarriesItsPortPath) {
    WriteFile("[Init]\ndevice=7\nport=1\nstate=5\n[Ports]\nCOM2=/dev/ttyUSB1\nCOM4=/dev/gps\n");
    struct Case {
        std::optional<int> port;
        SaveAccepted save;
        const char* path;
    } cases[] = {
        {{}, SaveAccepted::No, "/dev/ttyUSB1"},
        {3, SaveAccepted::No, "/dev/gps"},
        {0, SaveAccepted::No, "/dev/ttyS0"},
        {{}, SaveAccepted::Yes, "/dev/ttyUSB1"},
    };
    for (const Case& c : cases) {
        SettingsOverrides overrides;
        overrides.port = c.port;
        ReceiverConfig config{};
        ASSERT_TRUE(AcceptSavedSettings(config, overrides, c.save, file_).accepted);
        EXPECT_STREQ(config.portPath, c.path) << c.port.value_or(-1);
    }
}

// The dialog's OK resolves the port from the file it saves to.
TEST_F(PortMap, AcceptedEntriesCarryTheirPortPath) {
    WriteFile("[Ports]\nCOM3=/dev/ttyACM0\n");
    InitEntries entries;
    entries.deviceSelection = 7;
    entries.portChoice = 2;
    entries.lineSettings = "4800,8,N,1";
    entries.startLatitude = "42.5";
    entries.startLongitude = "-71.5";
    entries.initDate = "07/04/98";
    entries.initTime = "12:30:00";
    ReceiverConfig config{};
    ASSERT_TRUE(AcceptEntries(entries, config, file_).accepted);
    EXPECT_STREQ(config.portPath, "/dev/ttyACM0");
    EXPECT_NE(DescribeConfig(config).find("portIndex: 2\nportPath: /dev/ttyACM0\n"), std::string::npos);
}

}  // namespace
}  // namespace vexa
