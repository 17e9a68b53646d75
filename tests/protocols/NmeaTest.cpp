// The sentence handlers of the common path, fed through DecodeInput.

#include <cmath>
#include <cstring>

#include "DecoderFixture.h"
#include "protocols/Nmea.h"

namespace vexa::test {
namespace {

// Feeds single sentences to the record of a receiver that starts at 42.5 N, 71.5 W and checks
// which fields each of them may change. For the generic type an RMC or GGA puts its position in
// the candidate fields, and a GSA of mode 2 or 3 then promotes it to the reported position, so the
// order of the sentences matters. The Magellan type needs no GSA: its RMC reports the fix itself.
// Many tests first write a marker value into the record, to tell a field that was set from one
// left alone.
class NmeaHandlers : public DecoderTest {
protected:
    void SetUp() override { Use(DeviceGenericNmea); }  // start 42.5 N, 71.5 W
};

// lat and lon each hold two fields, the number and its hemisphere letter, as in "4230.000,N". The
// status is fixed at A and the variation is left empty.
std::string Rmc(const std::string& time, const std::string& lat, const std::string& lon, const std::string& speed,
                const std::string& course, const std::string& date) {
    return Nmea("GPRMC," + time + ",A," + lat + "," + lon + "," + speed + "," + course + "," + date + ",,");
}
// Time, quality 1 and eight satellites are fixed; alt is in metres and the geoid separation stays
// empty.
std::string Gga(const std::string& lat, const std::string& lon, const std::string& alt) {
    return Nmea("GPGGA,120000," + lat + "," + lon + ",1,08,0.9," + alt + ",M,,,,");
}

TEST_F(NmeaHandlers, RmcTimeAndDateTexts) {
    struct Case {
        // This type takes a time or date of exactly six characters. Any other length, even
        // 123519.00, clears its text and leaves the other text to its own field. 230394 is day,
        // month, year and is shown month first.
        const char *time, *date, *timeText, *dateText;
    } cases[] = {
        {"123519", "230394", "12:35:19", "03/23/94"},
        {"123519.00", "230394", "", "03/23/94"},
        {"123519", "", "12:35:19", ""},
        {"", "2303945", "", ""},
        {"12351", "23039", "", ""},
    };
    for (const Case& c : cases) {
        // The marker tells a text that was cleared from one that was not touched.
        std::strcpy(rx.gpsTime, "old");
        std::strcpy(rx.gpsDate, "old");
        Feed(Rmc(c.time, "4230.000,N", "07130.000,W", "0", "0", c.date));
        EXPECT_STREQ(rx.gpsTime, c.timeText) << c.time;
        EXPECT_STREQ(rx.gpsDate, c.dateText) << c.date;
    }
}

// Receivers that pad their number fields with blanks: every number is read
// as atof reads it, after the blanks.
TEST_F(NmeaHandlers, NumberFieldsWithLeadingBlanks) {
    struct Case {
        const char *lat, *lon, *speed, *course, *alt;
    } cases[] = {
        {" 4807.038", " 07130.000", " 12.5", " 84.4", " 545.4"},
        {"  4807.038", "  07130.000", "  12.5", "  84.4", "  545.4"},
        {"\t4807.038", "\t07130.000", "\t12.5", "\t84.4", "\t545.4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.lat + "' '" + c.speed + "'");
        // No row decodes to 1, so each sentence has to write the candidate itself and cannot pass
        // on the value of the one before.
        rx.candidateLatitude = rx.candidateLongitude = 1;
        Feed(Rmc("123519", std::string(c.lat) + ",N", std::string(c.lon) + ",W", c.speed, c.course, "230394"));
        // 4807.038 is 48 degrees and 7.038 minutes, about 48.1173.
        EXPECT_DOUBLE_EQ(rx.candidateLatitude, 48 + 7.038 / 60);
        EXPECT_DOUBLE_EQ(rx.candidateLongitude, -(71 + 30.0 / 60));
        EXPECT_DOUBLE_EQ(rx.speed, 12.5 * 1.1508);
        EXPECT_DOUBLE_EQ(rx.heading, 84.4);
        rx.candidateLatitude = rx.candidateLongitude = 1;
        Feed(Gga(std::string(c.lat) + ",N", std::string(c.lon) + ",W", c.alt));
        EXPECT_DOUBLE_EQ(rx.candidateLatitude, 48 + 7.038 / 60);
        EXPECT_DOUBLE_EQ(rx.candidateLongitude, -(71 + 30.0 / 60));
        EXPECT_DOUBLE_EQ(rx.elevation, 545.4 * 3.28083989502);
        Feed(Nmea(std::string("PGRMZ,") + c.alt + ",f,3"));
        // The f says the altitude is in feet already, so it is stored as sent, while the metres of
        // the GGA above were multiplied by 3.28083989502.
        EXPECT_DOUBLE_EQ(rx.elevation, 545.4);
    }
    // Blanks inside a coordinate are not a number: no position.
    rx.candidateLatitude = 1;
    Feed(Gga("48 07.038,N", "07130.000,W", "1"));
    EXPECT_EQ(rx.candidateLatitude, 1);
}

TEST_F(NmeaHandlers, RmcSpeedCourseAndCandidate) {
    Feed(Rmc("123519", "4807.038,N", "01131.000,W", "022.4", "084.4", "230394"));
    // Knots become miles per hour: 22.4 * 1.1508 is about 25.78.
    EXPECT_DOUBLE_EQ(rx.speed, 22.4 * 1.1508);
    EXPECT_DOUBLE_EQ(rx.heading, 84.4);
    EXPECT_DOUBLE_EQ(rx.candidateLatitude, 48 + 7.038 / 60);
    EXPECT_DOUBLE_EQ(rx.candidateLongitude, -(11 + 31.0 / 60));
    // Without "$GPGSA" the reported position stays where it started.
    EXPECT_DOUBLE_EQ(rx.latitude, 42.5);
    EXPECT_DOUBLE_EQ(rx.longitude, -71.5);
    // Status 1 means valid data without a fix; the A of the RMC does not raise it for this type.
    EXPECT_EQ(rx.status.load(), 1);
    EXPECT_EQ(rx.positionAcquired.load(), 0);

    // Empty or unreadable numbers give 0, never a NaN or infinity.
    struct Case {
        const char *speed, *course;
    } cases[] = {{"", ""}, {"nan", "inf"}, {"1e999", "-1e999"}, {"x", "0x10"}};
    // C's strtod would accept most of these texts: nan and inf as such, 1e999 as infinity and 0x10
    // as 16. The record gets 0 for each.
    for (const Case& c : cases) {
        // The 5 shows that the 0 is written and is not just the initial value.
        rx.speed = rx.heading = 5;
        Feed(Rmc("123519", "4807.038,N", "01131.000,W", c.speed, c.course, "230394"));
        EXPECT_EQ(rx.speed, 0.0) << c.speed;
        EXPECT_EQ(rx.heading, 0.0) << c.course;
    }
}

TEST_F(NmeaHandlers, PositionsOutsideTheStartQuadrantAreNotTaken) {
    struct Case {
        const char *lat, *lon;
        // The start is north and west, so a position needs a latitude above 0 and below 90 and a
        // longitude below 0. Either half failing drops both. "42,N" and "071,W" show that the
        // minutes may be left out, while a sign inside the number, as in 42-1.000, is refused.
        bool taken;
    } cases[] = {
        {"4230.000,N", "07130.000,W", true},
        {"4230.000,N", "07130.000,E", false},
        {"4230.000,S", "07130.000,W", false},
        {"0000.000,N", "07130.000,W", false},
        {"4230.000,N", "00000.000,W", false},
        {"4230.000,", "07130.000,W", false},  // no hemisphere letter: south
        {",N", "07130.000,W", false},
        {"4230.000,N", ",W", false},
        {"9000.000,N", "07130.000,W", false},
        {"4x30.000,N", "07130.000,W", false},
        {"4230.0x0,N", "07130.000,W", true},  // trailing text after the minutes is ignored
        {"42-1.000,N", "07130.000,W", false},
        {"42,N", "071,W", true},
    };
    for (const Case& c : cases) {
        rx.candidateLatitude = 1;
        rx.candidateLongitude = -1;
        Feed(Gga(c.lat, c.lon, "1"));
        // Latitude alone tells the outcome, since the pair is taken or refused as one: in the row
        // with 07130.000,E the good latitude must stay out too.
        EXPECT_EQ(rx.candidateLatitude != 1, c.taken) << c.lat << " " << c.lon;
        rx.candidateLatitude = 1;
        Feed(Rmc("120000", c.lat, c.lon, "0", "0", "010100"));
        EXPECT_EQ(rx.candidateLatitude != 1, c.taken) << "RMC " << c.lat << " " << c.lon;
    }
}

TEST_F(NmeaHandlers, PlausibilityQuadrants) {
    ReceiverConfig c{};
    struct Case {
        double startLat, startLon, lat, lon;
        // Both signs must match the start's, and the limits are excluded: 0, 90 and -180 fail
        // while 89.99 and -179.99 pass. The rows starting at -33, 151 show the same rule south and
        // east.
        bool ok;
    } cases[] = {
        {42.5, -71.5, 40, -70, true},  {42.5, -71.5, -40, -70, false}, {42.5, -71.5, 40, 70, false},
        {-33, 151, -33.9, 151.2, true}, {-33, 151, 33.9, 151.2, false}, {42.5, -71.5, 0, -70, false},
        {42.5, -71.5, 89.99, -179.99, true}, {42.5, -71.5, 90, -70, false}, {42.5, -71.5, 40, -180, false},
    };
    for (const Case& k : cases) {
        c.latitude = k.startLat;
        c.longitude = k.startLon;
        EXPECT_EQ(IsPlausiblePosition(c, k.lat, k.lon), k.ok) << k.lat << "," << k.lon;
    }
}

TEST_F(NmeaHandlers, GsaPromotesTheCandidateAndAsksForTheStateKey) {
    Feed(Gga("4231.000,N", "07131.000,W", "10"));
    // The elevation is set at once; it does not wait for a GSA as the position does.
    EXPECT_DOUBLE_EQ(rx.elevation, 10 * 3.28083989502);
    // Mode 3 promotes the waiting candidate, and the rise from status 1 to 3 sets
    // stateSavePending.
    Feed(Nmea("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1"));
    EXPECT_EQ(rx.status.load(), 3);
    EXPECT_DOUBLE_EQ(rx.latitude, 42 + 31 / 60.0);
    EXPECT_DOUBLE_EQ(rx.longitude, -(71 + 31 / 60.0));
    EXPECT_EQ(rx.positionAcquired.load(), 1);
    EXPECT_EQ(rx.stateSavePending.load(), 1);
    rx.stateSavePending = 0;  // the worker saved it

    // This GSA ends after two satellites, yet its mode counts. Going from 3 to 2 is still a fix,
    // so no save is asked for.
    Feed(Nmea("GPGSA,A,2,04,05"));
    EXPECT_EQ(rx.status.load(), 2);
    EXPECT_EQ(rx.stateSavePending.load(), 0) << "no new acquisition";
    struct Case {
        const char* mode;
        // Anything but a plain 2 or 3 loses the fix: "3x" is not read as 3.
        int status;
    } lost[] = {{"1", 1}, {"", 1}, {"4", 1}, {"3x", 1}};
    int minute = 33;
    for (const Case& c : lost) {
        double before = rx.latitude;
        // The minutes go 33, 34, 35, 36, so each candidate differs from the reported latitude and
        // a wrong promotion would show.
        Feed(Gga("42" + std::to_string(minute++) + ".000,N", "07132.000,W", "10"));
        Feed(Nmea(std::string("GPGSA,A,") + c.mode + ",04"));
        EXPECT_EQ(rx.status.load(), c.status) << c.mode;
        EXPECT_EQ(rx.latitude, before) << "no fix, no promotion: " << c.mode;
        // The fix comes back, a rise from 1 to 2, so the flag is set again. It is cleared
        // afterwards to give the next round a fresh start.
        Feed(Nmea("GPGSA,A,2,04"));
        EXPECT_EQ(rx.stateSavePending.load(), 1) << "each new acquisition: " << c.mode;
        rx.stateSavePending = 0;
    }
}

TEST_F(NmeaHandlers, MagellanReportsEveryRmcAsAFix) {
    Use(DeviceMagellan);
    Feed(Rmc("123519", "4231.000,N", "07131.000,W", "1", "2", "230394"));
    EXPECT_EQ(rx.status.load(), 3);
    EXPECT_EQ(rx.positionAcquired.load(), 1);
    EXPECT_DOUBLE_EQ(rx.latitude, 42 + 31 / 60.0);
    // For this type the texts read N/A even though the RMC carries a good time and date.
    EXPECT_STREQ(rx.gpsDate, "N/A");
    EXPECT_STREQ(rx.gpsTime, "N/A");
    EXPECT_DOUBLE_EQ(rx.speed, 1.1508);
    // A rejected position still promotes the earlier candidate.
    Feed(Rmc("123520", "4232.000,S", "07132.000,W", "1", "2", "230394"));
    // 4232.000,S is outside the start quadrant, so the candidate still holds 42 degrees 31 minutes
    // and is reported once more.
    EXPECT_DOUBLE_EQ(rx.latitude, 42 + 31 / 60.0);
}

TEST_F(NmeaHandlers, MagellanAsksForTheStateKeyAtEachRiseToAFix) {
    Use(DeviceMagellan);
    // The flag is set on a rise from below 2, so a status of 2 or more here would make the first
    // check meaningless.
    ASSERT_LT(rx.status.load(), 2);
    Feed(Rmc("123519", "4231.000,N", "07131.000,W", "1", "2", "230394"));
    EXPECT_EQ(rx.stateSavePending.load(), 1) << "first fix";
    rx.stateSavePending = 0;  // the worker saved it
    Feed(Rmc("123520", "4231.000,N", "07131.000,W", "1", "2", "230394"));
    EXPECT_EQ(rx.stateSavePending.load(), 0) << "the fix goes on";
    // A lost fix (as the record's reset leaves it) and the next sentence is a new rise.
    for (int lost : {0, 1}) {
        // Both values below 2 count as no fix, so the next RMC is a rise from either of them.
        rx.status = lost;
        Feed(Rmc("123521", "4231.000,N", "07131.000,W", "1", "2", "230394"));
        EXPECT_EQ(rx.stateSavePending.load(), 1) << "after status " << lost;
        rx.stateSavePending = 0;
    }
}

TEST_F(NmeaHandlers, GarminAltitudeCarriesItsUnit) {
    struct Case {
        const char* body;
        // f and F mean feet. Every other unit in the rows, even an empty one, means metres: 10 *
        // 3.28083989502 = 32.8083989502. An empty altitude gives 0.
        double feet;
    } cases[] = {
        {"PGRMZ,126,f,3", 126.0},
        {"PGRMZ,126,F,3", 126.0},
        {"PGRMZ,10,m,3", 32.8083989502},
        {"PGRMZ,10,,3", 32.8083989502},
        {"PGRMZ,,f,1", 0.0},
        {"PGRMZ,-12.5,f", -12.5},
    };
    for (const Case& c : cases) {
        rx.elevation = 999;
        Feed(Nmea(c.body));
        EXPECT_DOUBLE_EQ(rx.elevation, c.feet) << c.body;
    }
}

TEST_F(NmeaHandlers, ChannelStatusCounts) {
    struct Case {
        const char* body;
        // The fields come in pairs of satellite and flags, and a pair with satellite 0 or none is
        // skipped. In the flags 1 adds to n, 2 to e and 4 to v. In the third row A is 8 + 2 and so
        // adds to e, while # and the empty flag add nothing: 1, 2, 1. The 65 of 'x' is 64 + 1 and
        // adds to n.
        int n, e, v;
    } cases[] = {
        {"PRWIZCH,12,7,15,7,05,7,18,7,22,7,09,7,21,7,00,7,14,7,30,7,06,7,23,7", 11, 11, 11},
        {"PRWIZCH,00,F,0,F,,F,01,F", 1, 1, 1},
        {"PRWIZCH,01,1,02,2,03,4,04,A,05,#,06,", 1, 2, 1},
        {"PRWIZCH,01,x", 1, 0, 0},  // a letter counts by its code: 'x' - 55 is 65
        {"PRWIZCH", 0, 0, 0},
        {"PRWIZCH, 12,7,  05,7, 00,7", 2, 2, 2},  // satellite numbers read as atoi reads them
    };
    for (const Case& c : cases) {
        // A sentence without any pairs must still write 0 over the 99.
        rx.satellitesN = rx.satellitesE = rx.satellitesV = 99;
        Feed(Nmea(c.body));
        EXPECT_EQ(rx.satellitesN, c.n) << c.body;
        EXPECT_EQ(rx.satellitesE, c.e) << c.body;
        EXPECT_EQ(rx.satellitesV, c.v) << c.body;
    }
}

TEST_F(NmeaHandlers, OtherTalkersAndSentencesChangeNothing) {
    // Status 3 first, so that a GNGSA of mode 1 wrongly accepted would show as a drop to 1.
    Feed(Nmea("GPGSA,A,3"));
    rx.candidateLatitude = 1;
    // The GNGGA position lies in the start quadrant, so its GN talker is what keeps it out for
    // this type.
    for (const char* body : {"GNGGA,120000,4231.000,N,07131.000,W,1,08,0.9,100,M,,,,", "GPVTG,054.7,T,034.4,M,005.5,N,010.2,K",
                             "GNGSA,A,1", "GPGLL,4231.000,N,07131.000,W,120000,A", "PGRMI,4230.000,N"}) {
        Feed(Nmea(body));
        EXPECT_EQ(rx.candidateLatitude, 1) << body;
        EXPECT_EQ(rx.status.load(), 3) << body;
        EXPECT_EQ(rx.elevation, 0) << body;
    }
}

// A sentence cut short before the fields its handler reads is no sentence of
// its type: its missing fields are not read as empty ones.
TEST_F(NmeaHandlers, ShortSentencesChangeNothing) {
    Feed(Gga("4231.000,N", "07131.000,W", "100.0"));
    Feed(Rmc("123519", "4231.000,N", "07131.000,W", "10.0", "90.0", "230394"));
    const double elevation = rx.elevation, speed = rx.speed;
    // If the elevation were 0 already, a short GGA read as 0 ft would go unnoticed below.
    ASSERT_NE(elevation, 0.0);
    // These carry a new latitude, time or speed, so a value taken from one of them would show. The
    // longest RMC stops after the course, one field before the date.
    for (const char* body : {"GPGGA,120000,4232.000,N,07132.000,W,1,08,0.9", "GPGGA,120000",
                             "GPRMC,123520,A,4232.000,N,07132.000,W", "GPRMC,123520,A,4232.000,N,07132.000,W,5.0,45.0"}) {
        Feed(Nmea(body));
        EXPECT_EQ(rx.elevation, elevation) << body << ": a short GGA is not at 0 ft";
        EXPECT_EQ(rx.speed, speed) << body;
        EXPECT_STREQ(rx.gpsTime, "12:35:19") << body;
        EXPECT_DOUBLE_EQ(rx.candidateLatitude, 42 + 31.0 / 60) << body;
    }
    // With the altitude field present, even empty, it is a GGA as before.
    Feed(Nmea("GPGGA,120000,4232.000,N,07132.000,W,1,08,0.9,"));
    // The comma after 0.9 makes the altitude field exist, and empty it reads as 0.
    EXPECT_EQ(rx.elevation, 0.0);
}

}  // namespace
}  // namespace vexa::test

namespace vexa::test {
namespace {

// What the record learns beside the getters' values, for the hosts that
// republish fixes: GGA's quality and geoid separation, RMC's variation, and
// GSA's dilutions and satellites, as the GPS 45 sends them.
TEST_F(NmeaHandlers, RecordLearnsQualitySeparationVariationAndGsa) {
    Use(DeviceGarmin45);
    // Unknown is -1 for the quality and NaN for the separation, because 0 is a real value of both.
    EXPECT_EQ(rx.fixQuality, -1);
    EXPECT_TRUE(std::isnan(rx.geoidSeparation));
    Feed(Nmea("GPGGA,230356,4230.0000,N,07130.0000,W,2,07,1.0,120.0,M,-33.0,M,,"));
    EXPECT_EQ(rx.fixQuality, 2);
    EXPECT_DOUBLE_EQ(rx.geoidSeparation, -33.0);
    Feed(Nmea("GPGGA,230357,4230.0000,N,07130.0000,W,1,07,1.0,120.0,M,,M,,"));
    EXPECT_EQ(rx.fixQuality, 1);
    EXPECT_TRUE(std::isnan(rx.geoidSeparation)) << "a GGA without the separation forgets it";

    Feed(Nmea("GPRMC,230356,A,4230.0000,N,07130.0000,W,12.0,45.0,251226,14.5,W"));
    // West is negative, so 14.5,W becomes -14.5.
    EXPECT_DOUBLE_EQ(rx.magneticVariation, -14.5);
    Feed(Nmea("GPRMC,230357,A,4230.0000,N,07130.0000,W,12.0,45.0,251226,,"));
    EXPECT_TRUE(std::isnan(rx.magneticVariation));

    // Twelve satellite fields, seven of them filled, stand before the three dilutions.
    Feed(Nmea("GPGSA,A,3,04,05,09,12,24,29,30,,,,,,1.8,1.0,1.5"));
    EXPECT_DOUBLE_EQ(rx.pdop, 1.8);
    EXPECT_DOUBLE_EQ(rx.hdop, 1.0);
    EXPECT_DOUBLE_EQ(rx.vdop, 1.5);
    const Fix fix = TakeSnapshot(rx);
    ASSERT_EQ(fix.sky.count, 7);
    EXPECT_EQ(fix.sky.UsedCount(), 7);
    EXPECT_EQ(fix.sky.satellites[0].prn, 4);
    EXPECT_EQ(fix.sky.satellites[6].prn, 30);
    // A GSA gives satellite numbers alone, so the view has entries without an elevation, marked
    // -1.
    EXPECT_EQ(fix.sky.satellites[0].elevation, -1);
    // The next GSA says which are used now; dilutions it leaves out are kept.
    Feed(Nmea("GPGSA,A,3,04,05,,,,,,,,,,,,,"));
    // The new list replaces the seven satellites and is not added to them.
    EXPECT_EQ(TakeSnapshot(rx).sky.count, 2);
    // An empty dilution keeps the old value, unlike an empty separation or variation, which goes
    // back to NaN.
    EXPECT_DOUBLE_EQ(rx.hdop, 1.0);
    // The getters' values are as before.
    EXPECT_EQ(rx.status.load(), 3);
    EXPECT_DOUBLE_EQ(rx.speed, 12.0 * 1.1508);
    // A new run forgets them all.
    rx.Reset();
    EXPECT_EQ(rx.fixQuality, -1);
    EXPECT_TRUE(std::isnan(rx.geoidSeparation) && std::isnan(rx.magneticVariation));
    EXPECT_EQ(TakeSnapshot(rx).sky.count, 0);
}

}  // namespace
}  // namespace vexa::test
