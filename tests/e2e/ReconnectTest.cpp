// A receiver that goes away and comes back, or falls silent: the record stops
// claiming a fix meanwhile, keeps the last position, and tracks the receiver
// again once it is back, without the host doing anything.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "apps/sim/Wire.h"
#include "platform/Clock.h"
#include "platform/PrivateProfile.h"
#include "protocols/DeviceTable.h"
#include "tests/e2e/LinkHarness.h"
#include "tests/link/LinkTestSupport.h"

namespace vexa::e2e {
namespace {

using test::PointLink;

// A receiver under a name of its own, as udev gives one: unplugged, its name
// goes and its terminal closes; another one is then plugged in under the name.
class Replug {
public:
    explicit Replug(LinkHarness& link) : link_(link), name_(link.ConfigDir() / "ttyGPS") {}
    // The name goes before the receiver, so that a worker still running never
    // reopens a terminal number another test may have been given.
    ~Replug() { ::unlink(name_.c_str()); }

    // Points COM1 at the name of the harness's simulator.
    bool Name() {
        return PointLink(name_, link_.Sim().SlavePath()) &&
               profile::WriteString("Ports", "COM1", name_.string());
    }

    // Until the worker has lost the receiver: its status falls to 0.
    bool Unplug() {
        if (::unlink(name_.c_str()) != 0) return false;
        link_.Sim().Stop();
        return WaitUntil([&] { return link_.Receiver().status == 0; }, 5s);
    }

    // Another receiver like the first under the name; false when it cannot start.
    bool PlugIn(sim::Options options, std::string* error) {
        options.settings = link_.Sim().GetOptions().settings;
        back_ = std::make_unique<sim::Simulator>(options);
        return back_->Start(error) && PointLink(name_, back_->SlavePath());
    }
    sim::Simulator& Back() { return *back_; }

private:
    LinkHarness& link_;
    std::filesystem::path name_;
    std::unique_ptr<sim::Simulator> back_;
};

// The simulator's first receiver is unplugged (its name goes, its terminal
// closes, the worker's read hangs up); a second one appears under the name.
TEST(ReconnectTest, AReceiverPluggedBackInIsTrackedAgain) {
    sim::Options options;
    options.device = DeviceGarmin30;  // takes a start-up sentence on every connection
    LinkHarness link(options);
    std::string error;
    ASSERT_TRUE(link.StartSimulator(&error)) << error;
    Replug plug(link);
    ASSERT_TRUE(plug.Name());
    link.StartWorker();
    ASSERT_TRUE(link.WaitForFix(1)) << link.MessagesText();
    EXPECT_EQ(link.Sim().Count(sim::Event::StartupPgrmi), 1);

    // Unplugged: the name goes, as udev removes it, and the worker's read hangs
    // up. (The terminal's own number may go to another test's terminal at once.)
    CGpsReceiver& r = link.Receiver();
    ASSERT_TRUE(plug.Unplug()) << "a lost receiver kept its status";
    const Fix lost = link.Take();
    const int32_t bytesLost = r.totalBytes;
    const sim::Fix last = link.Sim().SentFixes().back();
    EXPECT_NEAR(lost.latitude, last.latitude, 1e-4) << "the last position must stay";
    EXPECT_NEAR(lost.longitude, last.longitude, 1e-4);
    std::this_thread::sleep_for(2500ms);  // a few attempts to reopen, all in vain
    const Fix still = link.Take();
    EXPECT_EQ(still.status, 0);
    EXPECT_EQ(still.latitude, lost.latitude);
    EXPECT_EQ(still.longitude, lost.longitude);
    EXPECT_EQ(r.totalBytes, bytesLost);
    EXPECT_TRUE(link.WorkerRunning());

    sim::Options again = options;
    again.latitude = 42.7;
    again.longitude = -71.1;
    ASSERT_TRUE(plug.PlugIn(again, &error)) << error;
    sim::Simulator& back = plug.Back();
    ASSERT_TRUE(WaitUntil([&] { return r.status >= 2 && r.totalBytes > bytesLost; }))
        << link.MessagesText();
    ASSERT_TRUE(back.WaitForFixes(back.SentFixes().size() + 2, kDeadline));
    const Fix tracked = link.Take();
    EXPECT_NEAR(tracked.latitude, 42.7, 0.01) << "the new receiver's track";
    EXPECT_NEAR(tracked.longitude, -71.1, 0.01);
    EXPECT_EQ(back.Count(sim::Event::StartupPgrmi), 1) << "set up as at a new start";
    EXPECT_TRUE(link.Ui().Messages().empty()) << link.MessagesText();
    link.StopWorker();
    EXPECT_FALSE(link.WorkerRunning());
}

// A receiver that stays connected but sends nothing for ten seconds no
// longer shows a fix; when it speaks again the status rises again.
TEST(ReconnectTest, ASilentReceiverLosesItsStatusAfterTenSeconds) {
    sim::Options options;
    options.device = DeviceGenericNmea;
    LinkHarness link(options);
    std::string error;
    ASSERT_TRUE(link.StartSimulator(&error)) << error;
    link.StartWorker();
    ASSERT_TRUE(link.WaitForFix(1)) << link.MessagesText();
    CGpsReceiver& r = link.Receiver();

    link.Sim().InjectFault(sim::Fault::Silence);
    ASSERT_TRUE(link.Sim().WaitFor(sim::Event::Silenced, 1, kDeadline));
    sim::Clock::time_point silenced{};
    for (const sim::EventRecord& e : link.Sim().Events())
        if (e.event == sim::Event::Silenced) silenced = e.at;
    ASSERT_TRUE(WaitUntil([&] { return r.status == 0; }, 30s)) << "a silent receiver kept its status";
    const auto fell = sim::Clock::now() - silenced;
    // The last valid unit came at most a report period before the silence.
    EXPECT_GE(fell, 8900ms);
    EXPECT_LE(fell, 25s);  // generous: a loaded machine reads late
    const Fix quiet = link.Take();
    const sim::Fix last = link.Sim().SentFixes().back();
    EXPECT_NEAR(quiet.latitude, last.latitude, 1e-4);
    EXPECT_NEAR(quiet.longitude, last.longitude, 1e-4);

    link.Sim().Resume();
    ASSERT_TRUE(WaitUntil([&] { return r.status >= 2; }));
    EXPECT_TRUE(link.Ui().Messages().empty()) << link.MessagesText();
}


struct Start {
    std::string latitudeText, latitudeHemisphere, longitudeText, longitudeHemisphere, date, time;
};

// The fields of the first "$PGRMI" a receiver heard:
// $PGRMI,4218.000,N,07112.000,W,251226,080000*hh
std::optional<Start> HeardStart(const sim::Simulator& sim) {
    const std::vector<uint8_t> heard = sim.ReceivedBytes();
    const std::string text(heard.begin(), heard.end());
    const size_t at = text.find("$PGRMI,");
    const size_t star = at == std::string::npos ? at : text.find('*', at);
    if (star == std::string::npos) return std::nullopt;
    std::vector<std::string> f;
    size_t from = at + 7;
    for (;;) {
        const size_t comma = text.find(',', from);
        if (comma == std::string::npos || comma > star) {
            f.push_back(text.substr(from, star - from));
            break;
        }
        f.push_back(text.substr(from, comma - from));
        from = comma + 1;
    }
    if (f.size() != 6) return std::nullopt;
    return Start{f[0], f[1], f[2], f[3], f[4], f[5]};
}

struct RenewCase {
    const char* label;
    int fixMode;         // what the first receiver reports: 3 a fix, 1 none
    bool systemTime;     // the settings follow the computer's clock
    const char* first;   // the GMT date and time of the first start
    const char* renewed; // ... and of the receiver that comes back
};

class ReconnectStart : public ::testing::TestWithParam<RenewCase> {};

// A Garmin GPS 30 takes its start on every connection. The one plugged in
// after an outage is told where the run last had a fix (else the configured
// start) and, when the settings follow the computer's clock, the clock's time
// at that moment, not the first start's.
TEST_P(ReconnectStart, TheReceiverThatComesBackIsToldTheStartOfThatMoment) {
    const RenewCase& c = GetParam();
    // Eastern standard time: GMT is five hours ahead.
    FixedClock clock(ClockReading{2026, 12, 25, 8, 0, 0, 300, false});
    SetClock(&clock);
    struct Restore {
        ~Restore() { SetClock(nullptr); }
    } restore;

    sim::Options options;
    options.device = DeviceGarmin30;
    options.fixMode = c.fixMode;
    LinkHarness link(options);
    std::string error;
    ASSERT_TRUE(link.StartSimulator(&error)) << error;
    Replug plug(link);
    ASSERT_TRUE(plug.Name());
    if (!c.systemTime) {
        // Typed: the clock's reading when the settings were accepted, and no
        // longer following it.
        ASSERT_TRUE(profile::WriteString("Init", "systime", "0"));
    }
    link.StartWorker();
    CGpsReceiver& r = link.Receiver();
    if (c.fixMode >= 2) {
        ASSERT_TRUE(link.WaitForFix(1)) << link.MessagesText();
    } else {
        ASSERT_TRUE(WaitUntil([&] { return r.status == 1; })) << link.MessagesText();
        ASSERT_TRUE(link.Sim().WaitForFixes(link.Sim().SentFixes().size() + 2, kDeadline));
    }
    ASSERT_TRUE(link.Sim().WaitFor(sim::Event::StartupPgrmi, 1, kDeadline));
    const std::optional<Start> first = HeardStart(link.Sim());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->latitudeText + first->latitudeHemisphere, "4218.000N");
    EXPECT_EQ(first->longitudeText + first->longitudeHemisphere, "07112.000W");
    EXPECT_EQ(first->date + " " + first->time, c.first);

    ASSERT_TRUE(plug.Unplug()) << "the worker kept its status";
    const Fix lost = link.Take();
    clock.Set(ClockReading{2026, 12, 25, 11, 30, 15, 300, false});  // hours later
    sim::Options again = options;
    again.latitude = 42.7;
    again.longitude = -71.1;
    ASSERT_TRUE(plug.PlugIn(again, &error)) << error;
    ASSERT_TRUE(plug.Back().WaitFor(sim::Event::StartupPgrmi, 1, kDeadline)) << link.MessagesText();
    const std::optional<Start> renewed = HeardStart(plug.Back());
    ASSERT_TRUE(renewed);
    EXPECT_EQ(renewed->date + " " + renewed->time, c.renewed);
    if (c.fixMode >= 2) {
        // The last fix, to the sentence's thousandth of a minute.
        const std::optional<double> lat =
            sim::wire::ParseNmeaCoordinate(renewed->latitudeText, renewed->latitudeHemisphere, 2);
        const std::optional<double> lon =
            sim::wire::ParseNmeaCoordinate(renewed->longitudeText, renewed->longitudeHemisphere, 3);
        ASSERT_TRUE(lat && lon);
        EXPECT_NEAR(*lat, lost.latitude, 1e-5);
        EXPECT_NEAR(*lon, lost.longitude, 1e-5);
        EXPECT_NE(renewed->latitudeText, "4218.000") << "the last fix, not the configured start";
    } else {
        EXPECT_EQ(renewed->latitudeText + renewed->latitudeHemisphere, "4218.000N");
        EXPECT_EQ(renewed->longitudeText + renewed->longitudeHemisphere, "07112.000W");
    }
    link.StopWorker();
    // The record keeps what was accepted, for the host's next start.
    EXPECT_EQ(std::string(r.config.dateText) + " " + r.config.timeText, c.first);
    EXPECT_STREQ(r.config.latitudeText, "4218.000");
    EXPECT_TRUE(link.Ui().Messages().empty()) << link.MessagesText();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReconnectStart,
    ::testing::Values(RenewCase{"FixAndClock", 3, true, "251226 130000", "251226 163015"},
                      RenewCase{"NoFixAndClock", 1, true, "251226 130000", "251226 163015"},
                      RenewCase{"FixAndTypedTime", 3, false, "251226 130000", "251226 130000"}),
    [](const auto& info) { return std::string(info.param.label); });

// A transfer posted while the receiver is away (one the host has since given
// up on) is not served to the receiver plugged in after it: the list the host
// filled meanwhile stays, and the line stays at the configured settings.
class ReconnectTransfer : public ::testing::TestWithParam<bool> {};

TEST_P(ReconnectTransfer, ACommandPostedDuringTheOutageIsDropped) {
    const bool upload = GetParam();
    sim::Options options;
    options.device = DeviceGarmin45;
    LinkHarness link(options);
    std::string error;
    ASSERT_TRUE(link.StartSimulator(&error)) << error;
    Replug plug(link);
    ASSERT_TRUE(plug.Name());
    link.StartWorker();
    ASSERT_TRUE(link.WaitForFix(1)) << link.MessagesText();
    CGpsReceiver& r = link.Receiver();

    ASSERT_TRUE(plug.Unplug()) << "the worker kept its status";
    const std::vector<Waypoint> list = {{42.1, -71.1}, {42.2, -71.2}, {42.3, -71.3}};
    if (upload) {
        PostUpload(r, 5, list);
    } else {
        PostDownload(r, -1);
        // The host fills its list again, as after a failed download.
        for (size_t i = 0; i < list.size(); ++i) r.waypoints[i] = list[i];
        r.waypointCount = static_cast<int32_t>(list.size());
    }
    const size_t callsBefore = link.PortCalls().size();
    const int32_t bytesLost = r.totalBytes;

    ASSERT_TRUE(plug.PlugIn(options, &error)) << error;
    ASSERT_TRUE(WaitUntil([&] { return r.status >= 2 && r.totalBytes > bytesLost; }))
        << link.MessagesText();
    EXPECT_EQ(r.linkCommand.load(), LinkNone);
    EXPECT_EQ(r.waypointCount.load(), static_cast<int32_t>(list.size()));
    const std::vector<RecordingPort::Event> calls = link.PortCalls();
    const sim::Line configured = ExpectedLine(link.Sim().GetOptions().settings);
    for (size_t i = callsBefore; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(calls[i].kind, RecordingPort::Event::Write) << "nothing is sent to the new receiver";
        if (calls[i].kind == RecordingPort::Event::Settings) {
            EXPECT_EQ(calls[i].settings.baud, configured.baud) << "the line was switched";
        }
    }
    link.StopWorker();
    EXPECT_EQ(plug.Back().Count(sim::Event::GarminPacket), 0);
    EXPECT_EQ(plug.Back().Count(sim::Event::LineMismatch), 0);
}

INSTANTIATE_TEST_SUITE_P(Directions, ReconnectTransfer, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Upload" : "Download"; });

}  // namespace
}  // namespace vexa::e2e
