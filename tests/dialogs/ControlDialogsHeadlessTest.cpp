// The control's dialogs in a host without widgets: nothing is shown, each
// says why through the user interface, and Test ends as when its dialog
// cannot open.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/DialogSeams.h"
#include "tests/control/ControlFixture.h"

namespace vexa::test {
namespace {

using HeadlessDialogTest = ControlTest;

TEST_F(HeadlessDialogTest, TestStopsTrackingAsWhenTheMonitorCannotOpen) {
    EXPECT_FALSE(DialogsCanShow());
    std::vector<bool> ends;
    QObject::connect(control_.get(), &CVEXACtrl::EndOfTransfer, [&](bool ok) { ends.push_back(ok); });
    ASSERT_TRUE(Control().Start(0));
    Control().Test();
    EXPECT_FALSE(D().started);
    EXPECT_EQ(ends, std::vector<bool>{false});
    // Beside whatever the worker said of the missing port.
    EXPECT_THAT(ui_.Messages(), ::testing::Contains("The Monitor GPS Connection dialog needs a display."));
}

TEST_F(HeadlessDialogTest, AboutBoxAndNotificationsArePrinted) {
    Control().AboutBox();
    ShowNotificationBox(2, QStringLiteral("GPS has not acquired a position in 3 minutes."));
    EXPECT_EQ(ui_.Messages(),
              (std::vector<std::string>{"VEXA Control, Version 1.0\nGPS receiver link for desktop hosts",
                                        "GPS has not acquired a position in 3 minutes."}));
    EXPECT_TRUE(ui_.Help().empty());
}

}  // namespace
}  // namespace vexa::test
