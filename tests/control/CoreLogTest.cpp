// The control without Qt on the loop of a host without one (PollLoop): log
// files played back, and the log file functions, on every platform the core
// builds for.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "control/core/ControlCore.h"
#include "control/core/LogRecord.h"
#include "tests/control/CoreTestSupport.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using coretest::Bytes;
using coretest::ReadFile;
using coretest::WriteFile;

// Playback must show this stamp's own date and time, since the fixture's clock reads a different
// day.
constexpr int32_t kT0 = 1110204309;  // 7 March 2005 14:05:09 UTC

// Every measured value is a different function of the latitude, so a swapped field shows up:
// Rec(12.5, kT0) has longitude -25, elevation 112.5, heading 22.5 and speed 32.5. Halves are exact
// in binary, which lets the tests compare doubles with EXPECT_EQ.
LogRecord Rec(double latitude, int32_t stamp) {
    LogRecord r;
    r.status = 3;
    r.latitude = latitude;
    r.longitude = -2 * latitude;
    r.elevation = 100 + latitude;
    r.heading = 10 + latitude;
    r.speed = 20 + latitude;
    r.timeStamp = stamp;
    return r;
}

struct Events final : IControlEvents {
    int endOfLog = 0, ticks = 0;
    void EndOfLog() override { ++endOfLog; }
    void Tick() override { ++ticks; }
};

// SetClock is given a pointer to a member, so TearDown has to withdraw it before the fixture's
// members are destroyed.
class CoreLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 14 November 2023, more than eighteen years after kT0. The clock then stands still, as no
        // test here advances it.
        clock_.SetUnixSeconds(1700000000);
        SetClock(&clock_);
    }
    void TearDown() override { SetClock(nullptr); }
    // Serves the loop until `done` holds; a test that never gets there is
    // ended by ctest's time-out.
    template <typename Done>
    void ServeUntil(PollLoop& loop, Done done) {
        while (!done()) loop.ProcessFor(20);
    }

    coretest::ConfigFolder config_{"vexa-core-"};
    // Refers to the path inside config_, so it must stay declared after it.
    const fs::path& dir_ = config_.Path();
    FixedClock clock_{ClockReading{}};
};

TEST_F(CoreLogTest, APlayedLogShowsItsLastDueRecordAndEnds) {
    const fs::path log = dir_ / "trip.log";
    // The three stamps are equal, so the records fall due together and playback can end although
    // the clock never moves.
    WriteFile(log, Bytes({Rec(10, kT0), Rec(11, kT0), Rec(12.5, kT0)}));
    PollLoop loop;
    Events events;
    {
        ControlCore control(loop, events);
        ASSERT_TRUE(control.PlayLog(log.string(), 1)) << control.LogError();
        ServeUntil(loop, [&] { return events.endOfLog > 0; });
        EXPECT_TRUE(control.AtEndOfLog());
        EXPECT_EQ(control.Latitude(), 12.5);
        EXPECT_EQ(control.Longitude(), -25.0);
        EXPECT_EQ(control.Elevation(), 112.5);
        EXPECT_EQ(control.Status(), 3);
        EXPECT_EQ(control.Date(), "03/07/05");
        EXPECT_EQ(control.Time(), "14:05:09");
        // Returns at once if a tick was already counted before the log ended. The count below then
        // shows that the end was reported once, not at each turn of the loop.
        ServeUntil(loop, [&] { return events.ticks > 0; });
        EXPECT_EQ(events.endOfLog, 1);
        control.Stop();
    }
}

TEST_F(CoreLogTest, FilesThatAreNoLogAreRefusedWithTheReason) {
    const fs::path shortFile = dir_ / "short.log";
    // One byte short of a 56-byte record.
    WriteFile(shortFile, std::string(55, '\0'));
    fs::create_directories(dir_ / "folder.log");
    const struct {
        fs::path path;
        std::string reason;  // a part of it; empty: any
    } cases[] = {
        {shortFile, "no whole 56-byte log record"},
        {dir_ / "folder.log", "directory"},
        {dir_ / "missing.log", ""},
    };
    PollLoop loop;
    Events events;
    ControlCore control(loop, events);
    for (const auto& c : cases) {
        EXPECT_FALSE(control.PlayLog(c.path.string(), 1)) << c.path;
        EXPECT_FALSE(control.LogError().empty()) << c.path;
        // Finding an empty string always succeeds, so for the missing file only the check above,
        // that there is some reason, has force.
        EXPECT_NE(control.LogError().find(c.reason), std::string::npos) << c.path << ": " << control.LogError();
    }
}

TEST_F(CoreLogTest, RecordsAppendedToALogAreItsBytesExactly) {
    const fs::path log = dir_ / "new.log";
    std::string kept, reason;
    {
        RecordFile file = OpenLogForWriting(log.string(), false, kept, reason);
        ASSERT_TRUE(file.IsOpen()) << reason;
        for (const LogRecord& r : {Rec(1, kT0), Rec(2, kT0 + 1)}) {
            LogRecordBytes b;
            EncodeLogRecord(r, b);
            ASSERT_TRUE(AppendLogRecord(file, b, reason)) << reason;
        }
    }
    // Two records make 112 bytes, with no header or separator around them.
    EXPECT_EQ(ReadFile(log), Bytes({Rec(1, kT0), Rec(2, kT0 + 1)}));
    // Replacing empties it.
    {
        RecordFile file = OpenLogForWriting(log.string(), false, kept, reason);
        ASSERT_TRUE(file.IsOpen()) << reason;
    }
    EXPECT_EQ(ReadFile(log), "");
}

TEST_F(CoreLogTest, AppendingToATornLogKeepsTheTornBytesBesideIt) {
    const fs::path log = dir_ / "torn.log";
    const std::string whole = Bytes({Rec(1, kT0), Rec(2, kT0 + 1)});
    // 112 whole bytes and 5 torn ones: 117 is no multiple of 56, and the tail begins at offset
    // 112, the number in the kept copy's name.
    WriteFile(log, whole + "torn!");
    std::string kept, reason;
    {
        // With true the whole records stay, and the tail is moved out to the file named in `kept`.
        RecordFile file = OpenLogForWriting(log.string(), true, kept, reason);
        ASSERT_TRUE(file.IsOpen()) << reason;
        LogRecordBytes b;
        EncodeLogRecord(Rec(3, kT0 + 2), b);
        ASSERT_TRUE(AppendLogRecord(file, b, reason)) << reason;
    }
    EXPECT_EQ(kept, log.string() + ".torn-112");
    EXPECT_EQ(ReadFile(kept), "torn!");
    // The new record starts at 112, where the tail was, so every record still begins at a multiple
    // of 56.
    EXPECT_EQ(ReadFile(log), whole + Bytes({Rec(3, kT0 + 2)}));
    // A second torn tail at the same place keeps the first copy.
    WriteFile(log, whole + "again");
    {
        // Opening alone moves the tail; nothing is appended this time. The offset is 112 again and
        // that name is taken, hence the added ".1".
        RecordFile file = OpenLogForWriting(log.string(), true, kept, reason);
        ASSERT_TRUE(file.IsOpen()) << reason;
    }
    EXPECT_EQ(kept, log.string() + ".torn-112.1");
    EXPECT_EQ(ReadFile(log.string() + ".torn-112"), "torn!");
    EXPECT_EQ(ReadFile(kept), "again");
}

TEST_F(CoreLogTest, AFolderIsNoLogToRecordTo) {
    fs::create_directories(dir_ / "folder.log");
    std::string kept, reason;
    const RecordFile file = OpenLogForWriting((dir_ / "folder.log").string(), false, kept, reason);
    EXPECT_FALSE(file.IsOpen());
    // The path itself says "folder", so the word must come from the reason's own text.
    EXPECT_NE(reason.find("directory"), std::string::npos) << reason;
}

}  // namespace
}  // namespace vexa
