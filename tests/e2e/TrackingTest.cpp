// Tracking a simulated receiver of every type over a pseudo-terminal: the
// status rises to the fix the receiver reports and the record holds values the
// receiver sent, in the record's units.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "platform/PrivateProfile.h"
#include "receiver/DeviceTable.h"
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
};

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
    LinkHarness link(options);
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

    const Snapshot s = link.Take();
    const std::vector<sim::Fix> fixes = link.Sim().SentFixes();
    ASSERT_FALSE(fixes.empty());
    EXPECT_EQ(s.status, c.expectedStatus);
    EXPECT_EQ(s.positionAcquired, c.expectedStatus >= 2 ? 1 : 0);

    // Date, time, speed and heading arrive together: find the report they came from.
    const sim::Fix* timed = nullptr;
    if (c.style == TextStyle::NotAvailable) {
        EXPECT_EQ(s.time, "N/A");
        EXPECT_EQ(s.date, "N/A");
        timed = &fixes.back();
    } else {
        for (const sim::Fix& f : fixes)
            if (ExpectedTime(c.style, f) == s.time) timed = &f;
        ASSERT_NE(timed, nullptr) << "no report has the time '" << s.time << "'";
        EXPECT_EQ(s.date, ExpectedDate(c.style, *timed));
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
        EXPECT_GT(s.satellitesV + s.satellitesE + s.satellitesN, 0);
        EXPECT_LE(s.satellitesV, 12);
        EXPECT_LE(s.satellitesE, 12);
        EXPECT_LE(s.satellitesN, 12);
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
