// The files a user carries from one computer to another: a log and the
// settings file, byte for byte the same whichever build wrote them, and each
// build reads what the other wrote. The builds never see each other's output
// at run time; each compares its own with the copy committed from its own
// build (tests/files/*-THIS.*) and reads the copy committed from the other
// (tests/files/*-OTHER.*). With VEXA_WRITE_FIXTURES=FOLDER the files written
// are also copied there, which is how the committed copies were made.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "control/core/ControlCore.h"
#include "control/core/LogRecord.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/PrivateProfile.h"
#include "receiver/ReceiverConfig.h"
#include "settings/InitOpening.h"
#include "tests/control/CoreTestSupport.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;

// The committed copy, read whole; a copy that is not there fails the test.
std::string ReadFile(const fs::path& path) {
    EXPECT_TRUE(fs::exists(path)) << path;
    return coretest::ReadFile(path);
}

const fs::path kFixtures = VEXA_FIXTURES_DIR;

// A short walk west of Boston, stamped a second apart from 14:05:09 UTC on
// 7 March 2005, with values that take every byte of the doubles.
std::vector<LogRecord> Trip() {
    std::vector<LogRecord> trip;
    for (int i = 0; i < 4; ++i) {
        LogRecord r;
        r.status = i == 0 ? 1 : 3;
        r.latitude = 42.3601 + i * 1.234567e-5;
        r.longitude = -71.0589 - i * 2.345678e-5;
        r.elevation = 141.0 / 3.0 + i;
        r.heading = 271.5 - i * 0.1;
        r.speed = 3.1 + i / 7.0;
        r.timeStamp = 1110204309 + i;
        trip.push_back(r);
    }
    return trip;
}

struct Events final : IControlEvents {
    int endOfLog = 0;
    void EndOfLog() override { ++endOfLog; }
};

class CrossFileTest : public ::testing::Test {
protected:
    void SetUp() override { SetClock(&clock_); }
    void TearDown() override { SetClock(nullptr); }
    static fs::path Fixture(const std::string& name, const char* build) {
        return kFixtures / (name + "-" + build + (name == "trip" ? ".log" : ".ini"));
    }
    static void Keep(const fs::path& written, const std::string& name) {
        if (const char* out = std::getenv("VEXA_WRITE_FIXTURES"); out && *out)
            fs::copy_file(written, Fixture(name, VEXA_THIS_BUILD).filename().string().insert(0, std::string(out) + "/"),
                          fs::copy_options::overwrite_existing);
    }
    // Plays `log` to its end at sixty times its pace, the clock moved on a
    // second at each turn of the loop.
    void PlayToTheEnd(ControlCore& control, PollLoop& loop, Events& events, const fs::path& log) {
        ASSERT_TRUE(control.PlayLog(log.string(), 1)) << control.LogError();
        control.SetLogSpeed(60);
        while (events.endOfLog == 0) {
            clock_.AdvanceSeconds(1);
            loop.ProcessFor(20);
        }
    }

    coretest::ConfigFolder config_{"vexa-crossfile-"};
    const fs::path& dir_ = config_.Path();
    // 7 March 2005, 09:05:09 in New York (EST, no saving then).
    FixedClock clock_{ClockReading{2005, 3, 7, 9, 5, 9, 300, false}};
};

TEST_F(CrossFileTest, ALogIsWrittenAsTheOtherBuildWritesIt) {
    const fs::path log = dir_ / "trip.log";
    std::string kept, reason;
    {
        RecordFile file = OpenLogForWriting(log.string(), false, kept, reason);
        ASSERT_TRUE(file.IsOpen()) << reason;
        for (const LogRecord& r : Trip()) {
            LogRecordBytes bytes;
            EncodeLogRecord(r, bytes);
            ASSERT_TRUE(AppendLogRecord(file, bytes, reason)) << reason;
        }
    }
    Keep(log, "trip");
    const std::string written = ReadFile(log);
    EXPECT_EQ(written.size(), 4 * kLogRecordSize);
    EXPECT_EQ(written, ReadFile(Fixture("trip", VEXA_THIS_BUILD)));
    EXPECT_EQ(written, ReadFile(Fixture("trip", VEXA_OTHER_BUILD)));
}

TEST_F(CrossFileTest, TheOtherBuildsLogPlaysToItsLastRecord) {
    PollLoop loop;
    Events events;
    ControlCore control(loop, events);
    PlayToTheEnd(control, loop, events, Fixture("trip", VEXA_OTHER_BUILD));
    const LogRecord last = Trip().back();
    EXPECT_EQ(control.Latitude(), last.latitude);
    EXPECT_EQ(control.Longitude(), last.longitude);
    EXPECT_EQ(control.Elevation(), last.elevation);
    EXPECT_EQ(control.Heading(), last.heading);
    EXPECT_EQ(control.Speed(), last.speed);
    EXPECT_EQ(control.Status(), 3);
    EXPECT_EQ(control.Date(), "03/07/05");
    EXPECT_EQ(control.Time(), "14:05:12");
    control.Stop();
}

// The settings as the dialog's OK saves them, then the position the control
// saves when a playback stops.
TEST_F(CrossFileTest, TheSettingsFileIsWrittenAsTheOtherBuildWritesIt) {
    SettingsOverrides chosen;
    chosen.device = 3;
    chosen.port = 1;
    chosen.lineSettings = "9600,8,N,1";
    chosen.start = StartCoordinates{"42.3601", "-71.0589"};
    chosen.useSystemTime = false;
    chosen.date = "03/07/05";
    chosen.time = "09:05:09";
    chosen.zone = 2;
    ReceiverConfig config;
    const fs::path settings = profile::SettingsPath();
    ASSERT_EQ(settings, dir_ / "vexa32.ini");
    const AcceptResult accepted = AcceptSavedSettings(config, chosen, SaveAccepted::Yes, settings, clock_);
    ASSERT_TRUE(accepted.accepted) << accepted.message;
    ASSERT_EQ(accepted.saveError, "");
    {
        PollLoop loop;
        Events events;
        ControlCore control(loop, events);
        PlayToTheEnd(control, loop, events, Fixture("trip", VEXA_THIS_BUILD));
        control.Stop();
    }
    Keep(settings, "vexa32");
    const std::string written = ReadFile(settings);
    EXPECT_NE(written.find("lat=42.360137"), std::string::npos) << written;
    EXPECT_EQ(written, ReadFile(Fixture("vexa32", VEXA_THIS_BUILD)));
    EXPECT_EQ(written, ReadFile(Fixture("vexa32", VEXA_OTHER_BUILD)));
}

TEST_F(CrossFileTest, TheOtherBuildsSettingsAreAccepted) {
    const fs::path settings = dir_ / "vexa32.ini";
    fs::copy_file(Fixture("vexa32", VEXA_OTHER_BUILD), settings);
    ReceiverConfig config;
    const AcceptResult accepted = AcceptSavedSettings(config, {}, SaveAccepted::No, settings, clock_);
    ASSERT_TRUE(accepted.accepted) << accepted.message;
    EXPECT_EQ(config.deviceIndex, 3);
    EXPECT_EQ(config.portIndex, 1);
    EXPECT_STREQ(config.settings, "9600,8,N,1");
    EXPECT_NEAR(config.latitude, 42.360137, 1e-9);
    EXPECT_NEAR(config.longitude, -71.058970, 1e-9);
    EXPECT_EQ(profile::GetString("Init", "settings", "", 80, settings), "9600,8,N,1");
}

}  // namespace
}  // namespace vexa
