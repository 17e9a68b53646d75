/*
 * Takes over a socket passed by a service manager: it checks the environment variables, closes
 * surplus descriptors and returns the first one if it is a listening stream socket.
 */
#include "apps/vexa/serve/SocketActivation.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

namespace vexa::serve {
namespace {

constexpr int kFirstPassed = 3;  // SD_LISTEN_FDS_START
// More than any unit would list; bounds the close loop against a wild value.
constexpr long kMostPassed = 64;

bool ParseWhole(const char* text, long& value) {
    // An unset or empty variable is refused, and so is trailing text: "3x" fails although it
    // starts with a number.
    if (!text || !*text) return false;
    const std::string_view s(text);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc{} && end == s.data() + s.size();
}

}  // namespace

int TakeActivatedSocket(std::string& error, int& ignored) {
    error.clear();
    ignored = 0;
    long pid = 0, count = 0;
    const bool forUs = ParseWhole(::getenv("LISTEN_PID"), pid) && pid == static_cast<long>(::getpid());
    const bool counted = ParseWhole(::getenv("LISTEN_FDS"), count);
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    // Nothing was passed to this process. That is a normal start, so `error` stays empty.
    if (!forUs || !counted || count == 0) return -1;
    // Checked before the loops, so that a negative or huge count can't decide which descriptors
    // get closed.
    if (count < 0 || count > kMostPassed) {
        error = "LISTEN_FDS=" + std::to_string(count) + " is not a number of sockets";
        return -1;
    }
    for (int fd = kFirstPassed; fd < kFirstPassed + count; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // With a count of 3, descriptors 4 and 5 are closed and `ignored` becomes 2.
    for (int fd = kFirstPassed + 1; fd < kFirstPassed + count; ++fd) {
        ::close(fd);
        ++ignored;
    }

    const int fd = kFirstPassed;
    int type = 0, listening = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0) {
        // The message is built before close, which may change errno.
        error = std::string("descriptor 3 is not a socket: ") + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    length = sizeof listening;
    if (type != SOCK_STREAM || ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 ||
        !listening) {
        ::close(fd);
        error = "descriptor 3 is not a listening stream socket (ListenStream= in the socket unit)";
        return -1;
    }
    return fd;
}

}  // namespace vexa::serve
