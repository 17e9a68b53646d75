#pragma once
// A disk that fills up: `body` runs in a child process that may write no more
// than `bytes` to any file, and what it returns comes back as the result.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

namespace vexa::test {

inline std::string WithFileSizeLimit(long bytes, const std::function<std::string()>& body) {
    int result[2];
    if (::pipe(result) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(result[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::string text = body();
        (void)!::write(result[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(result[1]);
    if (child < 0) {
        ::close(result[0]);
        return "fork failed";
    }
    std::string reported;
    char buffer[512];
    for (ssize_t n; (n = ::read(result[0], buffer, sizeof buffer)) > 0;) reported.append(buffer, static_cast<size_t>(n));
    ::close(result[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return reported;
}

}  // namespace vexa::test
