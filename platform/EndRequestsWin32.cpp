// The console's Ctrl-C and Ctrl-Break: the system calls the handler on a
// thread of its own, which posts the loop's wake.
#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/EndRequests.h"
#include "platform/EventLoop.h"

namespace vexa {

struct EndRequests::State {
    std::unique_ptr<LoopWake> wake;
};

namespace {

std::atomic<bool> g_requested{false};
// Held while the handler posts, so that the wake it posts to is not destroyed
// meanwhile.
std::mutex g_lock;
EndRequests::State* g_state = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    g_requested = true;
    std::lock_guard guard(g_lock);
    if (g_state && g_state->wake) g_state->wake->Post();
    return TRUE;
}

}  // namespace

EndRequests::EndRequests(IEventLoop* loop, std::function<void()> heard) : loop_(loop), heard_(std::move(heard)) {
    state_ = new State;
    if (loop_) state_->wake = std::make_unique<LoopWake>(*loop_, [this] {
        if (heard_) heard_();
    });
    {
        std::lock_guard guard(g_lock);
        g_state = state_;
    }
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

EndRequests::~EndRequests() {
    ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    {
        std::lock_guard guard(g_lock);
        g_state = nullptr;
    }
    delete state_;
}

bool EndRequests::Requested() { return g_requested.load(); }

}  // namespace vexa
