#pragma once
// The user's or the system's request that a command end: Ctrl-C and SIGTERM
// on POSIX, the console's Ctrl-C and Ctrl-Break on Windows. While an
// EndRequests object lives, a request no longer ends the process: it is
// noted, and told on the loop's thread to whoever asked. One at a time.

#include <functional>

namespace vexa {

class IEventLoop;

class EndRequests {
public:
    // `heard` runs on `loop`'s thread after each request; with no loop, the
    // caller looks at Requested() instead.
    explicit EndRequests(IEventLoop* loop = nullptr, std::function<void()> heard = {});
    // From now on a request ends the process, as it would without us.
    ~EndRequests();
    EndRequests(const EndRequests&) = delete;
    EndRequests& operator=(const EndRequests&) = delete;

    // Any thread.
    static bool Requested();

    struct State;  // the platform's side

private:
    IEventLoop* loop_;
    std::function<void()> heard_;
    int watch_ = 0;
    State* state_ = nullptr;
};

}  // namespace vexa
