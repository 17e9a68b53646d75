// The control's dialogs in a host without widgets: nothing is built (a widget
// without a QApplication would abort the process) and the Monitor reports
// that it could not open.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "control/DialogSeams.h"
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

}  // namespace
}  // namespace vexa
