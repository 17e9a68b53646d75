// The speed search of a receiver whose settings say "auto": on a real serial
// port against the simulator at each speed it tries, and on a scripted port
// for the order of its steps and its failures.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "LinkTestSupport.h"
#include "apps/sim/Simulator.h"
#include "link/AutoBaud.h"
#include "link/LinkRunner.h"
#include "platform/CommSettings.h"
#include "platform/Port.h"
#include "platform/RecordingPort.h"
#include "protocols/DeviceTable.h"

namespace vexa {
namespace {

constexpr LineSettings kLine{0, 8, 'N', 1};

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

class SpeedOnTheLine : public testing::TestWithParam<uint32_t> {};

// Whichever of the searched speeds the receiver runs at, the search ends on it.
TEST_P(SpeedOnTheLine, IsFoundAmongTheSearchedSpeeds) {
    const uint32_t baud = GetParam();
    sim::Options o;
    o.device = DeviceMultiGnss;
    o.settings = std::to_string(baud) + ",8,N,1";
    sim::Simulator sim(o);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    std::unique_ptr<IPort> port = OpenPortPath(0, sim.SlavePath(), &error);
    ASSERT_TRUE(port) << error;
    ASSERT_TRUE(port->SetTimeouts());
    std::atomic<int32_t> stop{0};
    const SpeedFound found = FindLineSpeed(*port, kLine, stop);
    EXPECT_EQ(found.outcome, SpeedOutcome::Found);
    EXPECT_EQ(found.baud, baud);
    // The port was left at that speed: the simulator hears the host at its own.
    ASSERT_TRUE(sim.PeerLine());
    EXPECT_EQ(sim.PeerLine()->baud, baud);
    // Nothing was sent to find it.
    EXPECT_TRUE(sim.ReceivedBytes().empty());
}

INSTANTIATE_TEST_SUITE_P(Speeds, SpeedOnTheLine, testing::ValuesIn(SearchedBauds().begin(), SearchedBauds().end()),
                         [](const auto& info) { return std::to_string(info.param); });

TEST(SpeedSearch, TriesEachSpeedInOrderWithTheOtherSettingsKeptAndDropsWhatWaits) {
    RecordingPort port;
    // Garbage at 9600 uses up its budget; at 4800 two good sentences arrive.
    port.QueueRead(Bytes("\x8a$G\x13PRMC,,*00\r\n\xff\xfe garbled garbled garbled garbled garbled garble\r\n"));
    port.QueueRead(Bytes("A,4230.0,N*11\r\n$GPGSA,A,3,,,,,,,,,,,,,2.5,1.3,2.1*34\r\n$GPZDA"));
    port.QueueRead(Bytes(",123519.00,14,11,2023,00,00*6D\r\n"));
    SpeedSearch search;
    search.byteBudget = 64;
    std::atomic<int32_t> stop{0};
    const LineSettings odd{0, 7, 'O', 2};
    const SpeedFound found = FindLineSpeed(port, odd, stop, search);
    EXPECT_EQ(found.outcome, SpeedOutcome::Found);
    EXPECT_EQ(found.baud, 4800u);
    std::vector<uint32_t> tried;
    for (const RecordingPort::Event& e : port.events) {
        if (e.kind != RecordingPort::Event::Settings) continue;
        tried.push_back(e.settings.baud);
        EXPECT_EQ(e.settings.dataBits, 7);
        EXPECT_EQ(e.settings.parity, 'O');
        EXPECT_EQ(e.settings.stopBits, 2);
    }
    EXPECT_EQ(tried, (std::vector<uint32_t>{9600, 4800}));
    EXPECT_EQ(port.ControlSequence(), "SET PURGE SET PURGE") << "each switch drops what waits";
    EXPECT_TRUE(port.Written().empty()) << "nothing is sent to find the speed";
}

TEST(SpeedSearch, ASentenceCutByTheSwitchOrWithABadChecksumDoesNotCount) {
    RecordingPort port;
    port.QueueRead(Bytes("GPGSA,A,3,,,,,,,,,,,,,2.5,1.3,2.1*34\r\n"  // no '$': cut
                         "$GPGSA,A,3,,,,,,,,,,,,,2.5,1.3,2.1*35\r\n"   // wrong checksum
                         "$GPGSA,A,3,,,,,,,,,,,,,2.5,1.3,2.1*34\r\n"));  // one good one
    port.QueueRead(Bytes("$GPGSA,A,3,,,,,,,,,,,,,2.5,1.3,2.1*34\r\n"));
    std::atomic<int32_t> stop{0};
    const SpeedFound found = FindLineSpeed(port, kLine, stop);
    EXPECT_EQ(found.outcome, SpeedOutcome::Found);
    EXPECT_EQ(found.baud, 9600u) << "the second good sentence settles it";
}

TEST(SpeedSearch, EndsWhenTheStopRisesOrThePortFails) {
    {
        RecordingPort port;
        std::atomic<int32_t> stop{1};
        const SpeedFound found = FindLineSpeed(port, kLine, stop);
        EXPECT_EQ(found.outcome, SpeedOutcome::Stopped);
        EXPECT_EQ(found.baud, 0u);
    }
    {
        RecordingPort port;
        port.failSettings = true;
        std::atomic<int32_t> stop{0};
        EXPECT_EQ(FindLineSpeed(port, kLine, stop).outcome, SpeedOutcome::PortFailed);
    }
}

TEST(SpeedSearch, AFailedReadIsAPortGone) {
    auto script = std::make_shared<test::Script>();
    script->replies.push_back({-1, {}});
    test::ScriptedPort port(script);
    std::atomic<int32_t> stop{0};
    EXPECT_EQ(FindLineSpeed(port, kLine, stop).outcome, SpeedOutcome::PortFailed);
}

}  // namespace
}  // namespace vexa
