// The multi-GNSS receiver (type 8) as the simulator plays it, seen from the
// host's end of a pseudo-terminal: its sentences, talkers and times, at each
// rate and line speed it offers, and a sky that agrees with its fixes.

#include <gtest/gtest.h>

#include <charconv>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "apps/sim/Simulator.h"
#include "apps/sim/Wire.h"
#include "protocols/DeviceTable.h"
#include "tests/sim/PtyClient.h"

namespace vexa::sim {
namespace {

using test::kPatience;
using test::PtyClient;

// Plays the multi-GNSS receiver and reads it from the host's end of the pseudo-terminal, checking
// the text against the simulator's satellite table and its recorded fixes. One test covers how the
// line settings are resolved; the other runs once for each rate and speed. That one gathers text
// until enough seconds have passed, splits it into sentences and checks the fields of each by its
// type. It then compares the sequence of sentence names with the expected order, and last the
// times of the fixes for gaps.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find("\r\n", start);
        // Text after the last line end is dropped, so a sentence still on its way is not judged.
        if (end == std::string::npos) return out;
        // The line end stays on, since the whole sentence is what wire::SentenceBody gets.
        out.push_back(text.substr(start, end + 2 - start));
        start = end + 2;
    }
}

// Gives -1 when the text doesn't start with a number, which includes an empty field, because
// from_chars then leaves the value alone. "07" gives 7.
int Number(std::string_view text) {
    int value = -1;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

TEST(MultiGnssLine, RunsAt9600WhereTheHostSeeksTheSpeed) {
    // ParseLine alone refuses "auto"; only SimulatedLine, which knows the device type, can put a
    // speed in its place.
    EXPECT_FALSE(ParseLine("auto,8,N,1"));
    EXPECT_EQ(SimulatedLine(DeviceMultiGnss, "")->baud, 9600u);
    // Capitals and spaces around the word don't matter, and the parity and stop bits after it are
    // kept.
    const std::optional<Line> odd = SimulatedLine(DeviceMultiGnss, " Auto ,8,O,2");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->baud, 9600u);
    EXPECT_EQ(odd->parity, 'O');
    EXPECT_EQ(odd->stopBits, 2);
    EXPECT_EQ(SimulatedLine(DeviceMultiGnss, "115200,8,N,1")->baud, 115200u);
    // Only a type whose speed is sought may leave it to the line.
    EXPECT_FALSE(SimulatedLine(DeviceGenericNmea, "auto,8,N,1"));
    Options o;
    o.device = DeviceMultiGnss;
    EXPECT_EQ(Simulator(o).OwnLine().baud, 9600u);
}

// The speed has to be the termios constant for the baud rate in the settings, and the rate has to
// divide 100, as the times are compared in whole hundredths.
struct RateCase {
    const char* settings;
    speed_t speed;
    int hertz;
};

// GoogleTest finds this by its name and argument type, and uses it to show the parameter in
// readable form.
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.settings << " at " << c.hertz << " Hz"; }

class MultiGnssReports : public testing::TestWithParam<RateCase> {};

TEST_P(MultiGnssReports, AreWholeConsistentAndNoneIsDropped) {
    const RateCase& c = GetParam();
    Options o;
    o.device = DeviceMultiGnss;
    o.settings = c.settings;
    o.periodSeconds = 1.0 / c.hertz;
    o.startUtc = 1700000000;  // 2023-11-14 22:13:20 UTC, a whole second
    Simulator sim(o);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    PtyClient host;
    ASSERT_TRUE(host.Open(sim.SlavePath(), c.speed));
    // Two whole seconds of reports, and the first of the third.
    ASSERT_TRUE(host.ReadUntil([](const std::vector<uint8_t>& b) {
        const std::string t(b.begin(), b.end());
        // The text is searched from its start each time, so a name split between two reads is
        // found once the rest has come.
        size_t n = 0;
        for (size_t at = t.find("$GNZDA"); at != std::string::npos; at = t.find("$GNZDA", at + 1)) ++n;
        return n >= 3;
    }));
    // At 10 Hz this is 21 fixes: ten in each of two seconds and the first of the third. The
    // sentences are looked up in the list copied next.
    ASSERT_TRUE(sim.WaitForFixes(size_t(2 * c.hertz + 1), kPatience));
    const std::vector<Fix> fixes = sim.SentFixes();

    // Indexed by system id, 1 to 3; element 0 stays empty.
    std::set<int> used[4];
    std::map<std::pair<char, int>, const Satellite*> sky;
    for (const Satellite& s : MultiGnssSky()) {
        if (s.used) used[s.systemId].insert(s.prn);
        // The key includes the talker, so equal numbers in two constellations stay apart. The map
        // holds pointers, so the satellites have to outlive this loop.
        sky[{s.talker, s.prn}] = &s;
    }
    const int usedCount = int(used[1].size() + used[2].size() + used[3].size());
    const std::vector<std::string> lines = Lines(host.Text());
    ASSERT_GT(lines.size(), 20u);
    // The first line may be cut by the moment we opened; every other is whole.
    size_t rmcs = 0;
    std::vector<std::string> names;
    std::map<char, std::set<int>> inView;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::optional<std::string_view> body = wire::SentenceBody(lines[i]);
        ASSERT_TRUE(body) << "bad sentence: " << lines[i];
        const std::vector<std::string_view> f = wire::Fields(*body);
        names.emplace_back(f[0]);
        if (f[0] == "GNRMC") {
            // The fixes the simulator recorded are the reports, one for one.
            ASSERT_EQ(f.size(), 14u) << lines[i];
            const Fix* fix = nullptr;
            // The hundredths are padded to two digits to match the sentence: 221320 and 5 give
            // 221320.05.
            for (const Fix& x : fixes)
                if (f[1] == std::string(x.time, 6) + "." + (x.hundredths < 10 ? "0" : "") + std::to_string(x.hundredths))
                    fix = &x;
            ASSERT_NE(fix, nullptr) << "no fix has the time of " << lines[i];
            EXPECT_EQ(f[2], "A");
            // The last argument is the number of degree digits, two for latitude and three for
            // longitude: 4230.0 N is 42.5 degrees.
            EXPECT_DOUBLE_EQ(*wire::ParseNmeaCoordinate(f[3], f[4], 2), fix->latitude);
            EXPECT_DOUBLE_EQ(*wire::ParseNmeaCoordinate(f[5], f[6], 3), fix->longitude);
            EXPECT_EQ(f[9], std::string_view(fix->date, 6));
            EXPECT_EQ(f[12], "A") << "mode indicator";
            EXPECT_EQ(f[13], "V") << "navigational status";
            EXPECT_EQ(fix->satellitesUsed, usedCount);
            ++rmcs;
        } else if (f[0] == "GNGGA") {
            ASSERT_GE(f.size(), 15u) << lines[i];
            EXPECT_EQ(Number(f[7]), usedCount) << lines[i];
            EXPECT_EQ(f[8], "1.00");
        } else if (f[0] == "GNGSA") {
            // One for each constellation, its used satellites and its system id.
            ASSERT_EQ(f.size(), 19u) << lines[i];
            const int system = Number(f[18]);
            // Fatal, because the id is used as an index into `used`.
            ASSERT_TRUE(system >= 1 && system <= 3) << lines[i];
            std::set<int> listed;
            // Places without a satellite are blank and left out, or Number would add -1 to the
            // set.
            for (size_t k = 3; k < 15; ++k)
                if (!f[k].empty()) listed.insert(Number(f[k]));
            EXPECT_EQ(listed, used[system]) << lines[i];
            EXPECT_EQ(f[2], "3");
            EXPECT_EQ(f[15], "1.80");
            EXPECT_EQ(f[16], "1.00");
            EXPECT_EQ(f[17], "1.50");
        } else if (f[0].size() == 5 && f[0].substr(2) == "GSV") {
            // The second letter tells the talkers GP, GL and GA apart.
            const char talker = f[0][1];
            const size_t count = size_t(Number(f[3]));
            // The satellites of four a sentence, then the signal id.
            for (size_t k = 4; k + 4 < f.size(); k += 4) {
                // Two satellites make 4 + 8 + 1 = 13 fields, so k takes 4 and 8 and stops before
                // the signal id in field 12.
                const auto at = sky.find({talker, Number(f[k])});
                ASSERT_NE(at, sky.end()) << lines[i];
                EXPECT_EQ(Number(f[k + 1]), at->second->elevation) << lines[i];
                EXPECT_EQ(Number(f[k + 2]), at->second->azimuth) << lines[i];
                // A blank signal strength stands for 0 in the table, where Number would give -1.
                EXPECT_EQ(f[k + 3].empty() ? 0 : Number(f[k + 3]), at->second->snr) << lines[i];
                // The sky is repeated each second; the set keeps each satellite once.
                inView[talker].insert(Number(f[k]));
            }
            size_t ofTalker = 0;
            for (const Satellite& s : MultiGnssSky()) ofTalker += s.talker == talker;
            EXPECT_EQ(count, ofTalker) << lines[i];
        } else if (f[0] == "GNZDA") {
            ASSERT_EQ(f.size(), 7u) << lines[i];
            EXPECT_EQ(f[1].substr(f[1].size() - 3), ".00") << "on the whole second";
            EXPECT_EQ(f[2], "14");
            EXPECT_EQ(f[3], "11");
            EXPECT_EQ(f[4], "2023");
        } else if (f[0] != "GNVTG" && f[0] != "GNGST") {
            ADD_FAILURE() << "unexpected sentence " << lines[i];
        }
    }
    EXPECT_EQ(inView['P'].size(), 8u);
    EXPECT_EQ(inView['L'].size(), 5u);
    EXPECT_EQ(inView['A'].size(), 4u);
    // One fewer than the fixes waited for, since the host may open the terminal in the middle of
    // the first report.
    EXPECT_GE(rmcs, size_t(2 * c.hertz));

    // Each report in the receiver's order; the sky and the date once a second.
    const std::vector<std::string> report = {"GNRMC", "GNGGA", "GNGSA", "GNGSA", "GNGSA", "GNVTG", "GNGST"};
    // Four satellites fit in a sentence, so 8, 5 and 4 in view need two, two and one.
    const std::vector<std::string> second = {"GPGSV", "GPGSV", "GLGSV", "GLGSV", "GAGSV", "GNZDA"};
    size_t at = 0;
    while (at < names.size() && names[at] != "GNRMC") ++at;
    int reports = 0;
    // Only whole reports are compared; one cut off at the end of the text is left out.
    while (at + report.size() <= names.size()) {
        for (size_t k = 0; k < report.size(); ++k) ASSERT_EQ(names[at + k], report[k]) << at + k;
        at += report.size();
        ++reports;
        if (at < names.size() && names[at] == "GPGSV") {
            // This block may be cut off by the end of the text, so only the names that came are
            // compared. The step after it may pass the end, which ends the outer loop.
            for (size_t k = 0; k < second.size() && at + k < names.size(); ++k)
                ASSERT_EQ(names[at + k], second[k]) << at + k;
            at += second.size();
        }
    }
    EXPECT_GE(reports, 2 * c.hertz);

    // Not one report dropped: a period apart, in hundredths of a second.
    ASSERT_GE(fixes.size(), size_t(2 * c.hertz + 1));
    auto hundredthsOfDay = [](const Fix& x) {
        const int h = Number(std::string_view(x.time, 2)), m = Number(std::string_view(x.time + 2, 2)),
                  s = Number(std::string_view(x.time + 4, 2));
        // 22:13:20.05 gives 80000 seconds, and so 8000005 hundredths.
        return ((h * 60 + m) * 60 + s) * 100 + x.hundredths;
    };
    EXPECT_EQ(hundredthsOfDay(fixes[0]), (22 * 3600 + 13 * 60 + 20) * 100);
    // At 5 Hz each step has to be 20 hundredths, and a missing report would show as 40. The start
    // at 22:13 keeps the short run clear of midnight, where the difference would turn negative.
    for (size_t i = 1; i < fixes.size(); ++i)
        EXPECT_EQ(hundredthsOfDay(fixes[i]) - hundredthsOfDay(fixes[i - 1]), 100 / c.hertz) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Rates, MultiGnssReports,
    testing::Values(RateCase{"9600,8,N,1", B9600, 1}, RateCase{"38400,8,N,1", B38400, 5},
                    RateCase{"57600,8,N,1", B57600, 10}, RateCase{"115200,8,N,1", B115200, 10}),
    [](const auto& info) {
        // Test names can't contain commas, so only the speed is taken, as in 10HzAt57600. It also
        // tells the two 10 Hz cases apart.
        const std::string settings = info.param.settings;
        return std::to_string(info.param.hertz) + "HzAt" + settings.substr(0, settings.find(','));
    });

}  // namespace
}  // namespace vexa::sim
