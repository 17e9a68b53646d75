// The sentence parsers alone: a sentence in, a struct out, no record.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "protocols/Nmea.h"

namespace vexa {
namespace {

// Hands literal sentences straight to the parsers and compares the whole result, so one wrong
// member fails the case. A parser returns nullopt for a sentence of another type, while nullopt
// inside a struct marks a field whose absence must not look like 0. The text after the asterisk
// plays no part here: some sentences end in xx or have no checksum at all.
constexpr LatLon At(double lat, double lon) { return {lat, lon}; }

TEST(Parsers, Rmc) {
    struct Case {
        const char* sentence;
        // A bare $GPRMC is still an RMC and gives a default struct. Empty speed and course become
        // 0.0, but an empty position or variation stays nullopt. W makes the variation negative,
        // and the last two members are 0 when the mode and status letters are absent.
        std::optional<Rmc> rmc;
    } cases[] = {
        {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A",
         Rmc{"123519", 'A', At(48 + 7.038 / 60, 11 + 31.0 / 60), 22.4, 84.4, "230394", -3.1, 0, 0}},
        {"$GNRMC,001031.00,A,4404.13993,N,12118.86023,W,0.146,,100117,,,A,V*1B",
         Rmc{"001031.00", 'A', At(44 + 4.13993 / 60, -(121 + 18.86023 / 60)), 0.146, 0.0, "100117", std::nullopt, 'A', 'V'}},
        {"$GPRMC,,V,,,,,,,,,,N*53", Rmc{"", 'V', std::nullopt, 0.0, 0.0, "", std::nullopt, 'N', 0}},
        {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,3.1,E*4F",
         Rmc{"123519", 'A', At(48 + 7.038 / 60, 11 + 31.0 / 60), 22.4, 84.4, "230394", 3.1, 0, 0}},
        {"$GPRMC", Rmc{}},
        {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseRmc(c.sentence), c.rmc) << c.sentence;
}

TEST(Parsers, Gga) {
    struct Case {
        const char* sentence;
        // An empty altitude or separation stays nullopt and is not turned into 0 at this level.
        std::optional<Gga> gga;
    } cases[] = {
        {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47",
         Gga{"123519", At(48 + 7.038 / 60, 11 + 31.0 / 60), 1, 8, 0.9, 545.4, 46.9}},
        {"$GNGGA,001031.00,4404.13993,N,12118.86023,W,2,12,0.98,1113.0,M,-21.3,M,,0000*5F",
         Gga{"001031.00", At(44 + 4.13993 / 60, -(121 + 18.86023 / 60)), 2, 12, 0.98, 1113.0, -21.3}},
        {"$GPGGA,,,,,,0,00,99.99,,,,,,*48", Gga{"", std::nullopt, 0, 0, 99.99, std::nullopt, std::nullopt}},
        {"$GPRMC,123519,A*00", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseGga(c.sentence), c.gga) << c.sentence;
}

TEST(Parsers, Gsa) {
    struct Case {
        const char* sentence;
        // Empty satellite fields keep their place as 0, so 9 stays in the fourth slot. Modes 1, 10
        // and empty all give 1, and the last member is 0 without a system number.
        std::optional<Gsa> gsa;
    } cases[] = {
        {"$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39",
         Gsa{'A', 3, {4, 5, 0, 9, 12, 0, 0, 24, 0, 0, 0, 0}, 2.5, 1.3, 2.1, 0}},
        {"$GNGSA,A,3,80,71,73,79,69,,,,,,,,1.83,1.09,1.47,2*0C",
         Gsa{'A', 3, {80, 71, 73, 79, 69, 0, 0, 0, 0, 0, 0, 0}, 1.83, 1.09, 1.47, 2}},
        {"$GPGSA,A,2*xx", Gsa{'A', 2, {}, std::nullopt, std::nullopt, std::nullopt, 0}},
        {"$GPGSA,A,1", Gsa{'A', 1, {}, std::nullopt, std::nullopt, std::nullopt, 0}},
        {"$GPGSA,A,10", Gsa{'A', 1, {}, std::nullopt, std::nullopt, std::nullopt, 0}},
        {"$GPGSA,M,", Gsa{'M', 1, {}, std::nullopt, std::nullopt, std::nullopt, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseGsa(c.sentence), c.gsa) << c.sentence;
}

TEST(Parsers, GarminAltitudeAndChannelStatus) {
    // The flag is true for feet and false for metres; the number itself is not converted.
    EXPECT_EQ(ParsePgrmz("$PGRMZ,126,f,3*xx"), (Pgrmz{126.0, true}));
    EXPECT_EQ(ParsePgrmz("$PGRMZ,38.4,M,3"), (Pgrmz{38.4, false}));
    EXPECT_EQ(ParsePgrmz("$PGRMZ,,f"), (Pgrmz{0.0, true}));
    EXPECT_EQ(ParsePgrmz("$GPRMZ,126,f"), std::nullopt);
    // Twelve pairs, but satellite 00 does not count, which leaves 11.
    EXPECT_EQ(ParsePrwizch("$PRWIZCH,12,7,15,7,05,7,18,7,22,7,09,7,21,7,00,0,14,7,30,7,06,7,23,7*4A"),
              (Prwizch{11, 11, 11}));
    // Flags 1, 2 and 4 add to one count each, F on satellite 22 adds to all three, and 00 is
    // skipped: 2, 2, 2.
    EXPECT_EQ(ParsePrwizch("$PRWIZCH,12,1,15,2,05,4,00,F,22,F"), (Prwizch{2, 2, 2}));
}

}  // namespace
}  // namespace vexa
