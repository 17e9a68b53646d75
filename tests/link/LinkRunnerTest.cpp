// Port names to device paths, and the runner's start and stop.

#include "LinkTestSupport.h"
#include "platform/SerialPort.h"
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

// Each runner shows its worker's failure on its own interface and keeps the
// reason for its host: two controls in one process, neither using the
// process's interface.
TEST(LinkRunner, EachRunnerHasItsOwnInterfaceAndFailure) {
    SettingsFolder folder;
    Pty pty;
    const std::string missing = (folder.Dir() / "ttyGone").string();
    folder.MapPort(1, missing);
    folder.MapPort(2, pty.SlavePath());
    TestUi processUi;
    TestUi firstUi(false, TestUi::Own), secondUi(false, TestUi::Own);
    CGpsReceiver first, second;
    Configure(first, 7, "4800,8,N,1", 0);
    Configure(second, 7, "4800,8,X,1", 1);
    CLinkRunner firstRunner({}, &firstUi), secondRunner({}, &secondUi);
    ASSERT_TRUE(firstRunner.Start(first));
    ASSERT_TRUE(secondRunner.Start(second));
    ASSERT_TRUE(WaitUntil([&] { return first.threadRunning == 0 && second.threadRunning == 0; }));
    EXPECT_EQ(firstUi.Messages(), std::vector<std::string>{"Can't open specified COM port."});
    EXPECT_EQ(secondUi.Messages(), std::vector<std::string>{"Invalid COM settings specified."});
    EXPECT_TRUE(processUi.Messages().empty());
    EXPECT_EQ(firstRunner.LastFailure(),
              "Can't open specified COM port. COM1 (" + missing + "): no such device");
    EXPECT_EQ(secondRunner.LastFailure(), "Invalid COM settings specified.");
    // Still there after Stop, gone with the next Start.
    firstRunner.Stop();
    EXPECT_NE(firstRunner.LastFailure(), "");
    folder.MapPort(1, pty.SlavePath());
    secondRunner.Stop();
    first.Reset();
    ASSERT_TRUE(firstRunner.Start(first));
    EXPECT_EQ(firstRunner.LastFailure(), "");
    pty.Write("abc");
    ASSERT_TRUE(WaitUntil([&] { return first.totalBytes == 3; }));
    firstRunner.Stop();
    EXPECT_EQ(firstRunner.LastFailure(), "") << "a worker ended by Stop did not fail";
}

// A port that is no serial line says which, and why, beyond the box's words.
TEST(LinkRunner, SaysWhyAConfiguredPortCannotBeOpened) {
    SettingsFolder folder;
    const std::string file = (folder.Dir() / "plain-file").string();
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    const std::string ini = (folder.Dir() / "vexa32.ini").string();
    struct Case {
        const char* name;
        std::string mapping;
        std::string why;
    } cases[] = {
        {"EmptyMapping", "", "COM2 is mapped to no device in section [Ports] of " + ini},
        {"Directory", folder.Dir().string(), "COM2 (" + folder.Dir().string() + "): a directory, not a serial device"},
        {"PlainFile", file, "COM2 (" + file + "): not a serial device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.MapPort(2, c.mapping);
        ASSERT_EQ(ConfiguredPortPath(1), c.mapping);
        std::string why;
        EXPECT_EQ(OpenConfiguredPort(1, &why), nullptr);
        EXPECT_EQ(why, c.why);

        TestUi ui(false, TestUi::Own);
        CGpsReceiver r;
        Configure(r, 7, "4800,8,N,1", 1);
        CLinkRunner runner({}, &ui);
        ASSERT_TRUE(runner.Start(r));
        ASSERT_TRUE(WaitUntil([&] { return r.threadRunning == 0; }));
        EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Can't open specified COM port."});
        EXPECT_EQ(runner.LastFailure(), "Can't open specified COM port. " + c.why);
    }
}

}  // namespace
}  // namespace vexa
