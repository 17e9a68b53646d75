// The Initialize GPS dialog, offscreen: opening, the handlers, greying, the
// clock, auto-accept, OK and Cancel against a real settings file.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Decimal.h"
#include "tests/foundation/FileReplacements.h"
#include "platform/PrivateProfile.h"
#include "platform/UserInterface.h"
#include "protocols/DeviceTable.h"
#include "receiver/ReceiverConfig.h"
#include "ui/InitDlg.h"
#include "RecordingUserInterface.h"
#include "SettingsFixture.h"
#include "settings/InitOpening.h"
#include "settings/InitSettings.h"

namespace vexa {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

constexpr int kWait = 5000;  // generous: only a failure waits this long

using test::RecordingUserInterface;

// Builds a clock reading from arguments in month, day, year order. All of them are plain ints, so
// a swapped pair compiles without complaint. minutesWest counts the standard offset west of
// Greenwich: 300 is shown as -5 hours and -60 as 1. It excludes the daylight saving hour, which
// dst reports separately.
ClockReading Reading(int month, int day, int year, int hour, int minute, int second,
                     int minutesWest, bool dst) {
    ClockReading r;
    r.year = year;
    r.month = month;
    r.day = day;
    r.hour = hour;
    r.minute = minute;
    r.second = second;
    r.standardMinutesWest = minutesWest;
    r.daylightSaving = dst;
    return r;
}

// A computer in the Eastern zone, 22 December 2026, 10:00:00, no daylight saving.
const ClockReading kEastern = Reading(12, 22, 2026, 10, 0, 0, 300, false);
// A computer in Central Europe: no row of the zone table.
const ClockReading kBerlin = Reading(12, 22, 2026, 16, 0, 0, -60, false);

// A settings file that passes the dialog's checks as it stands. state=0 selects "[last location]",
// so lat and lon are used. Other tests search this text for "9600,8,O,1" and "lat=42 30" and
// replace what they find; changing those pieces makes the search return npos, and
// std::string::replace then throws.
constexpr const char* kCompleteFile =
    "[Init]\n"
    "device=4\n"
    "port=1\n"
    "settings=9600,8,O,1\n"
    "state=0\n"
    "lat=42 30\n"
    "lon=-71 30\n"
    "systime=1\n"
    "timezone=1\n"
    "offset=-5.000000\n";

// Runs one dialog at a time against a temporary settings file, a clock the test sets and a user
// interface that records instead of showing. Tests write the file and set the clock before Open,
// because opening reads both. The helpers are public and const, since the rejection cases call
// them from lambdas through a const DialogTest reference.
class DialogTest : public test::SettingsFixture {
public:
    // The base fixture goes first, because its dir_ is needed for the environment variable. The
    // clock and user interface are installed here, before a test can construct a dialog that
    // consults them.
    void SetUp() override {
        SettingsFixture::SetUp();
        // Whatever is not told its file writes here, never to the user's own.
        setenv("VEXA_CONFIG_DIR", dir_.c_str(), 1);
        SetClock(&clock_);
        SetUserInterface(&ui_);
    }
    // The dialog goes first, while clock_ and ui_ are still installed, since its timer may be
    // running and it works through both. Only then are the global pointers cleared, so that none
    // is left pointing into a finished fixture.
    void TearDown() override {
        dialog_.reset();
        SetClock(nullptr);
        SetUserInterface(nullptr);
        SettingsFixture::TearDown();
    }

    // Reads back from disk, not from the dialog. The default "<missing>" makes an absent key fail
    // differently from a key saved with an empty value.
    std::string Saved(const char* key) const { return profile::GetString("Init", key, "<missing>", 256, file_); }

    // Replaces the dialog of an earlier Open: the new one is constructed first, then the old one
    // is destroyed, so references returned before are dead afterwards. show() returns without
    // waiting for the window to be exposed; OpenExposed does that.
    CInitDlg& Open(bool autoAccept = false) {
        dialog_ = std::make_unique<CInitDlg>(autoAccept, nullptr, file_);
        dialog_->show();
        return *dialog_;
    }
    CInitDlg& OpenExposed() {
        CInitDlg& d = Open();
        // Runs the event loop until the window is reported exposed, so that key and mouse events
        // meet a window that is really up. An EXPECT is used because the fatal ASSERT form cannot
        // stand in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
        return d;
    }

    template <class T = QWidget>
    T* Ctl(int id) const {
        // Controls are found by object name, for example "ctl214". A control with the right name
        // but another class than T also gives null, so List, Edit and Box check the kind of the
        // control as well as its presence.
        T* w = dialog_->findChild<T*>(QStringLiteral("ctl%1").arg(id));
        EXPECT_NE(w, nullptr) << "control " << id;
        return w;
    }
    QComboBox* List(int id) const { return Ctl<QComboBox>(id); }
    QLineEdit* Edit(int id) const { return Ctl<QLineEdit>(id); }
    QCheckBox* Box(int id) const { return Ctl<QCheckBox>(id); }
    std::string Text(int id) const { return Edit(id)->text().toStdString(); }

    // What a user's pick in a drop list does: the selection moves, then the
    // list reports it.
    void Choose(int id, int index) const {
        QComboBox* list = List(id);
        // QComboBox emits activated only for a user's own pick, never for setCurrentIndex, hence
        // the explicit emit that follows. It also fires when the index does not change, which
        // tests use to choose the same row twice, and index -1 clears the selection.
        list->setCurrentIndex(index);
        emit list->activated(index);
    }
    // Empties the field, then sends real key events, so the field's length limit and filters apply
    // as they do for a user. With empty text the field simply ends up empty. A disabled widget
    // ignores key events, so the field must be enabled before this is called.
    void Type(int id, const QString& text) const {
        QLineEdit* edit = Edit(id);
        edit->selectAll();
        edit->del();
        QTest::keyClicks(edit, text);
    }
    void Click(int id) const { QTest::mouseClick(Ctl(id), Qt::LeftButton); }

    // Every test starts on the Eastern computer. Calling Set before Open chooses the computer the
    // dialog opens on; calling it afterwards is seen at the next tick of the dialog's timer.
    FixedClock clock_{kEastern};
    RecordingUserInterface ui_;
    // Declared after the clock and user interface, so that it would be destroyed before them even
    // without the reset in TearDown.
    std::unique_ptr<CInitDlg> dialog_;
};

// --- Opening ------------------------------------------------------------------

TEST_F(DialogTest, OpensFromAMissingFileWithNothingChosenAndTheComputersClock) {
    // Each missing key has its own default: no device and no port, but the "[last location]" row
    // and a ticked system time box. Because the box is ticked, the zone comes from the clock: 300
    // minutes west is the Eastern row, and -300 / 60 gives the offset -5.
    CInitDlg& d = Open();
    EXPECT_EQ(d.windowTitle(), "Initialize GPS");
    EXPECT_EQ(List(CInitDlg::IdDevice)->currentIndex(), -1);
    EXPECT_EQ(List(CInitDlg::IdPort)->currentIndex(), -1);
    EXPECT_EQ(Text(CInitDlg::IdLineSettings), "");
    EXPECT_EQ(List(CInitDlg::IdLocation)->currentIndex(), 0);
    EXPECT_EQ(List(CInitDlg::IdLocation)->currentText(), "[last location]");
    EXPECT_EQ(Text(CInitDlg::IdLatitude), "");
    EXPECT_EQ(Text(CInitDlg::IdLongitude), "");
    EXPECT_TRUE(Box(CInitDlg::IdUseSystemTime)->isChecked());
    EXPECT_NE(d.ClockTimerId(), 0);
    EXPECT_EQ(Text(CInitDlg::IdDate), "12/22/26");
    EXPECT_EQ(Text(CInitDlg::IdTime), "10:00:00");
    EXPECT_EQ(List(CInitDlg::IdZone)->currentText(), "Eastern");
    EXPECT_EQ(Text(CInitDlg::IdOffset), "-5");
    EXPECT_FALSE(Box(CInitDlg::IdDaylightSaving)->isChecked());
    EXPECT_FALSE(std::filesystem::exists(file_)) << "opening writes nothing";
}

// The settings file stores row numbers, such as device=4 or timezone=1, so inserting or moving a
// row would change the meaning of files already saved. Location and zone have a special row 0, and
// their table entries start at row 1: 67 locations are "[last location]" and 66 regions.
TEST_F(DialogTest, ListsHoldTheTablesInOrder) {
    Open();
    QComboBox* devices = List(CInitDlg::IdDevice);
    ASSERT_EQ(devices->count(), 9);
    EXPECT_EQ(devices->itemText(0), "Varonel Ombrix");
    EXPECT_EQ(devices->itemText(4), "Rockwell (binary mode)");
    EXPECT_EQ(devices->itemText(7), "generic NMEA");
    EXPECT_EQ(devices->itemText(8), "NMEA 0183 (multi-GNSS)");
    QComboBox* ports = List(CInitDlg::IdPort);
    ASSERT_EQ(ports->count(), 4);
    EXPECT_EQ(ports->itemText(0), "COM1");
    EXPECT_EQ(ports->itemText(3), "COM4");
    QComboBox* locations = List(CInitDlg::IdLocation);
    ASSERT_EQ(locations->count(), 67);
    EXPECT_EQ(locations->itemText(1), "ALABAMA");
    EXPECT_EQ(locations->itemText(8), "DISTRICT OF COLUMBIA");
    EXPECT_EQ(locations->itemText(59), "NEW BRUNSWICK");
    EXPECT_EQ(locations->itemText(66), "ZACATECAS");
    QComboBox* zones = List(CInitDlg::IdZone);
    ASSERT_EQ(zones->count(), 7);
    EXPECT_EQ(zones->itemText(0), "[manual]");
    EXPECT_EQ(zones->itemText(1), "Eastern");
    EXPECT_EQ(zones->itemText(6), "Hawaii");
    for (QComboBox* list : {devices, ports, locations, zones}) EXPECT_FALSE(list->isEditable());
}

// The file and the clock are the input; everything after them is what the opened dialog must show.
// A selection of -1 means that no row is chosen.
struct OpeningCase {
    const char* name;
    const char* file;
    ClockReading clock;
    int device, port;
    const char* settings;
    int location;
    const char* latitude;
    const char* longitude;
    bool systemTime;
    int zone;
    const char* offset;
    bool dst;
};

// GoogleTest finds this overload by argument type and prints the case's name in failure reports,
// in place of a dump of the struct's bytes.
void PrintTo(const OpeningCase& c, std::ostream* os) { *os << c.name; }

class OpeningTest : public DialogTest, public ::testing::WithParamInterface<OpeningCase> {};

// Checks the opening twice: against the literal values of the case, then against
// InitEntriesFromSettings for the same file and clock. The first pins the values themselves, the
// second keeps the dialog and the path without a window from drifting apart.
TEST_P(OpeningTest, ShowsTheSavedSettingsAndTheClock) {
    const OpeningCase& c = GetParam();
    WriteFile(c.file);
    clock_.Set(c.clock);
    CInitDlg& d = Open();
    EXPECT_EQ(List(CInitDlg::IdDevice)->currentIndex(), c.device);
    EXPECT_EQ(List(CInitDlg::IdPort)->currentIndex(), c.port);
    EXPECT_EQ(Text(CInitDlg::IdLineSettings), c.settings);
    EXPECT_EQ(List(CInitDlg::IdLocation)->currentIndex(), c.location);
    EXPECT_EQ(Text(CInitDlg::IdLatitude), c.latitude);
    EXPECT_EQ(Text(CInitDlg::IdLongitude), c.longitude);
    EXPECT_EQ(Box(CInitDlg::IdUseSystemTime)->isChecked(), c.systemTime);
    // The timer exists exactly while the system time box is ticked; an id of 0 means that no timer
    // runs.
    EXPECT_EQ(d.ClockTimerId() != 0, c.systemTime);
    EXPECT_EQ(List(CInitDlg::IdZone)->currentIndex(), c.zone);
    EXPECT_EQ(Text(CInitDlg::IdOffset), c.offset);
    EXPECT_EQ(Box(CInitDlg::IdDaylightSaving)->isChecked(), c.dst);
    // A date such as "12/22/26" or a time such as "10:00:00" takes eight characters and a
    // terminator, so nine of the ten bytes are used.
    char date[10], time[10];
    FormatClockDate(c.clock, date);
    FormatClockTime(c.clock, time);
    EXPECT_EQ(Text(CInitDlg::IdDate), date) << "the date always starts from the clock";
    EXPECT_EQ(Text(CInitDlg::IdTime), time);

    // The command line's auto-accept opens with the same entries.
    const InitEntries expected = InitEntriesFromSettings(LoadInitSettings(file_), c.clock);
    const InitEntries shown = d.CurrentEntries();
    EXPECT_EQ(shown.deviceSelection, expected.deviceSelection);
    EXPECT_EQ(shown.portChoice, expected.portChoice);
    EXPECT_EQ(shown.lineSettings, expected.lineSettings);
    EXPECT_EQ(shown.locationSelection, expected.locationSelection);
    EXPECT_EQ(shown.startLatitude, expected.startLatitude);
    EXPECT_EQ(shown.startLongitude, expected.startLongitude);
    EXPECT_EQ(shown.initDate, expected.initDate);
    EXPECT_EQ(shown.initTime, expected.initTime);
    EXPECT_EQ(shown.useSystemTime, expected.useSystemTime);
    EXPECT_EQ(shown.zoneSelection, expected.zoneSelection);
    EXPECT_EQ(shown.offsetHours, expected.offsetHours);
    EXPECT_EQ(shown.daylightSaving, expected.daylightSaving);
}

// A file without a settings key gets the default of its device: device 4 gives "9600,8,O,1" and
// device 7 gives "4800,8,N,1". Offsets are standard hours even in summer: 420 minutes west with
// daylight saving shows -7 and a ticked box, not -6. In OutOfRange, device 9 lies just past the
// last row, 8, and state 70 past the last region, 66.
INSTANTIATE_TEST_SUITE_P(
    Files, OpeningTest,
    ::testing::Values(
        // A region fills in its centre; typed time with a saved "[manual]" zone
        // on an Eastern computer: the clock's zone hours replace the saved offset.
        OpeningCase{"RegionTypedTimeManualZone",
                    "[Init]\ndevice=4\nport=1\nstate=12\nlat=1\nlon=2\nsystime=0\ntimezone=0\noffset=1\n",
                    kEastern, 4, 1, "9600,8,O,1", 12, "21.460000", "-157.990000", false, 0, "-5",
                    false},
        // The computer's mapped zone and daylight saving win while its time is used.
        OpeningCase{"LastLocationSystemTime",
                    "[Init]\ndevice=2\nport=3\nsettings=9600,8,N,1\nstate=0\nlat=42 30\nlon=-71 30\n"
                    "systime=1\ntimezone=4\n",
                    Reading(7, 4, 2026, 8, 5, 9, 420, true), 2, 3, "9600,8,N,1", 0, "42 30",
                    "-71 30", true, 3, "-7", true},
        // A computer zone without a row: "[manual]" with the computer's own offset.
        OpeningCase{"UnmappedZoneOwnOffset",
                    "[Init]\ndevice=7\nport=0\nstate=0\nlat=52.5\nlon=13.4\nsystime=1\ntimezone=0\noffset=5.5\n",
                    kBerlin, 7, 0, "4800,8,N,1", 0, "52.5", "13.4", true, 0, "1", false},
        // Typed time on such a computer: the saved manual offset stays.
        OpeningCase{"UnmappedZoneTypedTimeSavedOffset",
                    "[Init]\ndevice=7\nport=0\nstate=0\nlat=52.5\nlon=13.4\nsystime=0\ntimezone=0\noffset=5.5\n",
                    kBerlin, 7, 0, "4800,8,N,1", 0, "52.5", "13.4", false, 0, "5.5", false},
        // Hawaii's 600 minutes are not mapped: "[manual]" with Hawaii's own offset.
        OpeningCase{"HawaiiComputerSavedHawaii",
                    "[Init]\ndevice=6\nport=2\nstate=12\nsystime=1\ntimezone=6\n",
                    Reading(1, 2, 2027, 3, 4, 5, 600, false), 6, 2, "4800,8,N,1", 12, "21.460000",
                    "-157.990000", true, 0, "-10", false},
        // Values outside their lists select nothing and supply nothing.
        OpeningCase{"OutOfRange",
                    "[Init]\ndevice=9\nport=7\nstate=70\nlat=1\nlon=2\nsystime=0\ntimezone=9\n", kBerlin,
                    -1, -1, "", -1, "", "", false, 0, "0", false},
        // The settings edit holds 15 characters.
        OpeningCase{"LongSettings",
                    "[Init]\ndevice=0\nport=0\nsettings=4800,8,N,1,and more text\nsystime=0\ntimezone=3\n",
                    kEastern, 0, 0, "4800,8,N,1,and ", 0, "", "", false, 3, "-5", false},
        // Garbage reads as the platform reads it: leading digits, else defaults.
        OpeningCase{"Garbage", "\xff\xfe\n[Init]\ndevice=3x\nport=\nstate=abc\n[Other]\ndevice=1\n", kEastern, 3,
                    0, "4800,8,N,1", 0, "", "", true, 1, "-5", false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Handlers -----------------------------------------------------------------

TEST_F(DialogTest, ChoosingADeviceReplacesTheTypedSettings) {
    Open();
    // The typed text differs from the defaults of both devices chosen below, so the checks can
    // pass only if each choice overwrites the field.
    Type(CInitDlg::IdLineSettings, "1200,7,E,2");
    Choose(CInitDlg::IdDevice, 4);
    EXPECT_EQ(Text(CInitDlg::IdLineSettings), "9600,8,O,1");
    Choose(CInitDlg::IdDevice, 1);
    EXPECT_EQ(Text(CInitDlg::IdLineSettings), "9600,8,N,1");
}

TEST_F(DialogTest, TheKeyboardChoosesADeviceToo) {
    // Sends Down to the closed list without using Choose, so this covers the signal that Qt itself
    // emits for a keyboard pick. Two presses go from -1 to row 0 and then to row 1, whose default
    // settings must appear.
    OpenExposed();
    QComboBox* devices = List(CInitDlg::IdDevice);
    devices->setFocus();
    QTest::keyClick(devices, Qt::Key_Down);  // from no selection to the first row
    QTest::keyClick(devices, Qt::Key_Down);
    ASSERT_EQ(devices->currentIndex(), 1);
    EXPECT_EQ(Text(CInitDlg::IdLineSettings), "9600,8,N,1");
}

TEST_F(DialogTest, ChoosingARegionFillsItsCentreAndItsZoneWhenTheTimeIsTyped) {
    // With systime=0 the date and time are typed, and only then does choosing a region move the
    // zone list. The next test covers the other case.
    WriteFile("[Init]\nsystime=0\ntimezone=2\n");
    Open();
    ASSERT_EQ(Text(CInitDlg::IdOffset), "-5");  // the Eastern computer's hours
    Choose(CInitDlg::IdLocation, 12);  // HAWAII
    EXPECT_EQ(Text(CInitDlg::IdLatitude), "21.460000");
    EXPECT_EQ(Text(CInitDlg::IdLongitude), "-157.990000");
    EXPECT_EQ(List(CInitDlg::IdZone)->currentText(), "Hawaii");
    EXPECT_EQ(Text(CInitDlg::IdOffset), "-5") << "the offset field is not changed";
    EXPECT_FALSE(Edit(CInitDlg::IdLatitude)->isEnabled());
    EXPECT_FALSE(Edit(CInitDlg::IdOffset)->isEnabled());

    // A region whose hours match no zone row falls back to row 0, "[manual]". That row frees the
    // offset field, which the Hawaii row had greyed.
    Choose(CInitDlg::IdLocation, 59);  // NEW BRUNSWICK, -4 hours: no row
    EXPECT_EQ(List(CInitDlg::IdZone)->currentIndex(), 0);
    EXPECT_TRUE(Edit(CInitDlg::IdOffset)->isEnabled());
    EXPECT_EQ(Text(CInitDlg::IdLatitude), "46.710000");

    Choose(CInitDlg::IdLocation, 8);  // DISTRICT OF COLUMBIA, Eastern
    EXPECT_EQ(List(CInitDlg::IdZone)->currentText(), "Eastern");
}

TEST_F(DialogTest, ChoosingARegionLeavesTheClocksZoneWhileTheComputersTimeIsUsed) {
    // The missing file leaves the system time box ticked, so the zone belongs to the clock.
    // California still fills in its coordinates, but its Pacific zone must not displace Eastern.
    Open();
    ASSERT_EQ(List(CInitDlg::IdZone)->currentText(), "Eastern");
    Choose(CInitDlg::IdLocation, 5);  // CALIFORNIA, Pacific
    EXPECT_EQ(Text(CInitDlg::IdLatitude), "36.910000");
    EXPECT_EQ(List(CInitDlg::IdZone)->currentText(), "Eastern");
}

TEST_F(DialogTest, ChoosingLastLocationRereadsTheFileWithLongerCoordinates) {
    WriteFile("[Init]\nstate=3\n");
    Open();
    ASSERT_EQ(Text(CInitDlg::IdLatitude), "34.530000");
    // Written since the dialog opened (the receiver found a fix meanwhile).
    const std::string longLatitude = "42.123456789012345678901234";  // 28 characters
    // Rewrites the file behind the open dialog. Choosing row 0 has to go back to the file for the
    // coordinates; values remembered from the opening would not contain this text.
    WriteFile("[Init]\nstate=0\nlat=" + longLatitude + "\nlon=-71.5\n");
    Choose(CInitDlg::IdLocation, 0);
    EXPECT_EQ(Text(CInitDlg::IdLatitude), longLatitude);
    EXPECT_EQ(Text(CInitDlg::IdLongitude), "-71.5");
    EXPECT_TRUE(Edit(CInitDlg::IdLatitude)->isEnabled());
    // Opening reads 18 characters.
    dialog_.reset();
    // The rewritten file has state=0, so the opening itself now shows the saved latitude, cut to
    // "42.123456789012345". Choosing the row, as above, showed the whole text.
    Open();
    EXPECT_EQ(Text(CInitDlg::IdLatitude), longLatitude.substr(0, 18));
}

TEST_F(DialogTest, ChoosingAZoneSetsItsHoursAndManualKeepsThem) {
    WriteFile("[Init]\nsystime=0\ntimezone=1\n");
    Open();
    // A zone row writes its hours into the offset field and greys it. Row 0 only frees the field:
    // it keeps -8 left over from Pacific, and later the typed -3.5 when it is chosen a second
    // time.
    Choose(CInitDlg::IdZone, 4);  // Pacific
    EXPECT_EQ(Text(CInitDlg::IdOffset), "-8");
    EXPECT_FALSE(Edit(CInitDlg::IdOffset)->isEnabled());
    Choose(CInitDlg::IdZone, 0);
    EXPECT_EQ(Text(CInitDlg::IdOffset), "-8");
    EXPECT_TRUE(Edit(CInitDlg::IdOffset)->isEnabled());
    Type(CInitDlg::IdOffset, "-3.5");
    Choose(CInitDlg::IdZone, 0);
    EXPECT_EQ(Text(CInitDlg::IdOffset), "-3.5");
}

TEST_F(DialogTest, UntickingTheComputersTimeStopsTheClockAndFreesTheFields) {
    CInitDlg& d = Open();
    ASSERT_NE(d.ClockTimerId(), 0);
    // The box starts ticked, because the file is missing. This click must both stop the timer and
    // enable the fields that the clock was filling.
    Click(CInitDlg::IdUseSystemTime);
    EXPECT_FALSE(Box(CInitDlg::IdUseSystemTime)->isChecked());
    EXPECT_EQ(d.ClockTimerId(), 0);
    for (int id : {CInitDlg::IdDate, CInitDlg::IdTime, CInitDlg::IdZone, CInitDlg::IdDaylightSaving})
        EXPECT_TRUE(Ctl(id)->isEnabled()) << id;
    EXPECT_EQ(Text(CInitDlg::IdTime), "10:00:00") << "the fields keep the last values shown";

    // Moves the clock on by seven seconds, so that a timer still running would show a different
    // time. With an unchanged clock the comparison below would pass even if the timer had not
    // stopped.
    clock_.Set(Reading(12, 22, 2026, 10, 0, 7, 300, false));
    QTest::qWait(1500);  // more than one tick of a clock that should be stopped
    EXPECT_EQ(Text(CInitDlg::IdTime), "10:00:00");

    // Ticking it again reads the clock at once.
    Click(CInitDlg::IdUseSystemTime);
    EXPECT_NE(d.ClockTimerId(), 0);
    EXPECT_EQ(Text(CInitDlg::IdTime), "10:00:07");
    EXPECT_FALSE(Edit(CInitDlg::IdTime)->isEnabled());
}

TEST_F(DialogTest, TheFieldsFollowTheComputersClock) {
    Open();
    ASSERT_EQ(Text(CInitDlg::IdTime), "10:00:00");
    // The computer moves on, crosses into the new year and to the Pacific zone
    // with daylight saving.
    clock_.Set(Reading(1, 1, 2027, 0, 0, 1, 480, true));
    // qWaitFor runs the event loop, which lets the dialog's timer fire, and returns as soon as the
    // new time appears. The remaining fields are checked once the time has changed. The offset is
    // -8 from 480 minutes west, although daylight saving is on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Text(CInitDlg::IdTime) == "00:00:01"; }, kWait));
    EXPECT_EQ(Text(CInitDlg::IdDate), "01/01/27");
    EXPECT_EQ(List(CInitDlg::IdZone)->currentText(), "Pacific");
    EXPECT_EQ(Text(CInitDlg::IdOffset), "-8");
    EXPECT_TRUE(Box(CInitDlg::IdDaylightSaving)->isChecked());

    // To a zone without a row: "[manual]", the computer's own offset, and free.
    clock_.Set(Reading(1, 1, 2027, 9, 0, 2, -60, false));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Text(CInitDlg::IdTime) == "09:00:02"; }, kWait));
    // No row stands for 60 minutes east, so the list falls back to row 0 and the offset is
    // computed from the clock: -(-60) / 60 = 1. Row 0 also frees the offset field while the clock
    // keeps running.
    EXPECT_EQ(List(CInitDlg::IdZone)->currentIndex(), 0);
    EXPECT_EQ(Text(CInitDlg::IdOffset), "1");
    EXPECT_TRUE(Edit(CInitDlg::IdOffset)->isEnabled());
}

TEST_F(DialogTest, TheClockLeavesWhatTheUserIsTypingAlone) {
    WriteFile("[Init]\nsystime=1\n");
    clock_.Set(kBerlin);  // "[manual]": the offset field is free while the clock runs
    Open();
    QLineEdit* offset = Edit(CInitDlg::IdOffset);
    ASSERT_TRUE(offset->isEnabled());
    // The text differs both from the computer's own 1 and from the tidy form "5", so a tick that
    // refreshed or reformatted the field would be noticed.
    Type(CInitDlg::IdOffset, "5.");  // half typed
    QLineEdit* latitude = Edit(CInitDlg::IdLatitude);
    Type(CInitDlg::IdLatitude, "4230");
    // Setting the text of a QLineEdit moves its cursor to the end, here position 4. A cursor still
    // at 2 after the tick shows that the field was not rewritten, which comparing the text alone
    // could not show.
    latitude->setCursorPosition(2);
    clock_.Set(Reading(12, 22, 2026, 16, 0, 5, -60, false));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Text(CInitDlg::IdTime) == "16:00:05"; }, kWait));
    EXPECT_EQ(offset->text(), "5.");
    EXPECT_EQ(latitude->cursorPosition(), 2);
}

// Off the mapped zones the offset is the computer's: taken when the dialog
// opens, again when the computer changes zone or the box is ticked anew.
TEST_F(DialogTest, TheOffsetFollowsTheComputersZoneWithoutARow) {
    WriteFile("[Init]\nsystime=1\ntimezone=1\noffset=-5\n");
    clock_.Set(kBerlin);
    Open();
    EXPECT_EQ(List(CInitDlg::IdZone)->currentIndex(), 0);
    EXPECT_EQ(Text(CInitDlg::IdOffset), "1");
    clock_.Set(Reading(12, 22, 2026, 20, 30, 0, -330, false));  // flown to India
    EXPECT_TRUE(QTest::qWaitFor([&] { return Text(CInitDlg::IdOffset) == "5.5"; }, kWait));
    // Typing 3 replaces the 5.5 taken for 330 minutes east. Unticking the box keeps the 3, since
    // the field now belongs to the user; ticking it again takes the computer's offset anew and
    // brings back 5.5.
    Type(CInitDlg::IdOffset, "3");
    Box(CInitDlg::IdUseSystemTime)->click();
    EXPECT_EQ(Text(CInitDlg::IdOffset), "3");
    Box(CInitDlg::IdUseSystemTime)->click();
    EXPECT_EQ(Text(CInitDlg::IdOffset), "5.5");
    clock_.Set(Reading(12, 22, 2026, 16, 0, 0, 300, false));  // home to a mapped zone
    EXPECT_TRUE(QTest::qWaitFor([&] { return List(CInitDlg::IdZone)->currentIndex() == 1; }, kWait));
    EXPECT_EQ(Text(CInitDlg::IdOffset), "-5");
}

TEST_F(DialogTest, F1OpensTheDialogsHelpTopicFromAnyControl) {
    CInitDlg& d = OpenExposed();
    // The key goes to an edit, to a drop list and to the dialog itself. Each press must produce
    // exactly one request for the same topic, so a child control may neither swallow F1 nor cause
    // it to be handled twice.
    QTest::keyClick(Edit(CInitDlg::IdLatitude), Qt::Key_F1);
    QTest::keyClick(List(CInitDlg::IdDevice), Qt::Key_F1);
    QTest::keyClick(&d, Qt::Key_F1);
    EXPECT_THAT(ui_.help, ElementsAre(Pair("vexa32.hlp", 131273u), Pair("vexa32.hlp", 131273u),
                                      Pair("vexa32.hlp", 131273u)));
    EXPECT_TRUE(d.isVisible());
}

// --- Greying ------------------------------------------------------------------

struct GreyingCase {
    const char* name;
    const char* file;
    ClockReading clock;
    bool coordinates;  // 207, 208, 202, 203
    bool typedTime;    // 212, 210, 211, 204, 213, 205, 206
    bool offset;       // 223, 224, 222
};

void PrintTo(const GreyingCase& c, std::ostream* os) { *os << c.name; }

class GreyingTest : public DialogTest, public ::testing::WithParamInterface<GreyingCase> {};

TEST_P(GreyingTest, EnablesWhatTheChoicesLeaveOpen) {
    const GreyingCase& c = GetParam();
    WriteFile(c.file);
    clock_.Set(c.clock);
    Open();
    for (int id : {207, 208, 202, 203}) EXPECT_EQ(Ctl(id)->isEnabled(), c.coordinates) << id;
    for (int id : {212, 210, 211, 204, 213, 205, 206}) EXPECT_EQ(Ctl(id)->isEnabled(), c.typedTime) << id;
    for (int id : {223, 224, 222}) EXPECT_EQ(Ctl(id)->isEnabled(), c.offset) << id;
    // Device, port, settings, location, the system time box, OK and Cancel do not depend on any
    // choice and must be enabled in every state.
    for (int id : {214, 215, 216, 201, 209, 1, 2}) EXPECT_TRUE(Ctl(id)->isEnabled()) << id;
}

INSTANTIATE_TEST_SUITE_P(
    States, GreyingTest,
    ::testing::Values(GreyingCase{"AllOpen", "[Init]\nstate=0\nsystime=0\ntimezone=0\n", kEastern, true, true, true},
                      GreyingCase{"RegionAndZoneRow", "[Init]\nstate=5\nsystime=0\ntimezone=2\n", kEastern, false,
                                  true, false},
                      GreyingCase{"ClockUnmapped", "[Init]\nstate=0\nsystime=1\n", kBerlin, true, false, true},
                      GreyingCase{"ClockMapped", "[Init]\nstate=5\nsystime=1\n", kEastern, false, false, false},
                      GreyingCase{"NoLocation", "[Init]\nstate=-1\nsystime=0\ntimezone=5\n", kEastern, false,
                                  true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- OK -----------------------------------------------------------------------

TEST_F(DialogTest, OkWithTheFileMissingAsksForADeviceAndStaysOpen) {
    CInitDlg& d = OpenExposed();
    // Port and position are missing as well, but the check stops at the first problem, so exactly
    // one message appears. The dialog is not closed and result() keeps its initial 0.
    Click(CInitDlg::IdOk);
    EXPECT_THAT(ui_.messages, ElementsAre(Pair("You must specify a GPS device", MessageIcon::Warning)));
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.result(), 0);
    EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(DialogTest, AUserFillsInEverythingAndOkSavesAndHandsOutTheRecord) {
    CInitDlg& d = OpenExposed();
    QSignalSpy accepted(&d, &QDialog::accepted);
    Choose(CInitDlg::IdDevice, 4);
    Choose(CInitDlg::IdPort, 1);
    Type(CInitDlg::IdLatitude, "42 30");
    Type(CInitDlg::IdLongitude, "-71 30");
    // Unticking has to come before typing the date and time: until then those fields are greyed
    // and ignore keys.
    Click(CInitDlg::IdUseSystemTime);
    Type(CInitDlg::IdDate, "01/01/99");
    Type(CInitDlg::IdTime, "23:30:00");
    Choose(CInitDlg::IdZone, 1);
    // Created after the input and just before OK, so that it counts only what the save does to the
    // file.
    test::FileReplacements replacements(file_);
    Click(CInitDlg::IdOk);

    ASSERT_TRUE(ui_.messages.empty()) << ui_.messages.front().first;
    EXPECT_EQ(replacements.Take(), 1) << "every key in one replacement of the file";
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.ClockTimerId(), 0);
    const ReceiverConfig& c = *d.GetConfig();
    EXPECT_EQ(c.deviceIndex, 4);
    EXPECT_EQ(c.portIndex, 1);
    EXPECT_STREQ(c.settings, "9600,8,O,1");
    // "42 30" is read as degrees and minutes: 42 + 30/60 = 42.5, written as two digits of degrees
    // followed by minutes. Longitude takes three digits of degrees, "07130.000", and its sign
    // moves into the hemisphere letter W.
    EXPECT_STREQ(c.latitudeText, "4230.000");
    EXPECT_EQ(c.latitudeHemisphere, 'N');
    EXPECT_STREQ(c.longitudeText, "07130.000");
    EXPECT_EQ(c.longitudeHemisphere, 'W');
    EXPECT_DOUBLE_EQ(c.latitude, 42.5);
    EXPECT_DOUBLE_EQ(c.longitude, -71.5);
    // The record holds GMT with the day first. 23:30 on 01/01/99 at -5 hours is 04:30 on the next
    // day, which gives "020199" and "043000".
    EXPECT_STREQ(c.dateText, "020199");
    EXPECT_STREQ(c.timeText, "043000");

    EXPECT_EQ(Saved("device"), "4");
    EXPECT_EQ(Saved("port"), "1");
    EXPECT_EQ(Saved("settings"), "9600,8,O,1");
    EXPECT_EQ(Saved("state"), "0");
    EXPECT_EQ(Saved("lat"), "42 30");
    EXPECT_EQ(Saved("lon"), "-71 30");
    EXPECT_EQ(Saved("systime"), "0");
    EXPECT_EQ(Saved("timezone"), "1");
    // The field shows "-5", but the file stores the offset with six decimals.
    EXPECT_EQ(Saved("offset"), "-5.000000");
}

// The line speeds the settings field takes: the offered rates for every
// receiver, "auto" only where the link seeks the speed.
TEST_F(DialogTest, TheSettingsTakeTheFastRatesAndAutoOnlyWhereTheSpeedIsSought) {
    const std::string refused =
        "This GPS device cannot find its line speed by itself: specify a baud rate (e.g. 4800,8,N,1)\n"
        "Suggestion: select the correct GPS device and use the default settings";
    const std::string invalid =
        "You must specify a valid settings string (e.g. 4800,8,N,1)\n"
        "Suggestion: select the correct GPS device and use the default settings";
    struct Case {
        int device;
        const char* settings;  // typed after the device was chosen; null: its default
        const char* message;   // null: accepted
    };
    // "AUTO" in capitals is still recognised as a request to seek the speed, so it gets the
    // message about the device and not the one about a malformed string. 230400 is refused even
    // for the receiver that accepts auto, since it is not among the offered rates.
    const Case cases[] = {
        {DeviceMultiGnss, nullptr, nullptr},
        {DeviceMultiGnss, "115200,8,N,1", nullptr},
        {DeviceGenericNmea, "38400,8,N,1", nullptr},
        {DeviceGenericNmea, "57600,8,N,1", nullptr},
        {DeviceGenericNmea, "115200,8,N,1", nullptr},
        {DeviceGenericNmea, "auto,8,N,1", refused.c_str()},
        {DeviceGarmin45, "AUTO,8,N,1", refused.c_str()},
        {DeviceMultiGnss, "230400,8,N,1", invalid.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings ? c.settings : "the default");
        ui_.messages.clear();
        CInitDlg& d = OpenExposed();
        Choose(CInitDlg::IdDevice, c.device);
        if (c.device == DeviceMultiGnss) {
            EXPECT_EQ(Text(CInitDlg::IdLineSettings), "auto,8,N,1");
        }
        // Typed after the device is chosen, because choosing a device overwrites the settings
        // field.
        if (c.settings) Type(CInitDlg::IdLineSettings, c.settings);
        Choose(CInitDlg::IdPort, 0);
        Type(CInitDlg::IdLatitude, "42 30");
        Type(CInitDlg::IdLongitude, "-71 30");
        Click(CInitDlg::IdOk);
        if (!c.message) {
            ASSERT_TRUE(ui_.messages.empty()) << ui_.messages.front().first;
            EXPECT_EQ(d.result(), QDialog::Accepted);
            EXPECT_STREQ(d.GetConfig()->settings, c.settings ? c.settings : "auto,8,N,1");
            EXPECT_EQ(Saved("settings"), c.settings ? c.settings : "auto,8,N,1");
        } else {
            EXPECT_THAT(ui_.messages, ElementsAre(Pair(std::string(c.message), MessageIcon::Warning)));
            EXPECT_TRUE(d.isVisible());
            EXPECT_NE(d.result(), QDialog::Accepted);
        }
        // An accepted case has saved the file. Removing it lets the next case open from a missing
        // file again, and the dialog is destroyed before its file disappears. Where a case was
        // refused there is nothing to remove, which std::filesystem::remove tolerates.
        dialog_.reset();
        std::filesystem::remove(file_);
    }
}

TEST_F(DialogTest, EnterPressesOk) {
    WriteFile(kCompleteFile);
    CInitDlg& d = OpenExposed();
    Edit(CInitDlg::IdLatitude)->setFocus();
    // The edit does not use up Return, so the dialog hands it to its default button, OK. The
    // complete file lets the check pass without any typing.
    QTest::keyClick(Edit(CInitDlg::IdLatitude), Qt::Key_Return);
    EXPECT_TRUE(ui_.messages.empty());
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST_F(DialogTest, EnterOnCancelCancels) {
    WriteFile(kCompleteFile);
    const std::string before = ReadFile();
    CInitDlg& d = OpenExposed();
    // Keyboard focus takes effect only in an active window, so the dialog is activated and waited
    // for before Cancel gets the focus. Return must then press the focused button and not the
    // default one.
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    Ctl(CInitDlg::IdCancel)->setFocus();
    QTest::keyClick(Ctl(CInitDlg::IdCancel), Qt::Key_Return);
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(ReadFile(), before);
}

// The change is a plain function pointer, so only lambdas without captures fit. It receives the
// fixture as const and may use only its public const helpers.
struct RejectionCase {
    const char* name;
    void (*change)(const DialogTest&);
    const char* message;
};

void PrintTo(const RejectionCase& c, std::ostream* os) { *os << c.name; }

class RejectionTest : public DialogTest, public ::testing::WithParamInterface<RejectionCase> {};

TEST_P(RejectionTest, ShowsTheMessageWritesNothingAndStaysOpen) {
    WriteFile(kCompleteFile);
    const std::string before = ReadFile();
    CInitDlg& d = OpenExposed();
    // The complete file has systime=1, which greys date and time. Without this click, the cases
    // that type a bad date or time could not enter it.
    Click(CInitDlg::IdUseSystemTime);  // typed date and time from here on
    GetParam().change(*this);
    // Taken after the change but before OK, so that the comparison at the end shows what the
    // refusal itself did to the fields.
    const InitEntries typed = d.CurrentEntries();
    Click(CInitDlg::IdOk);
    // Fatal, because the next lines index the first message. Exactly one is expected: the check
    // reports the first problem and stops.
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].first, GetParam().message);
    EXPECT_EQ(ui_.messages[0].second, MessageIcon::Warning);
    EXPECT_TRUE(d.isVisible());
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_EQ(ReadFile(), before) << "a rejected entry writes nothing";
    // Every field stays as the user left it.
    const InitEntries after = d.CurrentEntries();
    EXPECT_EQ(after.lineSettings, typed.lineSettings);
    EXPECT_EQ(after.startLatitude, typed.startLatitude);
    EXPECT_EQ(after.initDate, typed.initDate);
    EXPECT_EQ(after.initTime, typed.initTime);
    EXPECT_EQ(after.offsetHours, typed.offsetHours);
}

constexpr const char* kSettingsMessage =
    "You must specify a valid settings string (e.g. 4800,8,N,1)\n"
    "Suggestion: select the correct GPS device and use the default settings";

// Each case spoils a single entry of an otherwise good dialog, so the message shows which check
// caught it. "2/29/97" fails because 1997 is no leap year, "24:00" because hours end at 23, and
// "nan" although C number parsing accepts it.
INSTANTIATE_TEST_SUITE_P(
    Entries, RejectionTest,
    ::testing::Values(
        RejectionCase{"NoDevice", [](const DialogTest& t) { t.Choose(CInitDlg::IdDevice, -1); },
                      "You must specify a GPS device"},
        RejectionCase{"NoPort", [](const DialogTest& t) { t.Choose(CInitDlg::IdPort, -1); },
                      "You must specify a communications port"},
        RejectionCase{"BadParity", [](const DialogTest& t) { t.Type(CInitDlg::IdLineSettings, "4800,8,X,1"); },
                      kSettingsMessage},
        RejectionCase{"ThreeFields", [](const DialogTest& t) { t.Type(CInitDlg::IdLineSettings, "4800,8,N"); },
                      kSettingsMessage},
        RejectionCase{"EmptyLatitude", [](const DialogTest& t) { t.Type(CInitDlg::IdLatitude, ""); },
                      "You must specify a valid latitude/longitude pair or a state"},
        RejectionCase{"NanLongitude", [](const DialogTest& t) { t.Type(CInitDlg::IdLongitude, "nan"); },
                      "You must specify a valid latitude/longitude pair or a state"},
        RejectionCase{"NoLeapDay", [](const DialogTest& t) { t.Type(CInitDlg::IdDate, "2/29/97"); }, "Invalid date"},
        RejectionCase{"NoYear", [](const DialogTest& t) { t.Type(CInitDlg::IdDate, "12/31"); }, "Invalid date"},
        RejectionCase{"Hour24", [](const DialogTest& t) { t.Type(CInitDlg::IdTime, "24:00"); }, "Invalid time"},
        RejectionCase{"NoMinutes", [](const DialogTest& t) { t.Type(CInitDlg::IdTime, "12"); }, "Invalid time"}),
    [](const auto& info) { return std::string(info.param.name); });

// The saved text is the file's form with six decimals, so the input "+2" is expected back as
// "2.000000".
struct OffsetCase {
    const char* name;
    const char* typed;
    const char* saved;  // null: the field is refused with a prompt
};

void PrintTo(const OffsetCase& c, std::ostream* os) { *os << c.name; }

class OffsetTest : public DialogTest, public ::testing::WithParamInterface<OffsetCase> {};

TEST_P(OffsetTest, OnlyAPlainNumberPasses) {
    // timezone=0 selects "[manual]", which enables the offset field, and systime=0 keeps the clock
    // from filling it. The rest of the file is complete, so only the offset can be refused.
    WriteFile("[Init]\ndevice=7\nport=0\nstate=0\nlat=42.5\nlon=-71.5\nsystime=0\ntimezone=0\n");
    const std::string before = ReadFile();
    clock_.Set(kBerlin);
    CInitDlg& d = OpenExposed();
    Type(CInitDlg::IdOffset, QString::fromLatin1(GetParam().typed));
    Click(CInitDlg::IdOk);
    if (GetParam().saved) {
        EXPECT_TRUE(ui_.messages.empty());
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(Saved("offset"), GetParam().saved);
    } else {
        ASSERT_EQ(ui_.messages.size(), 1u);
        EXPECT_THAT(ui_.messages[0].first, HasSubstr("number"));
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(ReadFile(), before);
        // The dialog's own focusWidget() names the child that has or would get the focus, so this
        // does not depend on the window being active.
        EXPECT_EQ(d.focusWidget(), Edit(CInitDlg::IdOffset)) << "the focus goes to the offset field";
        EXPECT_EQ(Text(CInitDlg::IdOffset), GetParam().typed) << "the text stays as typed";
    }
}

// Surrounding blanks, a plus sign and an exponent are part of a plain number. Text after the
// number, hexadecimal and a decimal comma are not. "1e999" has the form of a number but exceeds
// the range of a double, and it is refused together with "nan" and "inf".
INSTANTIATE_TEST_SUITE_P(
    Texts, OffsetTest,
    ::testing::Values(OffsetCase{"Blanks", " 5.5 ", "5.500000"}, OffsetCase{"Plus", "+2", "2.000000"},
                      OffsetCase{"Exponent", "-3e0", "-3.000000"}, OffsetCase{"Empty", "", nullptr},
                      OffsetCase{"Word", "abc", nullptr}, OffsetCase{"Nan", "nan", nullptr},
                      OffsetCase{"Infinity", "inf", nullptr}, OffsetCase{"Hex", "0x10", nullptr},
                      OffsetCase{"DecimalComma", "5,5", nullptr}, OffsetCase{"Trailing", "5h", nullptr},
                      OffsetCase{"TooLarge", "1e999", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, AHugeOffsetIsHandledWithoutHarm) {
    WriteFile("[Init]\ndevice=7\nport=0\nstate=0\nlat=42.5\nlon=-71.5\nsystime=0\ntimezone=0\n");
    clock_.Set(kBerlin);
    CInitDlg& d = Open();
    Type(CInitDlg::IdOffset, "1e300");
    Click(CInitDlg::IdOk);
    // 1e300 is finite, so it may get past the number check although no date can be shifted by that
    // many hours. Either outcome is allowed here: acceptance with date and time texts of six
    // characters each, or a refusal with a single message.
    if (d.result() == QDialog::Accepted) {
        EXPECT_EQ(std::strlen(d.GetConfig()->timeText), 6u);
        EXPECT_EQ(std::strlen(d.GetConfig()->dateText), 6u);
    } else {
        EXPECT_EQ(ui_.messages.size(), 1u);
    }
}

// --- Auto-accept --------------------------------------------------------------

// Counts the times its widget is shown.
class ShowCounter final : public QObject {
public:
    int shows = 0;

protected:
    // Returning false passes the event on to the dialog; true would swallow it and change the
    // behaviour under test. Counting events is needed because a dialog that was shown briefly and
    // then closed is just as invisible afterwards as one that was never shown.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) ++shows;
        return false;
    }
};

TEST_F(DialogTest, AutoAcceptWithGoodSettingsClosesBeforeItIsShown) {
    WriteFile(kCompleteFile);
    clock_.Set(Reading(12, 31, 2026, 22, 15, 30, 300, false));
    // Built by hand and not through Open, because the counter has to be installed before the
    // dialog is first shown.
    CInitDlg d(true, nullptr, file_);
    ShowCounter counter;
    d.installEventFilter(&counter);
    // exec() returns only because the dialog accepts itself while opening. If it stayed open here,
    // the test would wait for a user.
    EXPECT_EQ(d.exec(), QDialog::Accepted);
    EXPECT_EQ(counter.shows, 0);
    EXPECT_FALSE(d.isVisible());
    EXPECT_TRUE(ui_.messages.empty());
    EXPECT_EQ(d.ClockTimerId(), 0);
    // The computer's time of the moment, as GMT: 22:15:30 EST is 03:15:30 next day.
    EXPECT_STREQ(d.GetConfig()->dateText, "010127");
    EXPECT_STREQ(d.GetConfig()->timeText, "031530");
    EXPECT_STREQ(d.GetConfig()->latitudeText, "4230.000");
    EXPECT_EQ(d.GetConfig()->deviceIndex, 4);
}

TEST_F(DialogTest, AutoAcceptShownDirectlyStaysHiddenToo) {
    WriteFile(kCompleteFile);
    CInitDlg d(true, nullptr, file_);
    ShowCounter counter;
    d.installEventFilter(&counter);
    d.show();
    EXPECT_EQ(counter.shows, 0);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // show() returns nothing, so a caller that does not use exec() learns from this flag that the
    // dialog has already finished.
    EXPECT_TRUE(d.ClosedWhileOpening());
}

TEST_F(DialogTest, AutoAcceptWithBadSettingsSaysWhyAndStaysOpenForCorrection) {
    std::string text = kCompleteFile;
    // Swaps the ten characters of the settings for ten others that differ only in the parity
    // letter, which makes the settings the one bad entry in the file.
    text.replace(text.find("9600,8,O,1"), 10, "9600,8,Q,1");
    WriteFile(text);
    const std::string before = ReadFile();
    CInitDlg& d = Open(true);
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].first, kSettingsMessage);
    EXPECT_TRUE(d.isVisible());
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_EQ(ReadFile(), before);

    // From here on it is an ordinary dialog.
    Choose(CInitDlg::IdDevice, 4);
    Click(CInitDlg::IdOk);
    EXPECT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(Saved("settings"), "9600,8,O,1");
}

// The dialog in auto-accept mode and the display-less path take the same
// opening steps and the same check: the same outcome, record and saved file.
struct AgreementCase {
    const char* legend;
    std::string file;  // empty: no file
    ClockReading clock;
    bool accepted;
};

class AgreementTest : public DialogTest, public ::testing::WithParamInterface<AgreementCase> {};

// Runs both paths on the same bytes and the same clock reading, then compares outcome, message,
// record and file. The expected outcome in the case matters too: without it, two paths that fail
// in the same way would count as agreement.
TEST_P(AgreementTest, DialogAndCommandAcceptTheSame) {
    const AgreementCase& c = GetParam();
    // Each path gets its own copy. An accepted run saves, so with a shared file the second path
    // would read what the first had just written.
    const std::filesystem::path other = dir_ / "other.ini";
    if (!c.file.empty()) {
        WriteFile(c.file);
        // Binary mode keeps control characters and multi-byte sequences exactly as the case gives
        // them. The temporary stream is closed at the end of the statement, so the content is on
        // disk before the file is read.
        std::ofstream(other, std::ios::binary) << c.file;
    }
    clock_.Set(c.clock);

    CInitDlg& d = Open(true);
    const bool dialogAccepted = d.result() == QDialog::Accepted;
    const std::string dialogMessage = ui_.messages.empty() ? "" : ui_.messages[0].first;

    ReceiverConfig config;
    AcceptResult r = AcceptSavedSettings(config, {}, SaveAccepted::Yes, other, FixedClock(c.clock));
    EXPECT_EQ(r.accepted, dialogAccepted);
    EXPECT_EQ(r.message, dialogMessage);
    EXPECT_EQ(dialogAccepted, c.accepted) << dialogMessage;
    if (dialogAccepted && r.accepted) {
        EXPECT_EQ(DescribeConfig(config), DescribeConfig(*d.GetConfig()));
    }
    std::stringstream saved;
    // If the other path left no file, the stream opens nothing and the text stays empty, so the
    // final comparison also covers a save that must not happen.
    saved << std::ifstream(other, std::ios::binary).rdbuf();
    EXPECT_EQ(saved.str(), ReadFile());
}

// Literals such as "\x7f" "30" are split because a hexadecimal escape takes in all hex digits that
// follow. The cases copy kEastern and kBerlin during static initialisation, which works because
// those are defined earlier in the same source file.
const AgreementCase kAgreementCases[] = {
    {"Missing", "", kEastern, false},
    {"Complete", kCompleteFile, kEastern, true},
    {"ControlCharacters",
     "[Init]\ndevice=7\nport=0\nsettings=4800,8,N,1\x01\nstate=0\nlat=42\t30\nlon=-71\x7f" "30\n", kEastern, true},
    {"SeparatorsAndC1",
     "[Init]\ndevice=7\nport=0\nsettings=4800,8,N,1\nstate=0\nlat=42\xc2\x85" "30\nlon=-71\xe2\x80\xa8" "30\n",
     kEastern, true},
    {"Region", "[Init]\ndevice=3\nport=2\nstate=22\nsystime=0\ntimezone=3\n", kBerlin, true},
    {"ManualOffset",
     "[Init]\ndevice=0\nport=3\nsettings= 4800 ,8,n,1\nstate=0\nlat=-33 15\nlon=151.2\nsystime=0\ntimezone=0\n"
     "offset=5.123456789012345678\n",
     kBerlin, true},
    {"BadSettings", "[Init]\ndevice=1\nport=0\nsettings=9600,8,Q,1\nlat=1\nlon=1\n", kEastern, false},
    {"NoPosition", "[Init]\ndevice=1\nport=0\nlat=0 30\nlon=\n", kEastern, false},
    {"UnknownDevice", "[Init]\ndevice=9\nport=0\nlat=1\nlon=1\n", kEastern, false},
};

INSTANTIATE_TEST_SUITE_P(Files, AgreementTest, ::testing::ValuesIn(kAgreementCases),
                         [](const auto& info) { return std::string(info.param.legend); });

// Read as empty, the file would fail the first check for the wrong reason.
TEST_F(DialogTest, AFileThatCannotBeReadIsNamedAndNothingIsAcceptedOrSaved) {
    // A directory bearing the settings file's name exists and yet cannot be read as a file. Unlike
    // removed permissions, this also stops a test run by a privileged user.
    std::filesystem::create_directory(file_);
    const std::string reason = "cannot read " + file_.string() + ": Is a directory";
    for (bool autoAccept : {true, false}) {
        SCOPED_TRACE(autoAccept ? "auto-accept" : "plain");
        ui_.messages.clear();
        // The second pass replaces the dialog of the first, so after the loop dialog_ is the plain
        // one. The rest of the test goes through dialog_, since d ends with the loop body.
        CInitDlg& d = Open(autoAccept);
        EXPECT_THAT(ui_.messages, ElementsAre(Pair(reason, MessageIcon::Warning)));
        EXPECT_TRUE(d.isVisible());
        EXPECT_NE(d.result(), QDialog::Accepted);
    }
    // What the user then enters is accepted, and the save that is refused is kept for the caller.
    Choose(CInitDlg::IdDevice, 4);
    Choose(CInitDlg::IdPort, 1);
    Type(CInitDlg::IdLatitude, "42 30");
    Type(CInitDlg::IdLongitude, "-71 30");
    Click(CInitDlg::IdOk);
    // Still the one message from opening: the failed save adds none. The dialog accepts, and the
    // reason for the failure is available only through SaveError().
    EXPECT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_EQ(dialog_->SaveError(), "cannot save " + file_.string() + ": the file cannot be read: Is a directory");
    EXPECT_TRUE(std::filesystem::is_empty(file_));
}

// The dialog keeps its rule of not reporting a failed save; its caller is told.
TEST_F(DialogTest, ASaveThatFailsIsNotShownButKeptForTheCaller) {
    WriteFile(kCompleteFile);
    CInitDlg& d = Open();
    EXPECT_EQ(d.SaveError(), "");
    // A disk that is full: no file may grow past 16 bytes while OK saves.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Crossing the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write fails with an ordinary error, the "File too large" expected below.
    auto* oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    // Lowers only the soft limit. The hard limit is kept, because an unprivileged process could
    // not raise it again afterwards.
    const rlimit full{16, saved.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    // The limit applies to every file this process writes, so nothing but the save happens under
    // it, and the old limit and handler are put back before any check can report a failure.
    Click(CInitDlg::IdOk);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(ui_.messages.empty());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.SaveError(), "cannot save " + file_.string() + ": File too large");
    // The old content survives in full: the failed save has neither truncated the file nor left
    // part of the new text in it.
    EXPECT_EQ(ReadFile(), kCompleteFile);
}

// --- Cancel -------------------------------------------------------------------

class CancelTest : public DialogTest, public ::testing::WithParamInterface<int> {};

TEST_P(CancelTest, SavesNothing) {
    WriteFile(kCompleteFile);
    const std::string before = ReadFile();
    CInitDlg& d = OpenExposed();
    // These edits change device, settings, position, time source, zone and offset, so a save on
    // any of the ways out would alter the file. Zone row 0 is chosen before the offset is typed,
    // because it enables that field.
    Choose(CInitDlg::IdDevice, 1);
    Type(CInitDlg::IdLatitude, "10 10");
    Click(CInitDlg::IdUseSystemTime);
    Choose(CInitDlg::IdZone, 0);
    Type(CInitDlg::IdOffset, "2");
    // The parameter numbers the ways out: the Cancel button, Escape in a field and closing the
    // window. CancelName indexes its names with the same numbers, so a new way needs an entry in
    // both places and in the instantiation.
    switch (GetParam()) {
    case 0: Click(CInitDlg::IdCancel); break;
    case 1: QTest::keyClick(Edit(CInitDlg::IdLatitude), Qt::Key_Escape); break;
    case 2: d.close(); break;
    }
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.ClockTimerId(), 0);
    EXPECT_EQ(ReadFile(), before);
    EXPECT_TRUE(ui_.messages.empty());
}

std::string CancelName(const ::testing::TestParamInfo<int>& info) {
    static const char* const names[] = {"Button", "Escape", "CloseWindow"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Ways, CancelTest, ::testing::Values(0, 1, 2), CancelName);

// --- The computer's own zone --------------------------------------------------

class SystemZoneTest : public DialogTest,
                       public ::testing::WithParamInterface<std::pair<const char*, const char*>> {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // Takes the fixed clock away again, so that the dialog reads the real time and zone of
        // this computer. The base TearDown clears the pointer once more, which does no harm.
        SetClock(nullptr);
        const char* tz = std::getenv("TZ");
        // Copied into a string because a later setenv may invalidate the pointer from getenv. The
        // optional keeps an unset TZ apart from an empty one, and TearDown restores the two
        // differently.
        savedTz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    }
    void TearDown() override {
        if (savedTz_) setenv("TZ", savedTz_->c_str(), 1);
        else unsetenv("TZ");
        // Makes the C library read the restored TZ, so that tests which run later in this process
        // do not inherit the zone set here.
        tzset();
        DialogTest::TearDown();
    }
    std::optional<std::string> savedTz_;
};

TEST_P(SystemZoneTest, MapsTheComputersZone) {
    const auto& [tz, zone] = GetParam();
    // Without its data file, the C library would fall back to another zone and the test would fail
    // for a reason unrelated to the dialog, so it is skipped.
    if (!std::filesystem::exists(std::filesystem::path("/usr/share/zoneinfo") / tz))
        GTEST_SKIP() << "no zone data for " << tz;
    setenv("TZ", tz, 1);
    tzset();
    // The file names a zone and an offset of its own. With systime=1 both must give way to the
    // computer's zone.
    WriteFile("[Init]\nsystime=1\ntimezone=5\noffset=0\n");
    Open();
    EXPECT_EQ(List(CInitDlg::IdZone)->currentText().toStdString(), zone);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_isdst is negative when the information is unavailable, so only a positive value counts as
    // daylight saving.
    EXPECT_EQ(Box(CInitDlg::IdDaylightSaving)->isChecked(), local.tm_isdst > 0);
    if (std::string(zone) == "[manual]") {
        // The computer's own standard offset; the DST box holds the saving hour.
        const long standardEast = local.tm_gmtoff - (local.tm_isdst > 0 ? 3600 : 0);
        // tm_gmtoff is in seconds and includes the saving hour. Berlin in summer gives 7200 - 3600
        // = 3600 and so "1"; Kolkata gives 19800 / 3600 and so "5.5".
        EXPECT_EQ(Text(CInitDlg::IdOffset), FormatGeneral15(standardEast / 3600.0));
    }
}

// The first five zones have rows of their own. Honolulu is expected as "[manual]" although the
// list has a Hawaii row, because the clock's 600 minutes west are not mapped to it.
INSTANTIATE_TEST_SUITE_P(Zones, SystemZoneTest,
                         ::testing::Values(std::pair{"America/New_York", "Eastern"},
                                           std::pair{"America/Chicago", "Central"},
                                           std::pair{"America/Denver", "Mountain"},
                                           std::pair{"America/Los_Angeles", "Pacific"},
                                           std::pair{"America/Anchorage", "Alaska"},
                                           std::pair{"Pacific/Honolulu", "[manual]"},
                                           std::pair{"Europe/Berlin", "[manual]"},
                                           std::pair{"Asia/Kolkata", "[manual]"}),
                         [](const auto& info) {
                             std::string name = info.param.first;
                             // GoogleTest allows only letters, digits and underscores in test
                             // names, so the slash of the zone name has to go.
                             for (char& c : name)
                                 if (c == '/') c = '_';
                             return name;
                         });

// --- Controls, tips and layout ------------------------------------------------

TEST_F(DialogTest, EveryControlHasItsIdTextAndTip) {
    Open();
    struct Expect {
        int id;
        const char* text;
        const char* tip;
    };
    // A null text means the control's text is not compared, as for lists and edits. A null tip is
    // a real expectation: the control must have no tip at all.
    const Expect expected[] = {
        {214, nullptr, "GPS device"},
        {215, nullptr, "Communications port"},
        {216, nullptr, "Communications settings (baud,bits,parity,stop)"},
        {201, nullptr, "Starting location"},
        {202, nullptr, "Starting latitude"},
        {203, nullptr, "Starting longitude"},
        {209, "Use Current System Date/Time", "Initialize with current computer date and time"},
        {213, nullptr, "Initialization date"},
        {205, nullptr, "Initialization time"},
        {204, nullptr, "Initialization time zone"},
        {206, "DST", "Daylight savings in effect"},
        {222, nullptr, "Manual time difference from Greenwich Mean Time"},
        {1, "OK", "Accept changes and exit"},
        {2, "Cancel", "Ignore changes and exit"},
        {207, "Latitude:", nullptr},
        {208, "Longitude:", nullptr},
        {210, "Time:", nullptr},
        {211, "Zone:", nullptr},
        {212, "Date:", nullptr},
        {223, "Offset from GMT:", nullptr},
        {224, "hours", nullptr},
    };
    for (const Expect& e : expected) {
        QWidget* w = Ctl(e.id);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->property("controlId").toInt(), e.id);
        EXPECT_EQ(w->toolTip().toStdString(), e.tip ? e.tip : "") << e.id;
        if (!e.text) continue;
        QString text;
        // Check boxes and push buttons are both QAbstractButton, so one cast covers them. For any
        // other control both casts give null, and the text stays empty.
        if (auto* button = qobject_cast<QAbstractButton*>(w)) text = button->text();
        if (auto* label = qobject_cast<QLabel*>(w)) text = label->text();
        EXPECT_EQ(text.toStdString(), e.text) << e.id;
    }
    std::vector<std::string> groups;
    for (QGroupBox* g : dialog_->findChildren<QGroupBox*>()) groups.push_back(g->title().toStdString());
    EXPECT_THAT(groups, ::testing::UnorderedElementsAre("Location", "Date/Time", "Interface"));
    EXPECT_TRUE(Ctl<QPushButton>(1)->isDefault());
    EXPECT_EQ(Edit(216)->maxLength(), 15);
}

TEST_F(DialogTest, TabVisitsTheControlsInTemplateOrder) {
    WriteFile("[Init]\nstate=0\nsystime=0\ntimezone=0\n");  // everything enabled
    CInitDlg& d = OpenExposed();
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    Ctl(214)->setFocus();
    // Starts after 214, which has the focus already, and ends with it, so the wrap from Cancel
    // back to the first control is checked as well. Tab skips disabled controls, hence the file
    // that leaves everything enabled.
    const int order[] = {215, 216, 201, 202, 203, 209, 213, 205, 204, 206, 222, 1, 2, 214};
    for (int id : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->property("controlId").toInt(), id);
    }
}

TEST_F(DialogTest, ADisabledControlShowsItsTipUnderTheMouse) {
    OpenExposed();  // the computer's time is in use: date, time and zone are greyed
    QWidget* date = Ctl(CInitDlg::IdDate);
    ASSERT_FALSE(date->isEnabled());
    // Hides a tip that may be left from an earlier test; otherwise the wait could succeed on the
    // old one.
    QToolTip::hideText();
    // Only the pointer is moved. Qt shows a tip after a delay, so the check has to wait with the
    // event loop running.
    QTest::mouseMove(date, date->rect().center());
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return QToolTip::isVisible() && QToolTip::text() == "Initialization date"; }, kWait));
}

TEST_F(DialogTest, ATipRequestThatReachesTheDialogShowsTheControlsTip) {
    CInitDlg& d = OpenExposed();
    QWidget* zone = Ctl(CInitDlg::IdZone);
    ASSERT_FALSE(zone->isEnabled());
    QToolTip::hideText();
    // Where the platform hands a disabled control's request to its window.
    const QPoint at = zone->geometry().center();
    // The control's geometry is given in the dialog's coordinates, which is what an event sent to
    // the dialog needs. The dialog must find the control at that point itself, since the disabled
    // control never receives the request.
    QHelpEvent request(QEvent::ToolTip, at, d.mapToGlobal(at));
    QApplication::sendEvent(&d, &request);
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return QToolTip::isVisible() && QToolTip::text() == "Initialization time zone"; }, kWait));
}

TEST(DialogUnitsTest, MapsEachEdgeFromTheBaseUnits) {
    // The 8-point dialog font of the classic desktop: base units 6 by 13.
    const DialogUnits units(6, 13);
    EXPECT_EQ(units.Map(0, 0, 393, 106), QRect(0, 0, 590, 172));
    // A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
    // height. Edges are rounded and sizes follow from them: left 37*6/4 = 55.5 becomes 56 and
    // right 122*6/4 is 183, so the width is 127. Scaling the width alone would give 127.5 and
    // could round to 128.
    EXPECT_EQ(units.Map(37, 55, 85, 14), QRect(56, 89, 127, 23));
    EXPECT_EQ(units.Map(4, 4, 124, 80), QRect(6, 7, 186, 130));
    // Neighbours stay neighbours: 138+50 is where the next one would start.
    EXPECT_EQ(units.Map(138, 88, 50, 14).right() + 1, units.Map(188, 88, 10, 14).left());
}

TEST_F(DialogTest, LaidOutFromTheTemplatesDialogUnits) {
    CInitDlg& d = Open();
    // The units come from the font the dialog actually got, so the expected rectangles hold on
    // machines where the same point size has other pixel measures.
    const DialogUnits units(d.font());
    EXPECT_EQ(d.font().pointSize(), 8);
    EXPECT_EQ(d.size(), units.Map(0, 0, 393, 106).size());
    EXPECT_EQ(Ctl(216)->geometry(), units.Map(37, 55, 85, 14));
    EXPECT_EQ(Ctl(1)->geometry(), units.Map(138, 88, 50, 14));
    EXPECT_EQ(Ctl(224)->geometry(), units.Map(351, 68, 18, 8));
    // A drop list shows its selection at the height of an edit.
    const QRect zone = units.Map(276, 50, 53, 14);
    EXPECT_EQ(Ctl(204)->geometry(), zone);
    // Every control lies inside the dialog, and the group boxes under the
    // controls they frame, so that clicks reach the controls.
    for (QWidget* w : d.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        EXPECT_TRUE(d.rect().contains(w->geometry())) << w->objectName().toStdString();
    QWidget* device = Ctl(214);
    // childAt returns the topmost child at a point. If the group box lay above the list, it would
    // be returned here and would also catch the mouse clicks.
    EXPECT_EQ(d.childAt(device->geometry().center()), device);
}

// --- What reaches the settings file -------------------------------------------

TEST_F(DialogTest, TypedControlCharactersNeverReachTheFile) {
    // A value the file can hold but that is no plain text: a vertical tab.
    std::string text = kCompleteFile;
    // Replaces nine characters of the complete file. The literal is split so that the escape ends
    // after 0b and does not run on into the digits 30.
    text.replace(text.find("lat=42 30"), 9, "lat=42\x0b" "30");
    WriteFile(text);
    CInitDlg& d = OpenExposed();
    QLineEdit* lon = Edit(CInitDlg::IdLongitude);
    lon->selectAll();
    // Inserts text with line breaks as a program or a paste might. Each control character becomes
    // one blank, so the line feed inside turns into the separator and the two at the end leave two
    // trailing blanks, which the check accepts.
    lon->insert(QStringLiteral("-71\n30\r\n"));
    EXPECT_EQ(lon->text(), "-71 30  ");
    QApplication::clipboard()->setText(QStringLiteral("4800,8,\tN,1\n"));
    QLineEdit* settings = Edit(CInitDlg::IdLineSettings);
    settings->selectAll();
    // Sends a tab and a line feed through the clipboard, a second way into a field besides insert.
    // The settings must still pass the check afterwards.
    settings->paste();
    Click(CInitDlg::IdOk);
    ASSERT_TRUE(ui_.messages.empty()) << ui_.messages.front().first;
    ASSERT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(Saved("lat"), "42 30");
    EXPECT_DOUBLE_EQ(d.GetConfig()->latitude, 42.5);
    EXPECT_DOUBLE_EQ(d.GetConfig()->longitude, -71.5);
    // Looks at the raw bytes of the whole file. The cast is needed because char may be signed: a
    // byte above 0x7f would then be negative and would wrongly count as below 0x20.
    for (char c : ReadFile())
        EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\r')
            << "control character " << int(c) << " in the file";
}

// A locale whose decimal separator is a comma, or none on this machine.
const char* CommaLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8",
                             "nl_NL.UTF-8", "es_ES.UTF-8", "it_IT.UTF-8"}) {
        // A successful setlocale leaves the process in that locale, so the function switches to
        // the locale it names. A name that is not installed changes nothing, and the next one is
        // tried.
        if (std::setlocale(LC_ALL, name)) return name;
    }
    return nullptr;
}

TEST_F(DialogTest, NumbersIgnoreTheProcessLocale) {
    // With a null argument setlocale only reports the current locale. The result is copied at
    // once, because the calls in CommaLocale may overwrite the library's string.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const char* comma = CommaLocale();
    const QLocale previousQt;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    struct Restore {
        std::string c;
        QLocale qt;
        // A destructor does the restoring, so both locales are put back even when a fatal
        // assertion or the skip at the end leaves the test early.
        ~Restore() {
            std::setlocale(LC_ALL, c.c_str());
            QLocale::setDefault(qt);
        }
    } restore{previous, previousQt};

    WriteFile("[Init]\ndevice=7\nport=0\nstate=0\nlat=42.5\nlon=-71.25\nsystime=0\ntimezone=0\noffset=5.5\n");
    clock_.Set(kBerlin);
    CInitDlg& d = Open();
    EXPECT_EQ(Text(CInitDlg::IdOffset), "5.5");
    // The region's coordinates are formatted from numbers, so this shows that a decimal point is
    // used on the way out. Returning to row 0 afterwards reads the file's own coordinates back.
    Choose(CInitDlg::IdLocation, 1);
    EXPECT_EQ(Text(CInitDlg::IdLatitude), "32.770000");
    Choose(CInitDlg::IdLocation, 0);
    Choose(CInitDlg::IdZone, 0);  // ALABAMA chose Central
    Type(CInitDlg::IdOffset, "-3.25");
    Click(CInitDlg::IdOk);
    ASSERT_TRUE(ui_.messages.empty()) << ui_.messages.front().first;
    ASSERT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(Saved("offset"), "-3.250000");
    std::istringstream lines(ReadFile());
    // The settings line is left out because its commas separate fields. In the other lines a comma
    // could only come from a number written under the changed locale.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("settings=", 0) != 0) {
            EXPECT_EQ(line.find(','), std::string::npos) << line;
        }
    // -71.25 degrees is 71 degrees and 0.25 * 60 = 15 minutes, so both reading the field and
    // writing the record must use the decimal point.
    EXPECT_STREQ(d.GetConfig()->longitudeText, "07115.000");
    // Placed last, so all checks have already run under Qt's changed default locale. The skip only
    // marks that the C library's side was not exercised.
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma here; only Qt's default locale was changed";
}

// --- The command ---------------------------------------------------------------

int RunCommand(const std::string& command) {
    int status = std::system(command.c_str());
    // std::system returns a wait status, not an exit code. A command ended by a signal, or a shell
    // that could not be started, gives -1, which no real exit code can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

uint32_t BigEndian32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    // Puts the most significant byte first: the bytes 00 00 02 4e give 590. Without the unsigned
    // cast, a byte above 0x7f could be sign-extended and overwrite the higher bits. The caller has
    // to make sure that four bytes are present.
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

TEST_F(DialogTest, TheCommandDrawsTheDialogWithoutSavingAnything) {
    WriteFile(kCompleteFile);
    const std::string before = ReadFile();
    const auto picture = dir_ / "dialog.png";
    // The environment is set only for the child: the same settings directory as this test and a
    // platform that needs no display. The paths are quoted for the shell that std::system starts.
    const std::string command = "VEXA_CONFIG_DIR='" + dir_.string() + "' QT_QPA_PLATFORM=offscreen '" +
                                VEXA_COMMAND + "' init --screenshot '" + picture.string() + "' 2>/dev/null";
    ASSERT_EQ(RunCommand(command), 0);
    std::ifstream in(picture, std::ios::binary);
    std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fatal, because the fields read below reach up to byte 23.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    CInitDlg& d = Open();
    // A PNG starts with 8 bytes of signature, then the length and type of its first chunk, 4 bytes
    // each. The width therefore stands at byte 16 and the height at byte 20, both big-endian.
    EXPECT_EQ(BigEndian32(png, 16), static_cast<uint32_t>(d.width()));
    EXPECT_EQ(BigEndian32(png, 20), static_cast<uint32_t>(d.height()));
    EXPECT_EQ(ReadFile(), before);
}

TEST_F(DialogTest, TheCommandWithoutADisplayPointsToAutoAccept) {
    const auto errors = dir_ / "errors.txt";
    // Clears both display variables and also the platform choice, which the test run itself may
    // have set to offscreen and the child would otherwise inherit. Standard error goes to a file
    // so that the hint can be read back.
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM VEXA_CONFIG_DIR='" +
                                dir_.string() + "' '" + VEXA_COMMAND + "' init 2>'" + errors.string() + "'";
    EXPECT_EQ(RunCommand(command), 1);
    std::ifstream in(errors);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_THAT(text, HasSubstr("--auto"));
    EXPECT_FALSE(std::filesystem::exists(file_));
}

}  // namespace
}  // namespace vexa
