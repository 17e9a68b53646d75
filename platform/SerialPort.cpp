#include "platform/SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/CommSettings.h"
#include "platform/Termios.h"

namespace vexa {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kReadTimeout{100};
constexpr std::chrono::milliseconds kWritePerByte{10};
constexpr std::chrono::milliseconds kWriteConstant{1000};

// What is left of `deadline`, rounded up so that a poll never ends early.
int MillisecondsUntil(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return left > 60000 ? 60000 : static_cast<int>(left);
}

PortError ErrorOfOpen(int error) {
    switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR: return PortError::NotFound;
        case EISDIR: return PortError::Directory;
        case EBUSY: return PortError::Busy;
        case EACCES:
        case EPERM: return PortError::Permission;
        default: return PortError::Failed;
    }
}

// Slaves of Unix 98 pseudo-terminals have majors 136 to 143.
bool IsPseudoTerminal(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

}  // namespace

std::string DefaultPortPath(int32_t portIndex) { return "/dev/ttyS" + std::to_string(portIndex); }

std::unique_ptr<SerialPort> SerialPort::Open(const char* path, PortError* error) {
    auto fail = [error](PortError e) {
        if (error) *error = e;
        return std::unique_ptr<SerialPort>();
    };
    if (path == nullptr || *path == '\0') return fail(PortError::NoPath);
    int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(ErrorOfOpen(errno));
    auto refuse = [&](PortError e) {
        ::close(fd);
        return fail(e);
    };
    if (!::isatty(fd)) return refuse(PortError::NotATerminal);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return refuse(errno == EWOULDBLOCK ? PortError::Busy : PortError::Failed);
    if (::ioctl(fd, TIOCEXCL) != 0) return refuse(PortError::Failed);
    if (error) *error = PortError::None;
    auto port = std::unique_ptr<SerialPort>(new SerialPort(fd));
    port->pseudoTerminal_ = IsPseudoTerminal(fd);
    return port;
}

SerialPort::~SerialPort() {
    ::ioctl(Descriptor(), TIOCNXCL);
    ::close(Descriptor());  // also drops the flock
}

void SerialPort::SetReadMode(ReadMode mode) { mode_ = mode; }

long SerialPort::Read(uint8_t* buffer, size_t capacity) {
    if (failed_) {
        failed_ = false;
        return -1;
    }
    size_t count = 0;
    auto fail = [&]() -> long {
        if (count == 0) return -1;
        failed_ = true;
        return static_cast<long>(count);
    };
    const Clock::time_point deadline = Clock::now() + kReadTimeout;
    while (count < capacity) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) break;
        // Once bytes have come, a quiet read waits only for the next one to
        // follow within the gap; a quiet line means the unit is complete.
        const bool quiet = mode_ != ReadMode::Window && count > 0;
        const Clock::duration gap = mode_ == ReadMode::Arrival ? Clock::duration::zero() : quietGap_;
        const Clock::duration wait = quiet ? std::min<Clock::duration>(deadline - now, gap) : deadline - now;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
        const timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        pollfd p{Descriptor(), POLLIN, 0};
        int ready = ::ppoll(&p, 1, &timeout, nullptr);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return fail();
        }
        if (ready == 0) {
            if (quiet) break;
            continue;
        }
        if (p.revents & POLLIN) {
            ssize_t n = ::read(Descriptor(), buffer + count, capacity - count);
            if (n > 0) {
                count += static_cast<size_t>(n);
                continue;
            }
            // Readable but nothing there: the line has gone.
            if (n == 0) return fail();
            if (errno == EAGAIN || errno == EINTR) continue;
            return fail();
        }
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return fail();
    }
    return static_cast<long>(count);
}

long SerialPort::Write(const uint8_t* data, size_t length) {
    if (length == 0) return 0;
    const Clock::time_point deadline = Clock::now() + kWriteConstant + kWritePerByte * length;
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::write(Descriptor(), data + done, length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) break;
        int wait = MillisecondsUntil(deadline);
        if (wait == 0) break;
        pollfd p{Descriptor(), POLLOUT, 0};
        int ready = ::poll(&p, 1, wait);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) break;
    }
    // The write ends once its bytes have left the driver's queue, within the
    // same bound: a caller that lowers RTS or purges right after must not cut
    // them off the line. A pseudo-terminal never queues, so this is at once.
    while (done > 0) {
        int queued = 0;
        if (::ioctl(Descriptor(), TIOCOUTQ, &queued) != 0 || queued <= 0) break;
        int wait = MillisecondsUntil(deadline);
        if (wait == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(wait, 2)));
    }
    return done > 0 ? static_cast<long>(done) : -1;
}

bool SerialPort::SetTimeouts() {
    // The time-outs are fixed and built into Read and Write.
    return ::fcntl(Descriptor(), F_GETFL) != -1;
}

bool MakeTermios(const LineSettings& settings, termios& t) {
    speed_t speed = BaudConstant(settings.baud);
    if (speed == 0) return false;
    tcflag_t size = 0;
    switch (settings.dataBits) {
        case 5: size = CS5; break;
        case 6: size = CS6; break;
        case 7: size = CS7; break;
        case 8: size = CS8; break;
        default: return false;
    }
    tcflag_t parity = 0;
    switch (settings.parity) {
        case 'N': break;
        case 'E': parity = PARENB; break;
        case 'O': parity = PARENB | PARODD; break;
        case 'M': parity = PARENB | CMSPAR | PARODD; break;
        case 'S': parity = PARENB | CMSPAR; break;
        default: return false;
    }
    if (settings.stopBits < 1 || settings.stopBits > 3) return false;

    ::cfmakeraw(&t);
    // Received bytes are handed on as they came, parity errors and all; the
    // decoder's checksums judge them.
    t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK);
    // No hardware flow control, modem status ignored, and DTR and RTS left
    // alone when the port is closed: they move only when told to.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL);
    t.c_cflag |= CLOCAL | CREAD | size | parity;
    if (settings.stopBits != 1) t.c_cflag |= CSTOPB;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return ::cfsetispeed(&t, speed) == 0 && ::cfsetospeed(&t, speed) == 0;
}

bool SerialPort::SetLineSettings(const LineSettings& settings) {
    termios t{};
    if (::tcgetattr(Descriptor(), &t) != 0 || !MakeTermios(settings, t)) return false;
    // glibc's tcsetattr reports EINVAL when the driver did not keep the
    // parity or the character size. A pseudo-terminal never keeps them (it
    // always reports 8 bits without parity), and they mean nothing there.
    if (::tcsetattr(Descriptor(), TCSANOW, &t) != 0 && !(errno == EINVAL && pseudoTerminal_)) return false;
    // The kernel takes a change when any part of it could be made; the speed
    // is the part a driver refuses.
    termios applied{};
    if (::tcgetattr(Descriptor(), &applied) != 0 || ::cfgetospeed(&applied) != ::cfgetospeed(&t)) return false;
    quietGap_ = QuietGapOf(settings);
    // A line description names no DTR or RTS control, so applying one leaves
    // both low until they are raised explicitly, as on the platform the
    // receivers were made for; Linux raised them when the port was opened.
    // Pseudo-terminals have no modem lines, so failures here are ignored.
    SetModemLine(TIOCM_DTR | TIOCM_RTS, false);
    return true;
}

bool SerialPort::SetModemLine(int line, bool raised) {
    return ::ioctl(Descriptor(), raised ? TIOCMBIS : TIOCMBIC, &line) == 0;
}

bool SerialPort::SetDtr(bool raised) { return SetModemLine(TIOCM_DTR, raised); }

bool SerialPort::SetRts(bool raised) { return SetModemLine(TIOCM_RTS, raised); }

bool SerialPort::Purge() { return ::tcflush(Descriptor(), TCIOFLUSH) == 0; }

}  // namespace vexa
