// Live tracking against the simulated receiver: Start with each period rule,
// the getters and Tick, Stop and the saved position, and the watchdog.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <string>

#include "protocols/DeviceTable.h"
#include "platform/Decimal.h"
#include "settings/InitOpening.h"
#include "tests/control/ControlFixture.h"
#include "tests/foundation/FileReplacements.h"

namespace vexa::test {
namespace {

using TrackingTest = ControlTest;

// One call of Start and what it must lead to. The sign of the argument decides whether the saved
// settings are loaded, and its magnitude, held to at most 60, becomes the tick period.
struct PeriodCase {
    const char* label;
    int32_t etime;
    // Zero means that no tick timer is created at all, which the test checks apart from the stored
    // period.
    int32_t tickSeconds;
    bool fromSettings;
};

// GoogleTest finds this overload through the argument's namespace and prints the label in failures
// instead of the struct's raw bytes.
void PrintTo(const PeriodCase& c, std::ostream* os) { *os << c.label; }

class StartPeriodTest : public ControlTest, public ::testing::WithParamInterface<PeriodCase> {};

// Runs one row of the table through Start and Stop. The watchdog must run whatever the period,
// while the log timer stays off because tracking alone neither records nor plays.
TEST_P(StartPeriodTest, ClampsThePeriodAndLoadsSettingsWhenNegative) {
    const PeriodCase& c = GetParam();
    SaveSettings(DeviceGenericNmea);
    ASSERT_TRUE(Control().Start(c.etime)) << Messages();
    EXPECT_TRUE(D().started);
    EXPECT_EQ(D().tickSeconds, c.tickSeconds);
    EXPECT_EQ(D().tickTimerId != 0, c.tickSeconds != 0);
    EXPECT_NE(D().watchdogTimerId, 0);
    EXPECT_EQ(D().logTimerId, 0);
    // A linkDevice of -1 shows that no configuration was taken over. The latitude tells the same
    // story: the saved "42 30" is degrees and minutes, 42 + 30/60 = 42.5, while a start without
    // settings leaves the record's zero.
    EXPECT_EQ(Receiver().linkDevice.load(), c.fromSettings ? int(DeviceGenericNmea) : -1);
    EXPECT_EQ(Control().Latitude(), c.fromSettings ? 42.5 : 0.0);
    Control().Stop();
    EXPECT_EQ(D().tickTimerId, 0);
    EXPECT_EQ(D().watchdogTimerId, 0);
    EXPECT_FALSE(D().started);
}

// The rows sit on both sides of each limit: 60 stays and 61 becomes 60; -1 gives 1 and -100 gives
// 60, both with settings loaded. The lowest int32_t has no positive counterpart in 32 bits, so a
// plain negation before the clamp would overflow. The labels become test names, which may hold
// only letters and digits here, hence "MinusOne".
INSTANTIATE_TEST_SUITE_P(
    Periods, StartPeriodTest,
    ::testing::Values(PeriodCase{"Zero", 0, 0, false}, PeriodCase{"One", 1, 1, false},
                      PeriodCase{"Sixty", 60, 60, false}, PeriodCase{"SixtyOne", 61, 60, false},
                      PeriodCase{"Ninety", 90, 60, false}, PeriodCase{"MinusOne", -1, 1, true},
                      PeriodCase{"MinusHundred", -100, 60, true},
                      PeriodCase{"Lowest", std::numeric_limits<int32_t>::min(), 60, true}),
    [](const ::testing::TestParamInfo<PeriodCase>& info) { return std::string(info.param.label); });

// Follows one run from the first fix through Stop to a second Start. The live values are compared
// with tolerances; once the worker has ended nothing changes them, so the saved text and the
// copied fix are compared exactly.
TEST_F(TrackingTest, GettersFollowTheReceiverAndTickFires) {
    sim::Options options;
    options.device = DeviceGenericNmea;
    StartSimulator(options);
    SaveSettings(DeviceGenericNmea);
    int ticks = 0;
    QObject::connect(control_.get(), &CVEXACtrl::Tick, [&] { ++ticks; });
    ASSERT_TRUE(Control().Start(-1)) << Messages();
    ASSERT_TRUE(Pump([&] { return Control().Status() == 3 && ticks >= 2; })) << Messages();
    // Asks for one fix more than have been sent so far, so the comparison below does not rest on
    // the very first one.
    ASSERT_TRUE(sim_->WaitForFixes(sim_->SentFixes().size() + 1, e2e::kDeadline));
    ASSERT_TRUE(Pump([&] { return ticks >= 3; }));

    const sim::Fix last = sim_->SentFixes().back();
    // The simulator runs on its own and may have sent a fix that the control has not taken in yet,
    // so 0.01 degree is allowed.
    EXPECT_NEAR(Control().Latitude(), last.latitude, 0.01);
    EXPECT_NEAR(Control().Longitude(), last.longitude, 0.01);
    // The simulator moves at 12 knots and the control reports miles per hour: 12 x 1.1508 = 13.81.
    EXPECT_NEAR(Control().Speed(), 12.0 * 1.1508, 0.01);
    EXPECT_NEAR(Control().Heading(), 45.0, 0.01);
    // The altitude of 120 metres is reported in feet, about 393.7.
    EXPECT_NEAR(Control().Elevation(), 120.0 * 3.28083989502, 0.5);
    // Both texts have a fixed width, as in "08:30:00" and "03/07/05", so eight characters show
    // that they are filled in.
    EXPECT_EQ(Control().Time().size(), 8);
    EXPECT_EQ(Control().Date().size(), 8);
    EXPECT_GT(Control().TotalBytes(), 0);
    EXPECT_FALSE(Control().IsGarmin45());

    Control().Stop();
    // Stop returns only after the worker has ended; the exact comparisons that follow depend on
    // this.
    EXPECT_FALSE(Receiver().threadRunning.load());
    const double latitude = Control().Latitude();
    EXPECT_EQ(Saved("lat"), FormatFixed6(latitude));
    EXPECT_EQ(Saved("lon"), FormatFixed6(Control().Longitude()));
    // One copy holds what the getters return, and what else the receiver said.
    const Fix fix = Control().CurrentFix();
    EXPECT_EQ(fix.status, Control().Status());
    EXPECT_EQ(fix.latitude, Control().Latitude());
    EXPECT_EQ(fix.longitude, Control().Longitude());
    EXPECT_EQ(fix.elevation, Control().Elevation());
    EXPECT_EQ(fix.speed, Control().Speed());
    EXPECT_EQ(fix.heading, Control().Heading());
    EXPECT_EQ(QString::fromLatin1(fix.Time()), Control().Time());
    EXPECT_EQ(QString::fromLatin1(fix.Date()), Control().Date());
    EXPECT_EQ(fix.totalBytes, Control().TotalBytes());
    EXPECT_GT(fix.hdop, 0.0);
    EXPECT_GT(fix.sky.UsedCount(), 0);
    EXPECT_EQ(fix.channelsReported, 0) << "generic NMEA counts no channels";
    // The values stay after Stop; a new Start clears all but the position.
    EXPECT_EQ(Control().Status(), 3);
    EXPECT_FALSE(Control().Time().isEmpty());
    // The receiver must fall silent before the restart, or a new sentence could fill the cleared
    // values before they are checked.
    sim_->InjectFault(sim::Fault::Silence);
    ASSERT_TRUE(Control().Start(0));
    EXPECT_EQ(Control().Status(), 0);
    EXPECT_EQ(Control().TotalBytes(), 0);
    EXPECT_TRUE(Control().Time().isEmpty());
    EXPECT_TRUE(Control().Date().isEmpty());
    EXPECT_EQ(Control().Speed(), 0.0);
    // The position survives the clearing, so a new run begins from the last known place.
    EXPECT_EQ(Control().Latitude(), latitude);
}

// While tracking, Start returns true but changes nothing: the period stays 2, and even the
// negative argument leaves linkDevice at -1.
TEST_F(TrackingTest, SecondStartKeepsTheFirstPeriod) {
    ASSERT_TRUE(Control().Start(2));
    EXPECT_TRUE(Control().Start(7));
    EXPECT_TRUE(Control().Start(-1));  // loads nothing while tracking
    EXPECT_EQ(D().tickSeconds, 2);
    EXPECT_EQ(Receiver().linkDevice.load(), -1);
}

TEST_F(TrackingTest, InitWhileTrackingShowsNothing) {
    ASSERT_TRUE(Control().Start(0));
    EXPECT_TRUE(Control().Init());
    // A host without widgets gets a message instead of the dialog when idle.
    Control().Stop();
    const size_t before = ui_.Messages().size();
    EXPECT_FALSE(Control().Init());
    EXPECT_EQ(ui_.Messages().size(), before + 1);
}

// Neither Stop nor OnDestroy may touch the settings when no run was started. The whole file is
// compared byte for byte, which would also show a rewrite that changed other keys.
TEST_F(TrackingTest, StopWithoutStartWritesNothing) {
    const std::string before = [&] {
        std::ifstream in(SettingsFile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    Control().Stop();
    Control().OnDestroy();
    std::ifstream in(SettingsFile(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
    EXPECT_EQ(Saved("lat"), "<missing>");
}

TEST_F(TrackingTest, StopSavesThePositionWithSixDecimals) {
    ASSERT_TRUE(Control().Start(0));
    // The worker has to end first, since it writes the same record and could overwrite the values
    // set below.
    ASSERT_TRUE(e2e::WaitUntil([&] { return Receiver().threadRunning.load() == 0; }));
    {
        std::lock_guard guard(Receiver().lock);
        Receiver().latitude = 42.5;
        // The seventh decimal is there to be rounded away: -71.0000004 is saved as "-71.000000",
        // with its trailing zeros kept.
        Receiver().longitude = -71.0000004;
        // Without this flag the run counts as having had no position, and Stop would save nothing.
        Receiver().positionAcquired = 1;  // as a fix sets it
    }
    // Has to exist before OnDestroy, because it counts the replacements of the file from here on.
    // One replacement for both keys means a reader cannot find a new latitude beside an old
    // longitude.
    test::FileReplacements replacements(SettingsFile());
    Control().OnDestroy();  // the window going away stops as Stop does
    EXPECT_FALSE(D().started);
    EXPECT_EQ(replacements.Take(), 1) << "both keys in one replacement of the file";
    EXPECT_EQ(Saved("lat"), "42.500000");
    EXPECT_EQ(Saved("lon"), "-71.000000");
}

TEST_F(TrackingTest, DestructionStops) {
    ASSERT_TRUE(Control().Start(0));
    ASSERT_TRUE(D().started);
    control_.reset();
    // Stopped: the worker that held COM1 has ended, and a new control starts.
    control_ = std::make_unique<CVEXACtrl>();
    ASSERT_TRUE(Control().Start(0));
    // A run without a position of its own saved nothing.
    EXPECT_EQ(Saved("lat"), "<missing>");
}

// A start without a configuration tracks from the record's zero; only a run
// that had a position (configured, received or played) saves one over the
// user's start, so that the next silent start still passes the check.
TEST_F(TrackingTest, StopSavesOnlyAPositionTheRunHad) {
    // The saved text itself tells whether Stop wrote. The file starts with "42 30" and a save
    // writes six decimals, so "42.500000" is the same latitude written again, while "42 30" means
    // it was left alone.
    struct Case {
        const char* legend;
        bool configure;     // Start(-1): the saved settings taken over
        bool fix;           // a fix received at fixLat, fixLon
        double fixLat, fixLon;
        const char* lat;    // saved after Stop
        const char* lon;
    };
    const Case cases[] = {
        {"no configuration, no fix", false, false, 0, 0, "42 30", "-71 30"},
        {"no configuration, a fix", false, true, 43.25, -70.75, "43.250000", "-70.750000"},
        {"configured, no fix", true, false, 0, 0, "42.500000", "-71.500000"},
        {"configured, a fix", true, true, 43.25, -70.75, "43.250000", "-70.750000"},
        // What the check would refuse is never saved: it would refuse the next start.
        {"a fix on the prime meridian's zero", true, true, 43.25, 0, "42 30", "-71 30"},
        {"a fix past the pole", false, true, 91, 10, "42 30", "-71 30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        // A new control for each case, so that no position or configuration from the case before
        // can count as this run's own.
        control_ = std::make_unique<CVEXACtrl>();
        // The new control lacks the fixture's notifier; an empty one keeps watchdog reports from
        // going elsewhere.
        D().notifier = [](int, const std::string&) {};
        SaveSettings(DeviceGenericNmea);
        // With no device at this path the worker ends by itself, and the record then holds only
        // what the case puts there.
        ASSERT_TRUE(profile::WriteString("Ports", "COM1", (config_.Path() / "no-port").string()));
        ASSERT_TRUE(Control().Start(c.configure ? -1 : 0)) << Messages();
        ASSERT_TRUE(e2e::WaitUntil([&] { return Receiver().threadRunning.load() == 0; }));
        if (c.fix) {
            // The guard lives only in this block, so the lock is free again before Stop reads the
            // position.
            std::lock_guard guard(Receiver().lock);
            Receiver().latitude = c.fixLat;
            Receiver().longitude = c.fixLon;
            Receiver().positionAcquired = 1;
        }
        Control().Stop();
        EXPECT_EQ(Saved("lat"), c.lat);
        EXPECT_EQ(Saved("lon"), c.lon);
        // However it ended, the saved settings start silently again.
        ASSERT_TRUE(Control().Start(-1)) << Messages();
        Control().Stop();
    }
}

// The settings are checked before anything is started, so a refused device leaves no timer and no
// worker behind, and the user sees exactly one message.
TEST_F(TrackingTest, RejectedSavedSettingsStartNothing) {
    std::ofstream(SettingsFile(), std::ios::binary) << "[Init]\ndevice=9\nport=0\n";
    EXPECT_FALSE(Control().Start(-1));
    EXPECT_FALSE(D().started);
    EXPECT_EQ(D().watchdogTimerId, 0);
    EXPECT_FALSE(Receiver().threadRunning.load());
    ASSERT_EQ(ui_.Messages().size(), 1u);
    EXPECT_EQ(ui_.Messages()[0], "You must specify a GPS device");
}

// Read as empty, the file would fail the first check for the wrong reason.
TEST_F(TrackingTest, ASettingsFileThatCannotBeReadIsNamedAndStartsNothing) {
    // A directory in the file's place makes reading fail with "Is a directory" for any user,
    // whereas permission bits would not stop root.
    std::filesystem::remove(SettingsFile());
    std::filesystem::create_directory(SettingsFile());
    EXPECT_FALSE(Control().Start(-1));
    EXPECT_FALSE(D().started);
    EXPECT_FALSE(Receiver().threadRunning.load());
    ASSERT_EQ(ui_.Messages().size(), 1u);
    EXPECT_EQ(ui_.Messages()[0], "cannot read " + SettingsFile().string() + ": Is a directory");
    // An empty directory shows that nothing was written inside it either.
    EXPECT_TRUE(std::filesystem::is_empty(SettingsFile()));
}

TEST_F(TrackingTest, IsGarmin45FollowsTheConfiguredDevice) {
    EXPECT_FALSE(Control().IsGarmin45());
    for (int device = 0; device < kDeviceCount; ++device) {
        SCOPED_TRACE(device);
        SaveSettings(device, "");
        ASSERT_TRUE(Control().Start(-1)) << Messages();
        EXPECT_EQ(Control().IsGarmin45(), device == DeviceGarmin45);
        Control().Stop();
    }
}

// --- Watchdog ---------------------------------------------------------------

const char kNoReceiver[] =
    "No GPS receiver has been detected.\n\n1. Check batteries (if applicable).\n"
    "2. Make sure the cables are securely connected.\n"
    "3. Make sure com port and settings are correct.\n"
    "4. Make sure the GPS receiver is ON (if applicable).\n"
    "5. Make sure the GPS receiver is in the correct mode.";
// Begins with a line break because it is appended to the text above as its sixth hint, for
// Magellan receivers only.
const char kMagellanHint[] = "\n6. GPS Receiver may not communicate until it has a fix.";
// Reported at the sixth watchdog tick. The three minutes in the text hold only for ticks of 30
// seconds, 6 x 30 = 180, so the text, the tick count and the interval have to change together.
const char kNoPosition[] =
    "GPS has not acquired a position in 3 minutes.\n\n1. Check batteries (if applicable).\n"
    "2. Make sure the GPS receiver has a full view of the sky.\n"
    "3. Make sure init date/time are correct.\n"
    "4. Make sure init latitude/longitude are correct.";

using WatchdogTest = ControlTest;

// Calls OnTimer directly instead of waiting for the real timer. No simulator is started, so no
// data arrives and the first tick must report.
TEST_F(WatchdogTest, SilentReceiverIsReportedOnceAtTheFirstTick) {
    for (int device : {int(DeviceGenericNmea), int(DeviceMagellan), int(DeviceGarmin45)}) {
        SCOPED_TRACE(device);
        notifications_.clear();
        SaveSettings(device);
        ASSERT_TRUE(Control().Start(-1)) << Messages();
        Control().OnTimer(CVEXACtrl::kWatchdogTimer);
        ASSERT_EQ(notifications_.size(), 1u);
        EXPECT_EQ(notifications_[0].kind, 1);
        EXPECT_EQ(notifications_[0].text.toStdString(),
                  std::string(kNoReceiver) + (device == DeviceMagellan ? kMagellanHint : ""));
        EXPECT_EQ(D().watchdogTimerId, 0);
        // Eight further ticks go past the sixth, where the position would be checked, and show
        // that a reported run stays quiet there too.
        for (int i = 0; i < 8; ++i) Control().OnTimer(CVEXACtrl::kWatchdogTimer);
        EXPECT_EQ(notifications_.size(), 1u);
        Control().Stop();
    }
}

// Checks the wording without a control. The flag adds the Magellan hint to the first notification
// and has no effect on the second.
TEST(NotificationTest, CaptionAndKinds) {
    EXPECT_STREQ(kNotificationCaption, "Varonel GPS Notification");
    EXPECT_EQ(NotificationText(NotifyNoReceiver, false), kNoReceiver);
    EXPECT_EQ(NotificationText(NotifyNoReceiver, true),
              std::string(kNoReceiver) + kMagellanHint);
    // The position notification has its four hints whatever the receiver.
    EXPECT_EQ(NotificationText(NotifyNoPosition, true), kNoPosition);
}

// A tick delivered after Stop must be ignored, even though this run never received any data.
TEST_F(WatchdogTest, StopBeforeTheFirstTickReportsNothing) {
    ASSERT_TRUE(Control().Start(0));
    Control().Stop();
    Control().OnTimer(CVEXACtrl::kWatchdogTimer);
    EXPECT_TRUE(notifications_.empty());
}

// The limit of one report belongs to a run, not to the control's lifetime, so two runs give two
// notifications.
TEST_F(WatchdogTest, EachStartMayReportAgain) {
    ASSERT_TRUE(Control().Start(0));
    Control().OnTimer(CVEXACtrl::kWatchdogTimer);
    Control().Stop();
    ASSERT_TRUE(Control().Start(0));
    Control().OnTimer(CVEXACtrl::kWatchdogTimer);
    EXPECT_EQ(notifications_.size(), 2u);
}

// A receiver that sends data passes the first tick either way; only the status it reaches decides
// the sixth. Status 1 is data without a fix and is notified, status 3 is a fix and is not.
struct WatchdogCase {
    const char* label;
    int fixMode;             // what the simulator reports
    int32_t awaitedStatus;
    bool notified;
};

void PrintTo(const WatchdogCase& c, std::ostream* os) { *os << c.label; }

class PositionWatchdogTest : public ControlTest, public ::testing::WithParamInterface<WatchdogCase> {};

TEST_P(PositionWatchdogTest, SixthTickChecksThePosition) {
    const WatchdogCase& c = GetParam();
    sim::Options options;
    options.device = DeviceGenericNmea;
    options.fixMode = c.fixMode;
    StartSimulator(options);
    SaveSettings(DeviceGenericNmea);
    ASSERT_TRUE(Control().Start(-1)) << Messages();
    // Data must have arrived before the first tick, or that tick would report a missing receiver
    // and end the watchdog.
    ASSERT_TRUE(e2e::WaitUntil([&] { return Control().Status() == c.awaitedStatus; })) << Messages();
    // Ticks one to five stay silent and keep the timer alive; the sixth decides and ends it in
    // both cases.
    for (int i = 0; i < 5; ++i) Control().OnTimer(CVEXACtrl::kWatchdogTimer);
    EXPECT_TRUE(notifications_.empty());
    EXPECT_NE(D().watchdogTimerId, 0);
    Control().OnTimer(CVEXACtrl::kWatchdogTimer);
    EXPECT_EQ(D().watchdogTimerId, 0);
    if (c.notified) {
        ASSERT_EQ(notifications_.size(), 1u);
        EXPECT_EQ(notifications_[0].kind, 2);
        EXPECT_EQ(notifications_[0].text.toStdString(), kNoPosition);
    } else {
        EXPECT_TRUE(notifications_.empty());
    }
    // A seventh tick must neither repeat the notification nor bring a late one.
    Control().OnTimer(CVEXACtrl::kWatchdogTimer);
    EXPECT_EQ(notifications_.size(), c.notified ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Receivers, PositionWatchdogTest,
                         ::testing::Values(WatchdogCase{"DataWithoutFix", 1, 1, true},
                                           WatchdogCase{"Fix", 3, 3, false}),
                         [](const ::testing::TestParamInfo<WatchdogCase>& info) {
                             return std::string(info.param.label);
                         });

TEST_F(WatchdogTest, HeadlessHostsGetTheTextThroughTheUserInterface) {
    D().notifier = nullptr;
    ASSERT_TRUE(Control().Start(0));
    // Counted after Start, since opening a missing port may bring a message of its own.
    const size_t before = ui_.Messages().size();
    Control().OnTimer(CVEXACtrl::kWatchdogTimer);
    const std::vector<std::string> messages = ui_.Messages();
    ASSERT_EQ(messages.size(), before + 1);
    EXPECT_EQ(messages.back(), kNoReceiver);
}

// --- The rest of the window -------------------------------------------------

TEST_F(TrackingTest, DrawsAnEllipseOnWhite) {
    // Odd sizes give the ellipse an exact centre pixel at (20, 10) and put its outline on (0, 10)
    // and (20, 0).
    QImage image(41, 21, QImage::Format_RGB32);
    // Starts black so that white pixels prove they were painted.
    image.fill(Qt::black);
    QPainter painter(&image);
    // The update rectangle covers only (5, 5) to (6, 6), yet the pixels checked below lie outside
    // it: the whole bounds are drawn each time.
    Control().OnDraw(painter, QRect(0, 0, 41, 21), QRect(5, 5, 2, 2));
    painter.end();
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));     // corner: filled white
    EXPECT_EQ(image.pixel(20, 10), qRgb(255, 255, 255));   // inside: the default brush is empty
    EXPECT_EQ(image.pixel(0, 10), qRgb(0, 0, 0));          // the outline, default black pen
    EXPECT_EQ(image.pixel(20, 0), qRgb(0, 0, 0));
}

TEST_F(TrackingTest, HelpOpensContextZero) {
    EXPECT_TRUE(Control().OnHelpInfo());
    EXPECT_EQ(ui_.Help(), std::vector<std::string>{"vexa32.hlp 0"});
}

// The monitor's result decides what Test does next: after 1 tracking goes on and no signal comes,
// after 2 tracking stops and EndOfTransfer reports false.
TEST_F(TrackingTest, MonitorStopEndsTrackingAndReportsAFailedTransfer) {
    std::vector<bool> ends;
    QObject::connect(control_.get(), &CVEXACtrl::EndOfTransfer, [&](bool ok) { ends.push_back(ok); });
    ASSERT_TRUE(Control().Start(0));
    CGpsReceiver* shown = nullptr;
    D().monitor = [&](CGpsReceiver* r) {
        shown = r;
        return 1;
    };
    Control().Test();
    EXPECT_EQ(shown, &Receiver());
    EXPECT_TRUE(D().started);
    EXPECT_TRUE(ends.empty());
    D().monitor = [](CGpsReceiver*) { return 2; };
    Control().Test();
    EXPECT_FALSE(D().started);
    EXPECT_EQ(ends, std::vector<bool>{false});
}

// A host's own configuration runs as given and leaves the settings file as it
// was, through a fix (which otherwise selects "[last location]") and Stop
// (which otherwise saves the position); a later plain Start saves again.
TEST_F(TrackingTest, StartFromAConfigurationWritesNothingToTheSettings) {
    sim::Options options;
    options.device = DeviceGenericNmea;
    StartSimulator(options);
    // The user's own receiver, a Garmin GPS 45 starting in Florida.
    std::ofstream(SettingsFile(), std::ios::binary)
        << "[Init]\ndevice=3\nport=0\nstate=10\n[Ports]\nCOM1=" << sim_->SlavePath() << "\n";
    // Reads the raw bytes, so that a changed key, order or line ending would show.
    auto contents = [&] {
        std::ifstream in(SettingsFile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = contents();
    // Only the device and the start position are replaced. The port still comes from the file, so
    // COM1 leads to the simulator.
    SettingsOverrides overrides;
    overrides.device = DeviceGenericNmea;
    overrides.start = StartCoordinates{"42.5", "-71.5"};
    ReceiverConfig config;
    // SaveAccepted::No matters here: accepting the settings must not write them back before the
    // run begins.
    ASSERT_TRUE(AcceptSavedSettings(config, overrides, SaveAccepted::No).accepted);

    ASSERT_TRUE(Control().StartFrom(config, 1));
    EXPECT_EQ(Receiver().linkDevice.load(), int(DeviceGenericNmea));
    EXPECT_EQ(Control().DevicePath().toStdString(), sim_->SlavePath());
    ASSERT_TRUE(Pump([&] { return Control().Status() == 3; })) << Messages();
    // A further fix after the first gives a write triggered by a fix the chance to happen before
    // the file is compared.
    ASSERT_TRUE(sim_->WaitForFixes(sim_->SentFixes().size() + 1, e2e::kDeadline));
    Control().Stop();
    EXPECT_EQ(contents(), before);

    // Start(0) loads nothing from the file but lifts the ban on saving, so this Stop writes the
    // position.
    ASSERT_TRUE(Control().Start(0));  // on the configuration taken over
    Control().Stop();
    EXPECT_EQ(Saved("lat"), FormatFixed6(Control().Latitude()));
}

}  // namespace
}  // namespace vexa::test
