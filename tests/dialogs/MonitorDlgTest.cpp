// The Monitor GPS Connection dialog, offscreen over a real receiver record.
#include <QApplication>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>

#include "control/MonitorDlg.h"
#include "platform/UserInterface.h"
#include "receiver/GpsReceiver.h"
#include "RecordingUserInterface.h"

namespace vexa {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

constexpr int kWait = 10000;  // generous: only a failure waits this long

// Each test gets its own receiver record and at most one dialog over it. The dialog is not built
// in SetUp() but by Make(), so a test can fill the record first. Controls are reached only by
// their object name, "ctl" followed by the id, as the ids are what these tests pin down.
class MonitorTest : public ::testing::Test {
protected:
    // From here on the help the dialog asks for is recorded in ui_.help, where the F1 test reads
    // it.
    void SetUp() override { SetUserInterface(&ui_); }
    void TearDown() override {
        // The dialog goes first, while the interface it may still call is installed and the record
        // it points to exists.
        dialog_.reset();
        SetUserInterface(nullptr);
    }

    // Builds the dialog without showing it, for tests that look at its state before show() or run
    // it with exec().
    CMonitorDlg& Make() {
        dialog_ = std::make_unique<CMonitorDlg>(&receiver_);
        return *dialog_;
    }
    // Shows the dialog but runs no event loop, so its timer cannot have fired on return. Tests
    // call OnTimer() themselves to get a refresh at a known moment.
    CMonitorDlg& Open() {
        CMonitorDlg& d = Make();
        d.show();
        return d;
    }

    // A missing control is reported here but null is still returned, since ASSERT_NE cannot be
    // used in a function that returns a value. A caller that dereferences the result has to reckon
    // with that.
    QWidget* Ctl(int id) const {
        QWidget* w = dialog_->findChild<QWidget*>(QStringLiteral("ctl%1").arg(id));
        EXPECT_NE(w, nullptr) << "control " << id;
        return w;
    }
    // The fallback text is deliberately not empty: many tests expect "", and a missing or wrong
    // control must not pass for an empty label.
    std::string Shown(int id) const {
        auto* label = qobject_cast<QLabel*>(Ctl(id));
        return label ? label->text().toStdString() : "<no label>";
    }

    // One record with every displayed field set, so that whatever stays empty was held back by the
    // dialog and not missing from the data. Only the status varies between callers.
    void Fill(int32_t status) {
        std::lock_guard<CCriticalSection> hold(receiver_.lock);
        receiver_.status = status;
        // These fractions are exact in binary, so the expected texts involve no rounding: .5 of a
        // degree is 30.0000 minutes, and .25 is 15.0000.
        receiver_.latitude = 42.5;
        receiver_.longitude = -71.25;
        receiver_.elevation = 120.25;
        receiver_.heading = 270.5;
        receiver_.speed = 3.5;
        std::strcpy(receiver_.gpsDate, "07/04/98");
        std::strcpy(receiver_.gpsTime, "12:30:00");
        receiver_.satellitesV = 4;
        receiver_.satellitesE = 2;
        receiver_.satellitesN = 7;
    }

    // Runs the dialog modally while `act` works it from the event loop.
    int RunWith(std::function<void(CMonitorDlg&)> act) {
        // The single shot is queued before exec() and so runs inside its event loop. `act` has to
        // close the dialog, or exec() does not return. With the dialog as its context object, the
        // callback is dropped if the dialog is destroyed first.
        CMonitorDlg& d = Make();
        QTimer::singleShot(0, &d, [&d, act] {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
            act(d);
        });
        return d.exec();
    }

    // The order matters: members are destroyed in reverse, so the dialog would go before the
    // record and the interface even without the reset in TearDown().
    CGpsReceiver receiver_;
    test::RecordingUserInterface ui_;
    std::unique_ptr<CMonitorDlg> dialog_;
};

// The record is filled beforehand to show that the empty values come from no refresh having run
// yet. The timer id is 0 until the dialog is shown.
TEST_F(MonitorTest, OpensTestingWithEmptyValuesAndTheRefreshRunning) {
    Fill(3);
    CMonitorDlg& d = Make();
    EXPECT_EQ(d.UpdateTimerId(), 0);
    d.show();
    EXPECT_NE(d.UpdateTimerId(), 0);
    EXPECT_EQ(d.windowTitle().toStdString(), "Monitor GPS Connection");
    EXPECT_EQ(Shown(CMonitorDlg::IdStatus), "Testing...");
    for (int id : {202, 203, 217, 218, 219, 213, 205, 221}) EXPECT_EQ(Shown(id), "") << id;
}

// OnTimer() is not called here: qWaitFor() processes events, and only the dialog's own timer can
// turn "Testing..." into "GOOD".
TEST_F(MonitorTest, TheTimerRefreshesOnItsOwn) {
    Fill(3);
    Open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Shown(CMonitorDlg::IdStatus) == "GOOD"; }, kWait));
    EXPECT_EQ(Shown(CMonitorDlg::IdLatitude), "42\u00b0 30.0000'");
}

// Two flags are needed because the groups appear at different statuses: status 1 already shows
// date and time, but elevation, heading and speed wait for status 2.
struct StatusCase {
    int32_t status;
    const char* text;
    bool dateTime;
    bool values;  // elevation, heading, speed
};
// GoogleTest finds this by argument-dependent lookup and prints it for a failing case, in place of
// the raw bytes of the struct.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << "status " << c.status; }

class MonitorStatusTest : public MonitorTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(MonitorStatusTest, ShowsWhatTheStatusAllows) {
    const StatusCase& c = GetParam();
    Fill(c.status);
    CMonitorDlg& d = Open();
    d.OnTimer();
    EXPECT_EQ(Shown(CMonitorDlg::IdStatus), c.text);
    // The position shows in every status.
    EXPECT_EQ(Shown(CMonitorDlg::IdLatitude), "42\u00b0 30.0000'");
    EXPECT_EQ(Shown(CMonitorDlg::IdLongitude), "-71\u00b0 15.0000'");
    EXPECT_EQ(Shown(CMonitorDlg::IdDate), c.dateTime ? "07/04/98" : "");
    EXPECT_EQ(Shown(CMonitorDlg::IdTime), c.dateTime ? "12:30:00" : "");
    EXPECT_EQ(Shown(CMonitorDlg::IdElevation), c.values ? "120.250000" : "");
    EXPECT_EQ(Shown(CMonitorDlg::IdHeading), c.values ? "270.500000" : "");
    EXPECT_EQ(Shown(CMonitorDlg::IdSpeed), c.values ? "3.500000" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, MonitorStatusTest,
    ::testing::Values(StatusCase{0, "No GPS device detected (check init settings)", false, false},
                      StatusCase{1, "Acquiring satellites...", true, false},
                      StatusCase{2, "Poor data quality", true, true},
                      StatusCase{3, "GOOD", true, true}),
    [](const ::testing::TestParamInfo<StatusCase>& info) {
        // Test names must be unique and made of letters and digits, for example "Status2".
        return "Status" + std::to_string(info.param.status);
    });

// Fill() is left out on purpose, so the status is the one a new record has. The minutes follow
// from the fractions: 0.77 * 60 = 46.2 and 0.83 * 60 = 49.8.
TEST_F(MonitorTest, WithoutTrackingShowsTheRecordsStartingPosition) {
    {
        std::lock_guard<CCriticalSection> hold(receiver_.lock);
        receiver_.latitude = 32.77;
        receiver_.longitude = -86.83;
    }
    CMonitorDlg& d = Open();
    d.OnTimer();
    EXPECT_EQ(Shown(CMonitorDlg::IdStatus), "No GPS device detected (check init settings)");
    EXPECT_EQ(Shown(CMonitorDlg::IdLatitude), "32\u00b0 46.2000'");
    EXPECT_EQ(Shown(CMonitorDlg::IdLongitude), "-86\u00b0 49.8000'");
}

// South of the equator by less than a degree, and minutes that round to 60,
// as the open dialog shows them.
TEST_F(MonitorTest, ShowsTheSignBelowOneDegreeAndCarriesSixtyMinutes) {
    // Each row tries one rule on the latitude and the other on the longitude, and the second row
    // swaps them. For -0.5 the whole degrees are 0, so the sign cannot come from them. For
    // 42.99999999 the minutes are 59.9999994, which four decimals round to 60.0000, so 43 degrees
    // and 0 minutes must show.
    const std::pair<double, double> positions[] = {{-0.5, 42.99999999}, {-42.99999999, -0.25}};
    const std::pair<const char*, const char*> shown[] = {{"-0\u00b0 30.0000'", "43\u00b0  0.0000'"},
                                                         {"-43\u00b0  0.0000'", "-0\u00b0 15.0000'"}};
    CMonitorDlg& d = Open();
    for (size_t i = 0; i < std::size(positions); ++i) {
        {
            // The inner scope releases the lock before OnTimer() runs on this same thread.
            std::lock_guard<CCriticalSection> hold(receiver_.lock);
            receiver_.latitude = positions[i].first;
            receiver_.longitude = positions[i].second;
        }
        d.OnTimer();
        EXPECT_EQ(Shown(CMonitorDlg::IdLatitude), shown[i].first) << i;
        EXPECT_EQ(Shown(CMonitorDlg::IdLongitude), shown[i].second) << i;
    }
}

TEST(MonitorFormatTest, DegreesAndMinutes) {
    const std::pair<double, const char*> cases[] = {
        {42.5, "42\u00b0 30.0000'"},
        {-71.25, "-71\u00b0 15.0000'"},
        {-0.5, "-0\u00b0 30.0000'"},  // between -1 and 0 the sign stays
        {-0.99999, "-0\u00b0 59.9994'"},
        {-0.00001, "-0\u00b0  0.0006'"},
        {-0.000000001, "0\u00b0  0.0000'"},  // shows as zero: no sign
        {-0.0, "0\u00b0  0.0000'"},
        {0.0, "0\u00b0  0.0000'"},
        // Minutes that round to 60 carry into the degrees.
        {42.99999999, "43\u00b0  0.0000'"},
        {-42.99999999, "-43\u00b0  0.0000'"},
        {-0.999999999, "-1\u00b0  0.0000'"},
        {179.999999999, "180\u00b0  0.0000'"},
        {42.9999983, "42\u00b0 59.9999'"},
        {5.0 + 1.0 / 60.0, "5\u00b0  1.0000'"},
        {-179.999999, "-179\u00b0 59.9999'"},
        {std::numeric_limits<double>::quiet_NaN(), "0\u00b0  0.0000'"},
        {-std::numeric_limits<double>::infinity(), "0\u00b0  0.0000'"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(CMonitorDlg::FormatDegrees(value).toStdString(), text) << value;
    // A wild value is printed in full, never squeezed into an integer.
    const std::string huge = CMonitorDlg::FormatDegrees(-1e300).toStdString();
    // Only the start is compared, because the double nearest to 1e300 is not a one followed by
    // zeros all the way.
    EXPECT_EQ(huge.substr(0, 5), "-1000");
    // 302 is the minus sign and the 301 digits of 1e300. Both sides count UTF-8 bytes, so the
    // degree sign weighs the same on each.
    EXPECT_EQ(huge.size(), 302 + std::string("\u00b0  0.0000'").size());
}

// 4 and -1 lie just outside the known range of 0 to 3 on either side and must give an empty text.
TEST(MonitorFormatTest, StatusTextsOnlyForKnownStatuses) {
    EXPECT_EQ(CMonitorDlg::StatusText(3).toStdString(), "GOOD");
    EXPECT_EQ(CMonitorDlg::StatusText(4).toStdString(), "");
    EXPECT_EQ(CMonitorDlg::StatusText(-1).toStdString(), "");
}

// Number formatting can follow the C locale or Qt's default locale, so both are switched to ones
// that write a decimal comma before the dialog is built and refreshed.
TEST_F(MonitorTest, NumbersIgnoreTheProcessLocale) {
    // Copied into a string, because the next setlocale() call may overwrite the storage the
    // returned pointer refers to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const QLocale previousQt;
    // Systems spell the names differently and may have none of them installed. In that case the C
    // locale stays as it was and the test still covers Qt's.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_ALL, name)) break;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Fill(3);
    CMonitorDlg& d = Open();
    d.OnTimer();
    // Both locales are put back before the checks, which only read labels that OnTimer() has
    // already filled.
    std::setlocale(LC_ALL, previous.c_str());
    QLocale::setDefault(previousQt);
    EXPECT_EQ(Shown(CMonitorDlg::IdLatitude), "42\u00b0 30.0000'");
    EXPECT_EQ(Shown(CMonitorDlg::IdSpeed), "3.500000");
    EXPECT_EQ(Shown(CMonitorDlg::IdElevation), "120.250000");
}

struct ChannelCase {
    int32_t device;
    int32_t playing;
    const char* line;
};
void PrintTo(const ChannelCase& c, std::ostream* os) {
    *os << "device " << c.device << ", playing " << c.playing;
}

class MonitorChannelTest : public MonitorTest, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(MonitorChannelTest, CountsOnlyForTheMakersReceiversWhenLive) {
    const ChannelCase& c = GetParam();
    Fill(3);
    // No dialog exists yet to read the record, so these are set without the lock.
    receiver_.linkDevice = c.device;
    receiver_.playingLog = c.playing;
    CMonitorDlg& d = Open();
    d.OnTimer();
    EXPECT_EQ(Shown(CMonitorDlg::IdChannels), c.line);
}

// Only devices 0 and 1 show the counts, and only while no log is playing. -1 and 8 are there to
// show that other numbers give an empty line too.
INSTANTIATE_TEST_SUITE_P(
    Devices, MonitorChannelTest,
    ::testing::Values(ChannelCase{0, 0, "V=4 E=2 N=7"}, ChannelCase{1, 0, "V=4 E=2 N=7"},
                      ChannelCase{0, 1, ""}, ChannelCase{1, 1, ""}, ChannelCase{2, 0, ""},
                      ChannelCase{3, 0, ""}, ChannelCase{7, 0, ""}, ChannelCase{-1, 0, ""},
                      ChannelCase{8, 0, ""}),
    [](const ::testing::TestParamInfo<ChannelCase>& info) {
        // A test name cannot hold a minus sign, so the device is shifted by one: -1 becomes
        // "Device0Playing0".
        return "Device" + std::to_string(info.param.device + 1) + "Playing" +
               std::to_string(info.param.playing);
    });

TEST_F(MonitorTest, ReceiverTextsShowAsPlainTextWithinTheirField) {
    Fill(3);
    {
        std::lock_guard<CCriticalSection> hold(receiver_.lock);
        // No terminating zero: the field is read no further than its size.
        std::memcpy(receiver_.gpsDate, "0123456789", kTextSize);
        std::strcpy(receiver_.gpsTime, "<b>1</b>");
    }
    CMonitorDlg& d = Open();
    d.OnTimer();
    EXPECT_EQ(Shown(CMonitorDlg::IdDate), "0123456789");
    EXPECT_EQ(Shown(CMonitorDlg::IdTime), "<b>1</b>");
    // text() returns the same string whether or not the label would render it as markup, so the
    // format has to be checked as well.
    EXPECT_EQ(qobject_cast<QLabel*>(Ctl(CMonitorDlg::IdTime))->textFormat(), Qt::PlainText);
}

TEST_F(MonitorTest, TheRefreshChangesNothingInTheRecord) {
    Fill(2);
    CMonitorDlg& d = Open();
    d.OnTimer();
    EXPECT_EQ(receiver_.status.load(), 2);
    EXPECT_EQ(receiver_.latitude, 42.5);
    EXPECT_STREQ(receiver_.gpsDate, "07/04/98");
}

// --- Leaving ------------------------------------------------------------------

struct LeaveCase {
    // `act` must close the dialog, and `result` is what exec() then returns: 2 for Stop, 1 for
    // every other way out. A plain QDialog would return 0 for Escape or the close box.
    const char* name;
    std::function<void(CMonitorDlg&)> act;
    int result;
};
void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }

class MonitorLeaveTest : public MonitorTest, public ::testing::WithParamInterface<LeaveCase> {};

// The dialog outlives exec() because dialog_ owns it, so it can still be asked whether it is
// hidden and its timer stopped.
TEST_P(MonitorLeaveTest, ExecReturnsTheChoice) {
    EXPECT_EQ(RunWith(GetParam().act), GetParam().result);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->UpdateTimerId(), 0);
}

// A free function, because the cases below are built outside the fixture and have only the dialog
// to search.
QPushButton* Button(CMonitorDlg& d, int id) {
    return d.findChild<QPushButton*>(QStringLiteral("ctl%1").arg(id));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, MonitorLeaveTest,
    ::testing::Values(
        LeaveCase{"Continue", [](CMonitorDlg& d) { QTest::mouseClick(Button(d, 1), Qt::LeftButton); }, 1},
        LeaveCase{"Stop", [](CMonitorDlg& d) { QTest::mouseClick(Button(d, 225), Qt::LeftButton); }, 2},
        LeaveCase{"Enter", [](CMonitorDlg& d) { QTest::keyClick(&d, Qt::Key_Return); }, 1},
        LeaveCase{"Escape", [](CMonitorDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, 1},
        LeaveCase{"EscapeOnStop",
                  [](CMonitorDlg& d) {
                      // With the focus on Stop the key reaches that button first, and Escape must
                      // still mean continue rather than the focused choice.
                      Button(d, 225)->setFocus();
                      QTest::keyClick(Button(d, 225), Qt::Key_Escape);
                  },
                  1},
        LeaveCase{"CloseBox", [](CMonitorDlg& d) { d.close(); }, 1},
        LeaveCase{"CancelButton", [](CMonitorDlg& d) { Button(d, 2)->click(); }, 1}),
    [](const ::testing::TestParamInfo<LeaveCase>& info) { return std::string(info.param.name); });

// The key is sent to both buttons and to the dialog itself. Each press must leave exactly one
// request, and help must not close the dialog.
TEST_F(MonitorTest, F1OpensTheMonitorsHelpTopicFromAnyControl) {
    CMonitorDlg& d = Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    QTest::keyClick(Ctl(CMonitorDlg::IdContinue), Qt::Key_F1);
    QTest::keyClick(Ctl(CMonitorDlg::IdStop), Qt::Key_F1);
    QTest::keyClick(&d, Qt::Key_F1);
    EXPECT_THAT(ui_.help, ElementsAre(Pair("vexa32.hlp", 131276u), Pair("vexa32.hlp", 131276u),
                                      Pair("vexa32.hlp", 131276u)));
    EXPECT_TRUE(d.isVisible());
}

// --- Controls, tips and layout ------------------------------------------------

TEST_F(MonitorTest, EveryControlHasItsIdTextTipAndRectangle) {
    // The expected rectangles are converted with the dialog's own font, so they follow whatever
    // size that font has on this machine.
    CMonitorDlg& d = Open();
    const DialogUnits units(d.font());
    EXPECT_EQ(d.font().pointSize(), 8);
    EXPECT_EQ(d.size(), units.Map(0, 0, 201, 112).size());
    struct Expect {
        int id;
        const char* text;
        const char* tip;
        QRect rect;
    };
    // A null tip means the control must have none. Control 2 has a place in the layout but stays
    // hidden, as checked further down.
    const Expect expected[] = {
        {1, "Continue", "Exit and continue tracking", units.Map(135, 76, 50, 14)},
        {225, "Stop", "Exit and stop tracking", units.Map(135, 93, 50, 14)},
        {202, "", nullptr, units.Map(48, 30, 56, 8)},
        {203, "", nullptr, units.Map(48, 46, 56, 8)},
        {217, "", nullptr, units.Map(48, 62, 41, 8)},
        {218, "", nullptr, units.Map(48, 78, 56, 8)},
        {219, "", nullptr, units.Map(48, 94, 40, 8)},
        {213, "", nullptr, units.Map(148, 30, 44, 8)},
        {205, "", nullptr, units.Map(148, 46, 44, 8)},
        {220, "Testing...", nullptr, units.Map(38, 6, 154, 8)},
        {221, "", nullptr, units.Map(120, 63, 76, 8)},
        {2, "", nullptr, units.Map(116, 84, 12, 14)},
    };
    for (const Expect& e : expected) {
        QWidget* w = Ctl(e.id);
        // Stops the test here, since the lines below dereference the control.
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->property("controlId").toInt(), e.id);
        EXPECT_EQ(w->toolTip().toStdString(), e.tip ? e.tip : "") << e.id;
        EXPECT_EQ(w->geometry(), e.rect) << e.id;
        QString text;
        if (auto* button = qobject_cast<QAbstractButton*>(w)) text = button->text();
        if (auto* label = qobject_cast<QLabel*>(w)) text = label->text();
        EXPECT_EQ(text.toStdString(), e.text) << e.id;
    }
    EXPECT_TRUE(qobject_cast<QPushButton*>(Ctl(1))->isDefault());
    EXPECT_FALSE(qobject_cast<QPushButton*>(Ctl(225))->isDefault());
    EXPECT_FALSE(Ctl(2)->isVisible());
    EXPECT_TRUE(Ctl(1)->isVisible());
    auto* status = qobject_cast<QLabel*>(Ctl(220));
    EXPECT_FALSE(status->wordWrap());
    EXPECT_TRUE(qobject_cast<QLabel*>(Ctl(221))->alignment() & Qt::AlignHCenter);

    std::vector<std::string> labels;
    // A label without the property yields 0 from toInt(), which picks out the fixed captions and
    // leaves out the value fields.
    for (QLabel* l : d.findChildren<QLabel*>())
        if (l->property("controlId").toInt() == 0) labels.push_back(l->text().toStdString());
    EXPECT_THAT(labels, ::testing::UnorderedElementsAre("Status:", "Latitude:", "Longitude:",
                                                        "Elevation:", "Heading:", "Speed:", "feet",
                                                        "mph", "Date:", "Time:"));
    std::vector<std::string> groups;
    for (QGroupBox* g : d.findChildren<QGroupBox*>()) groups.push_back(g->title().toStdString());
    EXPECT_THAT(groups, ::testing::UnorderedElementsAre("Location", "Date/Time (GMT)"));
    // Direct children only: geometry() is relative to the parent, so a deeper widget could not be
    // compared with the dialog's rectangle.
    for (QWidget* w : d.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        EXPECT_TRUE(d.rect().contains(w->geometry())) << w->objectName().toStdString();
}

TEST_F(MonitorTest, TabMovesBetweenTheTwoButtonsAndTheFocusStartsOnContinue) {
    CMonitorDlg& d = Open();
    d.activateWindow();
    // Without an active window focusWidget() may be null, so the focus can only be checked after
    // this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->property("controlId").toInt(), 1);
    // Three steps show the order going round: Stop, back to Continue, then Stop again, with the
    // hidden control 2 passed over.
    for (int id : {225, 1, 225}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->property("controlId").toInt(), id);
    }
}

TEST_F(MonitorTest, AButtonShowsItsTipEvenWhenTheDialogIsNotActive) {
    CMonitorDlg& d = Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    EXPECT_TRUE(d.testAttribute(Qt::WA_AlwaysShowToolTips));
    QWidget* stop = Ctl(CMonitorDlg::IdStop);
    stop->setEnabled(false);  // a disabled control's request may reach its window
    // Clears a tip left from earlier, so that it is not taken for the answer to this request.
    QToolTip::hideText();
    const QPoint at = stop->geometry().center();
    // The event goes to the dialog, not the button, with a position over Stop in the dialog's
    // coordinates. The dialog has to find the control at that point and show its tip.
    QHelpEvent request(QEvent::ToolTip, at, d.mapToGlobal(at));
    QApplication::sendEvent(&d, &request);
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return QToolTip::isVisible() && QToolTip::text() == "Exit and stop tracking"; }, kWait));
}

}  // namespace
}  // namespace vexa
