// Log playback on a fixed clock: pacing, speed changes, the end of the log and
// logs that are damaged in every way a file can be.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "control/LogRecord.h"
#include "tests/control/ControlFixture.h"

namespace vexa::test {
namespace {

constexpr int64_t kNow = 1700000000;
constexpr int32_t kT0 = 1110204309;  // 7 March 2005 14:05:09 UTC
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

LogRecord Rec(double latitude, int32_t stamp, int32_t status = 3) {
    LogRecord r;
    r.status = status;
    r.latitude = latitude;
    r.longitude = -latitude;
    r.elevation = 100 + latitude;
    r.heading = 10 + latitude;
    r.speed = 20 + latitude;
    r.timeStamp = stamp;
    return r;
}

void AppendBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

std::string Bytes(const std::vector<LogRecord>& records) {
    std::string out;
    for (const LogRecord& r : records) {
        LogRecordBytes b;
        EncodeLogRecord(r, b);
        out.append(reinterpret_cast<const char*>(b), sizeof b);
    }
    return out;
}

// What the host saw, in order: "L" for EndOfLog, "T" for Tick.
class PlaybackTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        clock_.SetUnixSeconds(kNow);
        SetClock(&clock_);
        QObject::connect(control_.get(), &CVEXACtrl::EndOfLog, [this] { events_ += 'L'; });
        QObject::connect(control_.get(), &CVEXACtrl::Tick, [this] { events_ += 'T'; });
    }

    std::filesystem::path Log(const std::vector<LogRecord>& records, const std::string& tail = "") {
        const std::filesystem::path path = config_.Path() / "track.log";
        std::filesystem::remove(path);
        AppendBytes(path, Bytes(records) + tail);
        return path;
    }

    bool Play(const std::filesystem::path& path, int32_t evtime = 0) {
        return Control().PlayLog(QString::fromStdString(path.string()), evtime);
    }

    // One second of the log timer (or the tick timer when one runs).
    void Step(int64_t seconds = 1) {
        clock_.AdvanceSeconds(seconds);
        Control().OnTimer(D().tickTimerId ? CVEXACtrl::kTickTimer : CVEXACtrl::kLogTimer);
    }

    FixedClock clock_{ClockReading{2023, 11, 14, 22, 13, 20, 0, false}};
    std::string events_;
};

TEST_F(PlaybackTest, OneRecordEndsDuringPlayLog) {
    QObject::connect(control_.get(), &CVEXACtrl::EndOfLog, [this] {
        events_ += Control().AtEndOfLog() ? "(at end)" : "(not at end)";
    });
    ASSERT_TRUE(Play(Log({Rec(42.5, kT0)})));
    EXPECT_EQ(events_, "L(at end)");
    EXPECT_TRUE(Control().AtEndOfLog());
    EXPECT_EQ(Control().Latitude(), 42.5);
    EXPECT_EQ(Control().Longitude(), -42.5);
    EXPECT_EQ(Control().Elevation(), 142.5);
    EXPECT_EQ(Control().Heading(), 52.5);
    EXPECT_EQ(Control().Speed(), 62.5);
    EXPECT_EQ(Control().Status(), 3);
    EXPECT_EQ(Control().Date(), "03/07/105");
    EXPECT_EQ(Control().Time(), "14:05:09");
    EXPECT_EQ(Control().TotalBytes(), 0);
    EXPECT_EQ(Receiver().playingLog.load(), 1);
    EXPECT_EQ(Receiver().positionAcquired.load(), 0);
    // The end stays; EndOfLog is not fired again.
    for (int i = 0; i < 3; ++i) Step();
    EXPECT_EQ(events_, "L(at end)");
    EXPECT_TRUE(Control().AtEndOfLog());
}

TEST_F(PlaybackTest, FilesThatHoldNoRecordAreRefused) {
    const std::filesystem::path missing = config_.Path() / "absent.log";
    EXPECT_FALSE(Play(missing));
    EXPECT_FALSE(Play(Log({})));
    EXPECT_FALSE(Play(Log({}, std::string(55, '\x01'))));
    EXPECT_FALSE(Play(config_.Path()));  // a folder opens but does not read
    EXPECT_FALSE(D().started);
    EXPECT_EQ(D().logFile, nullptr);
    EXPECT_EQ(D().logTimerId, 0);
    EXPECT_EQ(D().tickTimerId, 0);
    EXPECT_EQ(events_, "");
    // Stop after a refused playback has nothing to save.
    Control().Stop();
    EXPECT_EQ(Saved("lat"), "<missing>");
}

TEST_F(PlaybackTest, RecordsArePlayedAtTheirPaceAndSpeed) {
    ASSERT_TRUE(Play(Log({Rec(1, kT0), Rec(2, kT0 + 10), Rec(3, kT0 + 20), Rec(4, kT0 + 80)})));
    EXPECT_NE(D().logTimerId, 0);
    EXPECT_EQ(D().tickTimerId, 0);
    EXPECT_EQ(Control().Latitude(), 1);
    Step(9);
    EXPECT_EQ(Control().Latitude(), 1);
    Step(1);
    EXPECT_EQ(Control().Latitude(), 2);
    EXPECT_EQ(Control().SetLogSpeed(2), 1);
    Step(4);  // 18 s of the log
    EXPECT_EQ(Control().Latitude(), 2);
    Step(1);  // 20 s
    EXPECT_EQ(Control().Latitude(), 3);
    EXPECT_EQ(Control().SetLogSpeed(60), 2);
    Step(1);  // 80 s
    EXPECT_EQ(Control().Latitude(), 4);
    EXPECT_EQ(events_, "L");
    EXPECT_TRUE(Control().AtEndOfLog());
}

TEST_F(PlaybackTest, SpeedSixtyPlaysAMinuteEachSecond) {
    std::vector<LogRecord> records;
    for (int i = 0; i < 5; ++i) records.push_back(Rec(i, kT0 + 60 * i));
    ASSERT_TRUE(Play(Log(records)));
    EXPECT_EQ(Control().SetLogSpeed(60), 1);
    for (int i = 1; i < 5; ++i) {
        Step();
        EXPECT_EQ(Control().Latitude(), i);
    }
}

TEST_F(PlaybackTest, SpeedIsClampedAndOnlyChangesDuringPlayback) {
    EXPECT_EQ(Control().SetLogSpeed(5), 1);
    EXPECT_EQ(D().logSpeed, 1);
    ASSERT_TRUE(Play(Log({Rec(1, kT0), Rec(2, kT0 + 100)})));
    EXPECT_EQ(Control().SetLogSpeed(0), 1);
    EXPECT_EQ(D().logSpeed, 1);
    EXPECT_EQ(Control().SetLogSpeed(100), 1);
    EXPECT_EQ(Control().SetLogSpeed(-5), 60);
    EXPECT_EQ(Control().SetLogSpeed(7), 1);
    // Each playback starts at speed 1.
    ASSERT_TRUE(Play(Log({Rec(1, kT0), Rec(2, kT0 + 100)})));
    EXPECT_EQ(Control().SetLogSpeed(3), 1);
    Control().Stop();
    EXPECT_EQ(Control().SetLogSpeed(3), 1);
}

TEST_F(PlaybackTest, TickPeriodAppliesDueRecordsJustBeforeTick) {
    ASSERT_TRUE(Play(Log({Rec(1, kT0), Rec(2, kT0 + 3), Rec(3, kT0 + 5)}), 5));
    EXPECT_EQ(D().tickSeconds, 5);
    EXPECT_NE(D().tickTimerId, 0);
    EXPECT_EQ(D().logTimerId, 0);
    clock_.AdvanceSeconds(5);
    Control().OnTimer(CVEXACtrl::kLogTimer);  // no such timer runs: ignored
    EXPECT_EQ(Control().Latitude(), 1);
    QObject::connect(control_.get(), &CVEXACtrl::Tick,
                     [this] { events_ += std::to_string(int(Control().Latitude())); });
    Control().OnTimer(CVEXACtrl::kTickTimer);
    // Both due records applied, the end found and reported, then Tick.
    EXPECT_EQ(events_, "LT3");
    Control().OnTimer(CVEXACtrl::kTickTimer);
    EXPECT_EQ(events_, "LT3T3");
}

TEST_F(PlaybackTest, TickPeriodsAreClamped) {
    const std::filesystem::path log = Log({Rec(1, kT0), Rec(2, kT0 + 100)});
    ASSERT_TRUE(Play(log, 90));
    EXPECT_EQ(D().tickSeconds, 60);
    ASSERT_TRUE(Play(log, -3));
    EXPECT_EQ(D().tickSeconds, 0);
    EXPECT_NE(D().logTimerId, 0);
    EXPECT_EQ(D().tickTimerId, 0);
}

TEST_F(PlaybackTest, HostStoppingAtEndOfLogGetsNoTick) {
    QObject::connect(control_.get(), &CVEXACtrl::EndOfLog, [this] { Control().Stop(); });
    ASSERT_TRUE(Play(Log({Rec(1, kT0)}), 1));
    EXPECT_EQ(events_, "L");
    EXPECT_FALSE(D().started);
    EXPECT_EQ(D().tickTimerId, 0);
    EXPECT_EQ(D().logTimerId, 0);
    ASSERT_TRUE(Play(Log({Rec(1, kT0), Rec(2, kT0 + 1)}), 1));
    Step();
    EXPECT_EQ(events_, "LL");
    EXPECT_FALSE(D().started);
}

TEST_F(PlaybackTest, RecordsAppendedAfterTheEndArePlayed) {
    const std::filesystem::path log = Log({Rec(1, kT0), Rec(2, kT0 + 1)});
    ASSERT_TRUE(Play(log));
    Step();
    EXPECT_EQ(Control().Latitude(), 2);
    EXPECT_TRUE(Control().AtEndOfLog());
    AppendBytes(log, Bytes({Rec(3, kT0 + 2), Rec(4, kT0 + 100)}));
    Step();
    EXPECT_EQ(Control().Latitude(), 3);
    EXPECT_TRUE(Control().AtEndOfLog());  // stays set until the next PlayLog
    Step(98);
    EXPECT_EQ(Control().Latitude(), 4);
    EXPECT_EQ(events_, "L");
}

TEST_F(PlaybackTest, PartialTrailingRecordIsNeverApplied) {
    LogRecordBytes b;
    EncodeLogRecord(Rec(99, kT0), b);
    ASSERT_TRUE(Play(Log({Rec(1, kT0), Rec(2, kT0 + 1)}, std::string(reinterpret_cast<char*>(b), 30))));
    Step();
    EXPECT_EQ(Control().Latitude(), 2);
    EXPECT_EQ(events_, "L");
    Step(10);
    EXPECT_EQ(Control().Latitude(), 2);
}

TEST_F(PlaybackTest, StampsBeforeTheFirstAreDueAtOnce) {
    ASSERT_TRUE(Play(Log({Rec(1, kT0), Rec(2, kT0 - 1000), Rec(3, kMin), Rec(4, kT0 + 1)})));
    EXPECT_EQ(Control().Latitude(), 3);
    EXPECT_EQ(Control().Date(), "12/13/01");
    EXPECT_EQ(Control().Time(), "20:45:52");
    Step();
    EXPECT_EQ(Control().Latitude(), 4);
}

TEST_F(PlaybackTest, StampsAtTheEndsOfTheFieldDoNotOverflow) {
    // From the earliest stamp to the latest: due after 2^32 - 1 seconds of log.
    ASSERT_TRUE(Play(Log({Rec(1, kMin), Rec(2, kMax)})));
    EXPECT_EQ(Control().SetLogSpeed(60), 1);
    Step(int64_t{4294967295} / 60 - 1);
    EXPECT_EQ(Control().Latitude(), 1);
    Step(2);
    EXPECT_EQ(Control().Latitude(), 2);
    EXPECT_EQ(Control().Date(), "01/19/138");
    EXPECT_EQ(Control().Time(), "03:14:07");
    // The other way round, the second is due at once.
    ASSERT_TRUE(Play(Log({Rec(1, kMax), Rec(2, kMin)})));
    EXPECT_EQ(Control().Latitude(), 2);
}

TEST_F(PlaybackTest, ValuesThatAreNoNumbersAreNotSaved) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    LogRecord bad = Rec(1, kT0);
    bad.latitude = nan;
    bad.longitude = -inf;
    bad.status = 77;
    ASSERT_TRUE(Play(Log({bad})));
    EXPECT_TRUE(std::isnan(Control().Latitude()));
    EXPECT_EQ(Control().Longitude(), -inf);
    EXPECT_EQ(Control().Status(), 3);  // the record holds 0 to 3
    Control().Stop();
    EXPECT_EQ(Saved("lat"), "<missing>");
    EXPECT_EQ(Saved("lon"), "<missing>");

    ASSERT_TRUE(Play(Log({Rec(42.5, kT0, -4)})));
    EXPECT_EQ(Control().Status(), 0);
    Control().Stop();
    EXPECT_EQ(Saved("lat"), "42.500000");
    EXPECT_EQ(Saved("lon"), "-42.500000");
}

TEST_F(PlaybackTest, StartAndRecordDoNothingWhilePlaying) {
    ASSERT_TRUE(Play(Log({Rec(1, kT0), Rec(2, kT0 + 50)})));
    EXPECT_TRUE(Control().Start(3));
    EXPECT_EQ(D().tickSeconds, 0);
    EXPECT_EQ(D().watchdogTimerId, 0);  // no watchdog during playback
    EXPECT_TRUE(Control().Init());
    EXPECT_FALSE(Control().RecordLog(QString::fromStdString((config_.Path() / "r.log").string()), false));
    EXPECT_FALSE(std::filesystem::exists(config_.Path() / "r.log"));
}

}  // namespace
}  // namespace vexa::test
