// Real receiver captures replayed through DecodeInput, checked against what
// another decoder read from the same bytes. The captures live outside the
// repository: VEXA_CORPUS_DIR names their folder.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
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

constexpr double kFeetPerMetre = 3.28083989502;
constexpr double kMphPerKnot = 1.1508;
constexpr double kMpsPerKnot = 0.514444444;  // how the other decoder turned knots into m/s

// The captures' folder, or an empty path after GTEST_SKIP or a failure.
fs::path CaptureFolder() {
    const char* root = std::getenv("VEXA_CORPUS_DIR");
    if (!root || !*root) return {};
    fs::path folder = fs::path(root) / "gpsd";
    if (!fs::is_directory(folder)) ADD_FAILURE() << "VEXA_CORPUS_DIR is set but " << folder << " is missing";
    return fs::is_directory(folder) ? folder : fs::path{};
}

using gpsd::ReadAll;

std::vector<std::string_view> SplitLines(std::string_view all) {
    std::vector<std::string_view> lines;
    while (!all.empty()) {
        size_t lf = all.find('\n');
        std::string_view line = all.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::string_view::npos) break;
        all.remove_prefix(lf + 1);
    }
    return lines;
}

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t star = line.find('*');
    if (star != std::string_view::npos) line = line.substr(0, star);
    size_t at = 0;
    for (;;) {
        size_t comma = line.find(',', at);
        out.push_back(line.substr(at, comma - at));
        if (comma == std::string_view::npos) break;
        at = comma + 1;
    }
    return out;
}

using gpsd::JsonNumber;

// What the other decoder reported for one time: of each value the last given.
// (Some receivers make it send a last, empty report for a time.)
struct Report {
    int mode = 0;
    std::optional<double> lat, lon, altMSL, speed, track;
};

// "hh:mm:ss.fff": receivers that report ten times a second need the fraction.
std::string TimeKey(std::string_view h, std::string_view m, std::string_view s, std::string_view fraction) {
    std::string key = std::string(h) + ":" + std::string(m) + ":" + std::string(s) + ".";
    std::string f(fraction.substr(0, 3));
    f.resize(3, '0');
    return key + f;
}

// Reports by time of day; the last of each time wins.
std::map<std::string, Report> ReadReports(const fs::path& chk) {
    std::map<std::string, Report> reports;
    std::string text = ReadAll(chk);
    for (std::string_view line : SplitLines(text)) {
        if (line.find("\"class\":\"TPV\"") == std::string_view::npos) continue;
        size_t t = line.find("\"time\":\"");
        if (t == std::string_view::npos) continue;
        std::string_view iso = line.substr(t + 8);
        std::string key = TimeKey(iso.substr(11, 2), iso.substr(14, 2), iso.substr(17, 2),
                                  iso.size() > 19 && iso[19] == '.' ? iso.substr(20, iso.find('Z') - 20) : "");
        Report& r = reports[key];
        auto merge = [&](std::optional<double>& into, std::string_view name) {
            if (auto v = JsonNumber(line, name)) into = v;
        };
        if (auto lat = JsonNumber(line, "lat")) {
            r.mode = static_cast<int>(JsonNumber(line, "mode").value_or(0));
            r.lat = lat;
        }
        merge(r.lon, "lon");
        merge(r.altMSL, "altMSL");
        merge(r.speed, "speed");
        merge(r.track, "track");
    }
    return reports;
}

struct Capture {
    const char* file;
    int device;
    double startLat, startLon;  // a start in the capture's quadrant
    bool hasFixSentences;       // "$GPGSA" with a fix, or a Magellan receiver
    int minimumCycles = 5;      // receiver cycles both decoders read a position from
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Capture& c, std::ostream* os) { *os << c.file; }

// What this decoder took from the sentences of one receiver cycle.
struct Cycle {
    std::string time;
    bool position = false, speed = false, course = false, altitude = false;
};

struct Tally {
    int positions = 0, speeds = 0, courses = 0, altitudes = 0;
};

class CaptureReplay : public ::testing::TestWithParam<Capture> {
protected:
    void SetUp() override {
        folder_ = CaptureFolder();
        if (folder_.empty() && !HasFailure()) GTEST_SKIP() << "VEXA_CORPUS_DIR is not set";
    }

    void Configure(CGpsReceiver& rx, const Capture& c) {
        rx.linkDevice = c.device;
        rx.config.deviceIndex = c.device;
        SetStartPosition(rx.config, c.startLat, c.startLon);
        rx.latitude = rx.candidateLatitude = c.startLat;
        rx.longitude = rx.candidateLongitude = c.startLon;
    }

    // Compares the record with the other decoder's last report of the cycle.
    void Check(const CGpsReceiver& rx, const Cycle& cycle, const std::map<std::string, Report>& reports, Tally& tally,
               const Capture& c) {
        auto found = reports.find(cycle.time);
        if (cycle.time.empty() || found == reports.end()) return;
        const Report& r = found->second;
        const std::string where = std::string(c.file) + " at " + cycle.time;
        if (cycle.position && r.lat && r.lon && r.mode >= 2) {
            // Both read the same text of four to eight decimals of a minute.
            EXPECT_NEAR(rx.candidateLatitude, *r.lat, 1e-8) << where;
            EXPECT_NEAR(rx.candidateLongitude, *r.lon, 1e-8) << where;
            if (c.device == DeviceMagellan) {
                EXPECT_EQ(rx.latitude, rx.candidateLatitude) << where;
                EXPECT_EQ(rx.longitude, rx.candidateLongitude) << where;
            }
            ++tally.positions;
        }
        if (cycle.speed && r.speed) {
            // Printed as m/s with three decimals.
            EXPECT_NEAR(rx.speed / kMphPerKnot, *r.speed / kMpsPerKnot, 0.0006 / kMpsPerKnot + 1e-6) << where;
            ++tally.speeds;
        }
        if (cycle.course && r.track) {
            EXPECT_NEAR(rx.heading, *r.track, 1e-4) << where;
            ++tally.courses;
        }
        if (cycle.altitude && r.altMSL) {
            EXPECT_NEAR(rx.elevation / kFeetPerMetre, *r.altMSL, 0.00051) << where;
            ++tally.altitudes;
        }
    }

    fs::path folder_;
};

TEST_P(CaptureReplay, ValuesAgreeWithTheOtherDecoder) {
    const Capture& c = GetParam();
    const std::map<std::string, Report> reports = ReadReports(folder_ / (std::string(c.file) + ".chk"));
    const std::string capture = ReadAll(folder_ / c.file);
    ASSERT_FALSE(capture.empty());

    CGpsReceiver rx;
    DecoderState state;
    Configure(rx, c);
    std::string stream;  // the capture as the receiver sent it: CR LF, no comments
    Cycle cycle;
    Tally tally;
    const double nan = std::nan("");
    for (std::string_view line : SplitLines(capture)) {
        if (line.empty() || line[0] == '#') continue;
        std::string sent = std::string(line) + "\r\n";
        stream += sent;
        const std::vector<std::string_view> f = Fields(line);
        const bool rmc = line.starts_with("$GPRMC"), gga = line.starts_with("$GPGGA");
        const bool rmz = line.starts_with("$PGRMZ");
        if (rmc || gga) {
            std::string_view t = f.size() > 1 ? f[1] : std::string_view{};
            std::string time = t.size() >= 6 ? TimeKey(t.substr(0, 2), t.substr(2, 2), t.substr(4, 2),
                                                       t.size() > 7 && t[6] == '.' ? t.substr(7) : "")
                                             : std::string();
            if (time != cycle.time) {
                Check(rx, cycle, reports, tally, c);
                cycle = Cycle{time};
            }
        }
        // Mark what this line may write, to see afterwards what the decoder took.
        const double lat = rx.candidateLatitude, lon = rx.candidateLongitude;
        const double speed = rx.speed, heading = rx.heading, elevation = rx.elevation;
        if (rmc || gga) rx.candidateLatitude = nan;
        if (rmc) rx.speed = nan;
        if (gga || rmz) rx.elevation = nan;
        DecodeInput(rx, state, reinterpret_cast<const uint8_t*>(sent.data()), static_cast<int>(sent.size()));
        if (std::isnan(rx.candidateLatitude)) {
            rx.candidateLatitude = lat;
            rx.candidateLongitude = lon;
            // A Magellan promotes the candidate on every "$GPRMC", kept or not.
            if (std::isnan(rx.latitude)) {
                EXPECT_TRUE(rmc && c.device == DeviceMagellan);
                rx.latitude = lat;
                rx.longitude = lon;
            }
        } else if (rmc || gga) {
            cycle.position = true;
        }
        if (rmc && std::isnan(rx.speed)) {
            rx.speed = speed;
            rx.heading = heading;
        } else if (rmc) {
            cycle.speed = f.size() > 7 && !f[7].empty();
            cycle.course = f.size() > 8 && !f[8].empty();
        }
        if ((gga || rmz) && std::isnan(rx.elevation)) {
            rx.elevation = elevation;
        } else if (gga || rmz) {
            size_t field = gga ? 9 : 1;
            cycle.altitude = f.size() > field && !f[field].empty();
            // The other decoder ignores a "$PGRMZ" altitude of a 2-D fix; this one takes it.
            if (rmz && !(f.size() > 3 && f[3] == "3")) cycle.altitude = false;
        }
    }
    Check(rx, cycle, reports, tally, c);

    std::cout << c.file << ": compared " << tally.positions << " positions, " << tally.speeds << " speeds, "
              << tally.courses << " courses, " << tally.altitudes << " altitudes\n";
    EXPECT_GE(tally.positions, c.minimumCycles) << c.file;
    EXPECT_GE(tally.speeds, c.minimumCycles) << c.file;
    EXPECT_GT(rx.status.load(), 0) << c.file;
    if (c.hasFixSentences) {
        EXPECT_EQ(rx.positionAcquired.load(), 1) << c.file;
        EXPECT_NE(rx.latitude, c.startLat) << c.file << ": a fix promotes a decoded position";
    } else {
        EXPECT_EQ(rx.positionAcquired.load(), 0) << c.file;
        EXPECT_EQ(rx.latitude, c.startLat) << c.file << ": without a fix the start position stays";
        EXPECT_EQ(rx.status.load(), 1) << c.file;
    }
    EXPECT_TRUE(state.replies.Empty()) << c.file << ": nothing here asks for an answer";

    // The same bytes in the reads of a serial port end in the same state.
    CGpsReceiver whole;
    DecoderState wholeState;
    Configure(whole, c);
    for (size_t at = 0; at < stream.size(); at += 256) {
        int n = static_cast<int>(std::min<size_t>(256, stream.size() - at));
        DecodeInput(whole, wholeState, reinterpret_cast<const uint8_t*>(stream.data() + at), n);
    }
    EXPECT_EQ(whole.latitude, rx.latitude) << c.file;
    EXPECT_EQ(whole.longitude, rx.longitude) << c.file;
    EXPECT_EQ(whole.status.load(), rx.status.load()) << c.file;
    EXPECT_STREQ(whole.gpsTime, rx.gpsTime) << c.file;
    EXPECT_STREQ(whole.gpsDate, rx.gpsDate) << c.file;
}

const Capture kCaptures[] = {
    // The last number is how many receiver cycles carry a position both decoders
    // read: fewer means sentences the other decoder took were dropped here.
    {"garmin38.log", DeviceGarmin45, 10, -10, true, 5},
    {"foretrex-201.log", DeviceGarmin45, 10, 10, true, 6},
    {"garmin25lp.log", DeviceGarmin30, 10, 10, true, 10},
    {"garmin-10x.log", DeviceGarmin45, 10, -10, true, 9},
    {"magellan-ec10.log", DeviceMagellan, 10, -10, true, 21},  // lower-case checksum digits
    {"eXplorist210.log", DeviceMagellan, 10, 10, true, 4},
    {"nmea-rtk.log", DeviceTrimble, 10, -10, false, 72},  // the talker GN part is not ours
    {"bu353s4.log", DeviceGenericNmea, -10, 10, true, 25},
    {"haicom-305N.log", DeviceGenericNmea, -10, 10, true, 67},
    {"firefly-II.log", DeviceGenericNmea, 10, -10, false, 23},
    {"gp-320fw-2019-04-07-coldboot.log", DeviceGenericNmea, 10, 10, true, 1},
};

INSTANTIATE_TEST_SUITE_P(Gpsd, CaptureReplay, ::testing::ValuesIn(kCaptures),
                         [](const ::testing::TestParamInfo<Capture>& info) {
                             std::string name;
                             for (const char* p = info.param.file; *p && *p != '.'; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// Garmin binary position packets: not decoded into fixes here, but every one
// must pass framing, unstuffing and its checksum, and be acknowledged.
TEST(GarminBinaryCapture, EveryPacketIsFramedCheckedAndAcknowledged) {
    fs::path folder = CaptureFolder();
    if (folder.empty()) {
        if (!::testing::Test::HasFailure()) GTEST_SKIP() << "VEXA_CORPUS_DIR is not set";
        return;
    }
    std::string capture = ReadAll(folder / "garmin18x-bin.log");
    // The collectors' comment lines come first; the receiver's bytes start after them.
    size_t start = 0;
    while (start < capture.size() && capture[start] == '#') start = capture.find('\n', start) + 1;
    ASSERT_GT(start, 0u);
    ASSERT_EQ(static_cast<uint8_t>(capture[start]), 0x10);

    CGpsReceiver rx;
    DecoderState state;
    rx.linkDevice = DeviceGarmin45;
    int acknowledged = 0;
    // One byte a read, so that each read completes at most one packet.
    for (size_t at = start; at < capture.size(); ++at) {
        DecodeInput(rx, state, reinterpret_cast<const uint8_t*>(capture.data() + at), 1);
        if (rx.ackPending.exchange(0)) ++acknowledged;
    }
    EXPECT_EQ(acknowledged, 58);
    EXPECT_EQ(rx.status.load(), 1);
    EXPECT_EQ(rx.waypointCount.load(), 0);
    EXPECT_TRUE(state.replies.Empty());
    EXPECT_LE(state.inputLength, 1) << "only the stray line feed after the last packet is left";
}

}  // namespace
}  // namespace vexa
