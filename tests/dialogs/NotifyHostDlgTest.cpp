// The notification boxes and their invisible owner, offscreen.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "control/NotifyHostDlg.h"
#include "platform/UserInterface.h"
#include "ui/TemplateDialog.h"
#include "RecordingUserInterface.h"

namespace vexa {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

constexpr int kWait = 10000;  // generous: only a failure waits this long

class NotifyTest : public ::testing::Test {
protected:
    // Help requests made during a test land in `ui_`. TearDown runs before the fixture's members
    // are destroyed, so the global pointer is cleared while `ui_` still exists.
    void SetUp() override { SetUserInterface(&ui_); }
    void TearDown() override { SetUserInterface(nullptr); }

    // The box Notify shows, once it is up.
    static QMessageBox* WaitForBox() {
        QMessageBox* box = nullptr;
        // The condition is the assigned pointer itself. The cast gives null while no modal widget
        // is up or the modal one is not a message box, so polling goes on and events are processed
        // meanwhile.
        const bool up = QTest::qWaitFor(
            [&] { return (box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())); },
            kWait);
        return up ? box : nullptr;
    }

    // Hidden top-level widgets are listed too, which is what lets the invisible host be counted.
    static int Hosts() {
        int count = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<CNotifyHostDlg*>(w)) ++count;
        return count;
    }

    test::RecordingUserInterface ui_;
};

// A kind passed to Notify and the help context expected for it.
struct KindCase {
    int16_t kind;
    uint32_t context;
};
// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const KindCase& c, std::ostream* os) { *os << "kind " << c.kind; }

class NotifyKindTest : public NotifyTest, public ::testing::WithParamInterface<KindCase> {};

// Notify blocks until its box is closed, so the checks are queued first on a zero timer, which
// fires inside the box's own event loop. An assertion that fails in the lambda leaves only the
// lambda, hence the `checked` flag tested after Notify.
TEST_P(NotifyKindTest, HelpOpensTheKindsTopicAndOnlyOkCloses) {
    const KindCase c = GetParam();
    bool checked = false;
    // No count can be negative, so -1 left in place shows that the lambda never got as far as
    // counting.
    int hostsWhileOpen = -1;
    QTimer::singleShot(0, [&] {
        QMessageBox* box = WaitForBox();
        ASSERT_NE(box, nullptr);
        hostsWhileOpen = Hosts();
        EXPECT_EQ(box->windowTitle().toStdString(), "Varonel GPS Notification");
        EXPECT_EQ(box->text().toStdString(), "No GPS receiver was detected.");
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok | QMessageBox::Help);
        auto* owner = qobject_cast<CNotifyHostDlg*>(box->parentWidget());
        ASSERT_NE(owner, nullptr);
        EXPECT_EQ(owner->HelpKind(), c.kind);
        EXPECT_FALSE(owner->isVisible());

        QTest::mouseClick(box->button(QMessageBox::Help), Qt::LeftButton);
        EXPECT_THAT(ui_.help, ElementsAre(Pair("ZEB4.hlp", c.context)));
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), box);
        // F1 must take the same route as the button: the recorded requests go from one to two and
        // the box stays up.
        QTest::keyClick(box, Qt::Key_F1);
        EXPECT_EQ(ui_.help.size(), 2u);
        EXPECT_TRUE(box->isVisible());

        checked = true;
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    CNotifyHostDlg::Notify(c.kind, QStringLiteral("No GPS receiver was detected."));
    EXPECT_TRUE(checked);
    EXPECT_EQ(hostsWhileOpen, 1);
    EXPECT_EQ(Hosts(), 0);  // the host ended with its box
    // Still two: closing with OK asks for no help.
    EXPECT_EQ(ui_.help.size(), 2u);
}

// Kinds 1 and 2 have topics of their own; 0, 3 and -2 lie outside that range and are expected to
// fall back to the topic of kind 1.
INSTANTIATE_TEST_SUITE_P(Kinds, NotifyKindTest,
                         ::testing::Values(KindCase{1, 60001}, KindCase{2, 60002},
                                           KindCase{0, 60001}, KindCase{3, 60001},
                                           KindCase{-2, 60001}),
                         [](const ::testing::TestParamInfo<KindCase>& info) {
                             // Test names may not contain a minus sign, so kind -2 becomes
                             // "KindMinus2" and kind 2 "Kind2".
                             const int kind = info.param.kind;
                             return (kind < 0 ? "KindMinus" : "Kind") + std::to_string(kind < 0 ? -kind : kind);
                         });

TEST_F(NotifyTest, EscapeAndEnterCloseTheBox) {
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        // Capturing `key` by reference works because Notify returns only after the box has closed,
        // within the same pass of the loop.
        QTimer::singleShot(0, [&] {
            QMessageBox* box = WaitForBox();
            ASSERT_NE(box, nullptr);
            QTest::keyClick(box, key);
        });
        CNotifyHostDlg::Notify(2, QStringLiteral("No position was acquired."));
        EXPECT_EQ(Hosts(), 0);
    }
    EXPECT_TRUE(ui_.help.empty());
}

TEST_F(NotifyTest, HelpFromTheKeyboardLeavesTheBoxOpenToo) {
    QTimer::singleShot(0, [&] {
        QMessageBox* box = WaitForBox();
        ASSERT_NE(box, nullptr);
        QAbstractButton* help = box->button(QMessageBox::Help);
        // Space presses whichever button has the focus, so the focus is moved to Help here and to
        // OK before the closing key.
        help->setFocus();
        QTest::keyClick(help, Qt::Key_Space);
        EXPECT_THAT(ui_.help, ElementsAre(Pair("ZEB4.hlp", 60002u)));
        EXPECT_TRUE(box->isVisible());
        box->button(QMessageBox::Ok)->setFocus();
        QTest::keyClick(box->button(QMessageBox::Ok), Qt::Key_Space);
    });
    CNotifyHostDlg::Notify(2, QStringLiteral("No position was acquired."));
    EXPECT_EQ(Hosts(), 0);
    EXPECT_EQ(ui_.help.size(), 1u);
}

TEST_F(NotifyTest, TheTextIsShownAsTyped) {
    QString shown;
    QTimer::singleShot(0, [&] {
        QMessageBox* box = WaitForBox();
        ASSERT_NE(box, nullptr);
        // The format is what decides the display: text() returns the tags either way, but Qt's
        // automatic detection would render them as bold.
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        shown = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    CNotifyHostDlg::Notify(1, QStringLiteral("<b>no</b> receiver"));
    EXPECT_EQ(shown.toStdString(), "<b>no</b> receiver");
}

// Both hosts exist at once and no box is shown, so the recorded context can only come from the
// host that was asked.
TEST_F(NotifyTest, TheHostAloneAnswersHelpForItsKind) {
    CNotifyHostDlg first(1), second(2);
    EXPECT_EQ(first.HelpContext(), 60001u);
    EXPECT_EQ(second.HelpContext(), 60002u);
    EXPECT_TRUE(second.OnHelpInfo());
    EXPECT_THAT(ui_.help, ElementsAre(Pair("ZEB4.hlp", 60002u)));
    EXPECT_FALSE(first.isVisible());
}

TEST_F(NotifyTest, TheHostIsAnInvisibleCaptionlessPopUpOfTemplateSize) {
    CNotifyHostDlg host(1);
    // The expected size is worked out from the host's own font, so the test holds on machines
    // whose fonts have other metrics.
    EXPECT_EQ(host.size(), DialogUnits(host.font()).Map(0, 0, 21, 10).size());
    EXPECT_EQ(host.font().pointSize(), 8);
    EXPECT_TRUE(host.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(host.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(host.windowTitle().isEmpty());
    EXPECT_FALSE(host.isVisible());
}

}  // namespace
}  // namespace vexa
