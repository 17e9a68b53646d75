// The "vexa" provider as a Qt program meets it: found by name through Qt's
// plugin loader, fed by the simulator on a pseudo-terminal or by a log file.
//
// One process-wide settings folder (VEXA_CONFIG_DIR), emptied before each test,
// and QT_PLUGIN_PATH naming the build tree's plugins, both set before the
// application object exists.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QGeoPositionInfoSource>
#include <QGeoSatelliteInfoSource>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "apps/sim/Simulator.h"
#include "control/core/LogRecord.h"
#include "tests/control/CoreTestSupport.h"

namespace {

using namespace std::chrono_literals;

// Creates position and satellite sources through Qt's factory functions and checks the updates,
// the errors and the messages they give. A global environment prepares the settings folder, the
// plugin path and the one application object. A typical test then writes settings or a log,
// creates a source whose signals fill a Received, and calls Pump, which handles events until a
// condition holds. Positions come from a simulated receiver or from log records, and the expected
// values are worked out from the same inputs. Sources write into Received by reference, so a
// Received has to outlive its source.
constexpr auto kDeadline = 30s;  // loaded machines, sanitizers

// Captures Qt's messages, so a test can see what the plugin told the user.
std::mutex gMessagesLock;
// Shared by all tests in the process and touched only under gMessagesLock.
QStringList gMessages;

// Qt calls the handler on whichever thread logs, hence the lock. While it is installed nothing is
// printed, which is why the assertions append Messages() to their failure text.
void KeepMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
    std::lock_guard guard(gMessagesLock);
    gMessages << text;
}

// Returns a joined copy, one message to a line, so that contains() and count() search everything
// logged since the last ClearMessages().
QString Messages() {
    std::lock_guard guard(gMessagesLock);
    return gMessages.join(u'\n');
}

void ClearMessages() {
    std::lock_guard guard(gMessagesLock);
    gMessages.clear();
}

// The message handler goes in after the application is made and comes out before it is destroyed,
// so KeepMessage sees only what is logged while the application exists.
class PluginEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        qputenv("VEXA_CONFIG_DIR", config_.path().toLocal8Bit());
        // A build directory given in the environment wins over the plugin path compiled in, so the
        // same binary can be pointed at another tree.
        const char* built = std::getenv("VEXA_BINARY_DIR");
        qputenv("QT_PLUGIN_PATH", built ? QByteArray(built) + "/plugins" : QByteArray(VEXA_PLUGIN_DIR));
        app_ = std::make_unique<QCoreApplication>(argc_, argv_);
        qInstallMessageHandler(KeepMessage);
    }
    void TearDown() override {
        qInstallMessageHandler(nullptr);
        app_.reset();
    }

private:
    QTemporaryDir config_;
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so both
    // are members and not locals of SetUp. app_ is declared after them and is therefore destroyed
    // before them.
    int argc_ = 1;
    char name_[24] = "qtpositioning-tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};

// The variable exists only for its initialiser, which registers the environment before main runs.
// GoogleTest takes ownership of the object and deletes it.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new PluginEnvironment);

// Runs the event loop in slices of at most 20 ms until the condition holds or the limit passes.
// The condition is tested first, so one that already holds returns true without handling an event.
// processEvents comes back as soon as nothing is pending, so the loop polls and does not sleep. A
// result of false means the time ran out.
bool Pump(const std::function<bool()>& condition, std::chrono::milliseconds limit = kDeadline) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        // The condition is asked once more at the deadline, so that one which came true since the
        // loop's own test still counts.
        if (std::chrono::steady_clock::now() >= end) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Reads the environment at each call, so it is meaningful only once PluginEnvironment::SetUp has
// set the variable.
std::filesystem::path ConfigDir() { return std::filesystem::path(qgetenv("VEXA_CONFIG_DIR").toStdString()); }
std::filesystem::path SettingsFile() { return ConfigDir() / "vexa32.ini"; }

// A file that cannot be opened reads as empty text. Tests that compare the settings before and
// after therefore write the file first.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole file. The temporary stream is closed at the end of the statement, so the text
// is on disk before a source is created.
void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The simulated receiver on a pseudo-terminal: what vexa-sim runs, here in the
// test's process so that the test can silence it and read what it sent.
class SimReceiver {
public:
    // The position is fixed at 42.5,-71.5, which the tests look for in the updates. A failure is
    // recorded here and also returned, because the function cannot use ASSERT itself; callers wrap
    // it in ASSERT_TRUE to stop the test.
    bool Start(int device, int fixMode = 3, double speedKnots = 12.0) {
        vexa::sim::Options options;
        options.device = device;
        options.speedKnots = speedKnots;
        options.latitude = 42.5;
        options.longitude = -71.5;
        options.fixMode = fixMode;
        sim_ = std::make_unique<vexa::sim::Simulator>(options);
        std::string error;
        if (!sim_->Start(&error)) {
            ADD_FAILURE() << error;
            return false;
        }
        return true;
    }
    // Path() and Sim() dereference sim_, which is null until Start has been called.
    QString Path() const { return QString::fromStdString(sim_->SlavePath()); }
    vexa::sim::Simulator& Sim() { return *sim_; }

private:
    std::unique_ptr<vexa::sim::Simulator> sim_;
};

// Both lists are in order of arrival, which the checks of timestamps and of repeated errors depend
// on.
struct Received {
    std::vector<QGeoPositionInfo> positions;
    std::vector<QGeoPositionInfoSource::Error> errors;
};

// Returns null when the plugin declines to make a source. The signals are connected only after
// creation, so an error set while the source was being made does not appear in `received` and has
// to be read from error().
std::unique_ptr<QGeoPositionInfoSource> Create(const QVariantMap& parameters, Received& received) {
    std::unique_ptr<QGeoPositionInfoSource> source(
        QGeoPositionInfoSource::createSource(QStringLiteral("vexa"), parameters, nullptr));
    // Connecting needs an object, so a declined source goes back to the caller as it is.
    if (!source) return source;
    QObject::connect(source.get(), &QGeoPositionInfoSource::positionUpdated,
                     [&received](const QGeoPositionInfo& info) { received.positions.push_back(info); });
    QObject::connect(source.get(), &QGeoPositionInfoSource::errorOccurred,
                     [&received](QGeoPositionInfoSource::Error e) { received.errors.push_back(e); });
    return source;
}

// SetUp removes only the settings file, so a log stays in the folder after its test. A test that
// needs two logs at once gives the second a name of its own.
QString LogFile(const std::vector<vexa::LogRecord>& records, const char* name = "drive.log") {
    const std::filesystem::path path = ConfigDir() / name;
    vexa::coretest::WriteFile(path, vexa::coretest::Bytes(records));
    return QString::fromStdString(path.string());
}

class PositionPluginTest : public ::testing::Test {
protected:
    // The error_code overload keeps remove() from throwing. Clearing the messages here lets a test
    // count them without those of earlier tests.
    void SetUp() override {
        std::error_code ignored;
        std::filesystem::remove(SettingsFile(), ignored);
        ClearMessages();
    }

    // COM1 is the simulator's terminal; nothing else is saved.
    void MapCom1(const QString& path) { WriteFile(SettingsFile(), "[Ports]\nCOM1=" + path.toStdString() + "\n"); }

    // Saved settings as the Initialize dialog leaves them: `device` on COM1.
    void SaveReceiver(int device, const QString& path) {
        WriteFile(SettingsFile(), "[Init]\ndevice=" + std::to_string(device) +
                                      "\nport=0\nstate=0\nlat=42.5\nlon=-71.5\n[Ports]\nCOM1=" +
                                      path.toStdString() + "\n");
    }
};

// Qt builds these lists from the plugins' metadata, so no source is created and neither settings
// nor a receiver are needed.
TEST_F(PositionPluginTest, QtFindsTheProviderByName) {
    EXPECT_TRUE(QGeoPositionInfoSource::availableSources().contains(QStringLiteral("vexa")))
        << QGeoPositionInfoSource::availableSources().join(u' ').toStdString();
    EXPECT_TRUE(QGeoSatelliteInfoSource::availableSources().contains(QStringLiteral("vexa")));
}

TEST_F(PositionPluginTest, PositionsFromTheSimulatedReceiverChosenByParameters) {
    SimReceiver sim;
    ASSERT_TRUE(sim.Start(7));
    MapCom1(sim.Path());
    // Read after MapCom1 has written the file, so the comparison at the end covers the mapping as
    // well.
    const std::string before = ReadFile(SettingsFile());
    Received got;
    // Another plugin's parameter in the same map is not ours to judge.
    auto source = Create({{"vexa.device", 7},
                          {"vexa.port", "COM1"},
                          {"vexa.start", "42.5,-71.5"},
                          {"serialnmea.serial_port", "ttyUSB9"}},
                         got);
    ASSERT_TRUE(source) << Messages().toStdString();
    EXPECT_EQ(source->sourceName(), QStringLiteral("vexa"));
    EXPECT_EQ(source->minimumUpdateInterval(), 1000);
    EXPECT_EQ(source->supportedPositioningMethods(), QGeoPositionInfoSource::SatellitePositioningMethods);
    // The start position given as a parameter must not pass for a received one.
    EXPECT_FALSE(source->lastKnownPosition().isValid());

    source->startUpdates();
    ASSERT_TRUE(Pump([&] { return got.positions.size() >= 3; })) << Messages().toStdString();
    source->stopUpdates();

    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (size_t i = 0; i < got.positions.size(); ++i) {
        const QGeoPositionInfo& p = got.positions[i];
        ASSERT_TRUE(p.isValid());
        EXPECT_NEAR(p.coordinate().latitude(), 42.5, 0.05);
        EXPECT_NEAR(p.coordinate().longitude(), -71.5, 0.05);
        EXPECT_EQ(p.coordinate().type(), QGeoCoordinate::Coordinate3D);
        EXPECT_NEAR(p.coordinate().altitude(), 120.0, 0.5);
        // Qt wants metres per second: 12 knots * 1852 m / 3600 s is about 6.173.
        EXPECT_NEAR(p.attribute(QGeoPositionInfo::GroundSpeed), 12 * 1852.0 / 3600, 0.01);
        EXPECT_NEAR(p.attribute(QGeoPositionInfo::Direction), 45.0, 0.01);
        EXPECT_EQ(p.timestamp().timeSpec(), Qt::UTC);
        EXPECT_LT(std::abs(p.timestamp().secsTo(now)), 120) << p.timestamp().toString(Qt::ISODate).toStdString();
        if (i > 0) {
            EXPECT_GT(p.timestamp(), got.positions[i - 1].timestamp());
        }
    }
    EXPECT_EQ(source->lastKnownPosition(), got.positions.back());
    EXPECT_EQ(source->error(), QGeoPositionInfoSource::NoError);
    // The parameters are the program's own: none of them, nor the position
    // reached, went into the user's settings.
    source.reset();
    // The source is destroyed before the file is read, so that anything saved on shutdown would
    // show as well.
    EXPECT_EQ(ReadFile(SettingsFile()), before);
}

// The receiver moves at 12 knots: every update is a new place at a new time,
// the first two included.
TEST_F(PositionPluginTest, EachUpdateOfAMovingReceiverIsANewPosition) {
    // Everything a pass needs is declared inside the loop. At its end the source is destroyed
    // first, then the lists it writes to, then the simulator, so the second device starts afresh.
    for (int device : {7, 3}) {
        SCOPED_TRACE(device);
        SimReceiver sim;
        ASSERT_TRUE(sim.Start(device));
        MapCom1(sim.Path());
        Received got;
        auto source = Create({{"vexa.device", device}, {"vexa.port", "COM1"}, {"vexa.start", "42.5,-71.5"}}, got);
        ASSERT_TRUE(source) << Messages().toStdString();
        source->startUpdates();
        ASSERT_TRUE(Pump([&] { return got.positions.size() >= 4; })) << Messages().toStdString();
        source->stopUpdates();
        for (size_t i = 1; i < got.positions.size(); ++i) {
            SCOPED_TRACE(i);
            const QGeoCoordinate a = got.positions[i - 1].coordinate(), b = got.positions[i].coordinate();
            // Compared exactly, because the steps are tiny: 6.17 m in a second on a course of 45
            // degrees is about 4.4 m north, or 0.00004 degrees of latitude. A tolerance like the
            // 0.05 used elsewhere would hide them.
            EXPECT_TRUE(a.latitude() != b.latitude() || a.longitude() != b.longitude())
                << a.toString().toStdString() << " at " << got.positions[i - 1].timestamp().toString(Qt::ISODate).toStdString()
                << " then " << got.positions[i].timestamp().toString(Qt::ISODate).toStdString();
            EXPECT_GT(got.positions[i].timestamp(), got.positions[i - 1].timestamp());
        }
    }
}

// Standing still, the receiver's reports still come, each with its new time.
TEST_F(PositionPluginTest, AReceiverStandingStillGivesEachNewTime) {
    SimReceiver sim;
    // Fix mode 3 is the default and is written out only to reach the speed after it.
    ASSERT_TRUE(sim.Start(7, 3, 0.0));
    MapCom1(sim.Path());
    Received got;
    auto source = Create({{"vexa.device", 7}, {"vexa.port", "COM1"}, {"vexa.start", "42.5,-71.5"}}, got);
    ASSERT_TRUE(source) << Messages().toStdString();
    source->startUpdates();
    ASSERT_TRUE(Pump([&] { return got.positions.size() >= 3; })) << Messages().toStdString();
    source->stopUpdates();
    EXPECT_TRUE(got.errors.empty());
    for (size_t i = 1; i < got.positions.size(); ++i) {
        // Compared with the first position and not with the previous one, so that a slow drift
        // would show too.
        EXPECT_EQ(got.positions[i].coordinate(), got.positions[0].coordinate());
        EXPECT_GT(got.positions[i].timestamp(), got.positions[i - 1].timestamp());
    }
}

// Two programs (here two sources) on receivers of their own leave the user's
// saved receiver as it was, byte for byte, through fixes and stops: neither
// overwrites the other's choice nor the saved one.
TEST_F(PositionPluginTest, SourcesWithTheirOwnParametersLeaveTheSettingsFileAlone) {
    SimReceiver first, second;
    ASSERT_TRUE(first.Start(7));
    ASSERT_TRUE(second.Start(5));
    // Device and port differ from what either source asks for, so a write by either one changes
    // the text. The comment line would also betray a rewrite that kept the values but not the
    // layout.
    const std::string saved = "; the user's receiver\n[Init]\ndevice=3\nport=3\nsettings=4800,8,N,1\nstate=12\n"
                              "systime=1\ntimezone=1\noffset=-5.000000\n[Ports]\nCOM1=" +
                              first.Path().toStdString() + "\nCOM2=" + second.Path().toStdString() + "\n";
    WriteFile(SettingsFile(), saved);
    Received gotFirst, gotSecond;
    auto a = Create({{"vexa.device", 7}, {"vexa.port", "COM1"}, {"vexa.start", "42.5,-71.5"}}, gotFirst);
    // The type is given by name here and by number in the first source; the simulator behind it
    // was started as device 5.
    auto b = Create({{"vexa.device", "Trimble (NMEA mode)"},
                     {"vexa.port", "COM2"},
                     {"vexa.settings", "4800,8,N,1"},
                     {"vexa.start", "40,-70"}},
                    gotSecond);
    ASSERT_TRUE(a && b) << Messages().toStdString();
    a->startUpdates();
    b->startUpdates();
    ASSERT_TRUE(Pump([&] { return gotFirst.positions.size() >= 2 && gotSecond.positions.size() >= 2; }))
        << Messages().toStdString();
    EXPECT_TRUE(gotFirst.errors.empty() && gotSecond.errors.empty());
    // This source was told to start at 40,-70, so a latitude near 42.5 can only have come from its
    // receiver.
    EXPECT_NEAR(gotSecond.positions.back().coordinate().latitude(), 42.5, 0.05);
    a->stopUpdates();
    b->stopUpdates();
    a.reset();
    b.reset();  // the last user: the controls stop
    EXPECT_EQ(ReadFile(SettingsFile()), saved);
}

TEST_F(PositionPluginTest, RequestUpdateFromTheSavedSettingsGivesOnePosition) {
    SimReceiver sim;
    ASSERT_TRUE(sim.Start(7));
    SaveReceiver(7, sim.Path());
    Received got;
    auto source = Create({}, got);
    ASSERT_TRUE(source) << Messages().toStdString();

    // The 25 seconds are shorter than Pump's 30, so a request that fails ends with its own timeout
    // error before Pump gives up.
    source->requestUpdate(25000);
    ASSERT_TRUE(Pump([&] { return !got.positions.empty() || !got.errors.empty(); })) << Messages().toStdString();
    ASSERT_EQ(got.positions.size(), 1u);
    EXPECT_TRUE(got.errors.empty());
    EXPECT_NEAR(got.positions[0].coordinate().latitude(), 42.5, 0.05);

    // Shorter than the minimum interval: refused at once, as Qt documents.
    source->requestUpdate(500);
    // No events are pumped after the call, so the error has to be emitted from inside
    // requestUpdate. 500 ms is below the 1000 ms minimum interval.
    ASSERT_EQ(got.errors.size(), 1u);
    EXPECT_EQ(got.errors[0], QGeoPositionInfoSource::UpdateTimeoutError);
    EXPECT_EQ(source->error(), QGeoPositionInfoSource::UpdateTimeoutError);
}

// A receiver that falls silent ends the regular updates with one timeout; they
// come again when it speaks again.
TEST_F(PositionPluginTest, ASilentReceiverTimesOutOnceAndResumes) {
    SimReceiver sim;
    ASSERT_TRUE(sim.Start(7));
    SaveReceiver(7, sim.Path());
    Received got;
    auto source = Create({}, got);
    ASSERT_TRUE(source);
    source->startUpdates();
    ASSERT_TRUE(Pump([&] { return !got.positions.empty(); })) << Messages().toStdString();
    sim.Sim().InjectFault(vexa::sim::Fault::Silence);
    ASSERT_TRUE(Pump([&] { return !got.errors.empty(); }, 60s));
    // Counted after the timeout, because positions already on their way may still arrive once the
    // simulator has been silenced. Those after Resume() are measured from here.
    const size_t beforeTimeout = got.positions.size();
    EXPECT_EQ(source->error(), QGeoPositionInfoSource::UpdateTimeoutError);
    sim.Sim().Resume();
    ASSERT_TRUE(Pump([&] { return got.positions.size() >= beforeTimeout + 2; }, 60s));
    EXPECT_EQ(got.errors, std::vector{QGeoPositionInfoSource::UpdateTimeoutError});  // once
    // Taken from the simulator's own list of sent fixes, since the receiver has moved on
    // meanwhile. The tolerance of 1e-4 degrees is about 11 m of latitude, room for a fix or two
    // still on its way at 6.2 m/s.
    const vexa::sim::Fix last = sim.Sim().SentFixes().back();
    EXPECT_NEAR(got.positions.back().coordinate().latitude(), last.latitude, 1e-4);
    EXPECT_NEAR(got.positions.back().coordinate().longitude(), last.longitude, 1e-4);
}

TEST_F(PositionPluginTest, RequestUpdateTimesOutWithoutAFix) {
    SimReceiver sim;
    // Fix mode 1 stands for a receiver without a fix. It is running, but nothing it sends may
    // count as a position, so the request ends by its own 3000 ms.
    ASSERT_TRUE(sim.Start(7, 1));
    SaveReceiver(7, sim.Path());
    Received got;
    auto source = Create({}, got);
    ASSERT_TRUE(source);
    source->requestUpdate(3000);
    ASSERT_TRUE(Pump([&] { return !got.errors.empty(); }));
    EXPECT_EQ(got.errors[0], QGeoPositionInfoSource::UpdateTimeoutError);
    EXPECT_TRUE(got.positions.empty());
    EXPECT_FALSE(source->lastKnownPosition().isValid());
}

TEST_F(PositionPluginTest, PositionsFromALogInOrderThenTheEnd) {
    constexpr int32_t kT0 = 1110204309;  // 7 March 2005 14:05:09 UTC
    std::vector<vexa::LogRecord> records;
    // Each record has a latitude of its own, 0.01 degrees from the last, which lets the check
    // below tell which record a position came from.
    for (int i = 0; i < 4; ++i) {
        vexa::LogRecord r;
        r.status = 3;
        r.latitude = 40.0 + i * 0.01;
        r.longitude = -75.0;
        r.elevation = 1000;  // feet
        r.heading = 90;
        r.speed = 30;  // miles per hour
        r.timeStamp = kT0 + 10 * i;
        records.push_back(r);
    }
    Received got;
    auto source = Create({{"vexa.log", LogFile(records)}, {"vexa.speed", "10"}}, got);
    ASSERT_TRUE(source) << Messages().toStdString();
    source->startUpdates();
    // The end of the log ends the regular updates.
    ASSERT_TRUE(Pump([&] { return !got.errors.empty(); })) << Messages().toStdString();
    EXPECT_EQ(got.errors, std::vector{QGeoPositionInfoSource::UpdateTimeoutError});

    // Every record is played once a second at ten times its pace; a sample may
    // miss one on a stalled machine, never reorder or invent one.
    ASSERT_GE(got.positions.size(), 2u);
    // `next` only moves forward. A position from an earlier record, or from none, runs it to the
    // end of the list and fails the assertion below. It stays where it is on a match, so the
    // following search starts at the same record.
    size_t next = 0;
    for (const QGeoPositionInfo& p : got.positions) {
        while (next < records.size() && std::abs(records[next].latitude - p.coordinate().latitude()) > 1e-9) ++next;
        ASSERT_LT(next, records.size()) << "unexpected latitude " << p.coordinate().latitude();
        EXPECT_EQ(p.timestamp(), QDateTime::fromSecsSinceEpoch(records[next].timeStamp, Qt::UTC));
        // Feet and miles per hour become Qt's metres and metres per second: 1000 * 0.3048 = 304.8
        // and 30 * 0.44704 = 13.4112.
        EXPECT_NEAR(p.coordinate().altitude(), 304.8, 1e-6);
        EXPECT_NEAR(p.attribute(QGeoPositionInfo::GroundSpeed), 30 * 0.44704, 1e-9);
        EXPECT_NEAR(p.attribute(QGeoPositionInfo::Direction), 90, 1e-9);
    }
    // Records in the middle may be missed, but the first and the last must both arrive.
    EXPECT_EQ(got.positions.front().coordinate().latitude(), records.front().latitude);
    EXPECT_EQ(got.positions.back().coordinate().latitude(), records.back().latitude);
    EXPECT_EQ(source->lastKnownPosition(), got.positions.back());

    // A log of one record gives that one and ends at once.
    Received one;
    // The single record goes into one.log, so drive.log, which the first source was given, is left
    // alone.
    auto single = Create({{"vexa.log", LogFile({records.front()}, "one.log")}}, one);
    ASSERT_TRUE(single);
    single->startUpdates();
    ASSERT_TRUE(Pump([&] { return !one.errors.empty(); }));
    ASSERT_EQ(one.positions.size(), 1u);
    EXPECT_EQ(one.positions[0].coordinate().latitude(), records.front().latitude);
    EXPECT_EQ(one.errors, std::vector{QGeoPositionInfoSource::UpdateTimeoutError});

    // A log holds no channel counts.
    EXPECT_EQ(QGeoSatelliteInfoSource::createSource(QStringLiteral("vexa"), {{"vexa.log", LogFile(records)}}, nullptr),
              nullptr);
}

TEST_F(PositionPluginTest, TheExampleProgramPrintsEveryPositionOfALog) {
    std::vector<vexa::LogRecord> records(3);
    for (int i = 0; i < 3; ++i) {
        records[i].status = 2;
        records[i].latitude = 51.0 + i * 0.5;
        records[i].longitude = -1.25;
        records[i].timeStamp = 1700000000 + 10 * i;
    }
    QProcess example;
    example.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    example.start(QStringLiteral(VEXA_EXAMPLE_EXECUTABLE), {LogFile(records)});
    ASSERT_TRUE(example.waitForStarted(30000));
    // QProcess learns of the child's exit through the event loop, so the wait pumps events. The
    // output gathered meanwhile is read afterwards in one go.
    ASSERT_TRUE(Pump([&] { return example.state() == QProcess::NotRunning; }));
    EXPECT_EQ(example.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(example.exitCode(), 0);
    const QStringList lines = QString::fromLocal8Bit(example.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.front(), QStringLiteral("2023-11-14T22:13:20Z 51.000000 -1.250000"));
    // The third record lies 2 * 10 seconds and 2 * 0.5 degrees after the first, hence 22:13:40 and
    // 52.
    EXPECT_EQ(lines.back(), QStringLiteral("2023-11-14T22:13:40Z 52.000000 -1.250000"));
}

TEST_F(PositionPluginTest, ChannelCountsAndPositionsShareOneReceiver) {
    SimReceiver sim;
    ASSERT_TRUE(sim.Start(0));
    MapCom1(sim.Path());
    // The port by the path that section [Ports] maps, the type by its name.
    const QVariantMap parameters{
        {"vexa.device", "Varonel Ombrix"}, {"vexa.port", sim.Path()}, {"vexa.start", "42.5,-71.5"}};
    std::unique_ptr<QGeoSatelliteInfoSource> satellites(
        QGeoSatelliteInfoSource::createSource(QStringLiteral("vexa"), parameters, nullptr));
    ASSERT_TRUE(satellites) << Messages().toStdString();
    // Each update replaces the lists, so after Pump they hold the latest one and not a sum.
    QList<QGeoSatelliteInfo> inView, inUse;
    int satelliteUpdates = 0;
    QObject::connect(satellites.get(), &QGeoSatelliteInfoSource::satellitesInViewUpdated,
                     [&](const QList<QGeoSatelliteInfo>& list) { inView = list; });
    QObject::connect(satellites.get(), &QGeoSatelliteInfoSource::satellitesInUseUpdated,
                     [&](const QList<QGeoSatelliteInfo>& list) {
                         inUse = list;
                         ++satelliteUpdates;
                     });
    Received got;
    auto positions = Create(parameters, got);
    ASSERT_TRUE(positions);

    satellites->startUpdates();
    positions->startUpdates();
    // Waits for satellites in use as well as for a number of updates, since an update may carry an
    // empty list.
    ASSERT_TRUE(Pump([&] { return satelliteUpdates >= 2 && !inUse.isEmpty() && got.positions.size() >= 2; }))
        << Messages().toStdString();
    EXPECT_GE(inView.size(), inUse.size());
    EXPECT_NEAR(got.positions.back().coordinate().latitude(), 42.5, 0.05);
    EXPECT_TRUE(got.errors.empty());

    // A receiver type without channel counts has no satellite source.
    EXPECT_EQ(QGeoSatelliteInfoSource::createSource(QStringLiteral("vexa"), {{"vexa.device", 7}, {"vexa.port", "COM1"}},
                                                    nullptr),
              nullptr);
    // A declined type yields null and so has no error() to ask; the message is the only sign of
    // the reason.
    EXPECT_TRUE(Messages().contains(QStringLiteral("generic NMEA reports no channel counts"))) << Messages().toStdString();
}

// The multi-GNSS receiver names its satellites: each one in view with its
// number, system, signal, elevation and azimuth from GSV, those in use from
// each constellation's GSA, as the simulator's sky has them.
TEST_F(PositionPluginTest, TheMultiGnssReceiversSatellitesByName) {
    SimReceiver sim;
    ASSERT_TRUE(sim.Start(8));
    MapCom1(sim.Path());
    const QVariantMap parameters{{"vexa.device", 8}, {"vexa.port", sim.Path()}, {"vexa.start", "42.5,-71.5"}};
    std::unique_ptr<QGeoSatelliteInfoSource> satellites(
        QGeoSatelliteInfoSource::createSource(QStringLiteral("vexa"), parameters, nullptr));
    ASSERT_TRUE(satellites) << Messages().toStdString();
    const std::span<const vexa::sim::Satellite> sky = vexa::sim::MultiGnssSky();
    // Counted from the simulator's table, so the test follows the sky if satellites are added or
    // change their use.
    const auto usedInSky = static_cast<qsizetype>(
        std::count_if(sky.begin(), sky.end(), [](const vexa::sim::Satellite& s) { return s.used; }));
    QList<QGeoSatelliteInfo> inView, inUse;
    QObject::connect(satellites.get(), &QGeoSatelliteInfoSource::satellitesInViewUpdated,
                     [&](const QList<QGeoSatelliteInfo>& list) { inView = list; });
    QObject::connect(satellites.get(), &QGeoSatelliteInfoSource::satellitesInUseUpdated,
                     [&](const QList<QGeoSatelliteInfo>& list) { inUse = list; });
    satellites->startUpdates();
    // Both lists must reach full size before anything is compared, because an earlier update may
    // hold only part of the sky.
    ASSERT_TRUE(Pump([&] {
        return inView.size() == static_cast<qsizetype>(sky.size()) && inUse.size() == usedInSky;
    })) << inView.size() << " in view, " << inUse.size() << " in use; " << Messages().toStdString();
    for (const vexa::sim::Satellite& s : sky) {
        // The letter is the second one of the NMEA talker: GP is GPS and GL is GLONASS. Whatever
        // else the sky holds is taken as Galileo.
        const QGeoSatelliteInfo::SatelliteSystem system = s.talker == 'P'   ? QGeoSatelliteInfo::GPS
                                                          : s.talker == 'L' ? QGeoSatelliteInfo::GLONASS
                                                                            : QGeoSatelliteInfo::GALILEO;
        // Number and system are matched together, since satellites of different systems may share
        // a number.
        auto same = [&](const QGeoSatelliteInfo& info) {
            return info.satelliteIdentifier() == s.prn && info.satelliteSystem() == system;
        };
        auto seen = std::find_if(inView.begin(), inView.end(), same);
        ASSERT_NE(seen, inView.end()) << s.prn;
        EXPECT_EQ(seen->attribute(QGeoSatelliteInfo::Elevation), s.elevation) << s.prn;
        EXPECT_EQ(seen->attribute(QGeoSatelliteInfo::Azimuth), s.azimuth) << s.prn;
        // A satellite without a signal in the simulator's table is checked for its place in the
        // sky but not for its strength.
        if (s.snr > 0) {
            EXPECT_EQ(seen->signalStrength(), s.snr) << s.prn;
        }
        // Works both ways: a used satellite must be in the list, and an unused one must be absent
        // from it.
        EXPECT_EQ(std::any_of(inUse.begin(), inUse.end(), same), s.used) << s.prn;
    }
}

// SetUp has removed the settings file and no parameters are given, so there is nothing to choose a
// receiver from. The factory then returns null, unlike a wrong parameter, which yields a source
// carrying an error.
TEST_F(PositionPluginTest, DeclinesWhenNoReceiverIsSetUp) {
    EXPECT_EQ(QGeoPositionInfoSource::createSource(QStringLiteral("vexa"), {}, nullptr), nullptr);
    EXPECT_TRUE(Messages().contains(QStringLiteral("no receiver is set up"))) << Messages().toStdString();
}

// `label` becomes the end of the test's name, so it must be unique and made of letters, digits or
// underscores. `message` may be just a part of the full text, since it is searched for.
struct RefusedCase {
    const char* label;
    QVariantMap parameters;
    const char* message;  // what the user is told
};

// GoogleTest finds this by its argument type and prints the label; without it a failing case would
// be shown as raw bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.label; }

class RefusedParametersTest : public PositionPluginTest, public ::testing::WithParamInterface<RefusedCase> {};

// Each refusal is heard at creation (a message), from error(), and through
// errorOccurred on every start; no receiver starts and nothing is saved.
TEST_P(RefusedParametersTest, GiveAClearErrorAndStartNothing) {
    const RefusedCase& c = GetParam();
    // COM1 is mapped, so a case that names it is not refused for lack of a mapping.
    WriteFile(SettingsFile(), "[Ports]\nCOM1=/nonexistent/tty\n");
    const std::string before = ReadFile(SettingsFile());
    Received got;
    auto source = Create(c.parameters, got);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->error(), QGeoPositionInfoSource::UnknownSourceError);
    EXPECT_TRUE(Messages().contains(QLatin1StringView(c.message))) << Messages().toStdString();
    source->startUpdates();
    source->requestUpdate();
    // One error from startUpdates and one from requestUpdate, both emitted inside the calls, as no
    // events are pumped. The parentheses make a vector of two equal elements; braces would list
    // two different ones.
    EXPECT_EQ(got.errors, std::vector(2, QGeoPositionInfoSource::UnknownSourceError));
    EXPECT_TRUE(got.positions.empty());
    EXPECT_EQ(ReadFile(SettingsFile()), before);
    // Told once, when the source was made, not again at each start.
    EXPECT_EQ(Messages().count(QLatin1StringView(c.message)), 1) << Messages().toStdString();
}

// The cases that use this path expect a refusal over another parameter, so no log is written
// there.
const QString kSomeLog = QStringLiteral("/tmp/some.log");

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedParametersTest,
    ::testing::Values(
        RefusedCase{"UnknownKey", {{"vexa.bogus", 1}}, "unknown parameter vexa.bogus"},
        RefusedCase{"MisspeltKey", {{"vexa.devices", 7}, {"vexa.port", "COM1"}}, "unknown parameter vexa.devices"},
        RefusedCase{"DeviceOutOfRange", {{"vexa.device", 9}}, "vexa.device '9' is not a receiver type"},
        RefusedCase{"DeviceUnknownName", {{"vexa.device", "Garmin GPS 99"}}, "vexa.device 'Garmin GPS 99'"},
        RefusedCase{"PortOutOfRange", {{"vexa.port", "COM5"}}, "vexa.port 'COM5' is not COM1 to COM4"},
        RefusedCase{"PortPathNotMapped", {{"vexa.port", "/dev/ttyUSB7"}}, "vexa.port '/dev/ttyUSB7'"},
        RefusedCase{"StartPastThePole", {{"vexa.start", "95,10"}}, "vexa.start '95,10' is not a position"},
        RefusedCase{"StartOneNumber", {{"vexa.start", "42.5"}}, "vexa.start '42.5'"},
        RefusedCase{"StartNotANumber", {{"vexa.start", "nan,1"}}, "vexa.start 'nan,1'"},
        RefusedCase{"SettingsTooLong", {{"vexa.settings", "4800,8,N,1,,,,,,,"}}, "vexa.settings"},
        RefusedCase{"SpeedWithoutLog", {{"vexa.speed", 5}}, "vexa.speed is the speed of a log"},
        RefusedCase{"SpeedZero", {{"vexa.log", kSomeLog}, {"vexa.speed", 0}}, "vexa.speed '0' is not a playback speed"},
        RefusedCase{"SpeedTooHigh", {{"vexa.log", kSomeLog}, {"vexa.speed", 61}}, "vexa.speed '61'"},
        RefusedCase{"LogAndReceiver", {{"vexa.log", kSomeLog}, {"vexa.device", 7}}, "give one or the other"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.label); });

// A misspelt or foreign "vexa." key gives a source that carries the error, where a receiver type
// without channel counts gives null. Both start calls then repeat the error at once.
TEST_F(PositionPluginTest, SatelliteSourceRefusesUnknownParametersToo) {
    std::unique_ptr<QGeoSatelliteInfoSource> source(
        QGeoSatelliteInfoSource::createSource(QStringLiteral("vexa"), {{"vexa.channels", 12}}, nullptr));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->error(), QGeoSatelliteInfoSource::UnknownSourceError);
    EXPECT_TRUE(Messages().contains(QStringLiteral("unknown parameter vexa.channels"))) << Messages().toStdString();
    std::vector<QGeoSatelliteInfoSource::Error> errors;
    QObject::connect(source.get(), &QGeoSatelliteInfoSource::errorOccurred,
                     [&](QGeoSatelliteInfoSource::Error e) { errors.push_back(e); });
    source->startUpdates();
    source->requestUpdate(5000);
    EXPECT_EQ(errors, std::vector(2, QGeoSatelliteInfoSource::UnknownSourceError));
}

TEST_F(PositionPluginTest, SettingsTheCheckRefusesAreNotSaved) {
    WriteFile(SettingsFile(), "[Ports]\nCOM1=/nonexistent/tty\n");
    const std::string before = ReadFile(SettingsFile());
    Received got;
    auto source = Create({{"vexa.device", 7}, {"vexa.port", "COM1"}, {"vexa.settings", "4801,8,N,1"},
                          {"vexa.start", "42.5,-71.5"}},
                         got);
    ASSERT_TRUE(source);
    // A rate of 4801 passes the check of parameters at creation. It is refused only when
    // startUpdates hands the settings to the receiver, so the error appears there and not earlier.
    EXPECT_EQ(source->error(), QGeoPositionInfoSource::NoError);
    source->startUpdates();
    EXPECT_EQ(got.errors, std::vector{QGeoPositionInfoSource::UnknownSourceError});
    EXPECT_TRUE(Messages().contains(QStringLiteral("the receiver settings were refused"))) << Messages().toStdString();
    EXPECT_EQ(ReadFile(SettingsFile()), before);
}

// Qt's meanings: AccessError is a lack of privileges, UnknownSourceError
// any other failure.
TEST_F(PositionPluginTest, ALogThatCannotBePlayedGivesTheErrorOfItsReason) {
    WriteFile(ConfigDir() / "empty.log", "");
    // One byte short of a 56-byte record, so the file has content but nothing to play.
    WriteFile(ConfigDir() / "short.log", std::string(55, '\0'));
    struct Case {
        QString log;
        QGeoPositionInfoSource::Error error;
        const char* message;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("/nonexistent/drive.log"), QGeoPositionInfoSource::UnknownSourceError,
         "/nonexistent/drive.log cannot be read: there is no such file"},
        {QString::fromStdString((ConfigDir() / "empty.log").string()), QGeoPositionInfoSource::UnknownSourceError,
         "empty.log cannot be read or holds no whole 56-byte record"},
        {QString::fromStdString((ConfigDir() / "short.log").string()), QGeoPositionInfoSource::UnknownSourceError,
         "short.log cannot be read or holds no whole 56-byte record"},
    };
    for (const Case& c : cases) {
        // Cleared for every case, so that the count of 1 below belongs to this log alone.
        ClearMessages();
        Received got;
        auto source = Create({{"vexa.log", c.log}}, got);
        ASSERT_TRUE(source);
        source->startUpdates();
        EXPECT_EQ(got.errors, std::vector{c.error}) << c.log.toStdString();
        EXPECT_EQ(source->error(), c.error);
        EXPECT_EQ(Messages().count(QLatin1StringView(c.message)), 1) << Messages().toStdString();
    }
}

TEST_F(PositionPluginTest, ALogThisUserMayNotReadIsAnAccessError) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const std::filesystem::path log = ConfigDir() / "private.log";
    // Exactly one record long, so its size gives no ground for refusal and the permissions are
    // what decides.
    WriteFile(log, std::string(56, '\0'));
    std::filesystem::permissions(log, std::filesystem::perms::none);
    Received got;
    auto source = Create({{"vexa.log", QString::fromStdString(log.string())}}, got);
    ASSERT_TRUE(source);
    source->startUpdates();
    EXPECT_EQ(got.errors, std::vector{QGeoPositionInfoSource::AccessError});
    EXPECT_TRUE(Messages().contains(QStringLiteral("private.log cannot be read: permission denied")))
        << Messages().toStdString();
}

// The example ends with status 1 when its source refuses at once.
TEST_F(PositionPluginTest, TheExampleProgramEndsWhenTheLogCannotBePlayed) {
    QProcess example;
    example.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    example.start(QStringLiteral(VEXA_EXAMPLE_EXECUTABLE), {QStringLiteral("/nonexistent/drive.log")});
    ASSERT_TRUE(example.waitForStarted(30000));
    const bool ended = Pump([&] { return example.state() == QProcess::NotRunning; });
    // ASSERT_TRUE leaves the test at once, so a program still running is killed before it.
    if (!ended) example.kill();
    ASSERT_TRUE(ended);
    EXPECT_EQ(example.exitStatus(), QProcess::NormalExit);
    // The status is the program's own: NormalExit above rules out an end by a signal.
    EXPECT_EQ(example.exitCode(), 1);
}

}  // namespace
