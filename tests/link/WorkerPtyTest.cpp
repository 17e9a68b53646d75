// The worker on a real pseudo-terminal, opened through the "Ports" section of
// the settings file, with the test as the receiver on the far side.

#include <pthread.h>
#include <time.h>

#include <future>

#include "LinkTestSupport.h"
#include "platform/SerialPort.h"
#include "protocols/Codec.h"
#include "protocols/Decoder.h"
#include "protocols/DeviceTable.h"
#include "link/LinkRunner.h"

namespace vexa {
namespace {

using namespace test;

std::string Sentence(const char* body) {
    char text[128];
    std::snprintf(text, sizeof text, "$%s*hh\r\n", body);
    size_t n = FillChecksum(text);
    return std::string(text, n);
}

std::chrono::nanoseconds ThreadCpuTime(pthread_t thread) {
    clockid_t clock;
    timespec t{};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &t) != 0) {
        ADD_FAILURE() << "no CPU clock for the worker";
        return {};
    }
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

class WorkerOnPty : public testing::Test {
protected:
    void SetUp() override { folder.MapPort(1, pty.SlavePath()); }
    void TearDown() override {
        runner.Stop();
        EXPECT_EQ(r.threadRunning, 0);
    }
    // Waits for the worker to end on its own.
    bool Ended() { return WaitUntil([&] { return r.threadRunning == 0; }); }
    // Plays the receiver until the worker has counted what it sent.
    void SendAndWaitForCount(const std::string& bytes) {
        int32_t before = r.totalBytes;
        pty.Write(bytes);
        ASSERT_TRUE(WaitUntil([&] {
            pty.Drain();
            return r.totalBytes >= before + static_cast<int32_t>(bytes.size());
        })) << "the worker did not read what was sent";
    }

    SettingsFolder folder;
    Pty pty;
    CGpsReceiver r;
    CLinkRunner runner;
};

TEST_F(WorkerOnPty, ReadsDecodesAndCountsWhatTheReceiverSends) {
    TestUi ui;
    Configure(r, DeviceGenericNmea, "4800,8,N,1");
    ASSERT_TRUE(runner.Start(r));
    std::string rmc = Sentence("GPRMC,123519,A,4230.000,N,07130.000,W,022.4,084.4,230394,003.1,W");
    SendAndWaitForCount(rmc);
    std::lock_guard<CCriticalSection> hold(r.lock);
    EXPECT_GE(r.status, 1);
    EXPECT_STREQ(r.gpsTime, "12:35:19");
    EXPECT_EQ(r.totalBytes, static_cast<int32_t>(rmc.size()));
    EXPECT_TRUE(ui.Messages().empty());
}

TEST_F(WorkerOnPty, ThePortIsOursAloneWhileTheWorkerRuns) {
    TestUi ui;
    Configure(r, DeviceGenericNmea, "4800,8,N,1");
    ASSERT_TRUE(runner.Start(r));
    SendAndWaitForCount("abc");
    PortError error = PortError::None;
    EXPECT_FALSE(SerialPort::Open(pty.SlavePath().c_str(), &error));
    EXPECT_EQ(error, PortError::Busy);
    runner.Stop();
    EXPECT_TRUE(SerialPort::Open(pty.SlavePath().c_str(), &error)) << DescribePortError(error);
}

struct OpenFailure {
    const char* name;
    const char* settings;
    bool portMissing;
    bool portHeld;
    const char* message;
};

class WorkerOpenFailure : public WorkerOnPty, public testing::WithParamInterface<OpenFailure> {};

TEST_P(WorkerOpenFailure, ShowsTheMessageAndReleasesThePort) {
    const OpenFailure& f = GetParam();
    TestUi ui;
    if (f.portMissing) folder.MapPort(1, (folder.Dir() / "ttyNone").string());
    std::unique_ptr<SerialPort> holder;
    if (f.portHeld) holder = SerialPort::Open(pty.SlavePath().c_str());
    Configure(r, DeviceGarmin30, f.settings);
    ASSERT_TRUE(runner.Start(r));
    ASSERT_TRUE(Ended());
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{f.message});
    EXPECT_EQ(r.status, 0);
    pty.Drain(10ms);
    EXPECT_EQ(pty.Received(), "") << "nothing may reach a receiver on a port that failed";
    if (holder) {
        // The holder still has the line to itself.
        const uint8_t byte = '!';
        EXPECT_EQ(holder->Write(&byte, 1), 1);
        holder.reset();
    }
    EXPECT_TRUE(SerialPort::Open(pty.SlavePath().c_str()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkerOpenFailure,
    testing::Values(
        OpenFailure{"PortDoesNotExist", "4800,8,N,1", true, false, "Can't open specified COM port."},
        OpenFailure{"PortInUse", "4800,8,N,1", false, true, "Can't open specified COM port."},
        OpenFailure{"ParityRefused", "4800,8,X,1", false, false, "Invalid COM settings specified."},
        OpenFailure{"SpeedRefused", "14400,8,N,1", false, false, "Invalid COM settings specified."},
        OpenFailure{"OneAndAHalfStopBitsRefused", "4800,8,N,1.5", false, false,
                    "Invalid COM settings specified."}),
    [](const testing::TestParamInfo<OpenFailure>& info) { return info.param.name; });

// The Initialize dialog accepts blanks after the commas; the line must too.
TEST_F(WorkerOnPty, RunsOnSettingsWithBlanksAfterTheCommas) {
    TestUi ui;
    Configure(r, DeviceGenericNmea, "4800, 8, N, 1");
    ASSERT_TRUE(runner.Start(r));
    SendAndWaitForCount("$GP");
    EXPECT_TRUE(ui.Messages().empty());
    termios t{};
    auto probe = [&] {
        int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        bool ok = fd >= 0 && ::tcgetattr(fd, &t) == 0;
        if (fd >= 0) ::close(fd);
        return ok;
    };
    ASSERT_TRUE(probe());
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B4800));
}

// A receiver that goes away leaves the worker running, trying again every
// read window, without spinning a core, until Stop.
TEST_F(WorkerOnPty, KeepsWorkingQuietlyAfterAHangUp) {
    TestUi ui;
    // The worker keeps reopening its port: give it a name that goes with the
    // terminal, not the terminal's number, which another test may get next.
    const std::filesystem::path name = folder.Dir() / "ttyGPS";
    ASSERT_TRUE(PointLink(name, pty.SlavePath()));
    folder.MapPort(1, name.string());
    Configure(r, DeviceGenericNmea, "4800,8,N,1");
    ASSERT_TRUE(runner.Start(r));
    SendAndWaitForCount("$GPGGA,1");
    ASSERT_EQ(::unlink(name.c_str()), 0);
    pty.HangUp();
    std::this_thread::sleep_for(300ms);  // into the failing reads

    const auto wallStart = SteadyClock::now();
    const auto cpuStart = ThreadCpuTime(runner.NativeHandle());
    std::this_thread::sleep_for(1500ms);
    const auto cpu = ThreadCpuTime(runner.NativeHandle()) - cpuStart;
    const auto wall = SteadyClock::now() - wallStart;

    EXPECT_EQ(r.threadRunning, 1) << "a hang-up must not end the worker";
    EXPECT_LT(cpu, wall / 5) << "the worker spins on the lost port: "
                             << std::chrono::duration<double>(cpu).count() << " s of CPU in "
                             << std::chrono::duration<double>(wall).count() << " s";
    EXPECT_TRUE(ui.Messages().empty());
    runner.Stop();
    EXPECT_EQ(r.threadRunning, 0);
    EXPECT_EQ(r.portHandle, nullptr);
}

// The worker's message box waits for the user, or for Stop, whichever comes
// first: Stop must never hang on an open box.
TEST_F(WorkerOnPty, StopEndsTheWorkerWhileItsMessageIsOpen) {
    for (const char* settings : {"4800,8,N,1", "4800,8,Q,1"}) {
        SCOPED_TRACE(settings);
        bool missing = settings[7] == 'N';
        folder.MapPort(1, missing ? (folder.Dir() / "ttyNone").string() : pty.SlavePath());
        TestUi ui(/*hold=*/true);
        Configure(r, DeviceGarmin45, settings);
        ASSERT_TRUE(runner.Start(r));
        ASSERT_TRUE(ui.WaitForOpenMessage());
        EXPECT_EQ(r.threadRunning, 1) << "the worker waits while its message is open";
        auto stopped = std::async(std::launch::async, [&] { runner.Stop(); });
        if (stopped.wait_for(kPatience) != std::future_status::ready) {
            ADD_FAILURE() << "Stop hangs on the open message";
            std::abort();
        }
        EXPECT_TRUE(ui.Abandoned());
        EXPECT_EQ(ui.Abandons(), std::vector<const std::atomic<int32_t>*>{&r.stopRequested});
        EXPECT_EQ(r.threadRunning, 0);
        EXPECT_TRUE(SerialPort::Open(pty.SlavePath().c_str())) << "the port was left open";
    }
}

// The Garmin GPS 30 gets its initialisation sentence once, at start-up, and
// never again however long the link runs.
TEST_F(WorkerOnPty, SendsTheStartUpSentenceOnce) {
    TestUi ui;
    Configure(r, DeviceGarmin30, "4800,8,N,1");
    std::snprintf(r.config.latitudeText, sizeof r.config.latitudeText, "4230.500");
    ASSERT_TRUE(runner.Start(r));
    const std::string pgrmi = "$PGRMI,4230.500,N,07130.000,W,040798,123000*6F\r\n";
    ASSERT_TRUE(WaitUntil([&] {
        pty.Drain(10ms);
        return pty.Received().size() >= pgrmi.size();
    }));
    for (int second = 0; second < 3; ++second) {
        SendAndWaitForCount(Sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1") +
                            Sentence("PGRMZ,126,f,3"));
        std::this_thread::sleep_for(150ms);  // a silent read between bursts
    }
    runner.Stop();
    pty.Drain(10ms);
    EXPECT_EQ(pty.Received(), pgrmi);
    EXPECT_EQ(r.status, 3);
}

// A command posted while the receiver talks is served at the worker's next
// pass, whatever its reads bring: the far end sends a byte every 10 ms, never
// leaving the line quiet for a read window, until the request arrives.
TEST_F(WorkerOnPty, APostedCommandIsServedWhileTheReceiverTalks) {
    TestUi ui;
    Configure(r, DeviceGarmin45, "4800,8,N,1");
    ASSERT_TRUE(runner.Start(r));
    SendAndWaitForCount("x");
    uint8_t packet[64];
    size_t length = BuildGarminPacket(packet, PacketRequestWaypoints, 0);
    const std::string request(reinterpret_cast<char*>(packet), length);

    const auto posted = SteadyClock::now();
    {
        std::lock_guard<CCriticalSection> hold(r.lock);
        r.transferComplete = 0;
        r.linkCommand = LinkGetWaypoints;
    }
    const auto giveUp = posted + kPatience;
    bool seen = false;
    auto nextWrite = posted;
    while (!seen && SteadyClock::now() < giveUp) {
        const auto now = SteadyClock::now();
        if (now >= nextWrite) {
            ASSERT_EQ(::write(pty.Master(), "x", 1), 1);
            nextWrite = now + 10ms;
        }
        pty.Drain(2ms);
        seen = pty.Received().find(request) != std::string::npos;
    }
    ASSERT_TRUE(seen) << "the request never came while the receiver talked";
    EXPECT_EQ(r.linkCommand, LinkNone);
    EXPECT_TRUE(ui.Messages().empty());
}

}  // namespace
}  // namespace vexa
