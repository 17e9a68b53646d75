// The multi-GNSS receiver (type 8) with its speed left to the link ("auto"):
// over a pseudo-terminal against the simulator at 115200 baud and ten reports
// a second, the link finds the speed, sends nothing, loses no byte and, where
// the decoder reads the receiver's talkers, no fix; after a reconnect it finds
// the new receiver's speed.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "apps/sim/Wire.h"
#include "platform/CommSettings.h"
#include "platform/PrivateProfile.h"
#include "protocols/Decoder.h"
#include "protocols/DeviceTable.h"
#include "receiver/ReceiverConfig.h"
#include "tests/e2e/LinkHarness.h"
#include "tests/link/LinkTestSupport.h"

namespace vexa::e2e {
namespace {

using test::PointLink;

std::vector<uint32_t> SpeedsSet(const std::vector<RecordingPort::Event>& calls) {
    std::vector<uint32_t> bauds;
    for (const RecordingPort::Event& e : calls)
        if (e.kind == RecordingPort::Event::Settings) bauds.push_back(e.settings.baud);
    return bauds;
}

size_t Writes(const std::vector<RecordingPort::Event>& calls) {
    size_t n = 0;
    for (const RecordingPort::Event& e : calls) n += e.kind == RecordingPort::Event::Write;
    return n;
}

TEST(MultiGnssTest, AutoFindsTheSpeedAndNoFixIsLostAtTenASecondAt115200) {
    sim::Options options;
    options.device = DeviceMultiGnss;
    options.settings = "115200,8,N,1";
    options.periodSeconds = 0.1;
    LinkOptions linkOptions;
    linkOptions.settings = "auto,8,N,1";
    LinkHarness link(options, linkOptions);
    CGpsReceiver& r = link.Receiver();
    // Each moment of the record between two reads: at 115200 baud a read holds
    // at most 256 bytes, less than one report, so every report shows in one.
    std::mutex momentsLock;
    std::vector<Fix> moments;
    link.BeforeEachRead([&] {
        const Fix s = TakeSnapshot(r);
        std::lock_guard hold(momentsLock);
        if (moments.size() < 200000) moments.push_back(s);
    });
    std::string error;
    ASSERT_TRUE(link.StartSimulator(&error)) << error;
    link.StartWorker();

    ASSERT_TRUE(WaitUntil([&] { return r.lineBaud.load() == 115200; })) << link.MessagesText();
    EXPECT_EQ(link.Take().lineBaud, 115200);
    ASSERT_TRUE(WaitUntil([&] { return r.status.load() >= 1; })) << link.MessagesText();
    // The speeds of the search, in its order, up to the one found; the line
    // was opened at the first.
    const std::vector<uint32_t> set = SpeedsSet(link.PortCalls());
    EXPECT_EQ(set, (std::vector<uint32_t>{9600, 9600, 4800, 38400, 115200}));

    // A window of three seconds between two quiet moments of the line.
    link.Sim().InjectFault(sim::Fault::Silence);
    ASSERT_TRUE(link.WaitForQuiet());
    const size_t sent0 = link.Sim().SentBytes().size();
    const int32_t read0 = r.totalBytes.load();
    const size_t first = link.Sim().SentFixes().size();
    link.Sim().Resume();
    ASSERT_TRUE(link.Sim().WaitForFixes(first + 30, kDeadline));
    link.Sim().InjectFault(sim::Fault::Silence);
    ASSERT_TRUE(link.WaitForQuiet());
    const size_t sent1 = link.Sim().SentBytes().size();
    const int32_t read1 = r.totalBytes.load();
    const std::vector<sim::Fix> fixes = link.Sim().SentFixes();
    link.StopWorker();

    // Every byte sent in the window was read, and nothing was ever sent to
    // the receiver: no initialisation unless the user asks for one.
    EXPECT_EQ(static_cast<int64_t>(sent1 - sent0), static_cast<int64_t>(read1 - read0));
    EXPECT_EQ(Writes(link.PortCalls()), 0u);
    EXPECT_TRUE(link.Sim().ReceivedBytes().empty());
    EXPECT_TRUE(link.Ui().Messages().empty()) << link.MessagesText();

    // Every report of the window reached the record, in its order.
    std::lock_guard hold(momentsLock);
    size_t at = 0;
    for (size_t i = first; i < fixes.size(); ++i) {
        const sim::Fix& f = fixes[i];
        auto shows = [&](const Fix& s) {
            return (std::fabs(s.latitude - f.latitude) < 1e-7 && std::fabs(s.longitude - f.longitude) < 1e-7) ||
                   (std::fabs(s.candidateLatitude - f.latitude) < 1e-7 &&
                    std::fabs(s.candidateLongitude - f.longitude) < 1e-7);
        };
        while (at < moments.size() && !shows(moments[at])) ++at;
        ASSERT_LT(at, moments.size()) << "report " << i - first << " of the window (" << f.latitude << ", "
                                      << f.longitude << ") never reached the record";
    }
    const Fix last = moments.back();
    EXPECT_EQ(last.status, 3);
    EXPECT_EQ(last.positionAcquired, 1);
    EXPECT_NEAR(last.speed, fixes.back().speedKnots * 1.1508, 0.05);
    EXPECT_NEAR(last.heading, fixes.back().courseDegrees, 0.1);
}

// Unplugged and replaced by a receiver at another speed under the same name:
// the search runs again on the new connection and settles on the new speed.
TEST(MultiGnssTest, AfterAReconnectTheSpeedIsSoughtAgain) {
    sim::Options options;
    options.device = DeviceMultiGnss;
    options.settings = "38400,8,N,1";
    LinkOptions linkOptions;
    linkOptions.settings = "auto,8,N,1";
    LinkHarness link(options, linkOptions);
    std::string error;
    ASSERT_TRUE(link.StartSimulator(&error)) << error;
    const std::filesystem::path name = link.ConfigDir() / "ttyGNSS";
    ASSERT_TRUE(PointLink(name, link.Sim().SlavePath()));
    ASSERT_TRUE(profile::WriteString("Ports", "COM1", name.string()));
    link.StartWorker();
    CGpsReceiver& r = link.Receiver();
    ASSERT_TRUE(WaitUntil([&] { return r.lineBaud.load() == 38400 && r.status.load() >= 1; }))
        << link.MessagesText();

    ASSERT_EQ(::unlink(name.c_str()), 0);
    link.Sim().Stop();
    ASSERT_TRUE(WaitUntil([&] { return r.status.load() == 0; }, 5s)) << "a lost receiver kept its status";
    EXPECT_TRUE(WaitUntil([&] { return r.lineBaud.load() == 0; }, 5s)) << "no port, no speed";
    EXPECT_TRUE(link.Sim().ReceivedBytes().empty());

    sim::Options again = options;
    again.settings = "57600,8,N,1";
    sim::Simulator back(again);
    ASSERT_TRUE(back.Start(&error)) << error;
    ASSERT_TRUE(PointLink(name, back.SlavePath()));
    ASSERT_TRUE(WaitUntil([&] { return r.lineBaud.load() == 57600 && r.status.load() >= 1; }))
        << link.MessagesText() << ", line at " << r.lineBaud.load();
    EXPECT_EQ(Writes(link.PortCalls()), 0u) << "no initialisation on either connection";
    EXPECT_TRUE(back.ReceivedBytes().empty());
    EXPECT_TRUE(link.Ui().Messages().empty()) << link.MessagesText();
    link.StopWorker();
    EXPECT_FALSE(link.WorkerRunning());
}

}  // namespace
}  // namespace vexa::e2e
