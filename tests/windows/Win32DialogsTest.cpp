// The Windows dialogs, run from the templates this program embeds and worked
// from a thread timer inside their own modal loops, as a user would: lists
// chosen with CB_SETCURSEL and the notification the list sends, buttons
// pressed, fields read back. The settings file is a real one in a folder of
// the test's own; the clock is fixed.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "control/DialogTemplates.h"
#include "control/core/Dialogs.h"
#include "control/win32/Win32Dialogs.h"
#include "platform/Clock.h"
#include "platform/Environment.h"
#include "platform/PrivateProfile.h"
#include "platform/Win32UserInterface.h"
#include "platform/WideText.h"
#include "protocols/DeviceTable.h"
#include "receiver/GpsReceiver.h"
#include "receiver/ReceiverConfig.h"
#include "settings/InitOpening.h"
#include "tests/ui/RecordingUserInterface.h"
#include "ui/InitTemplate.h"

namespace vexa {
namespace {

// Works real Windows dialogs and message boxes and checks what they show, return and save. The
// calls that open a window block in its modal loop, so a test builds a Driver first; the driver's
// thread timer then fires inside that loop and runs steps that find the window, work it and close
// it. The fixtures put a recording user interface, and for the dialogs also a fixed clock and a
// settings folder, behind shared setters and take them out again in TearDown. Expectations inside
// a step see the live window; those after the blocking call see its result, the settings file and
// the recorded messages.
constexpr const char* kNoReceiverText =
    "No GPS receiver has been detected.\n\n1. Check batteries (if applicable).\n2. Make sure the cables are "
    "securely connected.\n3. Make sure com port and settings are correct.\n4. Make sure the GPS receiver is ON "
    "(if applicable).\n5. Make sure the GPS receiver is in the correct mode.";
constexpr const char* kNoPositionText =
    "GPS has not acquired a position in 3 minutes.\n\n1. Check batteries (if applicable).\n2. Make sure the GPS "
    "receiver has a full view of the sky.\n3. Make sure init date/time are correct.\n4. Make sure init "
    "latitude/longitude are correct.";

const DialogTable& Table() { return *Win32DialogsTable(GetModuleHandleW(nullptr)); }

// --- Finding and working windows of this thread.

std::string Text(HWND window) {
    // Text of 1024 characters or more is cut to 1023 plus the terminator, and a window without
    // text gives an empty string.
    wchar_t text[1024] = {};
    const int length = GetWindowTextW(window, text, 1024);
    return Utf8FromWide(std::wstring_view(text, length > 0 ? length : 0));
}

std::string ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return Utf8FromWide(name);
}

// A top-level dialog of this thread with `caption`, or null.
HWND FindDialog(const std::string& caption) {
    struct Search {
        std::string caption;
        HWND found = nullptr;
    } search{caption, nullptr};
    // Only windows of the calling thread are looked at, so finding a box also shows which thread
    // runs it. Message boxes share the class #32770 with dialogs, hence one search for both, and
    // the visibility test passes over hidden windows such as a box's owner.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM context) -> BOOL {
            auto* s = reinterpret_cast<Search*>(context);
            if (ClassOf(window) == "#32770" && Text(window) == s->caption && IsWindowVisible(window)) {
                s->found = window;
                // FALSE ends the enumeration, so the first match wins.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<HWND> Children(HWND parent, const std::string& className) {
    struct Search {
        std::string className;
        std::vector<HWND> found;
    } search{className, {}};
    // The enumeration descends into children of children as well, and the callback returns TRUE
    // throughout so that every match is collected.
    EnumChildWindows(
        parent,
        [](HWND window, LPARAM context) -> BOOL {
            auto* s = reinterpret_cast<Search*>(context);
            if (ClassOf(window) == s->className) s->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The message of a message box: its longest static text.
std::string BoxText(HWND box) {
    std::string longest;
    // A box's icon sits in a Static control too, one without a message, so taking the first label
    // could return an empty string.
    for (HWND label : Children(box, "Static"))
        if (std::string text = Text(label); text.size() > longest.size()) longest = text;
    return longest;
}

// Message boxes turn "\n" into "\r\n" nowhere, but their text may come back
// with either; compare without carriage returns.
std::string WithoutReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

std::string Field(HWND dialog, int id) { return Text(GetDlgItem(dialog, id)); }
// Gives CB_ERR, which is -1, when nothing is selected.
int Selected(HWND dialog, int id) { return static_cast<int>(SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0)); }
bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

// Chooses entry `index` of a list as the user does: the selection, then the
// list's notification to the dialog.
void Choose(HWND dialog, int id, int index) {
    HWND list = GetDlgItem(dialog, id);
    SendMessageW(list, CB_SETCURSEL, index, 0);
    // CB_SETCURSEL does not notify the parent. Without this message the list would show the new
    // entry while the dialog's dependent fields stayed as they were. It is sent, not posted, so
    // the dialog has reacted by the time Choose returns.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

int EntryIndex(HWND dialog, int id, const std::string& text) {
    const std::wstring wide = WideFromUtf8(text);
    // Starting at -1 searches the whole list from its first entry. The match is on the full text
    // but ignores case, and a missing entry gives CB_ERR, which Choose would turn into no
    // selection.
    return static_cast<int>(SendDlgItemMessageW(dialog, id, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                reinterpret_cast<LPARAM>(wide.c_str())));
}

void Type(HWND dialog, int id, const std::string& text) {
    SetWindowTextW(GetDlgItem(dialog, id), WideFromUtf8(text).c_str());
}

// Pressed through the dialog's own loop, so that what the press opens (a box)
// runs there and not inside the driver.
void Press(HWND dialog, int id) { PostMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// The tool tips a dialog owns: control id -> text.
int tipCount = 0;
// Finds the tool tip window that belongs to the dialog, walks its tools by index and keeps one
// text per control id. The number of tools read goes to tipCount, so that both can be checked: the
// map folds repeated registrations together, the count does not.
std::map<int, std::string> ToolTips(HWND dialog) {
    std::map<int, std::string> tips;
    // Reset before the search, so a dialog without a tool tip window leaves 0 here and not the
    // count of an earlier call.
    tipCount = 0;
    struct Search {
        HWND owner;
        HWND found = nullptr;
    } search{dialog, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM context) -> BOOL {
            auto* s = reinterpret_cast<Search*>(context);
            // A tool tip window is a popup with an owner, not a child of the dialog, so
            // EnumChildWindows would miss it. It is usually hidden, so visibility is not asked
            // for.
            if (ClassOf(window) == "tooltips_class32" && GetWindow(window, GW_OWNER) == s->owner) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (!search.found) return tips;
    const int count = static_cast<int>(SendMessageW(search.found, TTM_GETTOOLCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        wchar_t text[256] = {};
        TOOLINFOW info{};
        // The size names the version of the structure. This one leaves out the last reserved
        // member, which older common controls do not know and would reject.
        info.cbSize = TTTOOLINFOW_V2_SIZE;
        info.lpszText = text;
        if (!SendMessageW(search.found, TTM_ENUMTOOLSW, i, reinterpret_cast<LPARAM>(&info))) continue;
        // The call above filled in the window and id that identify the tool, and this one uses
        // them to fetch its text. 256 is the room in the buffer, counted in characters.
        SendMessageW(search.found, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&info));
        // Each control's tip is there twice: on the control, and on its place
        // in the dialog for when it is greyed.
        const int id = (info.uFlags & TTF_IDISHWND) ? GetDlgCtrlID(reinterpret_cast<HWND>(info.uId))
                                                    : static_cast<int>(info.uId);
        const std::string tip = Utf8FromWide(text);
        // emplace keeps the first text for an id; a second registration must carry the same one,
        // or hovering over a greyed control would show something else.
        auto [known, added] = tips.emplace(id, tip);
        if (!added) {
            EXPECT_EQ(known->second, tip) << id;
        }
        ++tipCount;
    }
    return tips;
}

// --- The driver: steps run one after another from a thread timer, inside
// whatever modal loop the thread is in. A step returns false to be asked
// again on the next tick (a window it waits for is not there yet).
class Driver {
public:
    using Step = std::function<bool()>;
    explicit Driver(std::vector<Step> steps) : steps_(std::move(steps)) {
        // With no window the system picks the timer's id, so the driver can be entered in the map
        // only afterwards. No tick is lost or misdirected in between, because Tick runs only when
        // this thread dispatches messages.
        timer_ = SetTimer(nullptr, 0, 10, Tick);
        Drivers()[timer_] = this;
    }
    ~Driver() {
        // A tick already in the queue can still be delivered after the timer is killed. Taking the
        // entry out of the map makes Tick ignore it and not reach a destroyed driver.
        KillTimer(nullptr, timer_);
        Drivers().erase(timer_);
    }
    // True once each step has returned true; tests check it after the blocking call to be sure
    // that the steps ran and the window did not close for another reason.
    bool Finished() const { return next_ >= steps_.size(); }
    size_t StepsDone() const { return next_; }

private:
    // A timer callback gets no context pointer, only the timer's id, so this map leads from the id
    // back to the driver. Several drivers can be alive at once, each under its own id.
    static std::map<UINT_PTR, Driver*>& Drivers() {
        static std::map<UINT_PTR, Driver*> drivers;
        return drivers;
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR timer, DWORD) {
        auto found = Drivers().find(timer);
        if (found == Drivers().end()) return;
        Driver& d = *found->second;
        // A step may itself run a message loop, and ticks arriving there must not start the same
        // step again, since next_ moves on only after the step returns.
        if (d.running_ || d.Finished()) return;
        d.running_ = true;
        // At most one step runs per tick, so the dialog's loop gets to handle posted messages,
        // such as a button press, before the next step looks at the result.
        if (d.steps_[d.next_]()) ++d.next_;
        d.running_ = false;
    }

    std::vector<Step> steps_;
    size_t next_ = 0;
    bool running_ = false;
    UINT_PTR timer_ = 0;
};

// Waits for the dialog with `caption` and hands it to `act`.
Driver::Step OnDialog(const std::string& caption, std::function<void(HWND)> act) {
    // Both arguments are captured by value because the step runs long after this function has
    // returned.
    return [caption, act] {
        HWND dialog = FindDialog(caption);
        if (!dialog) return false;
        act(dialog);
        return true;
    };
}

// --- Fixtures.

ClockReading NewYearsEveInBoston() {
    ClockReading r;
    r.year = 1999;
    r.month = 1;
    r.day = 1;
    r.hour = 23;
    r.minute = 30;
    r.second = 0;
    // 300 minutes are five hours, so 23:30 local is 04:30 GMT on the following day. A conversion
    // that moved the time but not the date would therefore show up.
    r.standardMinutesWest = 300;
    r.daylightSaving = false;
    return r;
}

// Gives each test its own settings file, a fixed time and a recorder in place of message boxes and
// help windows. Monitor tests build on it as well.
class Win32DialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run in parallel out of each other's
        // folder; what an earlier run may have left there is removed first.
        dir_ = std::filesystem::temp_directory_path() /
               ("vexa-win32-dialogs-" + std::to_string(GetCurrentProcessId()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        // The variable must be set before SettingsPath is asked. The check that follows stops the
        // test if the path lies elsewhere, before anything is written to another settings file.
        ASSERT_TRUE(SetEnvironment("VEXA_CONFIG_DIR", dir_.string()));
        file_ = profile::SettingsPath();
        ASSERT_EQ(file_.parent_path(), dir_);
        SetClock(&clock_);
        // What the dialogs say and the help they ask for, recorded.
        Table().setHostUserInterface(&ui_);
        SetUserInterface(&ui_);
    }
    void TearDown() override {
        // The clock and the recorder are members of the fixture and were handed over by address,
        // so they are taken out before the fixture is destroyed.
        Table().setHostUserInterface(nullptr);
        SetUserInterface(nullptr);
        SetClock(nullptr);
        UnsetEnvironment("VEXA_CONFIG_DIR");
        // With an error code remove_all does not throw on a failed removal, so a file still held
        // open cannot fail a test that has passed.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Binary mode keeps the text byte for byte; text mode would turn each "\r\n" into "\r\r\n".
    void Save(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
    // A missing file reads as an empty string, so comparing before and after also shows that no
    // file was created.
    std::string Saved() const {
        std::ifstream in(file_, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    std::string Key(const char* key) const { return profile::GetString("Init", key, "<none>", 100, file_); }

    // The numbers are list positions counted from 0: port 1 is COM2, state 0 is "[last location]"
    // and zone 1 is Eastern. There is no settings or offset key, so the dialog has to fill those
    // fields from device 3's defaults and from the zone, -5.
    static constexpr const char* kBoston =
        "[Init]\r\ndevice=3\r\nport=1\r\nstate=0\r\nlat=42 30\r\nlon=-71 30\r\nsystime=0\r\ntimezone=1\r\n";

    std::filesystem::path dir_;
    std::filesystem::path file_;
    FixedClock clock_{NewYearsEveInBoston()};
    test::RecordingUserInterface ui_;
};

using Ids = InitDlgIds;

TEST_F(Win32DialogsTest, InitializeOpensFromTheSettingsAndSavesWhatIsAcceptedOnOk) {
    Save(kBoston);
    std::map<int, std::string> tips;
    // This step runs inside runInit further down, once the dialog is visible.
    Driver driver({OnDialog("Initialize GPS", [&](HWND d) {
        EXPECT_EQ(Selected(d, Ids::IdDevice), 3);
        EXPECT_EQ(Field(d, Ids::IdDevice), std::string(FindDevice(3)->name));
        EXPECT_EQ(Field(d, Ids::IdLineSettings), std::string(FindDevice(3)->defaultSettings));
        EXPECT_EQ(Selected(d, Ids::IdPort), 1);
        EXPECT_EQ(Field(d, Ids::IdPort), "COM2");
        EXPECT_EQ(Selected(d, Ids::IdLocation), 0);
        EXPECT_EQ(Field(d, Ids::IdLocation), "[last location]");
        EXPECT_EQ(Field(d, Ids::IdLatitude), "42 30");
        EXPECT_EQ(Field(d, Ids::IdLongitude), "-71 30");
        EXPECT_EQ(IsDlgButtonChecked(d, Ids::IdUseSystemTime), BST_UNCHECKED);
        EXPECT_EQ(Field(d, Ids::IdDate), "01/01/99");
        EXPECT_EQ(Field(d, Ids::IdTime), "23:30:00");
        EXPECT_EQ(Selected(d, Ids::IdZone), 1);
        EXPECT_EQ(Field(d, Ids::IdZone), "Eastern");
        EXPECT_EQ(Field(d, Ids::IdOffset), "-5");
        EXPECT_EQ(SendDlgItemMessageW(d, Ids::IdLocation, CB_GETCOUNT, 0, 0), 67);
        EXPECT_EQ(SendDlgItemMessageW(d, Ids::IdZone, CB_GETCOUNT, 0, 0), 7);
        EXPECT_EQ(SendDlgItemMessageW(d, Ids::IdDevice, CB_GETCOUNT, 0, 0), kDeviceCount);
        // The coordinates and the typed time take input, the offset not (a zone is chosen).
        EXPECT_TRUE(Enabled(d, Ids::IdLatitude));
        EXPECT_TRUE(Enabled(d, Ids::IdDate));
        EXPECT_TRUE(Enabled(d, Ids::IdZone));
        EXPECT_FALSE(Enabled(d, Ids::IdOffset));
        EXPECT_FALSE(Enabled(d, Ids::IdOffsetLabel));
        // Read here because the tool tip window goes away with the dialog; the texts are checked
        // after it has closed.
        tips = ToolTips(d);
        Press(d, IDOK);
    })});
    ReceiverConfig accepted{};
    ASSERT_TRUE(Table().runInit(false, &accepted));
    EXPECT_TRUE(driver.Finished());
    // An empty list means that OK was accepted without a refusal.
    EXPECT_TRUE(ui_.messages.empty());

    // 23:30 on 1 January 1999 in Boston is 04:30 GMT on the 2nd.
    EXPECT_EQ(accepted.deviceIndex, 3);
    // Day, month and year in two digits each, so this is 2 January 1999; the time below is hours,
    // minutes and seconds.
    EXPECT_STREQ(accepted.dateText, "020199");
    EXPECT_STREQ(accepted.timeText, "043000");
    EXPECT_STREQ(accepted.settings, std::string(FindDevice(3)->defaultSettings).c_str());
    EXPECT_EQ(Key("device"), "3");
    EXPECT_EQ(Key("port"), "1");
    EXPECT_EQ(Key("settings"), std::string(FindDevice(3)->defaultSettings));
    EXPECT_EQ(Key("state"), "0");
    EXPECT_EQ(Key("lat"), "42 30");
    EXPECT_EQ(Key("lon"), "-71 30");
    EXPECT_EQ(Key("systime"), "0");
    EXPECT_EQ(Key("timezone"), "1");
    // The file holds the offset with six decimals although the field shows "-5".
    EXPECT_EQ(Key("offset"), "-5.000000");

    ASSERT_EQ(tips.size(), 14u);
    // 14 controls with two registrations each make 28.
    EXPECT_EQ(tipCount, 28);
    EXPECT_EQ(tips[Ids::IdDevice], "GPS device");
    EXPECT_EQ(tips[Ids::IdLineSettings], "Communications settings (baud,bits,parity,stop)");
    EXPECT_EQ(tips[Ids::IdOffset], "Manual time difference from Greenwich Mean Time");
    EXPECT_EQ(tips[IDCANCEL], "Ignore changes and exit");
}

// The choices build on one another in a single dialog: each expectation depends on the state the
// earlier ones left, so their order matters.
TEST_F(Win32DialogsTest, InitializeFollowsTheListsAndCancelSavesNothing) {
    Save(kBoston);
    const std::string before = Saved();
    Driver driver({OnDialog("Initialize GPS", [&](HWND d) {
        // A receiver's default settings replace what was typed.
        Type(d, Ids::IdLineSettings, "1200,7,E,2");
        Choose(d, Ids::IdDevice, 4);
        EXPECT_EQ(Field(d, Ids::IdLineSettings), "9600,8,O,1");
        // Hawaii's zone is chosen with it; the offset stays.
        Choose(d, Ids::IdLocation, EntryIndex(d, Ids::IdLocation, "HAWAII"));
        EXPECT_EQ(Field(d, Ids::IdZone), "Hawaii");
        EXPECT_EQ(Field(d, Ids::IdOffset), "-5");
        EXPECT_FALSE(Enabled(d, Ids::IdLatitude));
        EXPECT_FALSE(Enabled(d, Ids::IdLatitudeLabel));
        // The coordinates are greyed but not blank while a listed place is chosen.
        EXPECT_FALSE(Field(d, Ids::IdLatitude).empty());
        // New Brunswick has no zone row: "[manual]", and the offset is free.
        Choose(d, Ids::IdLocation, EntryIndex(d, Ids::IdLocation, "NEW BRUNSWICK"));
        EXPECT_EQ(Selected(d, Ids::IdZone), 0);
        EXPECT_TRUE(Enabled(d, Ids::IdOffset));
        // Back to the last location: the saved coordinates again.
        Choose(d, Ids::IdLocation, 0);
        EXPECT_EQ(Field(d, Ids::IdLatitude), "42 30");
        EXPECT_TRUE(Enabled(d, Ids::IdLatitude));
        // A zone puts its hours into the offset.
        Choose(d, Ids::IdZone, 3);
        // Row 3 lies two hours west of row 1, so the offset goes from -5 to -7, and choosing a
        // zone locks the field that "[manual]" had freed.
        EXPECT_EQ(Field(d, Ids::IdOffset), "-7");
        EXPECT_FALSE(Enabled(d, Ids::IdOffset));
        // The computer's clock: date, time and zone greyed.
        SendMessageW(GetDlgItem(d, Ids::IdUseSystemTime), BM_CLICK, 0, 0);
        EXPECT_FALSE(Enabled(d, Ids::IdDate));
        EXPECT_FALSE(Enabled(d, Ids::IdZone));
        EXPECT_FALSE(Enabled(d, Ids::IdDaylightSaving));
        // Row 3 was chosen just before; the clock's 300 minutes west bring the zone back to the
        // five hours of Eastern.
        EXPECT_EQ(Field(d, Ids::IdZone), "Eastern");
        // F1 opens the dialog's topic.
        HELPINFO help{};
        help.cbSize = sizeof help;
        // Sent, not posted, so the request is recorded before the cancel below is handled.
        SendMessageW(d, WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
        Press(d, IDCANCEL);
    })});
    EXPECT_FALSE(Table().runInit(false, nullptr));
    EXPECT_TRUE(driver.Finished());
    // The whole file is compared, so even a reordered or rewritten key would be noticed.
    EXPECT_EQ(Saved(), before);
    ASSERT_EQ(ui_.help.size(), 1u);
    EXPECT_EQ(ui_.help[0], std::make_pair(std::string("vexa32.hlp"), 131273u));
}

// Each rejected entry says why, the dialog stays open with what was typed,
// and nothing is saved.
TEST_F(Win32DialogsTest, InitializeSaysWhyOkIsRefusedAndStaysOpen) {
    struct Case {
        const char* settings;  // the file
        std::function<void(HWND)> edit;
        std::string message;
    };
    // Each case breaks one thing. Hours end at 23, 1997 had no 29 February, 9 is not a usable
    // number of data bits, and "five" is not a number. Only the first case has no settings file,
    // so no device is chosen there.
    const Case cases[] = {
        {"", [](HWND) {}, "You must specify a GPS device"},
        {kBoston, [](HWND d) { Type(d, Ids::IdTime, "24:00"); }, "Invalid time"},
        {kBoston, [](HWND d) { Type(d, Ids::IdDate, "2/29/97"); }, "Invalid date"},
        {kBoston, [](HWND d) { Type(d, Ids::IdLatitude, ""); },
         "You must specify a valid latitude/longitude pair or a state"},
        {kBoston, [](HWND d) { Type(d, Ids::IdLineSettings, "4800,9,N,1"); },
         "You must specify a valid settings string (e.g. 4800,8,N,1)\nSuggestion: select the correct GPS device "
         "and use the default settings"},
        {kBoston,
         [](HWND d) {
             // Zone 0 is "[manual]"; with a listed zone the offset field is greyed and holds the
             // zone's own hours.
             Choose(d, Ids::IdZone, 0);
             Type(d, Ids::IdOffset, "five");
         },
         kOffsetPrompt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Each case starts from its own file or from none, not from what the case before left.
        std::filesystem::remove(file_);
        if (*c.settings) Save(c.settings);
        const std::string before = Saved();
        // The second step waits for a message, and one left over from the previous case would end
        // that wait at once.
        ui_.messages.clear();
        // Keeps the window's handle, so that a dialog which closed and opened again would not pass
        // for one that stayed open.
        HWND seen = nullptr;
        // Three steps: spoil the entry and press OK, wait until the refusal is recorded, then
        // check that the dialog is still there and cancel it. Without the cancel runInit would not
        // return.
        Driver driver({OnDialog("Initialize GPS",
                                [&](HWND d) {
                                    seen = d;
                                    c.edit(d);
                                    Press(d, IDOK);
                                }),
                       [&] { return !ui_.messages.empty(); },
                       [&] {
                           // Still open, as the user left it.
                           EXPECT_EQ(FindDialog("Initialize GPS"), seen);
                           Press(seen, IDCANCEL);
                           return true;
                       }});
        EXPECT_FALSE(Table().runInit(false, nullptr));
        EXPECT_TRUE(driver.Finished());
        // One press of OK gives one message, not a list of everything that is wrong.
        ASSERT_EQ(ui_.messages.size(), 1u);
        EXPECT_EQ(ui_.messages[0].first, c.message);
        EXPECT_EQ(ui_.messages[0].second, MessageIcon::Warning);
        EXPECT_EQ(Saved(), before);
    }
}

TEST_F(Win32DialogsTest, SilentInitializeAcceptsValidSettingsWithoutShowingTheDialog) {
    Save(kBoston);
    bool shown = false;
    // Not expected to run. If the dialog does appear, the step cancels it, so the test fails and
    // does not hang in the modal loop; for the same reason Finished is not checked.
    Driver driver({OnDialog("Initialize GPS", [&](HWND d) {
        shown = true;
        Press(d, IDCANCEL);
    })});
    ReceiverConfig accepted{};
    EXPECT_TRUE(Table().runInit(true, &accepted));
    EXPECT_FALSE(shown);
    EXPECT_STREQ(accepted.timeText, "043000");
}

TEST_F(Win32DialogsTest, SilentInitializeWithARejectedEntryShowsTheDialog) {
    // No settings file is written here, so no device is chosen and the silent attempt is refused;
    // the dialog then appears and has to be cancelled.
    Driver driver({OnDialog("Initialize GPS", [&](HWND d) { Press(d, IDCANCEL); })});
    EXPECT_FALSE(Table().runInit(true, nullptr));
    EXPECT_TRUE(driver.Finished());
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].first, "You must specify a GPS device");
}

// --- Monitor GPS Connection.

class Win32MonitorTest : public Win32DialogsTest {
protected:
    // Fills the record completely whatever the status, so that a field left empty on screen is the
    // dialog's decision and not a lack of data. The status picks the text shown, and the device
    // decides whether channel counts appear.
    void Fill(int32_t status, int32_t device) {
        // The record carries its own lock, and the fields are changed as one group while it is
        // held.
        std::lock_guard<CCriticalSection> hold(receiver_.lock);
        receiver_.status = status;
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
        receiver_.linkDevice = device;
    }
    // The refresh of the one-second timer, now.
    static void Refresh(HWND d) { SendMessageW(d, WM_TIMER, 1, 0); }

    CGpsReceiver receiver_;
};

using MonitorIds = MonitorDlgIds;

TEST_F(Win32MonitorTest, ShowsTheRecordAndEndsWithTheButtonPressed) {
    struct Case {
        int button;
        int result;
    };
    // Continue and Escape both return 1, so tracking goes on; only Stop returns 2.
    for (const Case c : {Case{MonitorIds::IdContinue, 1}, Case{MonitorIds::IdStop, 2}, Case{IDCANCEL, 1}}) {
        SCOPED_TRACE(c.button);
        Fill(3, 0);
        Driver driver({OnDialog("Monitor GPS Connection", [&](HWND d) {
            // The driver ticks every 10 ms, so this is seen before the first one-second refresh: a
            // placeholder status and empty fields.
            EXPECT_EQ(Field(d, MonitorIds::IdStatus), "Testing...");
            EXPECT_EQ(Field(d, MonitorIds::IdLatitude), "");
            Refresh(d);
            EXPECT_EQ(Field(d, MonitorIds::IdStatus), "GOOD");
            // 42.5 degrees are 42 whole degrees and 0.5 x 60 = 30 minutes. The two escaped bytes
            // are the degree sign in UTF-8.
            EXPECT_EQ(Field(d, MonitorIds::IdLatitude), "42\xC2\xB0 30.0000'");
            // The sign stays on the degrees, and the minutes come from the fraction without it:
            // 0.25 x 60 = 15.
            EXPECT_EQ(Field(d, MonitorIds::IdLongitude), "-71\xC2\xB0 15.0000'");
            EXPECT_EQ(Field(d, MonitorIds::IdSpeed), "3.500000");
            EXPECT_EQ(Field(d, MonitorIds::IdElevation), "120.250000");
            EXPECT_EQ(Field(d, MonitorIds::IdDate), "07/04/98");
            EXPECT_EQ(Field(d, MonitorIds::IdTime), "12:30:00");
            EXPECT_EQ(Field(d, MonitorIds::IdChannels), "V=4 E=2 N=7");
            const std::map<int, std::string> tips = ToolTips(d);
            EXPECT_EQ(tips.at(MonitorIds::IdContinue), "Exit and continue tracking");
            EXPECT_EQ(tips.at(MonitorIds::IdStop), "Exit and stop tracking");
            // Escape's target is never shown.
            EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, IDCANCEL))) << std::hex << GetWindowLongW(GetDlgItem(d, IDCANCEL), GWL_STYLE) << " " << Text(GetDlgItem(d, IDCANCEL)) << " " << ClassOf(GetDlgItem(d, IDCANCEL));
            // The cancel button is hidden, so Escape is imitated by posting the command it would
            // cause; the other two are clicked.
            if (c.button == IDCANCEL)
                PostMessageW(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            else
                Press(d, c.button);
        })});
        EXPECT_EQ(Table().runMonitor(&receiver_), c.result);
        EXPECT_TRUE(driver.Finished());
    }
}

TEST_F(Win32MonitorTest, WithoutAFixOnlyWhatTheRecordHasIsShown) {
    // Status 1 stands for a receiver still searching. Fill sets speed 3.5 and heading 270.5 all
    // the same, yet the dialog must leave both fields empty.
    Fill(1, 3);
    Driver driver({OnDialog("Monitor GPS Connection", [&](HWND d) {
        Refresh(d);
        EXPECT_EQ(Field(d, MonitorIds::IdStatus), "Acquiring satellites...");
        EXPECT_EQ(Field(d, MonitorIds::IdDate), "07/04/98");
        EXPECT_EQ(Field(d, MonitorIds::IdSpeed), "");
        EXPECT_EQ(Field(d, MonitorIds::IdHeading), "");
        EXPECT_EQ(Field(d, MonitorIds::IdChannels), "");  // not a receiver that counts channels
        HELPINFO help{};
        help.cbSize = sizeof help;
        SendMessageW(d, WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
        Press(d, MonitorIds::IdContinue);
    })});
    EXPECT_EQ(Table().runMonitor(&receiver_), 1);
    ASSERT_EQ(ui_.help.size(), 1u);
    EXPECT_EQ(ui_.help[0], std::make_pair(std::string("vexa32.hlp"), 131276u));
}

// No driver is needed because the call returns without opening a window; 0 differs from the 1 and
// 2 of the buttons.
TEST_F(Win32MonitorTest, NoReceiverShowsNothing) { EXPECT_EQ(Table().runMonitor(nullptr), 0); }

// --- Notifications, the About box, closing from outside.

TEST_F(Win32DialogsTest, NotificationsShowTheirTextAndHelpOpensTheirTopic) {
    struct Case {
        int kind;
        const char* text;
        uint32_t topic;
    };
    for (const Case c : {Case{1, kNoReceiverText, 60001}, Case{2, kNoPositionText, 60002}}) {
        SCOPED_TRACE(c.kind);
        // The recorder lasts for the whole test, and an entry from the first kind would satisfy
        // the second kind's wait before its Help button had worked.
        ui_.help.clear();
        HWND box = nullptr;
        Driver driver({OnDialog("Varonel GPS Notification",
                                [&](HWND b) {
                                    box = b;
                                    EXPECT_EQ(WithoutReturns(BoxText(b)), c.text);
                                    // Help asks the box's invisible owner, and leaves the box open.
                                    HWND owner = GetWindow(b, GW_OWNER);
                                    // ASSERT leaves this step's function at once, before the box
                                    // is pressed, as the checks below need a real owner window.
                                    ASSERT_NE(owner, nullptr);
                                    EXPECT_FALSE(IsWindowVisible(owner));
                                    Press(b, IDHELP);
                                }),
                       [&] { return !ui_.help.empty(); },
                       [&] {
                           // The same handle shows that Help left this very box open; only OK ends
                           // the blocking call.
                           EXPECT_EQ(FindDialog("Varonel GPS Notification"), box);
                           Press(box, IDOK);
                           return true;
                       }});
        Table().showNotification(c.kind, c.text);
        EXPECT_TRUE(driver.Finished());
        ASSERT_EQ(ui_.help.size(), 1u);
        EXPECT_EQ(ui_.help[0], std::make_pair(std::string("ZEB4.hlp"), c.topic));
    }
}

TEST_F(Win32DialogsTest, AboutBoxNamesTheControl) {
    std::vector<std::string> texts;
    Driver driver({OnDialog("About VEXA Control", [&](HWND d) {
        // The labels are copied while the dialog exists and searched after it has closed.
        for (HWND label : Children(d, "Static")) texts.push_back(Text(label));
        Press(d, IDOK);
    })});
    Table().runAbout();
    EXPECT_TRUE(driver.Finished());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "VEXA Control, Version 1.0"), texts.end());
}

TEST_F(Win32DialogsTest, CloseModalWindowsEndsTheRunningDialogsTopmostFirst) {
    // With no dialog running there is nothing to close, and the call says so with false.
    EXPECT_FALSE(Table().closeModalWindows());
    // The real boxes this time: the refusal's box over the dialog.
    Table().setHostUserInterface(nullptr);
    bool closed = false;
    // No settings file exists, so OK is refused for want of a device and a real message box opens
    // over the dialog.
    Driver driver({OnDialog("Initialize GPS", [&](HWND d) { Press(d, IDOK); }),
                   OnDialog(Win32UserInterface::kMessageTitle,
                            [&](HWND box) {
                                EXPECT_EQ(WithoutReturns(BoxText(box)), "You must specify a GPS device");
                                // Called from within the box's own loop, with two modal windows
                                // nested. Nobody presses a button after this, so runInit can
                                // return only if both are ended.
                                closed = Table().closeModalWindows();
                            })});
    EXPECT_FALSE(Table().runInit(false, nullptr));
    EXPECT_TRUE(driver.Finished());
    EXPECT_TRUE(closed);
    EXPECT_EQ(FindDialog("Initialize GPS"), nullptr);
    EXPECT_FALSE(Table().closeModalWindows());

    // The first driver is still alive, but with its steps done its ticks do nothing, so the two do
    // not interfere.
    Driver monitor({OnDialog("Monitor GPS Connection", [&](HWND) { closed = Table().closeModalWindows(); })});
    CGpsReceiver receiver;
    EXPECT_EQ(Table().runMonitor(&receiver), 1);  // as Escape: tracking goes on
}

TEST_F(Win32DialogsTest, ThePumpTurnsWhileADialogRuns) {
    int turns = 0;
    Table().setPump([](void* context) { ++*static_cast<int*>(context); }, &turns);
    // The dialog is closed only after the pump has turned three times, so a pump that stood still
    // would leave the test waiting in runAbout.
    Driver driver({[&] { return turns >= 3; }, OnDialog("About VEXA Control", [&](HWND d) { Press(d, IDOK); })});
    Table().runAbout();
    // The pump holds the address of a local variable and must be removed before the test ends.
    Table().setPump(nullptr, nullptr);
    EXPECT_GE(turns, 3);
}

TEST_F(Win32DialogsTest, InitCommandSavesWhatTheUserAccepts) {
    Save(kBoston);
    Driver driver({OnDialog("Initialize GPS", [&](HWND d) {
        Choose(d, Ids::IdPort, 3);
        Press(d, IDOK);
    })});
    // The command's results are 0 when the entries were accepted, 1 when the dialog was cancelled
    // and 2 for an argument it does not take.
    EXPECT_EQ(Table().runInitCommand(0, nullptr), 0);
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(Key("port"), "3");

    Driver cancel({OnDialog("Initialize GPS", [&](HWND d) { Press(d, IDCANCEL); })});
    EXPECT_EQ(Table().runInitCommand(0, nullptr), 1);
    char option[] = "--screenshot";
    char* argv[] = {option, nullptr};
    // The list has no program name, so the option itself is the first argument. No driver waits
    // here: the call has to return without showing the dialog.
    EXPECT_EQ(Table().runInitCommand(1, argv), 2);
}

TEST_F(Win32DialogsTest, TheInstalledTableIsTheOneTheCoreShows) {
    InstallDialogs(&Table());
    EXPECT_EQ(Dialogs(), &Table());
    // Taken out again so that later tests do not find the table installed.
    InstallDialogs(nullptr);
    EXPECT_EQ(Dialogs(), nullptr);
}

// --- The Win32 user interface itself.

class Win32UserInterfaceTest : public ::testing::Test {
protected:
    // Tests call the real user interface in ui_ directly, while the recorder is the installed one;
    // it receives the help requests that the real boxes pass on.
    void SetUp() override { SetUserInterface(&recording_); }
    void TearDown() override { SetUserInterface(nullptr); }

    // Serves this thread's messages until `done`.
    static void ServeUntil(const std::atomic<bool>& done) {
        while (!done.load()) {
            // Returns when a message arrives or after 10 ms. The limit matters because setting
            // `done` sends no message, so an endless wait could miss it.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            // Here the driver's timer gets its turn, and a message from a worker gets its box on
            // this thread.
            Table().processEvents();
        }
    }

    test::RecordingUserInterface recording_;
    Win32UserInterface ui_;
};

TEST_F(Win32UserInterfaceTest, AHostThreadsBoxHasHelpAndReturnsWhenClosed) {
    HWND box = nullptr;
    Driver driver({OnDialog(Win32UserInterface::kMessageTitle,
                            [&](HWND b) {
                                box = b;
                                EXPECT_EQ(BoxText(b), "Port COM1 cannot be opened");
                                Press(b, IDHELP);
                            }),
                   [&] { return !recording_.help.empty(); },
                   [&] {
                       Press(box, IDOK);
                       return true;
                   }});
    // Called on the thread that owns the driver's timer, so the box's own loop serves the steps
    // and no separate serving loop is needed.
    ui_.ShowMessage("Port COM1 cannot be opened", MessageIcon::Error, nullptr);
    EXPECT_TRUE(driver.Finished());
    ASSERT_EQ(recording_.help.size(), 1u);
    // No help topic belongs to a plain message, so the request carries 0.
    EXPECT_EQ(recording_.help[0], std::make_pair(std::string("vexa32.hlp"), 0u));
}

TEST_F(Win32UserInterfaceTest, AWorkersMessageWaitsForTheHostThreadsBox) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        ui_.ShowMessage("from the worker", MessageIcon::Warning, nullptr);
        done = true;
    });
    // The steps run on the host thread and FindDialog sees only that thread's windows, so finding
    // the box shows that it was not opened on the worker.
    Driver driver({OnDialog(Win32UserInterface::kMessageTitle, [&](HWND b) {
        EXPECT_EQ(BoxText(b), "from the worker");
        // The worker must still be inside ShowMessage while the box is open.
        EXPECT_FALSE(done.load());
        Press(b, IDOK);
    })});
    // Must come before the join: a joined thread would wait for the worker while the worker waited
    // for a box that this thread has to show.
    ServeUntil(done);
    worker.join();
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(FindDialog(Win32UserInterface::kMessageTitle), nullptr);
}

TEST_F(Win32UserInterfaceTest, AnAbandonedMessageIsTakenDown) {
    std::atomic<bool> done{false};
    // Passed to ShowMessage by address and watched while the box is up, so it has to outlive the
    // worker's call.
    std::atomic<int32_t> abandon{0};
    std::thread worker([&] {
        ui_.ShowMessage("abandoned", MessageIcon::Warning, &abandon);
        done = true;
    });
    // The step presses nothing; the flag alone has to bring the box down, or the loop below would
    // not end.
    Driver driver({OnDialog(Win32UserInterface::kMessageTitle, [&](HWND) { abandon = 1; })});
    // The box runs inside this loop, so the loop ends after the box has gone.
    ServeUntil(done);
    worker.join();
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(FindDialog(Win32UserInterface::kMessageTitle), nullptr);
}

TEST(Win32HelpPage, IsFoundInTheFolderTheEnvironmentNames) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vexa-help-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "131273.html") << "<html></html>";
    ASSERT_TRUE(SetEnvironment("VEXA_HELP_DIR", dir.string()));
    EXPECT_EQ(Win32UserInterface::HelpPage(131273), dir / "131273.html");
    // No page of that number was written to the folder, and the answer is then an empty path, not
    // the name of a file that does not exist.
    EXPECT_TRUE(Win32UserInterface::HelpPage(60001).empty());
    // The environment belongs to the whole process, so the variable is removed before other tests
    // run.
    UnsetEnvironment("VEXA_HELP_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

TEST(Win32Text, RoundTripsUtf8) {
    // Holds a two-byte and a three-byte UTF-8 sequence beside plain ASCII, so a conversion through
    // the system's code page could not pass unnoticed.
    const std::string text = "42\xC2\xB0 30.0000' \xE2\x82\xAC";
    EXPECT_EQ(Utf8FromWide(WideFromUtf8(text)), text);
    // Empty input is checked apart because the Windows conversion functions treat a length of 0 as
    // an error.
    EXPECT_EQ(WideFromUtf8(""), L"");
}

}  // namespace
}  // namespace vexa
