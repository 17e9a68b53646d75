// Captures of today's multi-GNSS receivers, read as device 8 by `vexa decode`
// and checked against what gpsd read from the same bytes: every fix reported
// is a position gpsd reported, most of gpsd's positions are reported, and the
// satellites in use agree with gpsd's sky views. VEXA_CORPUS_DIR names the
// folder; without it the test skips.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "GpsdText.h"
#include "protocols/Decoder.h"
#include "protocols/DeviceTable.h"
#include "receiver/GpsReceiver.h"
#include "receiver/ReceiverConfig.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;

// The same minutes text gives the same degrees; gpsd prints nine decimals.
constexpr double kSamePosition = 1e-8;

struct Capture {
    const char* file;
    double startLat, startLon;  // a start in the quadrant of the drive
};

std::ostream& operator<<(std::ostream& out, const Capture& c) { return out << c.file; }

const Capture kCaptures[] = {
    {"beidou-bd.log", 31.2, 121.6},
    {"bu353-glonass.log", 55.7, 37.6},
    {"neo-m8n.log", 44.1, -121.3},
    {"quectel-l76k-nmea.log", 47.7, -122.3},
    {"rx210.log", 50.0, 8.6},
    {"sirfstarv-nmea.log", 44.1, -121.3},
    {"skytraq-dgps.log", 44.1, -121.3},
    {"st-teseo-liv3f.log", 42.3, -88.2},
    {"ublox-8.log", 44.1, -121.3},
    {"ublox-neo-m9n-nmea.log", 38.1, -122.6},
    {"ublox-zed-f9p-nmea.log", -45.9, 170.5},
    {"unicore-um621.log", 44.1, -121.3},
};

using gpsd::ReadAll;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

using gpsd::JsonNumber;

struct Position {
    double lat, lon;
    std::string time;  // HH:MM:SS
};

bool Near(const Position& a, const Position& b) {
    return std::fabs(a.lat - b.lat) <= kSamePosition && std::fabs(a.lon - b.lon) <= kSamePosition;
}

bool Contains(const std::vector<Position>& set, const Position& p) {
    for (const Position& q : set)
        if (Near(p, q)) return true;
    return false;
}

void AddDistinct(std::vector<Position>& set, const Position& p) {
    if (!Contains(set, p)) set.push_back(p);
}

// gpsd's own satellite numbers (its "PRN") for what our sky view holds.
int GpsdPrn(const SatelliteInfo& s) {
    const int prn = s.prn;
    switch (s.system) {
        case GnssGps: return prn >= 33 && prn <= 64 ? prn + 87 : prn;
        case GnssGlonass: return prn <= 32 ? prn + 64 : prn;
        case GnssGalileo: return prn <= 36 ? prn + 300 : prn;
        case GnssBeidou: return prn <= 63 ? prn + 400 : prn >= 201 && prn <= 263 ? prn + 200 : prn;
        case GnssQzss: return prn <= 10 ? prn + 192 : prn;
        default: return prn;
    }
}

struct Comparison {
    int compared = 0, agreed = 0;
};

// Each satellite of gpsd's sky report that ours also holds: is it used in both or in neither?
void CompareUse(std::string_view json, const SkyView& sky, Comparison& tally, std::string& disagreements) {
    size_t at = json.find("\"satellites\":[");
    while (at != std::string_view::npos) {
        size_t open = json.find('{', at + 1), close = json.find('}', open);
        if (open == std::string_view::npos || close == std::string_view::npos) break;
        std::string_view sat = json.substr(open, close - open);
        at = close;
        std::optional<double> prn = JsonNumber(sat, "PRN");
        if (!prn) continue;
        const bool theirs = sat.find("\"used\":true") != std::string_view::npos;
        for (int i = 0; i < sky.count; ++i) {
            if (GpsdPrn(sky.satellites[i]) != static_cast<int>(*prn)) continue;
            const bool ours = sky.satellites[i].used != 0;
            ++tally.compared;
            if (ours == theirs)
                ++tally.agreed;
            else if (disagreements.size() < 200)
                disagreements += " " + std::to_string(static_cast<int>(*prn)) + (ours ? "+" : "-");
            break;
        }
    }
}

class MultiGnssCapture : public ::testing::TestWithParam<Capture> {
protected:
    void SetUp() override {
        const char* root = std::getenv("VEXA_CORPUS_DIR");
        if (!root || !*root) GTEST_SKIP() << "VEXA_CORPUS_DIR is not set";
        folder_ = fs::path(root) / "gpsd-gnss";
        ASSERT_TRUE(fs::is_directory(folder_)) << "VEXA_CORPUS_DIR is set but " << folder_ << " is missing";
    }

    // Our fixes as `vexa decode --device 8` prints them: every line of status 2 or 3.
    std::vector<Position> DecodeFixes(const Capture& c) {
        fs::path out = fs::path(testing::TempDir()) / (std::string(c.file) + ".decoded");
        char start[64];
        std::snprintf(start, sizeof start, "%.1f,%.1f", c.startLat, c.startLon);
        std::string command = std::string("'") + VEXA_EXECUTABLE + "' decode --device 8 --crlf --json --start " + start +
                              " '" + (folder_ / c.file).string() + "' > '" + out.string() + "'";
        int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
        std::vector<Position> fixes;
        for (const std::string& line : Lines(ReadAll(out))) {
            std::optional<double> fix = JsonNumber(line, "status"), lat = JsonNumber(line, "latitude"),
                                  lon = JsonNumber(line, "longitude");
            EXPECT_TRUE(fix && lat && lon) << line;
            size_t time = line.find("\"time\":\"");
            if (fix && lat && lon && *fix >= 2)
                fixes.push_back({*lat, *lon, time == std::string::npos ? std::string() : line.substr(time + 8, 8)});
        }
        fs::remove(out);
        return fixes;
    }

    fs::path folder_;
};

TEST_P(MultiGnssCapture, FixesArePositionsGpsdReported) {
    const Capture& c = GetParam();
    const std::vector<std::string> chk = Lines(ReadAll(folder_ / (std::string(c.file) + ".chk")));
    std::vector<Position> theirs;
    std::string lastReport;  // time of gpsd's last fix
    for (const std::string& line : chk) {
        if (line.find("\"class\":\"TPV\"") == std::string::npos) continue;
        std::optional<double> mode = JsonNumber(line, "mode"), lat = JsonNumber(line, "lat"),
                              lon = JsonNumber(line, "lon");
        size_t time = line.find("\"time\":\"");
        if (mode && *mode >= 2 && time != std::string::npos && line.size() > time + 27)
            lastReport = std::max(lastReport, line.substr(time + 19, 8));
        if (mode && *mode >= 2 && lat && lon) AddDistinct(theirs, {*lat, *lon, {}});
    }
    ASSERT_FALSE(theirs.empty()) << c.file;

    std::vector<Position> ours;
    for (const Position& p : DecodeFixes(c)) {
        // gpsd reports a cycle once it has ended; a capture that stops inside
        // its last cycle leaves that one unreported.
        if (!Contains(theirs, p) && p.time > lastReport) continue;
        EXPECT_TRUE(Contains(theirs, p)) << c.file << ": a fix at " << p.lat << ", " << p.lon << " at " << p.time
                                         << " that gpsd never reported";
        AddDistinct(ours, p);
    }
    size_t covered = 0;
    for (const Position& p : theirs) covered += Contains(ours, p);
    std::cout << c.file << ": " << covered << " of gpsd's " << theirs.size() << " positions reported\n";
    EXPECT_GE(covered * 5, theirs.size() * 4) << c.file << ": at least 80 % of gpsd's positions";
}

// The captures' sentences as gpsd's check files interleave them with its
// reports: after each sky view of gpsd's, ours holds the same satellites in use.
TEST_P(MultiGnssCapture, SatellitesInUseAgreeWithGpsdsSky) {
    const Capture& c = GetParam();
    auto rx = std::make_unique<CGpsReceiver>();
    auto state = std::make_unique<DecoderState>();
    ReceiverConfig config{};
    config.deviceIndex = DeviceMultiGnss;
    SetStartPosition(config, c.startLat, c.startLon);
    PrepareRun(*rx, config);
    Comparison tally;
    std::string disagreements;
    for (const std::string& line : Lines(ReadAll(folder_ / (std::string(c.file) + ".chk")))) {
        if (!line.empty() && line[0] == '$') {
            std::string sent = line + "\r\n";
            DecodeInput(*rx, *state, reinterpret_cast<const uint8_t*>(sent.data()), static_cast<int>(sent.size()));
            state->replies.Clear();
            continue;
        }
        if (line.find("\"class\":\"SKY\"") != std::string::npos)
            CompareUse(line, TakeSnapshot(*rx).sky, tally, disagreements);
    }
    std::cout << c.file << ": in use alike for " << tally.agreed << " of " << tally.compared
              << " satellites of gpsd's sky views" << disagreements << "\n";
    EXPECT_GT(tally.compared, 0) << c.file;
    // gpsd builds its sky view up sentence by sentence and marks use by its
    // own cycle bookkeeping, so views at the edge of a cycle (the first one,
    // a constellation whose GSA came after its GSV) may differ for a moment.
    EXPECT_GE(tally.agreed * 5, tally.compared * 4) << c.file << ": satellites used by one and not the other:"
                                                     << disagreements;
}

INSTANTIATE_TEST_SUITE_P(Gpsd, MultiGnssCapture, ::testing::ValuesIn(kCaptures),
                         [](const ::testing::TestParamInfo<Capture>& info) {
                             std::string name = info.param.file;
                             name = name.substr(0, name.find('.'));
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
}  // namespace vexa
