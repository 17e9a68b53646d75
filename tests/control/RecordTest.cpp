// Recording fixes to a log while tracking, and playing the file back.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "control/core/LogRecord.h"
#include "protocols/DeviceTable.h"
#include "tests/control/ControlFixture.h"

namespace vexa::test {
namespace {

std::vector<LogRecord> ReadLog(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<LogRecord> records;
    for (size_t at = 0; at + kLogRecordSize <= bytes.size(); at += kLogRecordSize) {
        LogRecordBytes b;
        std::memcpy(b, bytes.data() + at, kLogRecordSize);
        records.push_back(DecodeLogRecord(b));
    }
    return records;
}

class RecordTest : public ControlTest {
protected:
    QString Path(const char* name) const {
        return QString::fromStdString((config_.Path() / name).string());
    }
    std::filesystem::path File(const char* name) const { return config_.Path() / name; }
    uintmax_t Size(const char* name) const { return std::filesystem::file_size(File(name)); }

    // Tracking with no receiver, so that the test writes the record itself.
    void StartWithoutReceiver() {
        ASSERT_TRUE(Control().Start(0));
        ASSERT_TRUE(e2e::WaitUntil([&] { return Receiver().threadRunning.load() == 0; }));
    }
    void SetFix(double latitude, int32_t status = 3) {
        std::lock_guard guard(Receiver().lock);
        Receiver().latitude = latitude;
        Receiver().longitude = -latitude;
        Receiver().speed = 1.5;
        Receiver().status = status;
    }
    void Second() { Control().OnTimer(CVEXACtrl::kLogTimer); }

    // Outlives the control, which TearDown destroys.
    FixedClock clock_{ClockReading{2005, 3, 7, 14, 5, 9, 0, false}};
};

TEST_F(RecordTest, OnlyWhileTracking) {
    EXPECT_FALSE(Control().RecordLog(Path("a.log"), false));
    EXPECT_FALSE(std::filesystem::exists(File("a.log")));
    StartWithoutReceiver();
    EXPECT_FALSE(Control().RecordLog(Path("no-such-folder/a.log"), false));
    EXPECT_EQ(D().logTimerId, 0);
    ASSERT_TRUE(Control().RecordLog(Path("a.log"), false));
    EXPECT_NE(D().logTimerId, 0);
    // A second call keeps the first file.
    EXPECT_TRUE(Control().RecordLog(Path("b.log"), true));
    EXPECT_FALSE(std::filesystem::exists(File("b.log")));
    Control().Stop();
    EXPECT_EQ(D().logTimerId, 0);
    EXPECT_FALSE(D().recording);
    EXPECT_FALSE(D().logFile.IsOpen());
}

TEST_F(RecordTest, RecordsReachTheFileAsTheyAreWritten) {
    FixedClock& clock = clock_;
    SetClock(&clock);
    StartWithoutReceiver();
    ASSERT_TRUE(Control().RecordLog(Path("a.log"), false));
    Second();  // all zero, as the cleared last record
    EXPECT_EQ(Size("a.log"), 0u);
    SetFix(42.5);
    Second();
    EXPECT_EQ(Size("a.log"), 56u);  // on disk before Stop
    clock.AdvanceSeconds(1);
    Second();  // unchanged
    EXPECT_EQ(Size("a.log"), 56u);
    SetFix(-0.0, 0);
    Second();
    EXPECT_EQ(Size("a.log"), 112u);
    SetFix(0.0, 0);
    clock.AdvanceSeconds(5);
    Second();  // 0.0 differs from -0.0 byte for byte
    EXPECT_EQ(Size("a.log"), 168u);

    const std::vector<LogRecord> records = ReadLog(File("a.log"));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].timeStamp, 1110204309);
    EXPECT_EQ(records[0].latitude, 42.5);
    EXPECT_EQ(records[0].status, 3);
    EXPECT_EQ(records[1].timeStamp, 1110204310);
    EXPECT_TRUE(std::signbit(records[1].latitude));
    EXPECT_EQ(records[2].timeStamp, 1110204315);
    Control().Stop();
    EXPECT_EQ(Size("a.log"), 168u);
}

TEST_F(RecordTest, AppendedRecordingPausesForTheGap) {
    FixedClock& clock = clock_;
    SetClock(&clock);
    StartWithoutReceiver();
    ASSERT_TRUE(Control().RecordLog(Path("a.log"), false));
    SetFix(1);
    Second();
    clock.AdvanceSeconds(1);
    SetFix(2);
    Second();
    Control().Stop();

    clock.AdvanceSeconds(100);
    StartWithoutReceiver();
    ASSERT_TRUE(Control().RecordLog(Path("a.log"), true));
    SetFix(3);
    Second();
    Control().Stop();
    ASSERT_EQ(ReadLog(File("a.log")).size(), 3u);

    ASSERT_TRUE(Control().PlayLog(Path("a.log"), 0));
    EXPECT_EQ(Control().Latitude(), 1);
    clock.AdvanceSeconds(1);
    Second();
    EXPECT_EQ(Control().Latitude(), 2);
    clock.AdvanceSeconds(99);
    Second();
    EXPECT_EQ(Control().Latitude(), 2);
    clock.AdvanceSeconds(1);
    Second();
    EXPECT_EQ(Control().Latitude(), 3);
    EXPECT_TRUE(Control().AtEndOfLog());

    // Recording afresh empties the file.
    Control().Stop();
    StartWithoutReceiver();
    ASSERT_TRUE(Control().RecordLog(Path("a.log"), false));
    EXPECT_EQ(Size("a.log"), 0u);
}

// Lets this process write files only up to `bytes` while it lives, as a disk
// that fills up; a write beyond it fails with EFBIG instead of a signal.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        const rlimit limit{bytes, previous_.rlim_max};
        ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        ::signal(SIGXFSZ, previousHandler_);
    }
    bool Ok() const { return ok_; }

private:
    rlimit previous_{};
    sighandler_t previousHandler_;
    bool ok_ = false;
};

TEST_F(RecordTest, AFullDiskEndsTheRecordingAndSaysSo) {
    FixedClock& clock = clock_;
    SetClock(&clock);
    StartWithoutReceiver();
    ui_.Clear();  // the port that is not there
    QSignalSpy failed(control_.get(), &CVEXACtrl::RecordingFailed);
    ASSERT_TRUE(Control().RecordLog(Path("a.log"), false));
    for (int i = 1; i <= 3; ++i) {
        SetFix(i);
        clock.AdvanceSeconds(1);
        Second();
    }
    ASSERT_EQ(Size("a.log"), 3 * kLogRecordSize);
    {
        // Room for 20 bytes of the fourth record.
        FileSizeLimit full(3 * kLogRecordSize + 20);
        ASSERT_TRUE(full.Ok());
        SetFix(4);
        clock.AdvanceSeconds(1);
        Second();
    }
    // The torn record is taken back, the recording ends, and both the user and
    // the host are told why.
    EXPECT_EQ(Size("a.log"), 3 * kLogRecordSize);
    EXPECT_FALSE(D().recording);
    EXPECT_FALSE(D().logFile.IsOpen());
    EXPECT_EQ(D().logTimerId, 0);
    const std::string said = "Recording to " + File("a.log").string() + " stopped: File too large.";
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString().toStdString().substr(0, said.size()), said);
    EXPECT_EQ(Control().LogError(), failed.at(0).at(0).toString());
    ASSERT_EQ(ui_.Messages().size(), 1u) << Messages();
    EXPECT_EQ(ui_.Messages()[0], failed.at(0).at(0).toString().toStdString());
    // Tracking goes on; nothing more is written.
    EXPECT_TRUE(D().started);
    SetFix(5);
    Second();
    EXPECT_EQ(Size("a.log"), 3 * kLogRecordSize);
    EXPECT_EQ(failed.count(), 1);
    ASSERT_EQ(ReadLog(File("a.log")).size(), 3u);
    EXPECT_EQ(ReadLog(File("a.log")).back().latitude, 3);
}

// A log that ends in a torn record (a full disk before these checks, or a
// crash): appending first moves the torn bytes aside, so records stay aligned.
TEST_F(RecordTest, AppendingCutsATornTailAfterKeepingItBeside) {
    FixedClock& clock = clock_;
    SetClock(&clock);
    LogRecord kept;
    kept.status = 3;
    kept.latitude = 1;
    kept.timeStamp = 1110204000;
    LogRecordBytes bytes;
    EncodeLogRecord(kept, bytes);
    const std::string whole(reinterpret_cast<const char*>(bytes), sizeof bytes);
    const std::string torn = whole.substr(0, 8);
    std::ofstream(File("a.log"), std::ios::binary) << whole << whole << torn;
    // A copy from an earlier cut is never replaced.
    std::ofstream(File("a.log.torn-112"), std::ios::binary) << "earlier";

    StartWithoutReceiver();
    ui_.Clear();  // the port that is not there
    ASSERT_TRUE(Control().RecordLog(Path("a.log"), true));
    EXPECT_EQ(Size("a.log"), 2 * kLogRecordSize);
    std::ifstream in(File("a.log.torn-112.1"), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), torn);
    std::ifstream earlier(File("a.log.torn-112"), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(earlier)), {}), "earlier");
    ASSERT_EQ(ui_.Messages().size(), 1u) << Messages();
    EXPECT_NE(Messages().find("a.log.torn-112.1"), std::string::npos) << Messages();
    SetFix(7);
    Second();
    Control().Stop();
    const std::vector<LogRecord> records = ReadLog(File("a.log"));
    ASSERT_EQ(Size("a.log"), 3 * kLogRecordSize);
    EXPECT_EQ(records[0].latitude, 1);
    EXPECT_EQ(records[1].latitude, 1);
    EXPECT_EQ(records[2].latitude, 7);
    EXPECT_EQ(records[2].timeStamp, 1110204309);

    // A whole log is appended to as it is.
    StartWithoutReceiver();
    ui_.Clear();
    ASSERT_TRUE(Control().RecordLog(Path("a.log"), true));
    EXPECT_EQ(Size("a.log"), 3 * kLogRecordSize);
    EXPECT_EQ(Messages(), "no messages");
}

TEST_F(RecordTest, OnlyRegularFilesAreRecordedTo) {
    StartWithoutReceiver();
    const std::filesystem::path fifo = File("fifo.log");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (bool append : {false, true}) {
        EXPECT_FALSE(Control().RecordLog(Path("fifo.log"), append));
        EXPECT_EQ(Control().LogError(), "not a regular file");
        EXPECT_FALSE(Control().RecordLog(QString::fromStdString(config_.Path().string()), append));
        EXPECT_EQ(Control().LogError(), "Is a directory");
        EXPECT_FALSE(Control().RecordLog(Path("absent/a.log"), append));
        EXPECT_EQ(Control().LogError(), "No such file or directory");
    }
    EXPECT_FALSE(D().recording);
    EXPECT_EQ(D().logTimerId, 0);
    ASSERT_TRUE(Control().RecordLog(Path("a.log"), false));
    EXPECT_EQ(Control().LogError(), "");
}

TEST_F(RecordTest, RecordsTheReceiverWhileTrackingAndPlaysItBack) {
    sim::Options options;
    options.device = DeviceGenericNmea;
    StartSimulator(options);
    SaveSettings(DeviceGenericNmea);
    int ticks = 0;
    QObject::connect(control_.get(), &CVEXACtrl::Tick, [&] { ++ticks; });
    ASSERT_TRUE(Control().Start(-1)) << Messages();
    ASSERT_TRUE(Pump([&] { return Control().Status() == 3; })) << Messages();
    ASSERT_TRUE(Control().RecordLog(Path("live.log"), false));
    const int ticksBefore = ticks;
    ASSERT_TRUE(Pump([&] { return Size("live.log") >= 4 * kLogRecordSize; }, 30s));
    EXPECT_GT(ticks, ticksBefore);  // tracking and Tick go on while recording
    Control().Stop();

    const std::vector<LogRecord> records = ReadLog(File("live.log"));
    ASSERT_GE(records.size(), 4u);
    const std::vector<sim::Fix> fixes = sim_->SentFixes();
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].status, 3);
        EXPECT_NEAR(records[i].speed, 12.0 * 1.1508, 0.01);
        EXPECT_NEAR(records[i].heading, 45.0, 0.01);
        // Every recorded position is one the receiver sent.
        bool sent = false;
        for (const sim::Fix& f : fixes)
            sent = sent || (std::fabs(f.latitude - records[i].latitude) < 1e-4 &&
                            std::fabs(f.longitude - records[i].longitude) < 1e-4);
        EXPECT_TRUE(sent) << records[i].latitude << ", " << records[i].longitude;
        // A late timer tick can share its second with the next one.
        if (i > 0) {
            EXPECT_GE(records[i].timeStamp, records[i - 1].timeStamp);
        }
    }

    FixedClock& clock = clock_;
    clock.SetUnixSeconds(1767225600);
    SetClock(&clock);
    ASSERT_TRUE(Control().PlayLog(Path("live.log"), 0));
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        // Records of one second are all due together; the last of them holds.
        if (i + 1 < records.size() && records[i + 1].timeStamp == records[i].timeStamp) continue;
        EXPECT_EQ(Control().Latitude(), records[i].latitude);
        EXPECT_EQ(Control().Longitude(), records[i].longitude);
        EXPECT_EQ(Control().Speed(), records[i].speed);
        EXPECT_EQ(Control().Status(), 3);
        if (i + 1 < records.size()) {
            clock.AdvanceSeconds(records[i + 1].timeStamp - records[i].timeStamp);
            Second();
        }
    }
    EXPECT_TRUE(Control().AtEndOfLog());
}

}  // namespace
}  // namespace vexa::test
