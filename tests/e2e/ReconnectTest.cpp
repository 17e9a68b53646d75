// A receiver that goes away and comes back, or falls silent: the record stops
// claiming a fix meanwhile, keeps the last position, and tracks the receiver
// again once it is back, without the host doing anything.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "platform/PrivateProfile.h"
#include "protocols/DeviceTable.h"
#include "tests/e2e/LinkHarness.h"
#include "tests/link/LinkTestSupport.h"

namespace vexa::e2e {
namespace {

using test::PointLink;

// The simulator's first receiver is unplugged (its name goes, its terminal
// closes, the worker's read hangs up); a second one appears under the name.
TEST(ReconnectTest, AReceiverPluggedBackInIsTrackedAgain) {
    sim::Options options;
    options.device = DeviceGarmin30;  // takes a start-up sentence on every connection
    LinkHarness link(options);
    std::string error;
    ASSERT_TRUE(link.StartSimulator(&error)) << error;
    const std::filesystem::path name = link.ConfigDir() / "ttyGPS";
    ASSERT_TRUE(PointLink(name, link.Sim().SlavePath()));
    ASSERT_TRUE(profile::WriteString("Ports", "COM1", name.string()));
    link.StartWorker();
    ASSERT_TRUE(link.WaitForFix(1)) << link.MessagesText();
    EXPECT_EQ(link.Sim().Count(sim::Event::StartupPgrmi), 1);

    // Unplugged: the name goes, as udev removes it, and the worker's read hangs
    // up. (The terminal's own number may go to another test's terminal at once.)
    ASSERT_EQ(::unlink(name.c_str()), 0);
    link.Sim().Stop();
    CGpsReceiver& r = link.Receiver();
    ASSERT_TRUE(WaitUntil([&] { return r.status == 0; }, 5s)) << "a lost receiver kept its status";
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
    again.settings = link.Sim().GetOptions().settings;
    again.latitude = 42.7;
    again.longitude = -71.1;
    sim::Simulator back(again);
    ASSERT_TRUE(back.Start(&error)) << error;
    ASSERT_TRUE(PointLink(name, back.SlavePath()));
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

}  // namespace
}  // namespace vexa::e2e
