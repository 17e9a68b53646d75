// The dialogs' library as a host without Qt meets it: this program links no
// Qt. Where a display is configured, Dialogs() loads the library and its
// dialogs run for real (offscreen) while the host's own PollLoop keeps
// serving its timers through the pump; where none is, nothing of the library
// or of Qt is ever mapped.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "control/core/Dialogs.h"
#include "platform/EventLoop.h"
#include "receiver/GpsReceiver.h"
#include "receiver/ReceiverConfig.h"
#include "tests/ui/SettingsFixture.h"

namespace vexa::test {
namespace {

std::string Maps() {
    std::ifstream in("/proc/self/maps");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Mapped(const char* name) { return Maps().find(name) != std::string::npos; }

class DialogsLibraryTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        // What the dialogs read and save is this test's, never the user's.
        setenv("VEXA_CONFIG_DIR", dir_.c_str(), 1);
        table_ = Dialogs();
        ASSERT_NE(table_, nullptr);
    }
    void TearDown() override {
        if (table_) table_->setPump(nullptr, nullptr);
        unsetenv("VEXA_CONFIG_DIR");
        SettingsFixture::TearDown();
    }

    // Runs `show`, which returns once its modal window is closed. The window
    // is closed by a timer of the host's own loop, which only the pump can
    // serve while the dialog has the thread, after the timer has fired a few
    // times.
    void ClosedByTheHostsLoop(const std::function<void()>& show) {
        PollLoop loop;
        int fired = 0;
        bool closed = false;
        const int timer = loop.AddTimer(5, [&] {
            if (++fired >= 3 && !closed) closed = table_->closeModalWindows();
        });
        table_->setPump([](void* context) { static_cast<PollLoop*>(context)->ProcessFor(0); },
                        &loop);
        show();
        table_->setPump(nullptr, nullptr);
        loop.RemoveTimer(timer);
        EXPECT_GE(fired, 3);
        EXPECT_TRUE(closed) << "no modal window was open while the host's timer fired";
        EXPECT_FALSE(table_->closeModalWindows()) << "a modal window is left open";
    }

    const DialogTable* table_ = nullptr;
};

TEST_F(DialogsLibraryTest, TheFirstCallLoadsTheLibraryWithQtAndLaterCallsGiveTheSameTable) {
    EXPECT_EQ(table_->size, sizeof(DialogTable));
    EXPECT_EQ(Dialogs(), table_);
    EXPECT_TRUE(Mapped("/libvexa32-dialogs.so.1"));
    EXPECT_TRUE(Mapped("/libQt6Widgets.so"));
    // Nothing is installed to be found before the build's own.
    if (!std::filesystem::exists(VEXA_INSTALLED_DIALOGS)) {
        EXPECT_TRUE(Mapped(VEXA_BUILD_DIALOGS));
    }
    for (auto* function :
         {reinterpret_cast<void*>(table_->setPump), reinterpret_cast<void*>(table_->runInit),
          reinterpret_cast<void*>(table_->runMonitor), reinterpret_cast<void*>(table_->showNotification),
          reinterpret_cast<void*>(table_->runAbout), reinterpret_cast<void*>(table_->runInitCommand),
          reinterpret_cast<void*>(table_->closeModalWindows)})
        EXPECT_NE(function, nullptr);
}

TEST_F(DialogsLibraryTest, TheInitializeDialogRunsUntilClosedAndAcceptsNothing) {
    ReceiverConfig config{};
    config.deviceIndex = -1;
    bool accepted = true;
    ClosedByTheHostsLoop([&] { accepted = table_->runInit(false, &config); });
    EXPECT_FALSE(accepted);
    EXPECT_EQ(config.deviceIndex, -1);
}

TEST_F(DialogsLibraryTest, SilentlyTheSavedSettingsAreAcceptedWithoutAWindow) {
    ZoneScope zone("EST5EDT");
    WriteFile(
        "[Init]\ndevice=4\nport=1\nsettings=9600,8,O,1\nstate=0\nlat=42 30\nlon=-71 30\n"
        "systime=1\ntimezone=1\noffset=-5.000000\n");
    ReceiverConfig config{};
    ASSERT_TRUE(table_->runInit(true, &config));
    EXPECT_EQ(config.deviceIndex, 4);
    EXPECT_EQ(config.portIndex, 1);
    EXPECT_STREQ(config.settings, "9600,8,O,1");
    EXPECT_DOUBLE_EQ(config.latitude, 42.5);
    EXPECT_DOUBLE_EQ(config.longitude, -71.5);
    EXPECT_FALSE(table_->closeModalWindows());
}

TEST_F(DialogsLibraryTest, TheMonitorClosedAsEscapeDoesContinues) {
    CGpsReceiver receiver;
    int result = -1;
    ClosedByTheHostsLoop([&] { result = table_->runMonitor(&receiver); });
    EXPECT_EQ(result, 1);
}

TEST_F(DialogsLibraryTest, BothNotificationsRunUntilClosed) {
    for (int kind : {1, 2}) {
        SCOPED_TRACE(kind);
        ClosedByTheHostsLoop([&] { table_->showNotification(kind, "GPS has not acquired a position."); });
    }
}

TEST_F(DialogsLibraryTest, TheAboutBoxRunsUntilClosed) {
    ClosedByTheHostsLoop([&] { table_->runAbout(); });
}

TEST_F(DialogsLibraryTest, TheInitCommandRunsTheDialogAndSaysWhenItWasCancelled) {
    char program[] = "init";
    char bogus[] = "--bogus";
    char* wrong[] = {bogus, nullptr};
    EXPECT_EQ(table_->runInitCommand(1, wrong), 2);
    int status = -1;
    char* none[] = {program, nullptr};
    ClosedByTheHostsLoop([&] { status = table_->runInitCommand(0, none); });
    EXPECT_EQ(status, 1);
}

TEST_F(DialogsLibraryTest, WithNothingOpenNothingIsClosed) {
    EXPECT_FALSE(table_->closeModalWindows());
}

// In a child started afresh without any display variable.
void ProbeWithoutADisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(name);
    const DialogTable* table = Dialogs();
    const bool again = Dialogs() == table;
    const bool qt = Mapped("libQt6");
    const bool library = Mapped("libvexa32-dialogs");
    if (table) std::fputs("a table without a display\n", stderr);
    if (!again) std::fputs("another answer on the second call\n", stderr);
    if (qt) std::fputs("Qt is mapped\n", stderr);
    if (library) std::fputs("the dialogs' library is mapped\n", stderr);
    std::exit(table || !again || qt || library ? 1 : 0);
}

TEST(DialogsWithoutADisplayTest, NoTableAndNeitherTheLibraryNorQtIsMappedNorAnythingSaid) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Nothing at all on standard error: no display is no fault.
    EXPECT_EXIT(ProbeWithoutADisplay(), ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace vexa::test
