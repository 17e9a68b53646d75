// The multi-GNSS receiver type: its parsers from strings, and its sentence
// rows through DecodeInput.

#include "DecoderFixture.h"
#include "protocols/Nmea.h"

namespace vexa::test {
namespace {

// Checks the multi-constellation receiver type at two levels. The parser test compares whole
// structs with literal sentences, while the fixture tests feed sentences into the shared record rx
// and then read its fields or a snapshot. Fix, time and sky view carry over from one sentence to
// the next, so the order of the Feed calls is part of each test. The last test calls DecodeInput
// itself, to cut the stream at byte counts of its own and to watch the record after each decoded
// unit.
TEST(MultiGnssParsers, TimesGsvAndTheOthers) {
    EXPECT_EQ(ParseClockTime("123519"), (ClockTime{12, 35, 19, 0.0}));
    EXPECT_EQ(ParseClockTime("001031.25"), (ClockTime{0, 10, 31, 0.25}));
    // The bad texts are, in order: empty, one digit short, a letter among the digits, hour 24,
    // minute 60, a comma for the decimal point, and a letter or an exponent after the fraction.
    for (const char* bad : {"", "12351", "2a3519", "243519", "126019", "123519,5", "123519.5x", "123519.1e3"})
        EXPECT_EQ(ParseClockTime(bad), std::nullopt) << bad;

    // Message 3 of 3 carries what two full messages of four leave over: 10 - 2 * 4 = 2 satellites.
    // A -1 stands for an empty signal strength and, as the last member, for an absent signal
    // number.
    Gsv gsv{"GL", 3, 3, 10, 2, {{{83, 27, 309, 29}, {84, 1, 353, -1}}}, -1};
    EXPECT_EQ(ParseGsv("$GLGSV,3,3,10,83,27,309,29,84,01,353,*63"), gsv);
    // One field left over after the groups of four is the signal number, here 7, and does not
    // start a third satellite.
    Gsv signal{"GA", 3, 3, 10, 2, {{{30, 14, 215, 16}, {36, 8, 98, -1}}}, 7};
    EXPECT_EQ(ParseGsv("$GAGSV,3,3,10,30,14,215,16,36,08,098,,7*79"), signal);
    EXPECT_EQ(ParseGsv("$GPGSV,1,1,00*79"), (Gsv{"GP", 1, 1, 0, 0, {}, -1}));

    EXPECT_EQ(ParseVtg("$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A*25"), (Vtg{54.7, 5.5, 'A'}));
    // With the knots field empty the speed comes from km/h: 1.852 / 1.852 = 1.0 knot. The empty
    // course stays nullopt, since 0 would mean north.
    EXPECT_EQ(ParseVtg("$GNVTG,,T,,M,,N,1.852,K,D"), (Vtg{std::nullopt, 1.0, 'D'}));
    // Without the unit letters the numbers stand in other fields, so the sentence is rejected and
    // not misread.
    EXPECT_EQ(ParseVtg("$GPVTG,054.7,034.4,005.5,010.2*xx"), std::nullopt);
    EXPECT_EQ(ParseZda("$GPZDA,201530.00,04,07,2002,00,00*60"), (Zda{"201530.00", 4, 7, 2002}));
    EXPECT_EQ(ParseGst("$GPGST,172814.0,0.006,0.023,0.020,273.6,0.023,0.020,0.031*6A"),
              (Gst{"172814.0", 0.006, 0.023, 0.020, 0.031}));
    // Degrees and minutes share one number: 4404.1399 is 44 degrees and 4.1399 minutes, and W
    // makes the longitude negative.
    Gns gns{"074150.799", LatLon{44 + 4.1399 / 60, -(121 + 18.8602 / 60)}, "AANN", 12, 0.9, 1113.0, -21.3};
    EXPECT_EQ(ParseGns("$GNGNS,074150.799,4404.1399,N,12118.8602,W,AANN,12,0.9,1113.0,-21.3,,,V*hh"), gns);
}

class MultiGnss : public DecoderTest {
protected:
    // The start latitude 44.1 differs from kLat, about 44.069, so a record that holds kLat got it
    // from a sentence.
    void SetUp() override { Use(DeviceMultiGnss, 44.1, -121.3); }
};

constexpr double kLat = 44 + 4.13993 / 60, kLon = -(121 + 18.86023 / 60);

TEST_F(MultiGnss, AFixFromRmcAndGgaWithDecimalSeconds) {
    Feed(Nmea("GNRMC,001031.25,A,4404.13993,N,12118.86023,W,10.0,84.4,100117,,,A,V"));
    // The text holds whole seconds; the .25 is kept apart in timeFraction.
    EXPECT_STREQ(rx.gpsTime, "00:10:31");
    EXPECT_DOUBLE_EQ(rx.timeFraction, 0.25);
    // 100117 is day 10, month 01, year 17, and the text puts the month first.
    EXPECT_STREQ(rx.gpsDate, "01/10/17");
    EXPECT_EQ(rx.status.load(), 2) << "an RMC of a valid fix, nothing else known yet";
    EXPECT_DOUBLE_EQ(rx.latitude, kLat);
    EXPECT_DOUBLE_EQ(rx.speed, 10.0 * 1.1508);
    Feed(Nmea("GNGGA,001031.25,4404.13993,N,12118.86023,W,1,12,0.98,1113.0,M,-21.3,M,,"));
    EXPECT_EQ(rx.status.load(), 3) << "GGA's quality with an altitude, no GSA";
    EXPECT_DOUBLE_EQ(rx.elevation, 1113.0 * 3.28083989502);
    EXPECT_EQ(rx.satellitesInUse, 12);
    EXPECT_DOUBLE_EQ(rx.hdop, 0.98);
    EXPECT_EQ(rx.stateSavePending.load(), 1);
}

TEST_F(MultiGnss, GsaSaysTwoOrThreeDimensionsWherePresent) {
    Feed(Nmea("GNGSA,A,2,01,11,,,,,,,,,,,1.56,0.91,1.27,1"));
    EXPECT_EQ(rx.status.load(), 1) << "no position yet: no fix to report";
    // In the test above a GGA like this one gave status 3 by itself; here the 2 remembered from
    // the earlier GSA decides.
    Feed(Nmea("GNGGA,001031.00,4404.13993,N,12118.86023,W,1,12,0.98,1113.0,M,-21.3,M,,"));
    EXPECT_EQ(rx.status.load(), 2);
    EXPECT_DOUBLE_EQ(rx.pdop, 1.56);
    EXPECT_DOUBLE_EQ(rx.vdop, 1.27);
    Feed(Nmea("GNGSA,A,1,,,,,,,,,,,,,,,,1"));
    EXPECT_EQ(rx.status.load(), 1);
    Feed(Nmea("GNRMC,001032.00,V,,,,,,,100117,,,N,V"));
    EXPECT_EQ(rx.status.load(), 1);
    EXPECT_DOUBLE_EQ(rx.latitude, kLat) << "the last fix stays";
}

TEST_F(MultiGnss, TheSkyViewByConstellation) {
    Feed(Nmea("GNGSA,A,3,01,11,,,,,,,,,,,1.56,0.91,1.27,1"));
    // The last field names the system, 1 for GPS and 2 for GLONASS. This GSA must not clear the
    // list of the one before, so 01, 11 and 67 are all in use.
    Feed(Nmea("GNGSA,A,3,67,,,,,,,,,,,,1.56,0.91,1.27,2"));
    Feed(Nmea("GPGSV,1,1,03,01,53,280,36,11,40,245,,08,38,166,16"));
    Feed(Nmea("GLGSV,1,1,02,67,62,349,26,68,20,296,25"));
    SkyView sky = TakeSnapshot(rx).sky;
    ASSERT_EQ(sky.count, 5);
    EXPECT_EQ(sky.UsedCount(), 3);
    const SatelliteInfo& first = sky.satellites[0];
    EXPECT_EQ(first.prn, 1);
    EXPECT_EQ(first.system, GnssGps);
    EXPECT_EQ(first.elevation, 53);
    EXPECT_EQ(first.azimuth, 280);
    EXPECT_EQ(first.snr, 36);
    EXPECT_EQ(first.used, 1);
    EXPECT_EQ(sky.satellites[1].snr, -1);
    EXPECT_EQ(sky.satellites[3].system, GnssGlonass);
    // A new view of GPS replaces the old one; GLONASS stays.
    Feed(Nmea("GPGSV,1,1,01,08,38,166,16"));
    sky = TakeSnapshot(rx).sky;
    // One GPS satellite and the two of GLONASS are left. 08 is in no GSA, so 67 is the one still
    // in use.
    EXPECT_EQ(sky.count, 3);
    EXPECT_EQ(sky.UsedCount(), 1);
    // However many satellites a receiver claims, the view stays bounded.
    for (int i = 1; i <= 40; ++i) {
        // Message i carries numbers 4 * i to 4 * i + 3, so the loop sends 160 different
        // satellites, 4 to 163, and none merely replaces another.
        std::string body = "GAGSV,40," + std::to_string(i) + ",160";
        for (int k = 0; k < 4; ++k) body += "," + std::to_string(i * 4 + k) + ",10,100,30";
        Feed(Nmea(body));
    }
    EXPECT_EQ(TakeSnapshot(rx).sky.count, kMaxSatellites);
}

TEST_F(MultiGnss, OnlyItsTalkersAndWholeSentences) {
    Feed(Nmea("GYRMC,001031.00,A,4404.13993,N,12118.86023,W,0.1,,100117,,,A"));
    EXPECT_EQ(rx.positionAcquired.load(), 0) << "a talker no standard names";
    Feed(Nmea("GNGGA,001031.00,4404.13993,N,12118.86023,W,1,12,0.98"));
    EXPECT_EQ(rx.positionAcquired.load(), 0) << "a GGA cut short";
    for (const char* talker : {"GN", "GP", "GL", "GA", "GB", "BD", "GQ", "GI"}) {
        // Cleared in each round, so that every talker has to set it again.
        rx.positionAcquired = 0;
        Feed(Nmea(std::string(talker) + "RMC,001031.00,A,4404.13993,N,12118.86023,W,0.1,,100117,,,A"));
        EXPECT_EQ(rx.positionAcquired.load(), 1) << talker;
    }
}

// Ten cycles a second, one read holding several of them: every cycle's fix
// is reported, in order, none lost.
TEST_F(MultiGnss, TenFixesASecondWithoutLoss) {
    struct Seen final : UnitObserver {
        CGpsReceiver* rx = nullptr;
        std::vector<double> latitudes;
        void OnUnit(const DecodedUnit&) override {
            Fix s = TakeSnapshot(*rx);
            // RMC, GGA and GSA of one cycle share a latitude, so a repeat of the last one is
            // skipped and the list grows once per cycle. Reading the record after DecodeInput
            // returns would show just the last cycle of a block.
            if (s.status >= 2 && (latitudes.empty() || latitudes.back() != s.latitude)) latitudes.push_back(s.latitude);
        }
    } seen;
    seen.rx = &rx;
    std::string stream;
    for (int tenth = 0; tenth < 20; ++tenth) {
        char time[16], lat[16];
        // For tenth 13 this gives 001032.30 and, below, latitude 4404.10013: each cycle has a
        // latitude of its own.
        std::snprintf(time, sizeof time, "0010%02d.%d0", 31 + tenth / 10, tenth % 10);
        std::snprintf(lat, sizeof lat, "4404.%05d", 10000 + tenth);
        stream += Nmea(std::string("GNRMC,") + time + ",A," + lat + ",N,12118.86023,W,0.1,,100117,,,A,V");
        stream += Nmea(std::string("GNGGA,") + time + "," + lat + ",N,12118.86023,W,1,12,0.98,1113.0,M,-21.3,M,,");
        stream += Nmea("GNGSA,A,3,01,11,14,22,,,,,,,,,1.56,0.91,1.27,1");
        stream += Nmea("GNGSA,A,3,67,83,,,,,,,,,,,1.56,0.91,1.27,2");
    }
    // The 256-byte blocks ignore sentence ends, so a sentence may start in one call and finish in
    // the next.
    for (size_t at = 0; at < stream.size(); at += 256) {
        size_t n = std::min<size_t>(256, stream.size() - at);
        DecodeInput(rx, st, reinterpret_cast<const uint8_t*>(stream.data() + at), static_cast<int>(n), &seen);
    }
    ASSERT_EQ(seen.latitudes.size(), 20u);
    for (int tenth = 0; tenth < 20; ++tenth)
        EXPECT_DOUBLE_EQ(seen.latitudes[static_cast<size_t>(tenth)], 44 + (4.1 + tenth * 1e-5) / 60) << tenth;
    // The last cycle is tenth 19: second 31 + 1 and fraction 0.9.
    EXPECT_STREQ(rx.gpsTime, "00:10:32");
    EXPECT_NEAR(rx.timeFraction, 0.9, 1e-12);
}

}  // namespace
}  // namespace vexa::test
