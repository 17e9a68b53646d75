// Port names to device paths, and the runner's start and stop.

#include "LinkTestSupport.h"
#include "link/LinkRunner.h"
#include "link/ReceiverThread.h"

namespace vexa {
namespace {

using namespace test;

TEST(ConfiguredPortPath, ComesFromThePortsSectionWithSerialDefaults) {
    SettingsFolder folder;
    {
        std::FILE* f = std::fopen((folder.Dir() / "vexa32.ini").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("[Init]\nCOM2=/dev/wrong\n[ports]\ncom1 =  /dev/ttyUSB0  \nCOM3=\n", f);
        std::fclose(f);
    }
    struct Case {
        int32_t index;
        const char* path;
    } cases[] = {
        {0, "/dev/ttyUSB0"},  // names ignore case, values are trimmed
        {1, "/dev/ttyS1"},    // a key of another section does not count
        {2, ""},              // present but empty: no port
        {3, "/dev/ttyS3"},
        {-1, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ConfiguredPortPath(c.index), c.path) << c.index;
}

TEST(ConfiguredPortPath, DefaultsWithoutASettingsFile) {
    SettingsFolder folder;
    EXPECT_EQ(ConfiguredPortPath(0), "/dev/ttyS0");
    EXPECT_EQ(ConfiguredPortPath(3), "/dev/ttyS3");
}

TEST(LinkRunner, StartsOnceAndStopsWhatItStarted) {
    SettingsFolder folder;
    Pty pty;
    folder.MapPort(1, pty.SlavePath());
    TestUi ui;
    CGpsReceiver r, other;
    Configure(r, 7, "4800,8,N,1");
    CLinkRunner runner;
    runner.Stop();  // nothing started: nothing happens
    EXPECT_FALSE(runner.Started());
    ASSERT_TRUE(runner.Start(r));
    EXPECT_TRUE(runner.Started());
    EXPECT_FALSE(runner.Start(other)) << "one worker per runner";
    EXPECT_EQ(other.threadRunning, 0);
    pty.Write("abc");
    ASSERT_TRUE(WaitUntil([&] { return r.totalBytes == 3; }));
    runner.Stop();
    EXPECT_FALSE(runner.Started());
    EXPECT_EQ(r.threadRunning, 0);
    EXPECT_EQ(r.stopRequested, 1);
    // A new run after Reset.
    r.Reset();
    ASSERT_TRUE(runner.Start(r));
    pty.Write("de");
    ASSERT_TRUE(WaitUntil([&] { return r.totalBytes == 2; }));
    EXPECT_TRUE(ui.Messages().empty());
}

TEST(ReceiverThreadProc, OpensThePortNamedByTheConfiguration) {
    SettingsFolder folder;
    Pty pty;
    folder.MapPort(3, pty.SlavePath());
    TestUi ui;
    CGpsReceiver r;
    Configure(r, 7, "4800,8,N,1", 2);
    r.threadRunning = 1;
    uint32_t exitCode = 99;
    std::thread worker([&] { exitCode = ReceiverThreadProc(&r); });
    pty.Write("hello");
    bool counted = WaitUntil([&] { return r.totalBytes == 5; });
    r.stopRequested = 1;
    worker.join();
    EXPECT_TRUE(counted);
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(r.threadRunning, 0);
    EXPECT_TRUE(ui.Messages().empty());
}

}  // namespace
}  // namespace vexa
