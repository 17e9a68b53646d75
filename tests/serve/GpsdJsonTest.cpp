// gpsd's requests as a client writes them, and the objects written back.

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "apps/vexa/serve/GpsdJson.h"
#include "protocols/DeviceTable.h"

namespace vexa::serve {
namespace {

using Kind = Request::Kind;

// Sets just the path and the driver; the remaining fields keep the defaults of Device. Tests that
// expect bps or activated to be absent from the written object depend on those defaults.
Device DeviceAt(std::string path, std::string driver) {
    Device d;
    d.path = std::move(path);
    d.driver = std::move(driver);
    return d;
}

// Reads a written object back through Qt, so the tests compare values and not spelling. Both
// checks are non-fatal: on bad text the test is marked failed, but an empty object is still
// returned and the caller carries on, with lookups giving 0, "" or false. The text is streamed
// into the failure message for that reason.
QJsonObject Parse(const std::string& text) {
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    EXPECT_TRUE(document.isObject()) << text;
    return document.object();
}

// One line from a client and the kinds of request it should give, in order. An empty kinds means
// the line gives no request at all, and a null errorPart means no message is checked.
struct LineCase {
    const char* legend;
    std::string line;
    std::vector<Kind> kinds;
    const char* errorPart;  // in the Error request's message, when the last is one
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LineCase. Without it a failing case would be printed as raw bytes instead of its legend.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.legend; }

// The parameterized tests register under the name ServeCases/ServeRequestLine, which keeps them
// apart from the plain TESTs below that use ServeRequestLine as their suite name with a different
// fixture.
class ServeRequestLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ServeRequestLine, GivesTheRequestsInOrder) {
    const LineCase& c = GetParam();
    std::vector<Request> got = ParseRequestLine(c.line);
    // Fatal, because the loop below indexes c.kinds by the position in got and would run past its
    // end if the parser gave more requests than expected.
    ASSERT_EQ(got.size(), c.kinds.size()) << c.line;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].kind, c.kinds[i]) << c.line << " #" << i;
    // The message is looked for in the last request because parsing ends at the first error:
    // "?POLL;?NOPE;?VERSION;" gives Poll and Error, and the VERSION after them is dropped.
    if (c.errorPart) {
        // A case with no kinds but an errorPart would pass the size check, and back() on an empty
        // vector is undefined.
        ASSERT_FALSE(got.empty());
        EXPECT_NE(got.back().error.find(c.errorPart), std::string::npos) << got.back().error;
    }
}

// The legend becomes part of the test's name, so it must be unique in the table and made of
// letters, digits or underscores. BraceInString holds a '}' inside a quoted path: a parser that
// ended the object at the first brace would cut the JSON short and miss the POLL behind it.
// NoSemicolon shows that the end of the line also ends a request, while Trailing shows that a
// known word followed by more letters is not that word.
INSTANTIATE_TEST_SUITE_P(
    ServeCases, ServeRequestLine,
    ::testing::Values(
        LineCase{"Version", "?VERSION;", {Kind::Version}, nullptr},
        LineCase{"NoSemicolon", "?POLL", {Kind::Poll}, nullptr},
        LineCase{"Blank", "  \r", {}, nullptr},
        LineCase{"Several", "?WATCH={\"enable\":true,\"json\":true};?POLL;?DEVICES;",
                 {Kind::Watch, Kind::Poll, Kind::Devices}, nullptr},
        LineCase{"BareWatch", "?WATCH;", {Kind::Watch}, nullptr},
        LineCase{"Device", "?DEVICE;", {Kind::Device}, nullptr},
        LineCase{"BraceInString", "?WATCH={\"device\":\"/dev/a}b\"};?POLL;", {Kind::Watch, Kind::Poll}, nullptr},
        LineCase{"Unknown", "?FOO;", {Kind::Error}, "Unrecognized request '?FOO;'"},
        LineCase{"Lowercase", "?version;", {Kind::Error}, "Unrecognized"},
        LineCase{"NoQuestionMark", "WATCH;", {Kind::Error}, "Unrecognized"},
        LineCase{"StopsAtError", "?POLL;?NOPE;?VERSION;", {Kind::Poll, Kind::Error}, "?NOPE"},
        LineCase{"Unterminated", "?WATCH={\"enable\":true", {Kind::Error}, "not a JSON object"},
        LineCase{"NotAnObject", "?WATCH=true;", {Kind::Error}, "not a JSON object"},
        LineCase{"BadJson", "?WATCH={\"enable\":tru};", {Kind::Error}, "malformed JSON"},
        LineCase{"WrongType", "?WATCH={\"enable\":1};", {Kind::Error}, "'enable' is not true or false"},
        LineCase{"UnknownAttribute", "?WATCH={\"bogus\":true};", {Kind::Error}, "unknown attribute 'bogus'"},
        LineCase{"DeviceChange", "?DEVICE={\"path\":\"/dev/x\",\"bps\":9600};", {Kind::Error}, "cannot be changed"},
        LineCase{"Trailing", "?POLLX;", {Kind::Error}, "Unrecognized request '?POLLX;'"}),
    [](const auto& info) { return std::string(info.param.legend); });

// The line has no closing semicolon and also carries "class", which is accepted although it is no
// setting, unlike the 'bogus' attribute in the table above. A client may thus send back an object
// shaped like the WATCH it was given.
TEST(ServeRequestLine, ReadsTheWatchFields) {
    std::vector<Request> got = ParseRequestLine("?WATCH={\"enable\":false,\"json\":true,\"device\":\"/dev/pts/3\","
                                                "\"nmea\":false,\"raw\":0,\"class\":\"WATCH\"}");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].hasArgument);
    // An empty optional does not compare equal to false, so this shows that the value was read
    // from the line and not merely left unset.
    EXPECT_EQ(got[0].enable, false);
    EXPECT_EQ(got[0].json, true);
    EXPECT_EQ(got[0].device, "/dev/pts/3");
    got = ParseRequestLine("?WATCH;");
    ASSERT_EQ(got.size(), 1u);
    // A bare ?WATCH; must stay distinguishable from one that sets something: hasArgument is false
    // and enable holds no value, rather than false.
    EXPECT_FALSE(got[0].hasArgument);
    EXPECT_FALSE(got[0].enable.has_value());
}

// The request mixes a quote, a backslash, a control character and a byte that is not valid UTF-8
// by itself, then 200 letters. The message that quotes it has to remain valid JSON once ErrorJson
// has written it.
TEST(ServeRequestLine, QuotesWhatItCouldNotReadSafely) {
    std::vector<Request> got = ParseRequestLine(std::string("?\"\\\x01\xff") + std::string(200, 'A'));
    ASSERT_EQ(got.size(), 1u);
    // The request is 205 bytes long, so a limit of 80 for the whole message can hold only if the
    // quoted part is cut.
    EXPECT_LE(got[0].error.size(), 80u);
    const QJsonObject error = Parse(ErrorJson(got[0].error));
    EXPECT_EQ(error["class"].toString(), "ERROR");
    // The byte 0xFF reads back as the code point of the same number.
    const QString echoed = QStringLiteral("Unrecognized request '?\"\\\x01") + QChar(0xFF) + QStringLiteral("AAA");
    // Only the start is compared, since the run of letters is shortened.
    EXPECT_TRUE(error["message"].toString().startsWith(echoed)) << error["message"].toString().toStdString();
}

// A receiver's date and time texts and the ISO 8601 text they should give; the date is
// month/day/year.
struct TimeCase {
    const char* date;
    const char* time;
    const char* iso;  // "" when none
};

TEST(ServeIsoTime, FromTheReceiversTexts) {
    // Two-digit years turn over at 80: "80" is 1980 and "79" is 2079. A three-digit year counts
    // from 1900, so "105" is 2005, and a four-digit one is refused. A blank may stand in for a
    // leading zero. Second 60 is accepted for a leap second, but hour 24 and minute 60 are not. If
    // either text is missing or unreadable the result is empty, with no half-filled time.
    const TimeCase cases[] = {
        {"12/25/26", "08:30:00", "2026-12-25T08:30:00.000Z"},
        {"03/07/105", "14:05:09", "2005-03-07T14:05:09.000Z"},   // a log's years since 1900
        {" 3/07/101", " 8:05:09", "2001-03-07T08:05:09.000Z"},   // blank padded
        {"12/31/99", "23:59:60", "1999-12-31T23:59:60.000Z"},
        {"01/01/80", "00:00:00", "1980-01-01T00:00:00.000Z"},
        {"01/01/79", "00:00:00", "2079-01-01T00:00:00.000Z"},
        {"12/25/ 5", "08:30:00", "2005-12-25T08:30:00.000Z"},
        {"", "08:30:00", ""},
        {"12/25/26", "", ""},
        {"N/A", "N/A", ""},
        {"12/25/26", "N/A", ""},
        {"13/25/26", "08:30:00", ""},
        {"12/32/26", "08:30:00", ""},
        {"12/25/26", "24:00:00", ""},
        {"12/25/26", "08:60:00", ""},
        {"12/25/26x", "08:30:00", ""},
        {"12-25-26", "08:30:00", ""},
        {"12/25/2026", "08:30:00", ""},
    };
    for (const TimeCase& c : cases) EXPECT_EQ(IsoTime(c.date, c.time), c.iso) << c.date << " " << c.time;
    // Milliseconds since the Unix epoch: 1110204309 whole seconds give 14:05:09, and the remaining
    // 123 become the fraction.
    EXPECT_EQ(IsoTimeOfMillis(1110204309123), "2005-03-07T14:05:09.123Z");
}

// A fix in the receiver's units, feet for elevation and miles per hour for speed, with status as
// the kind of fix. Dilutions, fix quality, geoid separation, variation and satellites are left at
// the defaults of Fix, which the later tests rely on to mean "not given".
Fix Sample(int32_t status) {
    Fix r;
    r.status = status;
    r.latitude = -33.865143;
    r.longitude = 151.2099;
    r.elevation = 1000;
    r.speed = 10;
    r.heading = 271.5;
    std::strcpy(r.gpsDate, "12/25/26");
    std::strcpy(r.gpsTime, "08:30:00");
    return r;
}

TEST(ServeTpv, CarriesTheFixInGpsdsUnits) {
    const Device device = DeviceAt("/dev/pts/3", "generic NMEA");
    const QJsonObject tpv = Parse(TpvJson(Sample(3), device));
    EXPECT_EQ(tpv["class"].toString(), "TPV");
    EXPECT_EQ(tpv["device"].toString(), "/dev/pts/3");
    EXPECT_EQ(tpv["mode"].toInt(), 3);
    EXPECT_EQ(tpv["time"].toString(), "2026-12-25T08:30:00.000Z");
    EXPECT_NEAR(tpv["lat"].toDouble(), -33.865143, 1e-9);
    EXPECT_NEAR(tpv["lon"].toDouble(), 151.2099, 1e-9);
    EXPECT_NEAR(tpv["altMSL"].toDouble(), 304.8, 1e-3);
    EXPECT_NEAR(tpv["speed"].toDouble(), 4.4704, 1e-3);
    EXPECT_NEAR(tpv["track"].toDouble(), 271.5, 1e-4);
    // Checked on the raw text because QJsonObject does not keep the order of members. The class
    // has to come first in what is sent.
    EXPECT_TRUE(TpvJson(Sample(3), device).starts_with("{\"class\":\"TPV\""));
}

TEST(ServeTpv, ReportsOnlyWhatTheModeBacks) {
    const Device device = DeviceAt("/dev/pts/3", "generic NMEA");
    // Status 1 to 3 passes straight through as the mode, while values outside that range, such as
    // 7 and -1, become mode 0. Position, speed and track need mode 2 or more, and altitude needs
    // mode 3. Sample fills in every one of these values whatever the status, so it is the mode
    // that holds them back.
    struct {
        int32_t status;
        int mode;
        bool position, altitude;
    } const cases[] = {{0, 0, false, false}, {1, 1, false, false}, {2, 2, true, false},
                       {3, 3, true, true},   {7, 0, false, false}, {-1, 0, false, false}};
    for (const auto& c : cases) {
        const QJsonObject tpv = Parse(TpvJson(Sample(c.status), device));
        EXPECT_EQ(tpv["mode"].toInt(), c.mode) << c.status;
        EXPECT_EQ(tpv.contains("lat") && tpv.contains("lon") && tpv.contains("speed") && tpv.contains("track"),
                  c.position)
            << c.status;
        EXPECT_EQ(tpv.contains("altMSL"), c.altitude) << c.status;
    }
    // JSON has no form for NaN or infinity, so such a value is left out by itself: lat goes while
    // lon stays. An unreadable time likewise drops just the time member.
    Fix r = Sample(3);
    std::strcpy(r.gpsTime, "N/A");
    r.latitude = std::numeric_limits<double>::quiet_NaN();
    r.elevation = std::numeric_limits<double>::infinity();
    const QJsonObject tpv = Parse(TpvJson(r, device));
    EXPECT_FALSE(tpv.contains("time"));
    EXPECT_FALSE(tpv.contains("lat"));
    EXPECT_FALSE(tpv.contains("altMSL"));
    EXPECT_TRUE(tpv.contains("lon"));
}

TEST(ServeTpv, CarriesWhatTheReceiverGaveAsGpsdDoes) {
    const Device device = DeviceAt("/dev/pts/3", "Garmin GPS 45");
    Fix r = Sample(3);
    r.timeFraction = 0.25;
    r.hdop = 1.0;
    r.vdop = 1.5;
    r.fixQuality = 1;
    r.geoidSeparation = -33.0;
    r.magneticVariation = -14.5;
    // The third argument is the climb in metres per second, passed through as it is. Left out, as
    // in the call further down, it gives no climb member.
    QJsonObject tpv = Parse(TpvJson(r, device, 0.5));
    EXPECT_EQ(tpv["time"].toString(), "2026-12-25T08:30:00.250Z");
    EXPECT_EQ(tpv["status"].toInt(), 1);
    EXPECT_NEAR(tpv["alt"].toDouble(), 304.8, 1e-3);
    // Height above the ellipsoid is the height above mean sea level plus the separation: 304.8 +
    // (-33.0) = 271.8 metres.
    EXPECT_NEAR(tpv["altHAE"].toDouble(), 304.8 - 33.0, 1e-3);
    EXPECT_NEAR(tpv["geoidSep"].toDouble(), -33.0, 1e-9);
    EXPECT_NEAR(tpv["magvar"].toDouble(), -14.5, 1e-9);
    EXPECT_NEAR(tpv["climb"].toDouble(), 0.5, 1e-9);
    // gpsd's errors without differential corrections: 19 m of HDOP, 23 m of
    // VDOP, 15 m of each axis's share of HDOP; half its clock's resolution.
    EXPECT_NEAR(tpv["eph"].toDouble(), 19.0, 1e-3);
    // 23 m times the VDOP of 1.5 gives 34.5 m. The list of satellites is empty here, so the two
    // axes below get an equal share of HDOP: 15 × 1.0 / √2, about 10.61 m.
    EXPECT_NEAR(tpv["epv"].toDouble(), 34.5, 1e-3);
    EXPECT_NEAR(tpv["epx"].toDouble(), 15.0 / std::sqrt(2.0), 1e-3);
    EXPECT_NEAR(tpv["epy"].toDouble(), 15.0 / std::sqrt(2.0), 1e-3);
    EXPECT_NEAR(tpv["ept"].toDouble(), 0.005, 1e-9);
    // With them, a quarter of those.
    r.fixQuality = 2;
    tpv = Parse(TpvJson(r, device));
    EXPECT_EQ(tpv["status"].toInt(), 2);
    // A quarter of 19 m is 4.75 m; for the vertical error, 23 / 4 = 5.75 m times the VDOP of 1.5
    // gives 8.625 m.
    EXPECT_NEAR(tpv["eph"].toDouble(), 4.75, 1e-3);
    EXPECT_NEAR(tpv["epv"].toDouble(), 5.75 * 1.5, 1e-3);
    EXPECT_FALSE(tpv.contains("climb"));

    // What the receiver did not say is not sent: no dilutions, no separation,
    // no variation; a 2-D fix has no altitude, vertical error or climb.
    Fix plain = Sample(2);
    // A climb of 0.5 is handed over on purpose, to show that a 2-D fix drops it even when the
    // caller has one.
    tpv = Parse(TpvJson(plain, device, 0.5));
    for (const char* key : {"alt", "altMSL", "altHAE", "geoidSep", "magvar", "eph", "epv", "epx", "epy", "climb"})
        EXPECT_FALSE(tpv.contains(key)) << key;
    // The fix quality was not set, and a fix without one still reports status 1.
    EXPECT_EQ(tpv["status"].toInt(), 1);
    EXPECT_EQ(tpv["time"].toString(), "2026-12-25T08:30:00.000Z");
    // A fraction just short of the next second stays in its second.
    plain.timeFraction = 0.9996;
    // Rounding 0.9996 to milliseconds would give 1000, which does not fit in three digits and
    // would belong to 08:30:01. The fraction is therefore cut down to 999.
    EXPECT_EQ(Parse(TpvJson(plain, device))["time"].toString(), "2026-12-25T08:30:00.999Z");
    // Without a fix, only mode and time.
    tpv = Parse(TpvJson(Sample(1), device));
    EXPECT_FALSE(tpv.contains("status"));
    EXPECT_FALSE(tpv.contains("eph"));
}

TEST(ServeTpv, StatusFollowsTheFixQuality) {
    struct {
        // Qualities 2, 4, 5 and 6 map to 2, 3, 4 and 5, while 7 and 8 keep their numbers. A
        // quality of -1, 0 or 3 still gives 1, because the receiver's status already says there is
        // a fix.
        int32_t quality;
        int status;
    } const cases[] = {{-1, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 1}, {4, 3}, {5, 4}, {6, 5}, {7, 7}, {8, 8}};
    for (const auto& c : cases) {
        Fix r = Sample(3);
        r.fixQuality = c.quality;
        EXPECT_EQ(StatusOf(r), c.status) << c.quality;
    }
    // The mode is decided first: without a fix the status is 0 whatever the quality.
    EXPECT_EQ(StatusOf(Sample(1)), 0);
}

TEST(ServeTpv, ClimbComesFromSuccessiveAltitudes) {
    // The tracker carries the previous 3-D fix and its climb from one call to the next, so the
    // order of the calls below matters and each expectation builds on the one before.
    ClimbTracker climbs;
    Fix r = Sample(3);
    // With no earlier altitude there is nothing to subtract, and NaN stands for "no climb".
    EXPECT_TRUE(std::isnan(climbs.Next(r)));
    std::strcpy(r.gpsTime, "08:30:02");
    // The elevation is in feet, so two metres are 2 / 0.3048, about 6.56 feet. Two metres over the
    // two seconds from 08:30:00 to 08:30:02 make 1.0 m/s.
    r.elevation = 1000 + 2 / 0.3048;  // two metres up in two seconds
    EXPECT_NEAR(climbs.Next(r), 1.0, 1e-9);
    // No time has passed between the two calls, so a new quotient would be zero over zero; the
    // earlier climb is given again instead.
    EXPECT_NEAR(climbs.Next(r), 1.0, 1e-9) << "the same report again keeps its climb";
    // The fraction counts as part of the time. This is a new report at an unchanged altitude, so
    // the climb falls to zero instead of being repeated.
    r.timeFraction = 0.5;
    EXPECT_NEAR(climbs.Next(r), 0.0, 1e-9);
    // The 2-D fix also makes the tracker forget the earlier altitude, which is why the 3-D fix
    // after it gives NaN again and not a climb measured across the gap.
    r.status = 2;  // no altitude in a 2-D fix
    EXPECT_TRUE(std::isnan(climbs.Next(r)));
    r.status = 3;
    EXPECT_TRUE(std::isnan(climbs.Next(r))) << "a climb needs two 3-D fixes in a row";
}

TEST(ServeSky, ListsTheSatellitesWithTheDilutions) {
    const Device device = DeviceAt("/dev/pts/3", "NMEA 0183 (multi-GNSS)");
    Fix r = Sample(3);
    r.hdop = 0.9;
    r.vdop = 1.4;
    r.pdop = 1.7;
    r.sky.count = 2;
    // The values are the satellite's number, its system, whether it is used, elevation, azimuth
    // and signal strength.
    r.sky.satellites[0] = SatelliteInfo{12, GnssGps, 1, 45, 270, 38};
    // An azimuth or signal strength of -1 means the receiver did not give it, and the member is
    // then left out of the satellite's object rather than sent as -1.
    r.sky.satellites[1] = SatelliteInfo{71, GnssGlonass, 0, 10, -1, -1};
    QJsonObject sky = Parse(SkyJson(r, device));
    EXPECT_NEAR(sky["hdop"].toDouble(), 0.9, 1e-9);
    EXPECT_NEAR(sky["vdop"].toDouble(), 1.4, 1e-9);
    EXPECT_NEAR(sky["pdop"].toDouble(), 1.7, 1e-9);
    EXPECT_EQ(sky["nSat"].toInt(), 2);
    // Satellites marked as used are counted from the list: the first is, the second is not, so 1
    // of 2.
    EXPECT_EQ(sky["uSat"].toInt(), 1);
    const QJsonArray satellites = sky["satellites"].toArray();
    ASSERT_EQ(satellites.size(), 2);
    const QJsonObject first = satellites[0].toObject(), second = satellites[1].toObject();
    EXPECT_EQ(first["PRN"].toInt(), 12);
    EXPECT_EQ(first["el"].toDouble(), 45);
    EXPECT_EQ(first["az"].toDouble(), 270);
    EXPECT_EQ(first["ss"].toDouble(), 38);
    EXPECT_TRUE(first["used"].toBool());
    EXPECT_EQ(second["PRN"].toInt(), 71);
    EXPECT_FALSE(second.contains("az"));
    EXPECT_FALSE(second.contains("ss"));
    EXPECT_FALSE(second["used"].toBool());
    // Dilutions alone still make a SKY; a count beyond the list is cut to it.
    r.sky.count = 0;
    sky = Parse(SkyJson(r, device));
    EXPECT_EQ(sky["nSat"].toInt(), 0);
    EXPECT_TRUE(sky["satellites"].toArray().isEmpty());
    // The satellites sit in an array of fixed size, so a count taken at its word would read past
    // the end.
    r.sky.count = 1000;
    EXPECT_EQ(Parse(SkyJson(r, device))["satellites"].toArray().size(), kMaxSatellites);
}

// Four used satellites: one overhead and three on the horizon 120 degrees
// apart. With rows (0,0,1,1) and (sin a, cos a, 0, 1) for a = 0, 120, 240,
// GᵀG has 1.5 for east and for north and nothing joining them to the rest,
// so xdop = ydop = 1/sqrt(1.5).
TEST(ServeTpv, AxisErrorsComeFromTheSkysGeometry) {
    const Device device = DeviceAt("/dev/pts/3", "NMEA 0183 (multi-GNSS)");
    Fix r = Sample(3);
    r.hdop = 1.0;
    r.sky.count = 4;
    r.sky.satellites[0] = SatelliteInfo{1, GnssGps, 1, 90, 0, 40};
    r.sky.satellites[1] = SatelliteInfo{2, GnssGps, 1, 0, 0, 40};
    r.sky.satellites[2] = SatelliteInfo{3, GnssGps, 1, 0, 120, 40};
    r.sky.satellites[3] = SatelliteInfo{4, GnssGps, 1, 0, 240, 40};
    // About 0.816, which gives 12.25 m on each axis. HDOP's equal share would give 10.61 m, so the
    // checks below can tell which of the two was used.
    const double dop = 1.0 / std::sqrt(1.5);
    QJsonObject tpv = Parse(TpvJson(r, device));
    EXPECT_NEAR(tpv["epx"].toDouble(), dop * 15.0, 1e-3);
    EXPECT_NEAR(tpv["epy"].toDouble(), dop * 15.0, 1e-3);
    QJsonObject sky = Parse(SkyJson(r, device));
    EXPECT_NEAR(sky["xdop"].toDouble(), dop, 0.01);
    EXPECT_NEAR(sky["ydop"].toDouble(), dop, 0.01);
    // Three used satellites fix no geometry: HDOP's share for each axis.
    r.sky.satellites[3].used = 0;
    tpv = Parse(TpvJson(r, device));
    EXPECT_NEAR(tpv["epx"].toDouble(), 15.0 / std::sqrt(2.0), 1e-3);
    EXPECT_FALSE(Parse(SkyJson(r, device)).contains("xdop"));
    // Nor do four in one place.
    for (int i = 0; i < 4; ++i) r.sky.satellites[i] = SatelliteInfo{static_cast<uint16_t>(i + 1), GnssGps, 1, 45, 90, 40};
    // Four equal rows make GᵀG singular, so it has no inverse to read the dilutions from.
    EXPECT_FALSE(Parse(SkyJson(r, device)).contains("xdop"));
}

TEST(ServeObjects, NameTheDeviceAndTheProtocol) {
    // The quotes in the path check that strings are escaped on the way out: unescaped, they would
    // end the JSON string early and Parse would fail.
    Device device = DeviceAt("/dev/pts/\"3\"", "Varonel Ombrix");
    QJsonObject version = Parse(VersionJson("vexa 0.1.0"));
    EXPECT_EQ(version["class"].toString(), "VERSION");
    EXPECT_EQ(version["proto_major"].toInt(), kProtoMajor);
    EXPECT_EQ(version["proto_minor"].toInt(), kProtoMinor);
    EXPECT_EQ(version["release"].toString(), "vexa 0.1.0");

    QJsonObject devices = Parse(DevicesJson(device));
    ASSERT_EQ(devices["devices"].toArray().size(), 1);
    QJsonObject one = devices["devices"].toArray()[0].toObject();
    EXPECT_EQ(one["class"].toString(), "DEVICE");
    EXPECT_EQ(one["path"].toString(), "/dev/pts/\"3\"");
    EXPECT_EQ(one["driver"].toString(), "Varonel Ombrix");
    // An empty activated text means no time is known yet, and the member is left out until it is
    // set.
    EXPECT_FALSE(one.contains("activated"));
    device.activated = "2026-12-25T08:30:00.000Z";
    EXPECT_EQ(Parse(DeviceJson(device))["activated"].toString().toStdString(), device.activated);

    QJsonObject watch = Parse(WatchJson({.enable = true, .json = true, .device = "/dev/x"}));
    EXPECT_EQ(watch["class"].toString(), "WATCH");
    EXPECT_TRUE(watch["enable"].toBool());
    EXPECT_TRUE(watch["json"].toBool());
    EXPECT_FALSE(watch["nmea"].toBool());
    EXPECT_EQ(watch["device"].toString(), "/dev/x");
}

TEST(ServeObjects, SkyAndPollCarryTheChannelsAndTheLastFix) {
    const Device device = DeviceAt("/dev/pts/3", "Varonel Ketavo");
    Fix r = Sample(3);
    // With no dilutions, no satellites and no channel counts there is nothing to report. The
    // result is then an empty string and no JSON object, so a caller has to test for it before
    // sending or parsing.
    EXPECT_EQ(SkyJson(r, device), "");
    // Without a list of satellites, the SKY takes its totals from the channel counts once this is
    // set: nSat comes out as 9 and uSat as satellitesN, 6.
    r.channelsReported = 1;
    r.satellitesV = 9;
    r.satellitesE = 8;
    r.satellitesN = 6;
    QJsonObject sky = Parse(SkyJson(r, device));
    EXPECT_EQ(sky["class"].toString(), "SKY");
    EXPECT_EQ(sky["nSat"].toInt(), 9);
    EXPECT_EQ(sky["uSat"].toInt(), 6);
    // A channel counted only as used is still one in view.
    r.satellitesV = 4;
    r.satellitesE = 6;
    r.satellitesN = 7;
    sky = Parse(SkyJson(r, device));
    EXPECT_EQ(sky["nSat"].toInt(), 7);
    EXPECT_EQ(sky["uSat"].toInt(), 7);

    QJsonObject poll = Parse(PollJson(r, device, true, 1110204309000));
    // The POLL has its own time, made from the milliseconds passed in; it is not the 2026 time of
    // the fix. The TPV and SKY are nested inside arrays, one entry in each.
    EXPECT_EQ(poll["class"].toString(), "POLL");
    EXPECT_EQ(poll["time"].toString(), "2005-03-07T14:05:09.000Z");
    EXPECT_EQ(poll["active"].toInt(), 1);
    ASSERT_EQ(poll["tpv"].toArray().size(), 1);
    EXPECT_NEAR(poll["tpv"].toArray()[0].toObject()["lat"].toDouble(), r.latitude, 1e-9);
    EXPECT_EQ(poll["sky"].toArray().size(), 1);
    // With the flag false the fix is still passed in, but active becomes 0 and the tpv array is
    // empty.
    poll = Parse(PollJson(r, device, false, 0));
    EXPECT_EQ(poll["active"].toInt(), 0);
    EXPECT_TRUE(poll["tpv"].toArray().isEmpty());
}

TEST(ServeRequestLine, ReadsNmeaAndRaw) {
    // An empty optional means that the request did not mention the setting, which differs from
    // turning it off: {"raw":0} gives 0, not an empty value. raw also accepts true as 1, but a
    // fraction or a number in quotes is refused, and nmea does not take 1 for true.
    struct {
        const char* line;
        std::optional<bool> nmea;
        std::optional<int> raw;
        const char* errorPart;
    } const cases[] = {
        {"?WATCH={\"nmea\":true};", true, std::nullopt, nullptr},
        {"?WATCH={\"raw\":1};", std::nullopt, 1, nullptr},
        {"?WATCH={\"raw\":2,\"nmea\":false};", false, 2, nullptr},
        {"?WATCH={\"raw\":true};", std::nullopt, 1, nullptr},
        {"?WATCH={\"raw\":0};", std::nullopt, 0, nullptr},
        {"?WATCH={\"raw\":3};", std::nullopt, std::nullopt, "'raw' is not 0, 1 or 2"},
        {"?WATCH={\"raw\":1.5};", std::nullopt, std::nullopt, "'raw' is not 0, 1 or 2"},
        {"?WATCH={\"raw\":\"1\"};", std::nullopt, std::nullopt, "'raw' is not 0, 1 or 2"},
        {"?WATCH={\"nmea\":1};", std::nullopt, std::nullopt, "'nmea' is not true or false"},
    };
    for (const auto& c : cases) {
        std::vector<Request> got = ParseRequestLine(c.line);
        ASSERT_EQ(got.size(), 1u) << c.line;
        if (c.errorPart) {
            EXPECT_EQ(got[0].kind, Kind::Error) << c.line;
            EXPECT_NE(got[0].error.find(c.errorPart), std::string::npos) << got[0].error;
            // An Error request has no settings worth comparing.
            continue;
        }
        EXPECT_EQ(got[0].nmea, c.nmea) << c.line;
        EXPECT_EQ(got[0].raw, c.raw) << c.line;
    }
    WatchPolicy policy;
    policy.enable = true;
    policy.nmea = true;
    policy.raw = 2;
    const QJsonObject watch = Parse(WatchJson(policy));
    EXPECT_TRUE(watch["nmea"].toBool());
    EXPECT_EQ(watch["raw"].toInt(), 2);
}

TEST(ServePassthrough, FollowsGpsdsRuleForTextAndBinary) {
    const std::string sentence = "$GPGGA,083000,4230.0000,N,07130.0000,W,1,05,1.0,120.0,M,,,,*00\r\n";
    const std::string packet("\x10\x33\x02\x10\x10\xfe\x10\x03", 8);
    // The length is given explicitly because the message contains zero bytes, and a string built
    // from the literal alone would end at the first of them.
    const std::string message("\xff\x81\xe8\x03\x00\x00", 6);
    // Text goes out unchanged if nmea is on or raw is 1 or 2. A binary unit needs raw: 1 sends it
    // as lowercase hex digits with a line end, so the bytes 10 33 02 become "103302", and 2 sends
    // the bytes untouched. nmea alone passes no binary. An empty unit sends nothing, not even a
    // line end.
    struct {
        bool nmea;
        int raw;
        std::string unit;
        std::string sent;
    } const cases[] = {
        {false, 0, sentence, ""},
        {true, 0, sentence, sentence},
        {false, 1, sentence, sentence},
        {false, 2, sentence, sentence},
        {true, 0, packet, ""},
        {false, 1, packet, "1033021010fe1003\r\n"},
        {true, 1, message, "ff81e8030000\r\n"},
        {false, 2, packet, packet},
        {true, 2, message, message},
        {true, 2, "", ""},
    };
    for (const auto& c : cases) {
        WatchPolicy policy;
        policy.enable = true;
        policy.nmea = c.nmea;
        policy.raw = c.raw;
        EXPECT_EQ(PassthroughText(policy, c.unit), c.sent) << c.nmea << " " << c.raw << " " << c.unit.size();
    }
}

TEST(ServeObjects, DeviceCarriesGpsdsDriverTheLineAndItsLoss) {
    Device device = DeviceAt("/dev/pts/3", "NMEA0183");
    device.subtype = "generic NMEA";
    QJsonObject one = Parse(DeviceJson(device));
    EXPECT_EQ(one["driver"].toString(), "NMEA0183");
    EXPECT_EQ(one["subtype"].toString(), "generic NMEA");
    EXPECT_DOUBLE_EQ(one["cycle"].toDouble(), 1.0);
    // A bps that was never set counts as unknown and is left out. Once it is set, the speed,
    // parity and stop bits are written.
    EXPECT_FALSE(one.contains("bps")) << "no line set up yet";
    device.bps = 9600;
    device.parity = 'O';
    device.stopBits = 2;
    one = Parse(DeviceJson(device));
    EXPECT_EQ(one["bps"].toInt(), 9600);
    EXPECT_EQ(one["parity"].toString(), "O");
    EXPECT_EQ(one["stopbits"].toInt(), 2);
    // An empty driver is left out, which suits GpsdDriverOf giving an empty name for a receiver it
    // does not know.
    device.driver.clear();
    EXPECT_FALSE(Parse(DeviceJson(device)).contains("driver"));
    // A lost device is told by the number 0 for activated, where a live one carries a time as
    // text. The whole text is compared, so the order of members counts here.
    EXPECT_EQ(DeactivatedJson(device), "{\"class\":\"DEVICE\",\"path\":\"/dev/pts/3\",\"activated\":0}");
}

// Every receiver type has a driver of gpsd's.
TEST(ServeObjects, EveryReceiverTypeHasGpsdsDriverName) {
    const std::vector<std::string_view> gpsds = {"NMEA0183", "Garmin NMEA", "Zodiac"};
    // Goes through the device table itself, so a receiver type added there without a driver name
    // fails here, with its name in the message.
    for (int32_t i = 0; i < kDeviceCount; ++i) {
        const DeviceInfo* row = FindDevice(i);
        // Fatal, since row is dereferenced in the lines below.
        ASSERT_NE(row, nullptr) << i;
        const std::string_view driver = GpsdDriverOf(row->name);
        EXPECT_NE(std::find(gpsds.begin(), gpsds.end(), driver), gpsds.end()) << row->name;
        // Holds in both directions: a receiver whose framing carries no text lines must be
        // "Zodiac", and one that does carry them must not be.
        EXPECT_EQ(driver == "Zodiac", !row->framing->carriesLines) << row->name;
    }
    EXPECT_EQ(GpsdDriverOf("generic NMEA"), "NMEA0183");
    EXPECT_EQ(GpsdDriverOf("Garmin GPS 45"), "Garmin NMEA");
    EXPECT_EQ(GpsdDriverOf("Rockwell (binary mode)"), "Zodiac");
    EXPECT_EQ(GpsdDriverOf("no such receiver"), "");
}

}  // namespace
}  // namespace vexa::serve
