/*
 * Runs timers and descriptor watches on one thread around poll(2). ProcessFor and Run repeat Turn,
 * which sleeps until the earliest timer or the given limit, then calls the ready watches and after
 * them the due timers, both in order of id. Callbacks may change the timer and watch maps or run
 * Turn again, so Turn works from lists of ids and looks each one up afresh. Another thread gets in
 * by LoopWake, whose eventfd is an ordinary watch here.
 */
#include "platform/EventLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

namespace vexa {

int PollLoop::AddTimer(int milliseconds, std::function<void()> fire) {
    const auto period = std::chrono::milliseconds(std::max(milliseconds, 0));
    // Timers and watches draw on one counter, raised before use, so 0 stays free to mean no id.
    const int id = ++nextId_;
    timers_[id] = Timer{period, Steady::now() + period, std::make_shared<std::function<void()>>(std::move(fire))};
    return id;
}

void PollLoop::RemoveTimer(int id) { timers_.erase(id); }

int PollLoop::AddWatch(int fd, unsigned events, std::function<void(unsigned)> ready) {
    const int id = ++nextId_;
    watches_[id] = Watch{fd, events, std::make_shared<std::function<void(unsigned)>>(std::move(ready))};
    return id;
}

// With `events` 0 the watch stays registered but Turn leaves it out of the poll, so not even a
// hang-up is told.
void PollLoop::SetWatchEvents(int id, unsigned events) {
    const auto it = watches_.find(id);
    if (it != watches_.end()) it->second.events = events;
}

void PollLoop::RemoveWatch(int id) { watches_.erase(id); }

void PollLoop::Turn(Steady::time_point until) {
    Steady::time_point wake = until;
    for (const auto& [id, timer] : timers_) wake = std::min(wake, timer.due);

    std::vector<pollfd> fds;
    std::vector<int> ids;
    fds.reserve(watches_.size());
    ids.reserve(watches_.size());
    for (const auto& [id, watch] : watches_) {
        if (watch.events == 0) continue;
        short events = 0;
        if (watch.events & WatchRead) events |= POLLIN;
        if (watch.events & WatchWrite) events |= POLLOUT;
        fds.push_back(pollfd{watch.fd, events, 0});
        ids.push_back(id);
    }
    const auto now = Steady::now();
    // Rounded up: with 0.4 ms left, poll waits 1 ms, where 0 would spin until the timer is due.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
    const int timeout = wake <= now ? 0 : static_cast<int>(std::min<int64_t>(wait, INT_MAX));
    int n;
    do n = ::poll(fds.data(), fds.size(), timeout);
    while (n < 0 && errno == EINTR && !quit_.load());

    // Each callback is looked up again before it runs: an earlier one may
    // have removed it. The copy of its function keeps it alive while it runs.
    for (size_t i = 0; n > 0 && i < fds.size() && !quit_.load(); ++i) {
        const short got = fds[i].revents;
        if (got == 0) continue;
        const auto it = watches_.find(ids[i]);
        if (it == watches_.end()) continue;
        unsigned ready = 0;
        if (got & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) ready |= WatchRead;
        if (got & POLLOUT) ready |= WatchWrite;
        // Uses the events as they are now, since an earlier callback may have changed them;
        // WatchRead always passes, so a write-only watch still hears of errors.
        ready &= it->second.events | WatchRead;
        if (ready == 0) continue;
        const auto call = it->second.ready;
        (*call)(ready);
    }

    const auto served = Steady::now();
    std::vector<int> due;
    // Ids are collected first because callbacks may alter `timers_`; a timer added by one waits
    // for the next turn.
    for (const auto& [id, timer] : timers_)
        if (timer.due <= served) due.push_back(id);
    for (const int id : due) {
        if (quit_.load()) break;
        const auto it = timers_.find(id);
        if (it == timers_.end()) continue;
        // A loop held up (a modal dialog, a slow callback) fires once, not
        // once for every period it missed.
        it->second.due = std::max(it->second.due + it->second.period, served);
        if (it->second.period.count() == 0) it->second.due = served;
        const auto call = it->second.fire;
        (*call)();
    }
}

void PollLoop::ProcessFor(int milliseconds) {
    const auto until = Steady::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
    // The body comes first, so 0 milliseconds still gives one turn.
    do Turn(until);
    while (!quit_.load() && Steady::now() < until);
}

int PollLoop::Run() {
    while (!quit_.load()) Turn(Steady::now() + std::chrono::hours(1));
    // Cleared only here, so a Quit that ends a nested ProcessFor ends Run too, and the loop can
    // then run again.
    quit_ = false;
    return status_.load();
}

void PollLoop::Quit(int status) {
    // Stored before `quit_`, so whoever sees the flag also finds the status.
    status_ = status;
    quit_ = true;
}

LoopWake::LoopWake(IEventLoop& loop, std::function<void()> heard) : loop_(&loop) {
    fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd_ < 0) return;
    watch_ = loop.AddWatch(fd_, WatchRead, [this, heard = std::move(heard)](unsigned) {
        uint64_t count = 0;
        // Reading resets the count, so several posts are heard once; a post during `heard` wakes
        // the loop again.
        [[maybe_unused]] ssize_t n = ::read(fd_, &count, sizeof count);
        heard();
    });
}

LoopWake::~LoopWake() {
    // The watch goes before the descriptor is closed, or the loop would poll a number that may be
    // reused.
    Detach();
    if (fd_ >= 0) ::close(fd_);
}

void LoopWake::Detach() {
    if (watch_ != 0 && loop_) loop_->RemoveWatch(watch_);
    watch_ = 0;
    loop_ = nullptr;
}

void LoopWake::Post() {
    if (fd_ < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

}  // namespace vexa
