// The control without Qt tracking the receiver simulator on COM1, recording
// its fixes and playing them back: on Windows, the serial port is Wine's COM1,
// which the test's runner (tests/wine_sim.py) links to the simulator's line.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "control/core/ControlCore.h"
#include "control/core/LogRecord.h"
#include "platform/EventLoop.h"
#include "tests/control/CoreTestSupport.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;

struct Events final : IControlEvents {
    int ticks = 0, endOfLog = 0;
    std::string linkEnded;
    void Tick() override { ++ticks; }
    void EndOfLog() override { ++endOfLog; }
    void LinkEnded(const std::string& reason) override { linkEnded = reason.empty() ? "ended" : reason; }
};

class CoreTrackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The simulator's receiver type and line (VEXA_SIM_DEVICE, its
        // --device), on COM1, starting near its track.
        const char* device = std::getenv("VEXA_SIM_DEVICE");
        std::ofstream(dir_ / "vexa32.ini") << "[Init]\ndevice=" << (device ? device : "7")
                                            << "\nport=0\nsettings=4800,8,N,1\nstate=0\nlat=42.4\nlon=-71.6\n"
                                               "systime=1\ntimezone=0\noffset=0\n";
    }
    coretest::ConfigFolder config_{"vexa-core-track-"};
    const fs::path& dir_ = config_.Path();
};

TEST_F(CoreTrackTest, TracksRecordsAndPlaysBackWhatItRecorded) {
    PollLoop loop;
    Events events;
    const fs::path log = dir_ / "track.log";
    ControlCore control(loop, events);
    ASSERT_TRUE(control.Start(-1));
    // A fix from the simulator; the run would end by itself, with the reason,
    // were COM1 not there.
    while (control.Status() < 2 && events.linkEnded.empty()) loop.ProcessFor(50);
    ASSERT_EQ(events.linkEnded, "");
    EXPECT_GT(control.TotalBytes(), 0);
    EXPECT_NEAR(control.Latitude(), 42.5, 0.5);
    EXPECT_NEAR(control.Longitude(), -71.5, 0.5);

    ASSERT_TRUE(control.RecordLog(log.string(), false)) << control.LogError();
    // Three records: one each second the values changed.
    while (fs::file_size(log) < 3 * kLogRecordSize && events.linkEnded.empty()) loop.ProcessFor(50);
    control.Stop();
    const std::string bytes = coretest::ReadFile(log);
    ASSERT_GE(bytes.size(), 3 * kLogRecordSize);
    ASSERT_EQ(bytes.size() % kLogRecordSize, 0u);
    LogRecordBytes lastBytes;
    std::copy(bytes.end() - kLogRecordSize, bytes.end(), lastBytes);
    const LogRecord last = DecodeLogRecord(lastBytes);
    EXPECT_NEAR(last.latitude, 42.5, 0.5);

    // Played back at sixty times its pace, it ends on its last record.
    ASSERT_TRUE(control.PlayLog(log.string(), 1)) << control.LogError();
    control.SetLogSpeed(60);
    while (events.endOfLog == 0) loop.ProcessFor(50);
    EXPECT_EQ(control.Latitude(), last.latitude);
    EXPECT_EQ(control.Longitude(), last.longitude);
    EXPECT_EQ(control.Status(), last.status);
    control.Stop();
}

}  // namespace
}  // namespace vexa
