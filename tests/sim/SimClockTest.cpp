// The simulated receiver's clock follows the wall clock, as a receiver's does:
// output that waits on a full line does not make the time it reports fall
// behind.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "apps/sim/Simulator.h"
#include "apps/sim/Wire.h"
#include "tests/sim/PtyClient.h"

namespace vexa::sim {
namespace {

using test::kPatience;
using test::PtyClient;

// The latest "$GPRMC" time and date in `text` as seconds since 1970, or -1.
std::time_t LatestRmcTime(const std::string& text) {
    std::time_t latest = -1;
    for (size_t at = text.find("$GPRMC"); at != std::string::npos; at = text.find("$GPRMC", at + 1)) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) break;
        const std::string line = text.substr(at, end + 2 - at);
        const auto body = wire::SentenceBody(line);
        if (!body) continue;
        const std::vector<std::string_view> f = wire::Fields(*body);
        if (f.size() < 10 || f[1].size() < 6 || f[9].size() != 6) continue;
        auto two = [](std::string_view s, size_t i) { return (s[i] - '0') * 10 + (s[i + 1] - '0'); };
        std::tm tm{};
        tm.tm_hour = two(f[1], 0);
        tm.tm_min = two(f[1], 2);
        tm.tm_sec = two(f[1], 4);
        tm.tm_mday = two(f[9], 0);
        tm.tm_mon = two(f[9], 2) - 1;
        tm.tm_year = two(f[9], 4) + 100;
        latest = std::max(latest, timegm(&tm));
    }
    return latest;
}

// Reports that take longer on the line than their period: the receiver's
// output waits, as it does when nothing reads its terminal, and reports are
// left out rather than made late.
Options Crowded() {
    Options o;
    o.device = 7;
    o.periodSeconds = 0.05;
    return o;
}

TEST(SimClock, ReportsLeftOutForAFullLineDoNotHoldTheClockBack) {
    Simulator sim(Crowded());
    ASSERT_TRUE(sim.Start());
    PtyClient host;
    ASSERT_TRUE(host.Open(sim.SlavePath()));
    std::time_t first = -1;
    ASSERT_TRUE(host.ReadUntil([&](const std::vector<uint8_t>& b) {
        first = LatestRmcTime(std::string(b.begin(), b.end()));
        return first > 0;
    }));
    // Three seconds on by the receiver's clock: a clock that ran only with the
    // reports made would take eight times as long.
    ASSERT_TRUE(host.ReadUntil([&](const std::vector<uint8_t>& b) {
        return LatestRmcTime(std::string(b.begin(), b.end())) >= first + 3;
    })) << "latest " << LatestRmcTime(host.Text()) << ", first " << first;
    // What waits on the line is a second or two old at most.
    EXPECT_LE(std::time(nullptr) - LatestRmcTime(host.Text()), 3);
}

// A start time given is the first report's; the clock runs on from it.
TEST(SimClock, AGivenStartTimeIsTheFirstReportsAndRunsOnFromThere) {
    Options o = Crowded();
    o.startUtc = 1700000000;
    Simulator sim(o);
    ASSERT_TRUE(sim.Start());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    PtyClient host;
    ASSERT_TRUE(host.Open(sim.SlavePath()));
    ASSERT_TRUE(sim.WaitForFixes(1, kPatience));
    EXPECT_EQ(std::string(sim.SentFixes()[0].time, 6), "221320");
}

}  // namespace
}  // namespace vexa::sim
