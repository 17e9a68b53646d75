// The event loop on Windows: timers on the hidden window of the loop's
// thread, served by PollLoop's pump or by any message loop of the host's, and
// wakes from other threads heard on the loop's thread.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/EventLoop.h"

namespace vexa {
namespace {

TEST(WindowLoop, TimersFireAtTheirPeriodAndStopWhenRemoved) {
    PollLoop loop;
    ASSERT_NE(loop.Window(), nullptr);
    int fast = 0, slow = 0;
    const int fastId = loop.AddTimer(10, [&] { ++fast; });
    const int slowId = loop.AddTimer(3600 * 1000, [&] { ++slow; });
    EXPECT_NE(fastId, 0);
    EXPECT_NE(slowId, fastId);
    while (fast < 3) loop.ProcessFor(50);
    EXPECT_EQ(slow, 0);
    loop.RemoveTimer(fastId);
    const int seen = fast;
    loop.ProcessFor(60);
    EXPECT_EQ(fast, seen);
    loop.RemoveTimer(fastId);  // twice does nothing
    loop.RemoveTimer(slowId);
}

TEST(WindowLoop, ACallbackMayRemoveItselfAndOthersAndRunTheLoopAgain) {
    PollLoop loop;
    std::vector<std::string> calls;
    int other = 0, self = 0, nested = 0;
    other = loop.AddTimer(0, [&] { calls.push_back("other"); });
    self = loop.AddTimer(0, [&] {
        calls.push_back("self");
        loop.RemoveTimer(self);
        loop.RemoveTimer(other);
        nested = loop.AddTimer(0, [&] {
            calls.push_back("nested");
            loop.RemoveTimer(nested);
        });
        // The nested turn serves the timer made here.
        while (calls.back() != "nested") loop.ProcessFor(20);
    });
    while (calls.empty() || calls.back() != "nested") loop.ProcessFor(20);
    // "other" may have fired before "self" removed it, once or more; nothing
    // fires after its removal.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "self");
    const size_t seen = calls.size();
    loop.ProcessFor(60);
    EXPECT_EQ(calls.size(), seen);
}

TEST(WindowLoop, AWakeFromAnotherThreadIsHeardOnTheLoopsThreadAndQuitEndsRun) {
    PollLoop loop;
    const std::thread::id loopThread = std::this_thread::get_id();
    std::thread::id heardOn;
    int heard = 0;
    LoopWake wake(loop, [&] {
        ++heard;
        heardOn = std::this_thread::get_id();
        loop.Quit(7);
    });
    std::thread poster([&] { wake.Post(); });
    EXPECT_EQ(loop.Run(), 7);
    poster.join();
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(heardOn, loopThread);
    wake.Detach();
    wake.Post();
    loop.ProcessFor(30);
    EXPECT_EQ(heard, 1);
}

TEST(WindowLoop, WakesPostedBeforeTheyAreServedAreHeardOnce) {
    PollLoop loop;
    int heard = 0;
    LoopWake wake(loop, [&] { ++heard; });
    std::thread poster([&] {
        for (int i = 0; i < 1000; ++i) wake.Post();
    });
    poster.join();
    while (heard == 0) loop.ProcessFor(20);
    loop.ProcessFor(30);
    EXPECT_EQ(heard, 1);
    // Heard, a wake is posted again.
    wake.Post();
    while (heard == 1) loop.ProcessFor(20);
    EXPECT_EQ(heard, 2);
}

TEST(WindowLoop, AQuitFromAnotherThreadEndsAWaitingRun) {
    PollLoop loop;
    std::thread quitter([&] { loop.Quit(5); });
    EXPECT_EQ(loop.Run(), 5);
    quitter.join();
    EXPECT_FALSE(loop.QuitCalled());
}

TEST(WindowLoop, AQuitCalledBeforeRunEndsItAtOnce) {
    PollLoop loop;
    loop.Quit(3);
    EXPECT_EQ(loop.Run(), 3);
}

// A control in a host's window: nothing of ours pumps, the host's own
// GetMessage loop serves the timers and the wakes.
TEST(WindowLoop, TimersAndWakesRunInTheHostsOwnMessageLoop) {
    WindowLoop loop;
    int fired = 0;
    bool heard = false;
    LoopWake wake(loop, [&] {
        heard = true;
        if (fired > 0) ::PostQuitMessage(0);
    });
    const int timer = loop.AddTimer(10, [&] {
        if (++fired == 2) {
            std::thread([&] { wake.Post(); }).join();
        }
    });
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    loop.RemoveTimer(timer);
    EXPECT_GE(fired, 2);
    EXPECT_TRUE(heard);
}

TEST(WindowLoop, WatchesAreNotKeptOnWindows) {
    WindowLoop loop;
    bool called = false;
    EXPECT_EQ(loop.AddWatch(0, WatchRead, [&](unsigned) { called = true; }), 0);
    loop.SetWatchEvents(0, WatchWrite);
    loop.RemoveWatch(0);
    EXPECT_FALSE(called);
}

TEST(WindowLoop, AWakeDestroyedWithAPostPendingIsNeverHeard) {
    PollLoop loop;
    bool heard = false;
    {
        LoopWake wake(loop, [&] { heard = true; });
        wake.Post();
    }
    loop.ProcessFor(30);
    EXPECT_FALSE(heard);
}

}  // namespace
}  // namespace vexa
