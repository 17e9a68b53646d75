// The control's dialogs as a host meets them: Test, AboutBox and the watchdog's
// notifications, shown for real offscreen, over the simulated receiver or a
// port that is not there.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "control/AboutDlg.h"
#include "control/MonitorDlg.h"
#include "control/NotifyHostDlg.h"
#include "protocols/DeviceTable.h"
#include "platform/Decimal.h"
#include "tests/control/ControlFixture.h"

namespace vexa::test {
namespace {

// The control's kinds and caption are the notification dialog's.
static_assert(std::string_view(kNotificationCaption) == CNotifyHostDlg::kCaption);
static_assert(NotifyNoReceiver == CNotifyHostDlg::kNoReceiverKind &&
              NotifyNoPosition == CNotifyHostDlg::kNoPositionKind);

constexpr int kWait = 10000;  // generous: only a failure waits this long

const char kNoReceiver[] =
    "No GPS receiver has been detected.\n\n1. Check batteries (if applicable).\n"
    "2. Make sure the cables are securely connected.\n"
    "3. Make sure com port and settings are correct.\n"
    "4. Make sure the GPS receiver is ON (if applicable).\n"
    "5. Make sure the GPS receiver is in the correct mode.";
const char kNoPosition[] =
    "GPS has not acquired a position in 3 minutes.\n\n1. Check batteries (if applicable).\n"
    "2. Make sure the GPS receiver has a full view of the sky.\n"
    "3. Make sure init date/time are correct.\n"
    "4. Make sure init latitude/longitude are correct.";

// The control's own dialogs are made by the dialogs' library, which has its
// own copy of their classes: they are known by their class names.
template <class Dialog>
Dialog* As(QObject* object) {
    // QMessageBox belongs to Qt, which both sides share, so qobject_cast works for it. For the
    // control's own classes that cast would compare meta-objects of two copies and fail, hence the
    // comparison by name; the static_cast then relies on both copies being built from the same
    // class definition.
    if constexpr (std::is_same_v<Dialog, QMessageBox>) return qobject_cast<QMessageBox*>(object);
    else return object && object->inherits(Dialog::staticMetaObject.className()) ? static_cast<Dialog*>(object) : nullptr;
}

// Polls while events are processed, so it can run inside the modal loop it inspects. A modal
// widget of another class counts as not found yet, and null comes back after kWait.
template <class Dialog>
Dialog* WaitForModal() {
    Dialog* found = nullptr;
    const bool up = QTest::qWaitFor(
        [&] { return (found = As<Dialog>(QApplication::activeModalWidget())); }, kWait);
    return up ? found : nullptr;
}

// A missing label gives "<no label>" and not an empty string, so a check that a field is blank
// also proves that the field exists.
std::string Shown(QWidget* dialog, int id) {
    auto* label = dialog->findChild<QLabel*>(QStringLiteral("ctl%1").arg(id));
    return label ? label->text().toStdString() : "<no label>";
}

bool WaitForShown(QWidget* dialog, int id, const std::string& text) {
    return QTest::qWaitFor([&] { return Shown(dialog, id) == text; }, kWait);
}

// Looks through all top-level widgets, hidden ones included, because the notification host is
// never made visible and a search of visible windows would miss it.
int NotifyHosts() {
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (As<CNotifyHostDlg>(w)) ++count;
    return count;
}

// Runs the real dialogs over the base fixture's control. Showing one blocks the caller, so a test
// hands the opening call to While together with the steps to carry out once the dialog is up.
class ControlDialogTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        // Has to follow the base SetUp, which provides the control used here. With no notifier
        // set, the watchdog opens message boxes that the tests can find and click.
        D().notifier = nullptr;  // the real boxes
        QObject::connect(control_.get(), &CVEXACtrl::EndOfTransfer,
                         [this](bool ok) { ends_.push_back(ok); });
    }

    // Runs `act` from the event loop of the modal run that `call` starts.
    static void While(const std::function<void()>& call, std::function<void()> act) {
        bool acted = false;
        // A zero timer fires only once an event loop runs, which is the one the dialog starts
        // inside call(). A failed ASSERT in act returns from act alone, so acted still becomes
        // true and tells only whether a loop ran.
        QTimer::singleShot(0, [&acted, act] {
            act();
            acted = true;
        });
        call();
        EXPECT_TRUE(acted);
    }

    // The argument of each EndOfTransfer in order: empty means the signal was never emitted,
    // {false} that it came once with false.
    std::vector<bool> ends_;
};

// --- Test: the Monitor ------------------------------------------------------

TEST_F(ControlDialogTest, MonitorWithoutAReceiverShowsTheStartAndContinueKeepsTracking) {
    SaveSettings(DeviceGenericNmea);
    ASSERT_TRUE(Control().Start(-1)) << Messages();
    While([&] { Control().Test(); },
          [] {
              auto* d = WaitForModal<CMonitorDlg>();
              ASSERT_NE(d, nullptr);
              EXPECT_EQ(d->parentWidget(), nullptr);
              EXPECT_TRUE(WaitForShown(d, CMonitorDlg::IdStatus,
                                       "No GPS device detected (check init settings)"));
              // Degrees and decimal minutes: 42.5 reads as 42 degrees and 0.5 * 60 = 30.0000
              // minutes. A western longitude carries its minus sign on the degrees.
              EXPECT_EQ(Shown(d, CMonitorDlg::IdLatitude), "42\u00b0 30.0000'");
              EXPECT_EQ(Shown(d, CMonitorDlg::IdLongitude), "-71\u00b0 30.0000'");
              // Without data from a receiver these fields stay blank.
              for (int id : {217, 218, 219, 213, 205, 221}) EXPECT_EQ(Shown(d, id), "") << id;
              QTest::mouseClick(d->findChild<QPushButton*>("ctl1"), Qt::LeftButton);
          });
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Closing with ctl1 leaves the tracking run as it was: still started, and no EndOfTransfer.
    EXPECT_TRUE(D().started);
    EXPECT_TRUE(ends_.empty());
}

TEST_F(ControlDialogTest, MonitorEscapeAndTheCloseBoxKeepTracking) {
    ASSERT_TRUE(Control().Start(0));
    // Tracking is started once for both passes, so the second also shows that the Monitor can be
    // opened again on the same run.
    for (bool escape : {true, false}) {
        While([&] { Control().Test(); },
              [escape] {
                  auto* d = WaitForModal<CMonitorDlg>();
                  ASSERT_NE(d, nullptr);
                  if (escape) QTest::keyClick(d, Qt::Key_Escape);
                  else d->close();
              });
        EXPECT_TRUE(D().started) << escape;
    }
    EXPECT_TRUE(ends_.empty());
}

TEST_F(ControlDialogTest, MonitorFollowsALiveReceiverAndStopEndsTracking) {
    sim::Options options;
    options.device = DeviceOmbrix;
    StartSimulator(options);
    SaveSettings(DeviceOmbrix);
    ASSERT_TRUE(Control().Start(-1)) << Messages();
    // Waits for status 3 before opening the Monitor, so the fields checked below already have a
    // fix behind them.
    ASSERT_TRUE(Pump([&] { return Control().Status() == 3; })) << Messages();
    While([&] { Control().Test(); },
          [] {
              auto* d = WaitForModal<CMonitorDlg>();
              ASSERT_NE(d, nullptr);
              EXPECT_TRUE(WaitForShown(d, CMonitorDlg::IdStatus, "GOOD"));
              // The maker's receivers report their channels.
              EXPECT_TRUE(QRegularExpression(QStringLiteral("^V=\\d+ E=\\d+ N=\\d+$"))
                              .match(QString::fromStdString(Shown(d, CMonitorDlg::IdChannels)))
                              .hasMatch())
                  << Shown(d, CMonitorDlg::IdChannels);
              // The speed is shown in miles per hour with six decimals: 12 * 1.1508 = 13.8096.
              EXPECT_EQ(Shown(d, CMonitorDlg::IdSpeed), "13.809600");  // 12 knots
              EXPECT_EQ(Shown(d, CMonitorDlg::IdHeading), "45.000000");
              // Only the length is checked for time and date, eight characters each, because their
              // values depend on the simulated clock.
              EXPECT_EQ(Shown(d, CMonitorDlg::IdTime).size(), 8u);
              EXPECT_EQ(Shown(d, CMonitorDlg::IdDate).size(), 8u);
              // Unlike ctl1, Escape and the close box, this button stops tracking: the thread ends
              // and EndOfTransfer comes once, with false.
              QTest::mouseClick(d->findChild<QPushButton*>("ctl225"), Qt::LeftButton);
          });
    EXPECT_FALSE(D().started);
    EXPECT_FALSE(Receiver().threadRunning.load());
    EXPECT_EQ(ends_, std::vector<bool>{false});
    // The setting is stored as text, so the current latitude goes through the same six-decimal
    // formatting before the two are compared.
    EXPECT_EQ(Saved("lat"), FormatFixed6(Control().Latitude()));  // Stop saved the position
}

// --- AboutBox ---------------------------------------------------------------

TEST_F(ControlDialogTest, AboutBoxByCallNameAndIdClosesWithOk) {
    // Three routes to one dialog: the direct call, the name in lower case, and the dispatch id.
    // Invoke returns only after the dialog has closed, so its status is checked after the click on
    // OK.
    const std::function<void()> calls[] = {
        [&] { Control().AboutBox(); },
        [&] { EXPECT_EQ(Control().Invoke("aboutbox").status, InvokeStatus::Ok); },
        [&] { EXPECT_EQ(Control().Invoke(kDispidAboutBox).status, InvokeStatus::Ok); },
    };
    for (const auto& call : calls) {
        While(call, [] {
            auto* d = WaitForModal<CAboutDlg>();
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->windowTitle().toStdString(), "About VEXA Control");
            EXPECT_EQ(d->parentWidget(), nullptr);
            QTest::mouseClick(d->findChild<QPushButton*>("ctl1"), Qt::LeftButton);
        });
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

// --- The watchdog's notifications -------------------------------------------

// Checks the box the watchdog raised, asks for help, and closes it with OK.
void CheckBoxAndClose(const char* text, int16_t kind, RecordingUi& ui, const std::string& topic) {
    auto* box = WaitForModal<QMessageBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle().toStdString(), "Varonel GPS Notification");
    EXPECT_EQ(box->text().toStdString(), text);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok | QMessageBox::Help);
    // The box hangs from a hidden host dialog that carries the help kind, so the host is reached
    // through the box's parent.
    auto* host = As<CNotifyHostDlg>(box->parentWidget());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->HelpKind(), kind);
    EXPECT_FALSE(host->isVisible());
    EXPECT_EQ(NotifyHosts(), 1);
    QTest::mouseClick(box->button(QMessageBox::Help), Qt::LeftButton);
    // Comparing the whole list shows that one click asked for help once, and that nothing earlier
    // in the test had asked for it.
    EXPECT_EQ(ui.Help(), std::vector<std::string>{topic});
    // Help must not dismiss the box; only the click on OK below ends its modal loop and lets the
    // watchdog call return.
    EXPECT_TRUE(box->isVisible());
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
}

// Counts the boxes that open while `call` runs, closing each.
int BoxesDuring(const std::function<void()>& call) {
    int boxes = 0;
    QTimer closer;
    // A box raised by call() blocks it in a loop of its own, and this timer fires in that loop to
    // close the box. Clicking OK hides the box at once, so the next timeout does not count it
    // again. When call() raises nothing, no loop runs and the result stays 0.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++boxes;
            box->button(QMessageBox::Ok)->click();
        }
    });
    closer.start(10);
    call();
    return boxes;
}

TEST_F(ControlDialogTest, SilentReceiverRaisesOneBoxWhileTicksGoOn) {
    SaveSettings(DeviceGenericNmea);
    ASSERT_TRUE(Control().Start(-1)) << Messages();  // a Tick every second
    int ticks = 0;
    QObject::connect(control_.get(), &CVEXACtrl::Tick, [&] { ++ticks; });
    // The watchdog is called by hand, so the test need not wait for its interval. With no data
    // from a receiver, the first call already raises the box.
    While([&] { Control().OnTimer(CVEXACtrl::kWatchdogTimer); },
          [&] {
              // The box runs a loop of its own: the tick timer keeps firing.
              ASSERT_NE(WaitForModal<QMessageBox>(), nullptr);
              // Taken after the box is up, so a higher count can only come from ticks delivered
              // while it is open.
              const int before = ticks;
              EXPECT_TRUE(QTest::qWaitFor([&] { return ticks > before; }, kWait));
              CheckBoxAndClose(kNoReceiver, 1, ui_, "ZEB4.hlp 60001");
          });
    EXPECT_EQ(NotifyHosts(), 0);  // the host went with its box
    // The watchdog timer is gone after the box, and even further calls by hand, eight of them,
    // raise nothing more.
    EXPECT_EQ(D().watchdogTimerId, 0);
    EXPECT_EQ(BoxesDuring([&] {
                  for (int i = 0; i < 8; ++i) Control().OnTimer(CVEXACtrl::kWatchdogTimer);
              }),
              0);
}

TEST_F(ControlDialogTest, NoPositionInThreeMinutesRaisesTheSecondBoxOnce) {
    sim::Options options;
    options.device = DeviceGenericNmea;
    options.fixMode = 1;  // data, never a fix
    StartSimulator(options);
    SaveSettings(DeviceGenericNmea);
    ASSERT_TRUE(Control().Start(-1)) << Messages();
    // Status 1 means data without a fix. Waiting for it keeps the watchdog from reporting a
    // missing receiver, as it does in the silent case.
    ASSERT_TRUE(Pump([&] { return Control().Status() == 1; })) << Messages();
    EXPECT_EQ(BoxesDuring([&] {
                  // Five watchdog calls without a position pass quietly; the sixth, below, raises
                  // the box.
                  for (int i = 0; i < 5; ++i) Control().OnTimer(CVEXACtrl::kWatchdogTimer);
              }),
              0);
    While([&] { Control().OnTimer(CVEXACtrl::kWatchdogTimer); },
          [&] { CheckBoxAndClose(kNoPosition, 2, ui_, "ZEB4.hlp 60002"); });
    EXPECT_EQ(NotifyHosts(), 0);
    // A seventh call stays quiet although there is still no position: the notice is given once in
    // a run.
    EXPECT_EQ(BoxesDuring([&] { Control().OnTimer(CVEXACtrl::kWatchdogTimer); }), 0);
}

}  // namespace
}  // namespace vexa::test
