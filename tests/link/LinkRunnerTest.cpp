// The runner's start and stop, and the port it opens: the configuration's.

#include "LinkTestSupport.h"
#include "platform/SerialPort.h"
#include "link/LinkRunner.h"
#include "link/ReceiverThread.h"

namespace vexa {
namespace {

using namespace test;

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
    Configure(first, 7, "4800,8,N,1", 0);  // a new configuration takes the new mapping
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
        TestUi ui(false, TestUi::Own);
        CGpsReceiver r;
        Configure(r, 7, "4800,8,N,1", 1);
        ASSERT_STREQ(r.config.portPath, c.mapping.c_str());
        std::string why;
        EXPECT_EQ(OpenConfiguredPort(r.config, &why), nullptr);
        EXPECT_EQ(why, c.why);

        CLinkRunner runner({}, &ui);
        ASSERT_TRUE(runner.Start(r));
        ASSERT_TRUE(WaitUntil([&] { return r.threadRunning == 0; }));
        EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Can't open specified COM port."});
        EXPECT_EQ(runner.LastFailure(), "Can't open specified COM port. " + c.why);
    }
}

// The worker opens the path its configuration carries and never reads the
// settings file: a mapping changed after the configuration was made does not
// move it.
TEST(LinkRunner, OpensThePathOfTheConfigurationNotOfTheSettingsFile) {
    SettingsFolder folder;
    Pty pty;
    folder.MapPort(1, pty.SlavePath());
    TestUi ui;
    CGpsReceiver r;
    Configure(r, 7, "4800,8,N,1", 0);
    ASSERT_STREQ(r.config.portPath, pty.SlavePath().c_str());
    folder.MapPort(1, (folder.Dir() / "elsewhere").string());
    CLinkRunner runner;
    ASSERT_TRUE(runner.Start(r));
    pty.Write("abc");
    ASSERT_TRUE(WaitUntil([&] { return r.totalBytes == 3; }));
    runner.Stop();
    EXPECT_TRUE(ui.Messages().empty());
    EXPECT_EQ(runner.LastFailure(), "");
}

// A configuration whose port is mapped to no device names the settings file,
// where the mapping is to be made.
TEST(LinkRunner, AnUnresolvedPortIsMappedToNoDevice) {
    SettingsFolder folder;
    TestUi ui(false, TestUi::Own);
    CGpsReceiver r;
    Configure(r, 7, "4800,8,N,1", 0);
    r.config.portPath[0] = '\0';
    CLinkRunner runner({}, &ui);
    ASSERT_TRUE(runner.Start(r));
    ASSERT_TRUE(WaitUntil([&] { return r.threadRunning == 0; }));
    EXPECT_EQ(runner.LastFailure(), "Can't open specified COM port. COM1 is mapped to no device in section [Ports] of " +
                                        (folder.Dir() / "vexa32.ini").string());
}

}  // namespace
}  // namespace vexa
