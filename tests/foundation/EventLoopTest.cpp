/*
 * Turns a PollLoop on the test's own thread and checks when its timers, watches, wakes and quits
 * take effect. The callbacks write into locals of the test, which the test reads between turns of
 * ProcessFor or once Run has returned. Only the wake test brings in a second thread.
 */
#include "platform/EventLoop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace vexa {
namespace {

using namespace std::chrono_literals;

TEST(PollLoop, TimersFireAtTheirPeriodAndStopWhenRemoved) {
    PollLoop loop;
    int fast = 0, slow = 0;
    const int fastId = loop.AddTimer(10, [&] { ++fast; });
    // A period a hundred times the fast one: three fast ticks should be over long before it is
    // due.
    loop.AddTimer(1000, [&] { ++slow; });
    while (fast < 3) loop.ProcessFor(50);
    EXPECT_EQ(slow, 0);
    loop.RemoveTimer(fastId);
    const int seen = fast;
    loop.ProcessFor(40);
    EXPECT_EQ(fast, seen);
    loop.RemoveTimer(fastId);  // twice does nothing
}

TEST(PollLoop, ACallbackMayRemoveItselfAndOthersAndRunTheLoopAgain) {
    PollLoop loop;
    std::vector<std::string> calls;
    int other = 0, self = 0, nested = 0;
    other = loop.AddTimer(0, [&] { calls.push_back("other"); });
    self = loop.AddTimer(0, [&] {
        calls.push_back("self");
        // Removed while it runs, yet the lines below still use its captures, so the loop must keep
        // the callback alive until it returns.
        loop.RemoveTimer(self);
        loop.RemoveTimer(other);
        nested = loop.AddTimer(0, [&] { calls.push_back("nested"); loop.RemoveTimer(nested); });
        loop.ProcessFor(0);
    });
    // Timers run in the order they were made: "other" first, then "self",
    // whose nested turn runs the timer it made.
    loop.ProcessFor(0);
    loop.ProcessFor(0);
    EXPECT_EQ(calls, (std::vector<std::string>{"other", "self", "nested"}));
}

TEST(PollLoop, WatchesTellReadAndWriteAndAHangUpReadsAsReady) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    PollLoop loop;
    unsigned readReady = 0, writeReady = 0;
    const int reader = loop.AddWatch(fds[0], WatchRead, [&](unsigned ready) { readReady |= ready; });
    // An empty pipe can be written to at once, so silence here comes from the mask of 0.
    const int writer = loop.AddWatch(fds[1], 0, [&](unsigned ready) { writeReady |= ready; });
    loop.ProcessFor(0);
    EXPECT_EQ(readReady, 0u);
    EXPECT_EQ(writeReady, 0u);  // not asked for
    loop.SetWatchEvents(writer, WatchWrite);
    loop.ProcessFor(0);
    EXPECT_EQ(writeReady, unsigned(WatchWrite));
    // Goes before the close below, so that the loop does not poll a closed descriptor.
    loop.RemoveWatch(writer);
    ::close(fds[1]);
    loop.ProcessFor(0);
    EXPECT_EQ(readReady, unsigned(WatchRead));
    loop.RemoveWatch(reader);
    ::close(fds[0]);
}

TEST(PollLoop, AWakeFromAnotherThreadEndsTheWaitAndQuitEndsRun) {
    PollLoop loop;
    int heard = 0;
    LoopWake wake(loop, [&] {
        ++heard;
        loop.Quit(7);
    });
    std::thread poster([&] {
        std::this_thread::sleep_for(20ms);
        wake.Post();
    });
    EXPECT_EQ(loop.Run(), 7);
    poster.join();
    EXPECT_EQ(heard, 1);
    // Posting is still allowed after Detach but must no longer reach the callback.
    wake.Detach();
    wake.Post();
    loop.ProcessFor(0);
    EXPECT_EQ(heard, 1);
}

TEST(PollLoop, AQuitCalledBeforeRunEndsItAtOnce) {
    PollLoop loop;
    loop.Quit(3);
    EXPECT_EQ(loop.Run(), 3);
    // Run has used up the early quit, so the flag is down again.
    EXPECT_FALSE(loop.QuitCalled());
}

}  // namespace
}  // namespace vexa
