#pragma once
// What the link tests share beside ScriptSupport.h: a pseudo-terminal whose
// far end the test plays, and links that name it (POSIX only).

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "ScriptSupport.h"

namespace vexa::test {

// A pseudo-terminal: the worker opens SlavePath(), the test is the receiver on
// the master side. The slave starts raw, so nothing is echoed before the
// worker configures it.
class Pty {
public:
    Pty() {
        termios raw{};
        cfmakeraw(&raw);
        int slave = -1;
        char name[256] = {};
        if (openpty(&master_, &slave, name, &raw, nullptr) != 0) {
            ADD_FAILURE() << "openpty failed";
            return;
        }
        path_ = name;
        ::close(slave);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        // A program the test starts must not hold the line open past HangUp.
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    }
    ~Pty() { HangUp(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& SlavePath() const { return path_; }
    int Master() const { return master_; }

    void Write(std::string_view bytes) {
        size_t done = 0;
        const auto deadline = SteadyClock::now() + kPatience;
        while (done < bytes.size() && SteadyClock::now() < deadline) {
            ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) done += static_cast<size_t>(n);
            else std::this_thread::sleep_for(1ms);
        }
        ASSERT_EQ(done, bytes.size());
    }

    // Appends what has arrived within `wait` to Received().
    void Drain(std::chrono::milliseconds wait = 0ms) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(master_, buffer, sizeof buffer)) > 0)
            received_.append(buffer, static_cast<size_t>(n));
    }
    const std::string& Received() const { return received_; }

    // Closes the master: the slave side sees a hang-up.
    void HangUp() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    std::string path_;
    std::string received_;
};

// Points `link` at `target` in one step, as udev does for a by-id name. A
// worker that reopens a lost port should be given such a name, removed when
// its terminal goes: the terminal's own number may go to another test's
// terminal at once.
inline bool PointLink(const std::filesystem::path& link, const std::string& target) {
    const std::string staged = link.string() + ".new";
    ::unlink(staged.c_str());
    return ::symlink(target.c_str(), staged.c_str()) == 0 && ::rename(staged.c_str(), link.c_str()) == 0;
}

}  // namespace vexa::test
