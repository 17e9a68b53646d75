// The termios port over a pseudo-terminal, the test playing the receiver.

#include <sys/ioctl.h>

#include <fstream>

#include "LinkTestSupport.h"
#include "platform/SerialPort.h"
#include "platform/Termios.h"

namespace vexa {
namespace {

using namespace test;

// Opens the path and reports any failure, but still returns the result, which may be null: each
// test checks it before use. The error starts as Failed, so finding None afterwards shows that
// Open wrote it.
std::unique_ptr<SerialPort> OpenOrFail(const std::string& path) {
    PortError error = PortError::Failed;
    auto port = SerialPort::Open(path.c_str(), &error);
    EXPECT_TRUE(port) << path << ": " << DescribePortError(error);
    EXPECT_EQ(error, PortError::None);
    return port;
}

const LineSettings k4800{4800, 8, 'N', 1};

TEST(SerialPortOpen, IsExclusiveUntilClosed) {
    Pty pty;
    auto first = OpenOrFail(pty.SlavePath());
    ASSERT_TRUE(first);
    // Starts as None, so Busy can only have come from the refused Open.
    PortError error = PortError::None;
    EXPECT_FALSE(SerialPort::Open(pty.SlavePath().c_str(), &error));
    EXPECT_EQ(error, PortError::Busy);
    // Destroying the port must give up its claim on the line, or the last Open would be refused as
    // well.
    first.reset();
    EXPECT_TRUE(OpenOrFail(pty.SlavePath()));
}

TEST(SerialPortRead, ReturnsAFullBufferAtOnceAndTheRestLater) {
    Pty pty;
    auto port = OpenOrFail(pty.SlavePath());
    ASSERT_TRUE(port && port->SetLineSettings(k4800));
    std::string sent(300, '\0');
    // 7 and 256 share no factor, so the first 256 bytes take every value once, line-control codes
    // such as CR and XOFF included. A byte translated, swallowed or moved shows in the comparison.
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7);
    pty.Write(sent);
    std::string got;
    uint8_t buffer[256];
    long n = port->Read(buffer, sizeof buffer);
    // 300 bytes were sent, so one read fills the buffer and leaves 44 for the reads below.
    ASSERT_EQ(n, 256);
    got.append(reinterpret_cast<char*>(buffer), 256);
    ASSERT_TRUE(WaitUntil([&] {
        long more = port->Read(buffer, sizeof buffer);
        if (more > 0) got.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(more));
        // A failed read ends the wait at once instead of using up its patience; the comparison
        // below then reports what is missing. A read of 0 is just tried again.
        return more < 0 || got.size() >= sent.size();
    }));
    EXPECT_EQ(got, sent);
}

TEST(SerialPortRead, WaitsOutItsWindowForMoreThanHasCome) {
    Pty pty;
    auto port = OpenOrFail(pty.SlavePath());
    ASSERT_TRUE(port && port->SetLineSettings(k4800));
    uint8_t buffer[256];

    auto started = SteadyClock::now();
    // Silence is 0, not -1: the line is still good.
    EXPECT_EQ(port->Read(buffer, sizeof buffer), 0);
    EXPECT_GE(SteadyClock::now() - started, 100ms) << "a silent line must not make the reader spin";

    pty.Write("$GPGSA,A,3*hh\r\n");
    // The clock restarts after the write, so only the read is timed. The 15 bytes do not fill the
    // buffer, so the read waits on for more before handing them over.
    started = SteadyClock::now();
    long n = port->Read(buffer, sizeof buffer);
    EXPECT_GE(SteadyClock::now() - started, 100ms);
    ASSERT_EQ(n, 15);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 15), "$GPGSA,A,3*hh\r\n");
}

TEST(SerialPortRead, ReportsAHangUpAsAFailureEveryTime) {
    Pty pty;
    auto port = OpenOrFail(pty.SlavePath());
    ASSERT_TRUE(port && port->SetLineSettings(k4800));
    pty.HangUp();
    uint8_t buffer[256];
    // A lost line must give -1, since 0 would look like silence. The second read shows that the
    // failure is not reported just once.
    EXPECT_EQ(port->Read(buffer, sizeof buffer), -1);
    EXPECT_EQ(port->Read(buffer, sizeof buffer), -1);
    const uint8_t byte = 'x';
    EXPECT_EQ(port->Write(&byte, 1), -1);
}

TEST(SerialPortWrite, ReachesTheFarEnd) {
    Pty pty;
    auto port = OpenOrFail(pty.SlavePath());
    ASSERT_TRUE(port && port->SetLineSettings(k4800));
    const std::string sentence = "$PGRMI,4230.500,N,07130.000,W,040798,123000*6F\r\n";
    EXPECT_EQ(port->Write(reinterpret_cast<const uint8_t*>(sentence.data()), sentence.size()),
              static_cast<long>(sentence.size()));
    EXPECT_TRUE(WaitUntil([&] {
        // Received() grows with each drain, so a sentence that arrives in pieces still adds up.
        pty.Drain(10ms);
        return pty.Received().size() >= sentence.size();
    }));
    EXPECT_EQ(pty.Received(), sentence);
}

TEST(SerialPortWrite, GivesUpWhenNoOneReads) {
    Pty pty;
    auto port = OpenOrFail(pty.SlavePath());
    ASSERT_TRUE(port && port->SetLineSettings(k4800));
    // Fill the line's buffer behind the port's back, then ask for a little
    // more: the write must end at its deadline (10 ms a byte plus 1 s).
    // The kernel moves queued bytes on to the far end's buffer a little
    // later, making room again; fill until it has stayed full for a while.
    const uint8_t block[1024] = {};
    size_t queued = 0;
    // Three refusals in a row, 100 ms apart, count as full; a write that gets through starts the
    // count again.
    for (int quiet = 0; quiet < 3;) {
        ssize_t n = ::write(port->Descriptor(), block, sizeof block);
        if (n > 0) {
            queued += static_cast<size_t>(n);
            quiet = 0;
            continue;
        }
        // The descriptor does not block, so a full line shows as EAGAIN; another error ends the
        // test.
        ASSERT_EQ(errno, EAGAIN);
        std::this_thread::sleep_for(100ms);
        ++quiet;
    }
    ASSERT_GT(queued, 0u);
    const uint8_t more[16] = {};
    // For 16 bytes the deadline is 16 x 10 ms + 1 s = 1.16 s.
    EXPECT_EQ(port->Write(more, sizeof more), -1);
}

TEST(SerialPortPurge, DropsWhatHasArrived) {
    Pty pty;
    auto port = OpenOrFail(pty.SlavePath());
    ASSERT_TRUE(port && port->SetLineSettings(k4800));
    pty.Write("stale bytes");
    // Waits until all 11 bytes are in the slave's input queue. If Purge ran sooner, late bytes
    // could arrive after it and spoil the read below.
    ASSERT_TRUE(WaitUntil([&] {
        int pending = 0;
        return ::ioctl(port->Descriptor(), FIONREAD, &pending) == 0 && pending == 11;
    }));
    EXPECT_TRUE(port->Purge());
    uint8_t buffer[256];
    EXPECT_EQ(port->Read(buffer, sizeof buffer), 0);
}

TEST(SerialPortSettings, AppliesSpeedAndRawModeToTheLine) {
    Pty pty;
    auto port = OpenOrFail(pty.SlavePath());
    ASSERT_TRUE(port);
    // Start from a cooked line, as a terminal would leave it.
    termios cooked{};
    ASSERT_EQ(::tcgetattr(port->Descriptor(), &cooked), 0);
    // Each flag raised here must be found cleared below, which shows that SetLineSettings removes
    // it rather than never having met it.
    cooked.c_lflag |= ICANON | ECHO;
    cooked.c_iflag |= IXON | ICRNL;
    cooked.c_cflag |= CRTSCTS | HUPCL;
    ASSERT_EQ(::tcsetattr(port->Descriptor(), TCSANOW, &cooked), 0);

    // Two stop bits first, then one with k4800, so CSTOPB is seen both set and cleared.
    ASSERT_TRUE(port->SetLineSettings({9600, 8, 'N', 2}));
    termios t{};
    ASSERT_EQ(::tcgetattr(port->Descriptor(), &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(::cfgetispeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(t.c_cflag & (CRTSCTS | HUPCL), 0u);
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);

    ASSERT_TRUE(port->SetLineSettings(k4800));
    ASSERT_EQ(::tcgetattr(port->Descriptor(), &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B4800));
    EXPECT_EQ(t.c_cflag & CSTOPB, 0u);

    // A pseudo-terminal drops parity and character size; that is no reason
    // to refuse a line that has them, the first time or any later one.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(port->SetLineSettings({9600, 8, 'O', 1})) << i;
        EXPECT_TRUE(port->SetLineSettings({9600, 7, 'E', 1})) << i;
    }

    // Refused one field at a time: a speed termios has no constant for, a character size beyond
    // CS8, and an unknown parity letter.
    EXPECT_FALSE(port->SetLineSettings({4801, 8, 'N', 1}));
    EXPECT_FALSE(port->SetLineSettings({4800, 9, 'N', 1}));
    EXPECT_FALSE(port->SetLineSettings({4800, 8, 'X', 1}));
}

// Pseudo-terminals always report 8 bits without parity, so the character
// format is checked on the termios the port would apply.
TEST(MakeTermios, SetsCharacterSizeParityAndStopBits) {
    // Mark parity is PARODD with CMSPAR, space parity CMSPAR without PARODD. The last row asks for
    // 3 stop bits and expects CSTOPB, the one bit termios has for more than one.
    struct Case {
        LineSettings settings;
        tcflag_t size;
        tcflag_t parity;  // of PARENB | PARODD | CMSPAR
        bool twoStop;
    } cases[] = {
        {{4800, 8, 'N', 1}, CS8, 0, false},
        {{9600, 8, 'O', 1}, CS8, PARENB | PARODD, false},
        {{9600, 7, 'E', 2}, CS7, PARENB, true},
        {{9600, 7, 'M', 1}, CS7, PARENB | PARODD | CMSPAR, false},
        {{9600, 6, 'S', 1}, CS6, PARENB | CMSPAR, false},
        {{110, 5, 'N', 3}, CS5, 0, true},
    };
    for (const Case& c : cases) {
        termios t{};
        // MakeTermios edits the structure it is given, so bits from earlier settings must be
        // cleared: the 'N' rows start with parity on and must end with none.
        t.c_cflag = PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CS5;  // left-overs
        t.c_iflag = INPCK | IXOFF;
        ASSERT_TRUE(MakeTermios(c.settings, t)) << c.settings.parity;
        EXPECT_EQ(t.c_cflag & CSIZE, c.size) << c.settings.parity;
        EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), c.parity) << c.settings.parity;
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStop) << c.settings.parity;
        EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
        EXPECT_EQ(t.c_iflag & (INPCK | IXOFF), 0u);
        // With VMIN at 0 a raw read need not wait for a first byte, so a silent line cannot hold
        // it for good.
        EXPECT_EQ(t.c_cc[VMIN], 0);
    }
}

}  // namespace
}  // namespace vexa
