#pragma once
// The seam between logic that needs timers and descriptors watched (the
// control, the position server) and the loop of the thread that hosts it. A
// Qt host drives it from its own event loop (platform/qt/QtEventLoop.h); a
// host without one runs a PollLoop. Every call and every callback is on the
// loop's thread; LoopWake is the one way in from another thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace vexa {

enum WatchEvent : unsigned { WatchRead = 1u, WatchWrite = 2u };

class IEventLoop {
public:
    virtual ~IEventLoop() = default;

    // Calls `fire` every `milliseconds` from now on until the timer is
    // removed; 0 calls it at every turn of the loop. Returns its id, never 0.
    virtual int AddTimer(int milliseconds, std::function<void()> fire) = 0;
    // Removing an id that no longer runs does nothing; a callback may remove
    // its own timer, or any other.
    virtual void RemoveTimer(int id) = 0;

    // Calls `ready` with the events of `events` (WatchRead, WatchWrite) that
    // `fd` is ready for; an error or a hang-up counts as ready for reading.
    // Returns its id, never 0. The descriptor stays the caller's.
    virtual int AddWatch(int fd, unsigned events, std::function<void(unsigned ready)> ready) = 0;
    virtual void SetWatchEvents(int id, unsigned events) = 0;
    virtual void RemoveWatch(int id) = 0;
};

#ifdef _WIN32
// Windows: a loop's timers are SetTimer on a message-only window that the
// loop makes on the thread that constructs it, so they fire inside whatever
// message loop that thread runs (a COM container's, a modal dialog's) and the
// control needs no loop of its own. Every call, the destructor's included, is
// on that thread. A period of 0 is the system's shortest (USER_TIMER_MINIMUM,
// 10 ms), since posted messages that never stop would starve WM_TIMER and
// WM_PAINT.
//
// No descriptors are watched here: what the core runs on Windows wakes its
// loop with messages (LoopWake), not descriptors. AddWatch returns 0 and never
// calls `ready`; SetWatchEvents and RemoveWatch do nothing.
class WindowLoop : public IEventLoop {
public:
    WindowLoop();
    ~WindowLoop() override;
    WindowLoop(const WindowLoop&) = delete;
    WindowLoop& operator=(const WindowLoop&) = delete;

    int AddTimer(int milliseconds, std::function<void()> fire) override;
    void RemoveTimer(int id) override;
    int AddWatch(int fd, unsigned events, std::function<void(unsigned ready)> ready) override;
    void SetWatchEvents(int id, unsigned events) override;
    void RemoveWatch(int id) override;

    // The hidden window (an HWND); null when it could not be made, and then
    // no timer fires.
    void* Window() const { return window_; }

private:
    struct Access;  // the window procedure's way in
    // WM_TIMER for `id`.
    void Fire(int id);

    int nextId_ = 0;
    std::map<int, std::shared_ptr<std::function<void()>>> timers_;
    void* window_ = nullptr;
};

// The same loop with a message pump of its own, for hosts without one (the
// commands, the tests): the thread's messages are served, so callbacks may
// show dialogs and run the loop again (a nested ProcessFor).
class PollLoop final : public WindowLoop {
public:
    PollLoop() = default;

    // Serves the thread's messages, timers among them, for `milliseconds`
    // (0: only what is due now); returns early once Quit was called.
    void ProcessFor(int milliseconds);
    // Serves until Quit; returns the status Quit was given.
    int Run();
    // Ends Run and ProcessFor after the message being served; any thread.
    void Quit(int status);
    bool QuitCalled() const { return quit_.load(); }

private:
    // Serves what is queued, then waits for more at most until `until`.
    void Turn(std::chrono::steady_clock::time_point until);

    std::atomic<bool> quit_{false};
    std::atomic<int> status_{0};
};
#else
// A loop on poll(2), for hosts without one: the commands and the C interface.
// Callbacks may add and remove timers and watches, and may run the loop again
// (a nested ProcessFor).
class PollLoop final : public IEventLoop {
public:
    PollLoop() = default;
    PollLoop(const PollLoop&) = delete;
    PollLoop& operator=(const PollLoop&) = delete;

    int AddTimer(int milliseconds, std::function<void()> fire) override;
    void RemoveTimer(int id) override;
    int AddWatch(int fd, unsigned events, std::function<void(unsigned ready)> ready) override;
    void SetWatchEvents(int id, unsigned events) override;
    void RemoveWatch(int id) override;

    // Serves what is due, and what becomes due, for `milliseconds` (0: only
    // what is due now); returns early once Quit was called.
    void ProcessFor(int milliseconds);
    // Serves until Quit; returns the status Quit was given.
    int Run();
    // Ends Run and ProcessFor after the callback being served; any thread.
    void Quit(int status);
    bool QuitCalled() const { return quit_.load(); }

private:
    using Steady = std::chrono::steady_clock;
    struct Timer {
        std::chrono::milliseconds period;
        Steady::time_point due;
        std::shared_ptr<std::function<void()>> fire;
    };
    struct Watch {
        int fd;
        unsigned events;
        std::shared_ptr<std::function<void(unsigned)>> ready;
    };
    // One wait and what it made ready, at most until `until`.
    void Turn(Steady::time_point until);

    int nextId_ = 0;
    std::map<int, Timer> timers_;
    std::map<int, Watch> watches_;
    std::atomic<bool> quit_{false};
    std::atomic<int> status_{0};
};
#endif

// Wakes a loop from any thread: a count on an eventfd whose watch runs
// `heard` on the loop's thread. A write and a read of one descriptor order
// the two threads. On Windows it is a message posted to a message-only
// window of the thread that made the wake (the loop's), so `heard` runs in
// that thread's message loop, whichever loop drives it; wakes posted before
// the message is served are heard once.
//
// Made and destroyed on the loop's thread.
class LoopWake {
public:
    LoopWake(IEventLoop& loop, std::function<void()> heard);
    ~LoopWake();
    LoopWake(const LoopWake&) = delete;
    LoopWake& operator=(const LoopWake&) = delete;
    // Any thread.
    void Post();
    // Stops listening, on the loop's thread; Post still does no harm.
    void Detach();

private:
    IEventLoop* loop_;
#ifdef _WIN32
    struct Access;  // the window procedure's way in
    void Heard();

    std::function<void()> heard_;
    void* window_ = nullptr;
    std::atomic<bool> posted_{false};
#else
    int fd_ = -1;
    int watch_ = 0;
#endif
};

}  // namespace vexa
