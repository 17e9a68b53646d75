#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/EndRequests.h"
#include "platform/EventLoop.h"

namespace vexa {
namespace {

// The handler only writes a byte to a pipe that the loop watches; the pipe is
// the process's, never closed, so that a late signal finds it still there.
int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_requested = 0;

void OnEndSignal(int) {
    const int saved = errno;
    g_requested = 1;
    const char byte = 1;
    if (g_pipe[1] >= 0) {
        ssize_t ignored = ::write(g_pipe[1], &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

}  // namespace

EndRequests::EndRequests(IEventLoop* loop, std::function<void()> heard) : loop_(loop), heard_(std::move(heard)) {
    if (loop_) {
        if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            std::perror("vexa: pipe");
        } else {
            watch_ = loop_->AddWatch(g_pipe[0], WatchRead, [this](unsigned) {
                char bytes[16];
                while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
                }
                if (heard_) heard_();
            });
        }
    }
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

EndRequests::~EndRequests() {
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    if (loop_ && watch_ != 0) loop_->RemoveWatch(watch_);
}

bool EndRequests::Requested() { return g_requested != 0; }

}  // namespace vexa
