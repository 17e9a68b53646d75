// vexa demo as a user runs it: its own simulator and settings, with and
// without a display.

#include <algorithm>

#include "HostHarness.h"
#include "protocols/DeviceTable.h"

namespace vexa::hosts::test {
namespace {

class Demo : public HostCommand {
protected:
    // The settings folder the demo names on standard error.
    static fs::path SettingsFolder(const std::string& err) {
        const std::string tag = "settings in ";
        size_t at = err.find(tag);
        if (at == std::string::npos) return {};
        at += tag.size();
        return err.substr(at, err.find(';', at) - at);
    }
};

TEST_F(Demo, TracksEveryReceiverTypeWithoutADisplay) {
    for (int device = 0; device < kDeviceCount; ++device) {
        Outcome o = Vexa({"demo", "--device", std::to_string(device), "--seconds", "4", "--json"});
        ASSERT_EQ(o.status, 0) << device << o.err;
        std::vector<std::string> lines = Lines(o.out);
        ASSERT_GE(lines.size(), 1u) << device << o.err;
        // Live fixes: the receiver answered and its bytes were counted.
        const std::string& last = lines.back();
        EXPECT_GE(JsonNumber(last, "status"), 1) << device << " " << last;
        EXPECT_GT(JsonNumber(last, "totalBytes"), 0) << device << " " << last;
        EXPECT_NEAR(JsonNumber(last, "latitude"), 42.5, 0.05) << device << " " << last;
        // Its settings were its own and are gone; the user's were not touched.
        const fs::path folder = SettingsFolder(o.err);
        ASSERT_FALSE(folder.empty()) << o.err;
        EXPECT_FALSE(fs::exists(folder)) << folder;
        EXPECT_FALSE(fs::exists(Config()));
    }
}

// The multi-GNSS receiver, its speed found on the line: a line each tick,
// from the first on, with the receiver's bytes counted.
TEST_F(Demo, TracksTheMultiGnssReceiverWithItsSpeedFound) {
    Outcome o = Vexa({"demo", "--device", "8", "--seconds", "5", "--json"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("NMEA 0183 (multi-GNSS)"), std::string::npos) << o.err;
    std::vector<std::string> lines = Lines(o.out);
    ASSERT_GE(lines.size(), 3u) << o.err;
    EXPECT_GE(JsonNumber(lines.back(), "status"), 1) << lines.back();
    EXPECT_GT(JsonNumber(lines.back(), "totalBytes"), JsonNumber(lines[1], "totalBytes")) << o.out;
    // The configured start or the receiver's track.
    EXPECT_NEAR(JsonNumber(lines.back(), "latitude"), 42.45, 0.1) << lines.back();
}

TEST_F(Demo, InterruptEndsItCleanly) {
    std::unique_ptr<Running> run = Start({"demo"});
    ASSERT_TRUE(run->WaitForOutput([](const std::string& out, const std::string&) { return Lines(out).size() >= 2; }))
        << run->Err();
    run->Signal(SIGINT);
    Outcome o = run->Finish();
    EXPECT_EQ(o.status, 0) << o.err;
    for (const std::string& line : Lines(o.out))
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 8) << line;
    const fs::path folder = SettingsFolder(o.err);
    ASSERT_FALSE(folder.empty()) << o.err;
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(Config()));
}

TEST_F(Demo, OpensTheMonitorDialogWithADisplay) {
    // Offscreen: the dialog holds the run until --seconds closes it, and the
    // values are shown there, not printed.
    Outcome o = Vexa({"demo", "--seconds", "3"}, true);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("Monitor GPS Connection dialog"), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_FALSE(fs::exists(SettingsFolder(o.err)));
}

TEST_F(Demo, RefusesArgumentsItCannotUse) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"demo", "--device", "9"}, {"demo", "--device", "-1"}, {"demo", "--seconds", "x"}, {"demo", "--seconds"},
             {"demo", "extra"}}) {
        Outcome o = Vexa(args);
        EXPECT_EQ(o.status, 2) << args.back();
        EXPECT_NE(o.err.find("vexa demo:"), std::string::npos) << o.err;
    }
    Outcome help = Vexa({"demo", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Garmin GPS 45"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace vexa::hosts::test
