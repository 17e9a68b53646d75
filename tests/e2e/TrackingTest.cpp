// Tracking a simulated receiver of every type over a pseudo-terminal: the
// status rises to the fix the receiver reports and the record holds values the
// receiver sent, in the record's units.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <cstdio>
#include <string>

#include "platform/PrivateProfile.h"
#include "protocols/DeviceTable.h"
#include "tests/e2e/LinkHarness.h"

namespace vexa::e2e {
namespace {

constexpr double kFeetPerMetre = 3.28083989502;
constexpr double kMphPerKnot = 1.1508;

// How a receiver type's date and time reach the record.
enum class TextStyle {
    Nmea,        // "$GPRMC": "07/04/98", "12:30:00"
    NotAvailable,  // Magellan: "N/A" for both
    Message103,  // "%2d/%02d/%02d" of month, day, year - 1900; "%2d:%02d:%02d"
    Message1000, // "%02d/%02d/%2d" of month, day, year mod 100; "%02d:%02d:%02d"
};

struct TrackCase {
    const char* label;
    int device;
    int fixMode;           // what the simulator reports
    int expectedStatus;
    TextStyle style;
    double positionTolerance;  // degrees: the resolution of the receiver's format
    double elevationTolerance; // feet
    bool writesState;      // the rise to a fix writes "state" = "0"
    bool countsChannels;   // channel reports fill the satellite counts
    const char* settings = "";  // both ends; empty: the device's default
};

void PrintTo(const TrackCase& c, std::ostream* os) { *os << c.label; }

int Two(const char* digits) { return (digits[0] - '0') * 10 + (digits[1] - '0'); }

std::string Format(const char* format, int a, int b, int c) {
    char text[32];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// The record's texts for a fix whose time is hhmmss and date ddmmyy.
std::string ExpectedDate(TextStyle style, const sim::Fix& fix) {
    const int day = Two(fix.date), month = Two(fix.date + 2), yy = Two(fix.date + 4);
    const int year = yy < 80 ? 2000 + yy : 1900 + yy;
    switch (style) {
    case TextStyle::Nmea: return Format("%02d/%02d/%02d", month, day, yy);
    case TextStyle::NotAvailable: return "N/A";
    case TextStyle::Message103: return Format("%2d/%02d/%02d", month, day, year - 1900);
    case TextStyle::Message1000: return Format("%02d/%02d/%2d", month, day, year % 100);
    }
    return {};
}

std::string ExpectedTime(TextStyle style, const sim::Fix& fix) {
    const int h = Two(fix.time), m = Two(fix.time + 2), s = Two(fix.time + 4);
    switch (style) {
    case TextStyle::Nmea:
    case TextStyle::Message1000: return Format("%02d:%02d:%02d", h, m, s);
    case TextStyle::NotAvailable: return "N/A";
    case TextStyle::Message103: return Format("%2d:%02d:%02d", h, m, s);
    }
    return {};
}

struct Channels {
    int v = 0, e = 0, n = 0;
    void Count(int status) {
        v += (status >> 2) & 1;
        e += (status >> 1) & 1;
        n += status & 1;
    }
};

// The counts of the last channel report the receiver sent: its "$PRWIZCH"
// (pairs of satellite and status digit) or its message 1002 (a status word
// for each of 12 channels, three words apart from word 15 on).
std::optional<Channels> LastChannelReport(int device, const std::vector<uint8_t>& sent) {
    if (device == DeviceOmbrix) {
        const std::string text(sent.begin(), sent.end());
        const size_t at = text.rfind("$PRWIZCH,");
        if (at == std::string::npos) return std::nullopt;
        const size_t end = text.find('*', at);
        if (end == std::string::npos) return std::nullopt;
        std::vector<std::string> f;
        std::string field;
        for (size_t i = at; i < end; ++i) {
            if (text[i] == ',') {
                f.push_back(field);
                field.clear();
            } else {
                field += text[i];
            }
        }
        f.push_back(field);
        if (f.size() < 25) return std::nullopt;
        Channels c;
        for (int k = 0; k < 12; ++k)
            if (std::atoi(f[2 * k + 1].c_str()) != 0 && !f[2 * k + 2].empty() &&
                std::isdigit(static_cast<unsigned char>(f[2 * k + 2][0])))
                c.Count(f[2 * k + 2][0] - '0');
        return c;
    }
    const uint8_t head[] = {0xFF, 0x81, 0xEA, 0x03};  // message 1002
    for (size_t at = sent.size(); at-- > 0;) {
        if (at + 12 + 2 * 45 > sent.size() || !std::equal(head, head + 4, sent.begin() + long(at)))
            continue;
        Channels c;
        for (int k = 0; k < 12; ++k) {
            const size_t word = at + 2 * size_t(15 + 3 * k - 1);
            c.Count(sent[word] | sent[word + 1] << 8);
        }
        return c;
    }
    return std::nullopt;
}

double AngleGap(double a, double b) {
    double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180.0 ? 360.0 - d : d;
}

class TrackingTest : public ::testing::TestWithParam<TrackCase> {};

TEST_P(TrackingTest, RecordHoldsWhatTheReceiverSent) {
    const TrackCase& c = GetParam();
    sim::Options options;
    options.device = c.device;
    options.fixMode = c.fixMode;
    // A course towards the north-west: a heading derived from velocities comes
    // out negative there and has to be brought back into 0 to 360.
    options.speedKnots = 23.4;
    options.courseDegrees = 287.5;
    LinkOptions linkOptions;
    linkOptions.settings = c.settings;
    LinkHarness link(options, linkOptions);
    std::string error;
    ASSERT_TRUE(link.StartSimulator(&error)) << error;
    ASSERT_TRUE(profile::WriteString("Init", "state", "2"));
    link.StartWorker();

    ASSERT_TRUE(WaitUntil([&] { return link.Receiver().status.load() == c.expectedStatus; }))
        << "status " << link.Receiver().status.load() << "; " << link.MessagesText();
    // Let a few more reports through so that every kind of unit has been applied.
    const size_t seen = link.Sim().SentFixes().size();
    ASSERT_TRUE(link.Sim().WaitForFixes(seen + 3, kDeadline));

    // Hold the receiver still, then let the last report settle in the record.
    link.Sim().InjectFault(sim::Fault::Silence);
    ASSERT_TRUE(link.WaitForQuiet());
    ASSERT_GT(link.Receiver().totalBytes.load(), 0);

    const Fix s = link.Take();
    const std::vector<sim::Fix> fixes = link.Sim().SentFixes();
    ASSERT_FALSE(fixes.empty());
    EXPECT_EQ(s.status, c.expectedStatus);
    EXPECT_EQ(s.positionAcquired, c.expectedStatus >= 2 ? 1 : 0);

    // Date, time, speed and heading arrive together: find the report they came from.
    const sim::Fix* timed = nullptr;
    if (c.style == TextStyle::NotAvailable) {
        EXPECT_EQ(s.Time(), "N/A");
        EXPECT_EQ(s.Date(), "N/A");
        timed = &fixes.back();
    } else {
        for (const sim::Fix& f : fixes)
            if (ExpectedTime(c.style, f) == s.Time()) timed = &f;
        ASSERT_NE(timed, nullptr) << "no report has the time '" << s.Time() << "'";
        EXPECT_EQ(s.Date(), ExpectedDate(c.style, *timed));
    }
    EXPECT_NEAR(s.speed, timed->speedKnots * kMphPerKnot, 0.05);
    EXPECT_LT(AngleGap(s.heading, timed->courseDegrees), 0.1)
        << "heading " << s.heading << " against " << timed->courseDegrees;
    EXPECT_GE(s.heading, 0.0);
    EXPECT_LT(s.heading, 360.0);

    // The reported position is one the receiver sent, among its latest, and not
    // the configured start.
    size_t placed = fixes.size();
    for (size_t i = 0; i < fixes.size(); ++i)
        if (std::fabs(fixes[i].latitude - s.latitude) <= c.positionTolerance &&
            std::fabs(fixes[i].longitude - s.longitude) <= c.positionTolerance)
            placed = i;
    ASSERT_LT(placed, fixes.size()) << "reported position " << s.latitude << ", " << s.longitude
                                    << " was never sent";
    EXPECT_GE(placed + 3, fixes.size()) << "the record lags " << fixes.size() - placed
                                        << " reports behind";

    bool elevationSent = false;
    for (const sim::Fix& f : fixes)
        if (std::fabs(f.altitudeMetres * kFeetPerMetre - s.elevation) <= c.elevationTolerance)
            elevationSent = true;
    if (c.style == TextStyle::NotAvailable) {
        EXPECT_EQ(s.elevation, 0.0) << "a receiver that sends no altitude";
    } else {
        EXPECT_TRUE(elevationSent) << "elevation " << s.elevation << " ft; sent "
                                   << fixes.back().altitudeMetres << " m";
    }

    if (c.countsChannels) {
        const std::optional<Channels> sent = LastChannelReport(c.device, link.Sim().SentBytes());
        ASSERT_TRUE(sent) << "no channel report was sent";
        EXPECT_GT(sent->v + sent->e + sent->n, 0) << "a report that cannot show a fault";
        EXPECT_EQ(s.satellitesV, sent->v);
        EXPECT_EQ(s.satellitesE, sent->e);
        EXPECT_EQ(s.satellitesN, sent->n);
    }
    if (c.writesState) {
        EXPECT_TRUE(WaitUntil([] { return profile::GetString("Init", "state", "", 16) == "0"; }))
            << "state is '" << profile::GetString("Init", "state", "", 16) << "'";
    }

    link.StopWorker();
    EXPECT_FALSE(link.WorkerRunning());
    EXPECT_TRUE(link.Ui().Messages().empty()) << link.MessagesText();
}

// NMEA positions carry four decimals of a minute; the binary formats are finer
// but the maker's second model rounds pi to single precision.
constexpr double kNmeaDegrees = 1e-6;
const TrackCase kTrackCases[] = {
    {"Ombrix", DeviceOmbrix, 3, 3, TextStyle::Nmea, kNmeaDegrees, 0.5, true, true},
    {"Ketavo", DeviceKetavo, 3, 3, TextStyle::Message1000, 3e-6, 0.1, false, true},
    {"Garmin30", DeviceGarmin30, 3, 3, TextStyle::Nmea, kNmeaDegrees, 2.0, true, false},
    {"Garmin45", DeviceGarmin45, 3, 3, TextStyle::Nmea, kNmeaDegrees, 2.0, true, false},
    {"Rockwell", DeviceRockwell, 3, 3, TextStyle::Message103, 1e-7, 0.1, true, false},
    {"RockwellNoParity", DeviceRockwell, 3, 3, TextStyle::Message103, 1e-7, 0.1, true, false,
     "9600,8,N,1"},
    {"Trimble", DeviceTrimble, 3, 3, TextStyle::Nmea, kNmeaDegrees, 0.5, true, false},
    {"Magellan", DeviceMagellan, 3, 3, TextStyle::NotAvailable, kNmeaDegrees, 0.0, false, false},
    {"GenericNmea", DeviceGenericNmea, 3, 3, TextStyle::Nmea, kNmeaDegrees, 0.5, true, false},
    {"GenericNmea2D", DeviceGenericNmea, 2, 2, TextStyle::Nmea, kNmeaDegrees, 0.5, true, false},
};

INSTANTIATE_TEST_SUITE_P(EveryDevice, TrackingTest, ::testing::ValuesIn(kTrackCases),
                         [](const ::testing::TestParamInfo<TrackCase>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace
}  // namespace vexa::e2e
