// The control's dialogs in a host without widgets: nothing is built (a widget
// without a QApplication would abort the process) and the Monitor reports
// that it could not open.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "control/DialogSeams.h"
#include "control/VEXACtrl.h"
#include "platform/UserInterface.h"
#include "receiver/GpsReceiver.h"

namespace vexa {
namespace {

TEST(HeadlessDialogTest, TheSeamsShowNothingWithoutWidgets) {
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    EXPECT_FALSE(DialogsCanShow());
    CGpsReceiver receiver;
    EXPECT_EQ(RunMonitorDialog(&receiver), 0);
    RunAboutDialog();
    ShowNotificationBox(1, QStringLiteral("No GPS receiver has been detected."));
    EXPECT_EQ(receiver.status.load(), 0);
}

class KeptMessages final : public IUserInterface {
public:
    void ShowMessage(std::string_view text, MessageIcon, const std::atomic<int32_t>*) override {
        messages.emplace_back(text);
    }
    void ShowHelp(std::string_view, uint32_t) override {}
    std::vector<std::string> messages;
};

// The Qt control in a host without widgets, even where a display is
// configured (the tests run with QT_QPA_PLATFORM set): it says what it could
// not show and never loads the dialogs' library behind the host's back.
TEST(HeadlessDialogTest, TheQtControlSaysWhatItCannotShowAndLoadsNoDialogs) {
    KeptMessages ui;
    SetUserInterface(&ui);
    {
        CVEXACtrl control;
        EXPECT_FALSE(control.Init());
        control.Test();
        control.AboutBox();
    }
    SetUserInterface(nullptr);
    EXPECT_EQ(ui.messages, (std::vector<std::string>{"The Initialize GPS dialog needs a graphical host.",
                                                     "The Monitor GPS Connection dialog needs a graphical host.",
                                                     "The About box needs a graphical host."}));
    std::ifstream in("/proc/self/maps");
    const std::string maps(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(maps.find("libvexa32-dialogs"), std::string::npos);
}

}  // namespace
}  // namespace vexa
