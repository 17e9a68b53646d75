// Log playback on a fixed clock: pacing, speed changes, the end of the log and
// logs that are damaged in every way a file can be.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "control/core/LogRecord.h"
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
    EXPECT_EQ(Control().Date(), "03/07/05");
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
    EXPECT_FALSE(Play(config_.Path()));  // a folder is no log
    EXPECT_FALSE(D().started);
    EXPECT_FALSE(D().logFile.IsOpen());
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
    constexpr int32_t k1985 = 473385600;  // 1985-01-01 00:00:00 UTC
    ASSERT_TRUE(Play(Log({Rec(1, kT0), Rec(2, kT0 - 1000), Rec(3, k1985), Rec(4, kT0 + 1)})));
    EXPECT_EQ(Control().Latitude(), 3);
    EXPECT_EQ(Control().Date(), "01/01/85");
    EXPECT_EQ(Control().Time(), "00:00:00");
    Step();
    EXPECT_EQ(Control().Latitude(), 4);
    EXPECT_EQ(Messages(), "no messages");
}

// Records no recorder writes: skipped, the first of each run named, and the
// records around them played at their pace.
TEST_F(PlaybackTest, RecordsThatCannotBeRealAreSkippedAndNamed) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* legend;
        LogRecord bad;
        const char* said;
    };
    LogRecord status = Rec(5, kT0 + 1, 77), negative = Rec(5, kT0 + 1, -4), latitude = Rec(5, kT0 + 1),
              longitude = Rec(5, kT0 + 1), notANumber = Rec(5, kT0 + 1), early = Rec(5, 0),
              lowest = Rec(5, kMin), justBefore = Rec(5, 315532799);
    latitude.latitude = 90.5;
    longitude.longitude = -inf;
    notANumber.latitude = nan;
    const Case cases[] = {
        {"status", status, "record 1 cannot be real (its status is 77, not 0 to 3)"},
        {"negative status", negative, "record 1 cannot be real (its status is -4, not 0 to 3)"},
        {"latitude", latitude, "record 1 cannot be real (its latitude is 90.5, beyond 90 degrees)"},
        {"longitude", longitude, "record 1 cannot be real (its longitude is -inf)"},
        {"nan", notANumber, "record 1 cannot be real (its latitude is nan)"},
        {"1970", early, "record 1 cannot be real (its time stamp 1970-01-01 00:00:00 UTC is before 1980)"},
        {"1901", lowest, "record 1 cannot be real (its time stamp 1901-12-13 20:45:52 UTC is before 1980)"},
        {"1979", justBefore, "record 1 cannot be real (its time stamp 1979-12-31 23:59:59 UTC is before 1980)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        ui_.Clear();
        // Two bad records in a row are one run, named once.
        ASSERT_TRUE(Play(Log({Rec(1, kT0), c.bad, c.bad, Rec(2, kT0 + 2), Rec(3, kT0 + 3)})));
        EXPECT_EQ(Control().Latitude(), 1);
        Step(2);
        EXPECT_EQ(Control().Latitude(), 2);
        EXPECT_EQ(Control().Status(), 3);
        EXPECT_FALSE(Control().AtEndOfLog());
        Step();
        EXPECT_EQ(Control().Latitude(), 3);
        EXPECT_TRUE(Control().AtEndOfLog());
        ASSERT_EQ(ui_.Messages().size(), 1u) << Messages();
        EXPECT_NE(ui_.Messages()[0].find("track.log: " + std::string(c.said) + "; it is skipped"),
                  std::string::npos)
            << Messages();
    }
    // A first record that cannot be real: the first one that can starts the log.
    ui_.Clear();
    ASSERT_TRUE(Play(Log({status, Rec(7, kT0 + 10), Rec(8, kT0 + 11)})));
    EXPECT_EQ(Control().Latitude(), 7);
    Step();
    EXPECT_EQ(Control().Latitude(), 8);
    EXPECT_NE(Messages().find("record 0 cannot be real"), std::string::npos) << Messages();
    // Nothing that can be played: the log ends at once, nothing applied.
    ASSERT_TRUE(Play(Log({status, early})));
    EXPECT_TRUE(Control().AtEndOfLog());
    EXPECT_EQ(Control().Status(), 0);
    EXPECT_EQ(Control().Date(), "");
}

// A stamp far ahead, at the ends of the field or from random bytes, ends the
// log rather than holding it open for years.
TEST_F(PlaybackTest, AJumpOfMoreThanADayIsPlayedWithoutTheWait) {
    ASSERT_TRUE(Play(Log({Rec(1, kT0), Rec(2, kT0 + 1), Rec(3, kMax), Rec(4, kMax), Rec(5, kMax)})));
    EXPECT_EQ(Control().Latitude(), 1);
    EXPECT_EQ(Messages(), "no messages");
    Step();
    // The jump is taken at once; the records of the same stamp with it.
    EXPECT_EQ(Control().Latitude(), 5);
    EXPECT_EQ(Control().Date(), "01/19/38");
    EXPECT_EQ(Control().Time(), "03:14:07");
    EXPECT_TRUE(Control().AtEndOfLog());
    EXPECT_EQ(events_, "L");
    ASSERT_EQ(ui_.Messages().size(), 1u) << Messages();
    EXPECT_NE(ui_.Messages()[0].find("track.log: record 2 is stamped 12005 days after the latest one played; "
                                     "it is played without that wait"),
              std::string::npos)
        << Messages();

    // A day exactly is waited for; the pace after a jump is kept from it.
    ui_.Clear();
    ASSERT_TRUE(Play(Log({Rec(1, kT0), Rec(2, kT0 + 86400), Rec(3, kT0 + 86401 + 86400 * 3), Rec(4, kT0 + 86411 + 86400 * 3)})));
    Step(86399);
    EXPECT_EQ(Control().Latitude(), 1);
    EXPECT_EQ(Messages(), "no messages");
    // Record 1 is due after its day; record 2, three days on, with it.
    Step();
    EXPECT_EQ(Control().Latitude(), 3);
    Step(9);
    EXPECT_EQ(Control().Latitude(), 3);
    Step();
    EXPECT_EQ(Control().Latitude(), 4);
    EXPECT_NE(Messages().find("record 2 is stamped 3 days after"), std::string::npos) << Messages();

    // The other way round, the second is due at once.
    ASSERT_TRUE(Play(Log({Rec(1, kMax), Rec(2, kT0)})));
    EXPECT_EQ(Control().Latitude(), 2);
}

TEST_F(PlaybackTest, RandomBytesEndWithOneMessage) {
    std::string bytes(56 * 500, '\0');
    uint32_t x = 12345;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    ASSERT_TRUE(Play(Log({}, bytes)));
    for (int i = 0; i < 3 && !Control().AtEndOfLog(); ++i) Step();
    EXPECT_TRUE(Control().AtEndOfLog());
    EXPECT_EQ(events_, "L");
    EXPECT_EQ(ui_.Messages().size(), 1u) << Messages();
}

TEST_F(PlaybackTest, MessagesAboutOneLogAreBounded) {
    std::vector<LogRecord> records;
    for (int i = 0; i < 40; ++i) {
        records.push_back(Rec(1, kT0 + i));
        records.push_back(Rec(1, kT0 + i, 9));
    }
    ASSERT_TRUE(Play(Log(records)));
    Step(100);
    EXPECT_TRUE(Control().AtEndOfLog());
    size_t lines = 0;
    for (const std::string& m : ui_.Messages()) lines += 1 + static_cast<size_t>(std::count(m.begin(), m.end(), '\n'));
    EXPECT_EQ(lines, static_cast<size_t>(kMaxLogMessages)) << Messages();
    EXPECT_NE(Messages().find("No more is said about this log."), std::string::npos);
}

TEST_F(PlaybackTest, ValuesThatAreNoNumbersAreNotSaved) {
    // Finite coordinates with other values that are no numbers still play.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    LogRecord odd = Rec(42.5, kT0);
    odd.speed = nan;
    odd.elevation = -std::numeric_limits<double>::infinity();
    ASSERT_TRUE(Play(Log({odd})));
    EXPECT_TRUE(std::isnan(Control().Speed()));
    Control().Stop();
    EXPECT_EQ(Saved("lat"), "42.500000");
    EXPECT_EQ(Saved("lon"), "-42.500000");
}

// Due records are applied a slice per timer call: the host's loop, other
// timers included, runs between the slices, and Stop ends them at once.
TEST_F(PlaybackTest, AHugeLogIsPlayedInSlicesThatLetTheLoopRun) {
    // 1 GB of zero records, held as a hole, then one that can be real.
    const std::filesystem::path path = config_.Path() / "huge.log";
    constexpr int64_t kRecords = (int64_t{1} << 30) / 56;
    {
        std::ofstream(path, std::ios::binary).close();
        std::filesystem::resize_file(path, static_cast<uintmax_t>((kRecords - 1) * 56));
        AppendBytes(path, Bytes({Rec(9, kT0)}));
    }
    ASSERT_EQ(std::filesystem::file_size(path), static_cast<uintmax_t>(kRecords * 56));

    ASSERT_TRUE(Play(path));
    EXPECT_EQ(D().nextRecordIndex, kPlaybackSliceRecords);
    EXPECT_FALSE(Control().AtEndOfLog());
    EXPECT_NE(D().sliceTimerId, 0);

    // Another timer of the host fires between slices, while the log plays.
    QTimer other;
    std::vector<int64_t> seen;
    QObject::connect(&other, &QTimer::timeout, [&] { seen.push_back(D().nextRecordIndex); });
    other.start(0);
    ASSERT_TRUE(Pump([&] { return seen.size() >= 3 && seen.back() > seen.front(); }));
    EXPECT_FALSE(Control().AtEndOfLog());
    EXPECT_LT(seen.back(), kRecords);
    other.stop();

    // Stop ends the playback between two slices, and no slice follows.
    Control().Stop();
    EXPECT_EQ(D().sliceTimerId, 0);
    const int64_t stoppedAt = D().nextRecordIndex;
    QCoreApplication::processEvents();
    EXPECT_EQ(D().nextRecordIndex, stoppedAt);

    // The run of zero records was named once, as it began.
    ASSERT_EQ(ui_.Messages().size(), 1u) << Messages();
    EXPECT_NE(Messages().find("record 0 cannot be real (its time stamp 1970-01-01 00:00:00 UTC is before 1980)"),
              std::string::npos)
        << Messages();
    EXPECT_EQ(events_, "");
}

TEST_F(PlaybackTest, ManyDueRecordsEndAfterTheSlicesWithTheLast) {
    std::vector<LogRecord> records;
    for (int64_t i = 0; i < 2 * kPlaybackSliceRecords + 5; ++i) records.push_back(Rec(static_cast<double>(i % 80), kT0));
    ASSERT_TRUE(Play(Log(records)));
    EXPECT_EQ(Control().Latitude(), static_cast<double>((kPlaybackSliceRecords - 1) % 80));
    EXPECT_EQ(events_, "");
    ASSERT_TRUE(Pump([&] { return Control().AtEndOfLog(); }));
    EXPECT_EQ(Control().Latitude(), records.back().latitude);
    EXPECT_EQ(events_, "L");
    EXPECT_EQ(D().sliceTimerId, 0);
}

// Only regular files are logs, and nothing blocks on opening one.
TEST_F(PlaybackTest, AFifoOrAFolderIsNoLog) {
    const std::filesystem::path fifo = config_.Path() / "fifo.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Should the open block after all, a writer releases it and the test fails.
    std::atomic<bool> returned{false};
    std::thread release([&] {
        for (int i = 0; i < 1000 && !returned; ++i) std::this_thread::sleep_for(10ms);
        if (returned) return;
        const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    });
    const bool played = Play(fifo);
    returned = true;
    release.join();
    EXPECT_FALSE(played);
    EXPECT_EQ(Control().LogError(), "not a regular file");
    EXPECT_FALSE(Play(config_.Path()));
    EXPECT_EQ(Control().LogError(), "Is a directory");
    EXPECT_FALSE(Play(config_.Path() / "absent.log"));
    EXPECT_EQ(Control().LogError(), "No such file or directory");
    EXPECT_FALSE(Play(Log({}, std::string(55, 'x'))));
    EXPECT_EQ(Control().LogError(), "it holds no whole 56-byte log record");
    EXPECT_FALSE(D().started);
    ASSERT_TRUE(Play(Log({Rec(1, kT0)})));
    EXPECT_EQ(Control().LogError(), "");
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
