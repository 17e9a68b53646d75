// vexa serve started as systemd starts it from vexa.socket: the listening
// socket is descriptor 3, LISTEN_FDS=1 and LISTEN_PID names the server.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/vexa/serve/SocketActivation.h"

// Starts the real server binary as a child with a chosen descriptor in place 3, then judges it by
// its output, its exit status and what a client receives. ListeningSocket makes the socket,
// Activated forks and executes the server, and Greeting plays the client. Whoever makes the
// descriptor closes its own copy once the child has started. The last test has no child: it calls
// TakeActivatedSocket in the test process with changing environment variables.
extern char** environ;

namespace {

using namespace std::chrono_literals;
// An upper limit for each wait on the server or client; the loops end as soon as they have their
// answer.
constexpr auto kDeadline = 60s;

std::string VexaPath() {
    const char* dir = std::getenv("VEXA_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/apps/vexa";
}

std::string TempPath(const std::string& stem) {
    // The same stem gives the same path throughout one test, so a second server in that test
    // reuses and truncates the first one's output file.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return ::testing::TempDir() + info->name() + "." + std::to_string(::getpid()) + "." + stem;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A log of three records a second apart, as the control records them:
// status, latitude, longitude, elevation, heading, speed, time, little-endian.
std::string WriteLog() {
    const std::string path = TempPath("drive.log");
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 3; ++i) {
        // Status fills bytes 0 to 3, five doubles 8 to 47 and the time 48 to 51. The gaps stay
        // zero from the initializer.
        unsigned char record[56] = {};
        const int32_t status = 3;
        const double values[5] = {42.5 + i * 1e-4, -71.5, 394.0, 45.0, 13.8};
        const int32_t time = 1798185600 + i;
        std::memcpy(record, &status, 4);
        std::memcpy(record + 8, values, sizeof values);
        std::memcpy(record + 48, &time, 4);
        out.write(reinterpret_cast<const char*>(record), sizeof record);
    }
    return path;
}

// Binds to port 0 on loopback, so the system picks a free port, and getsockname reads back which
// one. Returns -1 when a step fails, leaving port as it was.
int ListeningSocket(uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    port = ntohs(address.sin_port);
    return fd;
}

// The decimal digits of `value` into `out`, without allocating: it runs
// between fork and exec.
void FormatPid(char* out, long value) {
    char digits[24];
    int n = 0;
    // Digits come out lowest first and are written back in reverse: 407 is stored as 7, 0, 4. The
    // do loop runs once even for 0, giving "0". The value must not be negative.
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0) *out++ = digits[--n];
    *out = '\0';
}

// vexa serve with `passed` as descriptor 3 and LISTEN_FDS=1; LISTEN_PID is
// its own pid, or `otherPid` when that is given.
class Activated {
public:
    // Everything that allocates is done before the fork; the child then only fills in its pid,
    // arranges descriptors and executes the server.
    Activated(int passed, std::vector<std::string> args, long otherPid = 0) : output_(TempPath("serve.out")) {
        args.insert(args.begin(), {VexaPath(), "serve"});
        std::vector<char*> argv;
        // These pointers lead into the strings of args, which must not change from here until
        // execve.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env;
        // Inherited LISTEN_ variables and settings folder are left out, so the server sees just
        // the entries added below and no duplicates.
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "LISTEN_", 7) != 0 && std::strncmp(*e, "VEXA_CONFIG_DIR=", 16) != 0)
                env.emplace_back(*e);
        env.emplace_back("LISTEN_FDS=1");
        // Stopping saves the last position: into a settings folder of its own.
        const std::string config = TempPath("config");
        ::mkdir(config.c_str(), 0700);
        env.emplace_back("VEXA_CONFIG_DIR=" + config);
        // Pointers are taken only once env is complete, because adding to it could move the
        // strings.
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        // The server's pid is not known until after the fork, so room for it is kept here. The
        // prefix is 11 characters long, which is where FormatPid writes.
        char pidEntry[48] = "LISTEN_PID=";
        envp.push_back(pidEntry);
        envp.push_back(nullptr);
        const int out = ::open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

        pid_ = ::fork();
        if (pid_ == 0) {
            // exec keeps the process id, so the child's own pid is the one the server will have.
            FormatPid(pidEntry + 11, otherPid ? otherPid : static_cast<long>(::getpid()));
            ::dup2(out, 1);
            ::dup2(out, 2);
            // dup2 of 3 onto itself would change nothing and leave close-on-exec set, so that case
            // clears the flag directly. Output already sits on 1 and 2 by now, so overwriting 3
            // does no harm even if out was opened there.
            if (passed != 3) {
                ::dup2(passed, 3);  // clears close-on-exec on the copy
                ::close(passed);
            } else {
                ::fcntl(3, F_SETFD, 0);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out);
    }
    // Also stops the server when a failed assertion leaves the test early.
    ~Activated() { Terminate(); }

    // Its exit status once it ends by itself, -1 when it runs past the deadline.
    int Wait() {
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // Once reaped, the pid may be given to another process; -1 keeps later calls from
                // signalling it.
                pid_ = -1;
                // Death by a signal is reported as in a shell, 128 plus its number, so SIGTERM
                // gives 143.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }
    int Terminate() {
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGTERM);
        const int status = Wait();
        // Still set only if Wait ran out of time. The child is then killed and reaped, and the -1
        // from Wait is still returned, so a test expecting 0 fails.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        return status;
    }
    std::string Output() const { return ReadAll(output_); }
    // Waits until its output holds `text`, or it ended, or the deadline passed.
    bool Says(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (std::chrono::steady_clock::now() < deadline) {
            if (Output().find(text) != std::string::npos) return true;
            int status = 0;
            if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                // The server may have written its last words between the read above and its end,
                // so the output is searched once more.
                return Output().find(text) != std::string::npos;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

private:
    std::string output_;
    pid_t pid_ = -1;
};

// The first line a client of 127.0.0.1:`port` is sent.
std::string Greeting(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    std::string line;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            // Waits in steps of 100 ms so that the deadline is checked even when the server sends
            // nothing.
            if (::poll(&p, 1, 100) <= 0) continue;
            char buffer[512];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            line.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    // If the connection failed or closed before a line break, whatever arrived is returned,
    // possibly nothing.
    return line.substr(0, line.find('\n'));
}

TEST(SocketActivation, TheServerServesTheSocketItIsGiven) {
    uint16_t port = 0;
    const int listening = ListeningSocket(port);
    ASSERT_GE(listening, 0);
    // --listen would take another port: the socket given wins, as systemd's does.
    Activated serve(listening, {"--log", WriteLog(), "--listen", "127.0.0.1:0"});
    ::close(listening);
    // The semicolon ends the number, so port 4000 is not found in 40001.
    ASSERT_TRUE(serve.Says("listening on 127.0.0.1:" + std::to_string(port) + ";")) << serve.Output();
    const std::string greeting = Greeting(port);
    EXPECT_NE(greeting.find("{\"class\":\"VERSION\""), std::string::npos) << greeting;
    EXPECT_NE(greeting.find("\"release\":\"vexa " VEXA_VERSION "\""), std::string::npos) << greeting;
    // 0 means the server handled SIGTERM and left by itself; being killed by it would give 143.
    EXPECT_EQ(serve.Terminate(), 0) << serve.Output();
}

TEST(SocketActivation, SocketsForAnotherProcessAreLeftAlone) {
    uint16_t port = 0;
    const int listening = ListeningSocket(port);
    ASSERT_GE(listening, 0);
    // Process 1 cannot be the child, so LISTEN_PID names somebody else and the server must open a
    // socket of its own.
    Activated serve(listening, {"--log", WriteLog(), "--listen", "127.0.0.1:0"}, /*otherPid=*/1);
    ::close(listening);
    ASSERT_TRUE(serve.Says("listening on 127.0.0.1:")) << serve.Output();
    EXPECT_EQ(serve.Output().find("listening on 127.0.0.1:" + std::to_string(port) + ";"), std::string::npos)
        << serve.Output();
    EXPECT_EQ(serve.Terminate(), 0) << serve.Output();
}

TEST(SocketActivation, WhatIsNoListeningSocketIsRefused) {
    struct Case {
        const char* legend;
        // Lambdas that capture nothing convert to plain function pointers, so each case makes its
        // descriptor only when its turn comes.
        int (*make)();
    };
    const Case cases[] = {
        {"a file", [] { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }},
        {"a socket that does not listen", [] { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }},
        {"a datagram socket", [] { return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        const int fd = c.make();
        ASSERT_GE(fd, 0);
        Activated serve(fd, {"--log", WriteLog()});
        ::close(fd);
        // No signal is sent here: the server has to give up by itself with status 1.
        EXPECT_EQ(serve.Wait(), 1) << serve.Output();
        EXPECT_NE(serve.Output().find("vexa serve: cannot serve the socket it was given: descriptor 3 is not"),
                  std::string::npos)
            << serve.Output();
    }
}

// Variables that pass nothing to this process: nothing is taken, no
// descriptor is touched, and the variables are gone afterwards.
TEST(SocketActivation, VariablesThatPassNothing) {
    const std::string self = std::to_string(::getpid());
    struct Case {
        const char* pid;
        const char* fds;
        bool error;
    };
    // Text that is not a whole number, such as "1x" or an empty count, is passed over quietly. A
    // number out of range, -1 or 100000, addressed to this process is an error.
    const Case cases[] = {
        {nullptr, nullptr, false}, {"1", "1", false},      {self.c_str(), "0", false},
        {"x", "1", false},         {self.c_str(), "", false}, {self.c_str(), "1x", false},
        {self.c_str(), "-1", true}, {self.c_str(), "100000", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pid ? c.pid : "(unset)") + " " + (c.fds ? c.fds : "(unset)"));
        // A null case relies on the variable being unset already, which the checks at the end of
        // the round before confirm.
        if (c.pid) ::setenv("LISTEN_PID", c.pid, 1);
        if (c.fds) ::setenv("LISTEN_FDS", c.fds, 1);
        ::setenv("LISTEN_FDNAMES", "vexa.socket", 1);
        std::string error;
        // Starts at -1 so that the 0 expected below can only come from the call.
        int ignored = -1;
        EXPECT_EQ(vexa::serve::TakeActivatedSocket(error, ignored), -1);
        EXPECT_EQ(!error.empty(), c.error) << error;
        EXPECT_EQ(ignored, 0);
        EXPECT_EQ(::getenv("LISTEN_PID"), nullptr);
        EXPECT_EQ(::getenv("LISTEN_FDS"), nullptr);
        EXPECT_EQ(::getenv("LISTEN_FDNAMES"), nullptr);
    }
}

}  // namespace
