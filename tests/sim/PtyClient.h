#pragma once
// The host side of a simulated line for tests: the slave path opened raw at a
// chosen rate, with reads that wait for what a test expects.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vexa::sim::test {

// Generous: the suite also runs on a loaded two-core machine and under sanitizers.
inline constexpr std::chrono::milliseconds kPatience{15000};

class PtyClient {
public:
    PtyClient() = default;
    PtyClient(const PtyClient&) = delete;
    PtyClient& operator=(const PtyClient&) = delete;
    ~PtyClient() { Close(); }

    // The line is held as our serial port holds it (a lock on the device and
    // TIOCEXCL): a terminal's number goes to the next terminal made on the
    // machine, and a worker elsewhere still looking for a receiver under that
    // number must not open this line and read bytes from under the test.
    bool Open(const std::string& path, speed_t speed = B4800, bool oddParity = false, bool twoStop = false) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            std::perror(path.c_str());
            return false;
        }
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd_, TIOCEXCL) != 0) {
            std::perror(path.c_str());
            Close();
            return false;
        }
        return Configure(speed, oddParity, twoStop);
    }

    bool Configure(speed_t speed, bool oddParity = false, bool twoStop = false) {
        termios t{};
        if (tcgetattr(fd_, &t) != 0) return false;
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        if (oddParity) t.c_cflag |= PARENB | PARODD;
        if (twoStop) t.c_cflag |= CSTOPB;
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
        if (tcsetattr(fd_, TCSANOW, &t) != 0) return false;
        // tcsetattr succeeds when any of the changes took; check the rate did.
        termios back{};
        return tcgetattr(fd_, &back) == 0 && cfgetospeed(&back) == speed;
    }

    void Close() {
        if (fd_ >= 0) ::ioctl(fd_, TIOCNXCL);
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    bool Write(const std::vector<uint8_t>& bytes) {
        size_t done = 0;
        auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (done < bytes.size() && std::chrono::steady_clock::now() < deadline) {
            ssize_t w = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (w > 0) done += static_cast<size_t>(w);
            else ::usleep(1000);
        }
        return done == bytes.size();
    }
    bool Write(const std::string& text) { return Write(std::vector<uint8_t>(text.begin(), text.end())); }

    // Reads until `done` holds for everything read so far, or the patience runs out.
    bool ReadUntil(const std::function<bool(const std::vector<uint8_t>&)>& done,
                   std::chrono::milliseconds patience = kPatience) {
        auto deadline = std::chrono::steady_clock::now() + patience;
        for (;;) {
            if (done(data_)) return true;
            auto now = std::chrono::steady_clock::now();
            if (now >= deadline) return false;
            pollfd p{fd_, POLLIN, 0};
            int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
            int r = ::poll(&p, 1, ms > 100 ? 100 : ms);
            if (r > 0 && (p.revents & POLLIN)) {
                uint8_t buffer[512];
                ssize_t n = ::read(fd_, buffer, sizeof buffer);
                if (n > 0) data_.insert(data_.end(), buffer, buffer + n);
                else if (n == 0) hungUp_ = true;
            }
            if (r > 0 && (p.revents & POLLHUP)) hungUp_ = true;
            if (hungUp_ && !done(data_)) {
                if (std::chrono::steady_clock::now() >= deadline) return false;
                ::usleep(20000);
            }
        }
    }

    // Reads for `span` and gives what came.
    std::vector<uint8_t> ReadFor(std::chrono::milliseconds span) {
        ReadUntil([](const std::vector<uint8_t>&) { return false; }, span);
        return data_;
    }

    std::string Text() const { return std::string(data_.begin(), data_.end()); }
    std::vector<uint8_t>& Data() { return data_; }
    bool HungUp() const { return hungUp_; }
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
    std::vector<uint8_t> data_;
    bool hungUp_ = false;
};

}  // namespace vexa::sim::test
