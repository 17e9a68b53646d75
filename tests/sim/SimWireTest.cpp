// The simulator's encoders, checked against published examples and against the
// project's own codec, which the receiving side uses.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "apps/sim/Simulator.h"
#include "apps/sim/Wire.h"
#include "protocols/Codec.h"

namespace vexa::sim {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(SimWire, SentenceMatchesPublishedChecksum) {
    // The worked example of the NMEA GGA sentence that circulates in receiver manuals.
    EXPECT_EQ(wire::Sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
              "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n");
    // The second argument asks for a wrong checksum. The sentence must differ from the good one
    // and be refused by the check on the receiving side.
    std::string bad = wire::Sentence("GPRMC,1", true);
    EXPECT_NE(bad, wire::Sentence("GPRMC,1"));
    EXPECT_FALSE(wire::SentenceBody(bad));
}

TEST(SimWire, SentenceCheckIsStrict) {
    struct Case {
        const char* line;
        bool valid;
    } cases[] = {
        {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n", true},
        {"$PGRMZ,126,f,3*hh\r\n", false},          // not hex
        {"$IIGPQ,VXRDY1*2a\r\n", false},           // lower case
        {"$GPGGA,1*47 \r\n", false},               // byte before CR LF
        {"$GPGGA,1\r\n", false},                   // no checksum
        {"$GPGGA,1*47\n", false},                  // no CR
        {"x$GPGGA,1*47\r\n", false},
    };
    // The checksum is the XOR of the bytes between the dollar sign and the asterisk, written as
    // two upper-case hex digits and followed at once by CR LF. Each refused line breaks this form
    // in one place.
    for (const Case& c : cases) EXPECT_EQ(wire::SentenceBody(c.line).has_value(), c.valid) << c.line;
    // The body handed back leaves out the dollar sign, the asterisk, the checksum and the line
    // end.
    EXPECT_EQ(*wire::SentenceBody(wire::Sentence("PGRMZ,126,f,3")), "PGRMZ,126,f,3");
}

TEST(SimWire, CoordinatesPrintAndReadBack) {
    struct Case {
        double degrees;
        bool latitude;
        const char* text;
        char hemisphere;
    } cases[] = {
        {42.5, true, "4230.0000", 'N'},
        {-33.25, true, "3315.0000", 'S'},
        {-71.5, false, "07130.0000", 'W'},
        {0.99999999, true, "0100.0000", 'N'},      // the minutes carry into the degrees
        {179.999999999, false, "18000.0000", 'E'},
        {5.0001, false, "00500.0060", 'E'},
    };
    // The text is whole degrees followed by minutes to four places, so 42.5 gives 42 and 30.0000.
    // For 0.99999999 the minutes are 59.9999994, which round to 60.0000 and must turn into one
    // more degree.
    for (const Case& c : cases) {
        char h = 0;
        double printed = 0;
        std::string text = c.latitude ? wire::NmeaLatitude(c.degrees, &h, &printed)
                                      : wire::NmeaLongitude(c.degrees, &h, &printed);
        EXPECT_EQ(text, c.text) << c.degrees;
        EXPECT_EQ(h, c.hemisphere) << c.degrees;
        // The value handed back through printed is what the rounded text says. It may differ from
        // the input by half of the last digit, 0.0001 / 60 / 2 or about 8.3e-7 degrees.
        EXPECT_NEAR(printed, c.degrees, 1e-4 / 60 / 2 + 1e-12) << c.degrees;
        std::optional<double> back =
            wire::ParseNmeaCoordinate(text, std::string(1, h), c.latitude ? 2 : 3);
        ASSERT_TRUE(back) << text;
        EXPECT_NEAR(*back, printed, 1e-12) << text;
    }
    // Refused in turn are a letter among the digits, minutes that reach 60, and a letter that is
    // no hemisphere.
    EXPECT_FALSE(wire::ParseNmeaCoordinate("42x0.000", "N", 2));
    EXPECT_FALSE(wire::ParseNmeaCoordinate("4260.000", "N", 2));
    EXPECT_FALSE(wire::ParseNmeaCoordinate("4230.000", "Q", 2));
}

// Options and scripts take plain numbers only: no exponent, "inf" or "nan".
TEST(SimWire, NumbersArePlain) {
    struct Case {
        const char* text;
        bool read;
        double value;
    } decimals[] = {
        {"42.5", true, 42.5}, {"-71.25", true, -71.25}, {"+3", true, 3}, {".5", true, 0.5},
        {"1e3", false, 0},    {"inf", false, 0},        {"nan", false, 0}, {"0x10", false, 0},
        {"", false, 0},       {"1.5x", false, 0},       {"-", false, 0},
    };
    for (const Case& c : decimals) {
        double v = -1;
        EXPECT_EQ(wire::ParseNumber(c.text, &v), c.read) << c.text;
        // The value column means something only for texts that are accepted. For the others just
        // the refusal is checked.
        if (c.read) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
    int n = 0;
    EXPECT_TRUE(wire::ParseNumber("4800", &n));
    EXPECT_EQ(n, 4800);
    // The integer overload takes whole numbers only, so a decimal point is refused even when the
    // fraction is zero.
    EXPECT_FALSE(wire::ParseNumber("48.0", &n));
    EXPECT_FALSE(wire::ParseNumber("", &n));
}

TEST(SimWire, GarminPacketsAreTheFixedPacketsOfTheProtocol) {
    struct Case {
        uint8_t id;
        Bytes data;
        Bytes wire;
    } cases[] = {
        {10, {7, 0}, {0x10, 0x0A, 0x02, 0x07, 0x00, 0xED, 0x10, 0x03}},
        {10, {4, 0}, {0x10, 0x0A, 0x02, 0x04, 0x00, 0xF0, 0x10, 0x03}},
        {6, {0x1B, 0}, {0x10, 0x06, 0x02, 0x1B, 0x00, 0xDD, 0x10, 0x03}},
        {6, {0x22, 0}, {0x10, 0x06, 0x02, 0x22, 0x00, 0xD6, 0x10, 0x03}},
        {12, {7, 0}, {0x10, 0x0C, 0x02, 0x07, 0x00, 0xEB, 0x10, 0x03}},
    };
    // A packet is DLE, id, size, data, checksum, DLE, ETX, and the checksum brings the sum of id,
    // size, data and itself to zero modulo 256. In the first case 0x0A + 0x02 + 0x07 = 0x13, which
    // gives 0xED.
    for (const Case& c : cases) {
        EXPECT_EQ(wire::GarminPacket(c.id, c.data.data(), c.data.size()), c.wire);
        wire::GarminScan s = wire::ScanGarmin(c.wire.data(), c.wire.size());
        ASSERT_EQ(s.kind, wire::GarminScan::Valid);
        EXPECT_EQ(s.id, c.id);
        EXPECT_EQ(s.data, c.data);
        EXPECT_EQ(s.consumed, c.wire.size());
    }
}

TEST(SimWire, GarminStuffingRoundTripsThroughTheProjectCodec) {
    // A size of 16 and data full of DLEs: everything between the frame bytes doubles.
    Bytes data(16, 0x10);
    // An ETX value right after a DLE in the data looks like the end of a packet unless the DLE
    // before it is doubled.
    data[3] = 0x03;
    Bytes packet = wire::GarminPacket(35, data.data(), data.size());
    // Unstuffed it must carry the checksum the project's codec computes.
    wire::GarminScan s = wire::ScanGarmin(packet.data(), packet.size());
    ASSERT_EQ(s.kind, wire::GarminScan::Valid);
    EXPECT_EQ(s.data, data);
    // Six bytes surround the data: DLE, id and size before it, checksum, DLE and ETX after it.
    Bytes plain(data.size() + 6, 0);
    plain[0] = 0x10;
    plain[1] = 35;
    plain[2] = 16;
    std::copy(data.begin(), data.end(), plain.begin() + 3);
    plain[plain.size() - 2] = 0x10;
    plain[plain.size() - 1] = 0x03;
    // The sum is taken while its own place still holds zero. Here 35 + 16 + 15 * 16 + 3 = 294,
    // which is 0x26 modulo 256, so the checksum is 0xDA.
    uint8_t sum = GarminChecksum(plain.data(), plain.size());
    plain[plain.size() - 3] = sum;
    // Stuffing happens in place and at most doubles the length, so the buffer is made twice as
    // long and then cut to the returned size. The size byte and fifteen data bytes double here,
    // and 22 bytes become 38.
    Bytes stuffed(2 * plain.size());
    std::copy(plain.begin(), plain.end(), stuffed.begin());
    stuffed.resize(StuffPacket(stuffed.data(), plain.size()));
    EXPECT_EQ(packet, stuffed);

    // No shorter piece of a good packet may be called invalid, or a reader that gets it in parts
    // would throw it away. This includes pieces that end between the two bytes of a pair.
    for (size_t cut = 1; cut < packet.size(); ++cut)
        EXPECT_EQ(wire::ScanGarmin(packet.data(), cut).kind, wire::GarminScan::NeedMore) << cut;
    Bytes bad = wire::GarminPacket(35, data.data(), data.size(), true);
    EXPECT_EQ(wire::ScanGarmin(bad.data(), bad.size()).kind, wire::GarminScan::Invalid);
    Bytes broken = {0x10, 0x06, 0x10, 0x41};  // DLE followed by neither DLE nor ETX
    EXPECT_EQ(wire::ScanGarmin(broken.data(), broken.size()).kind, wire::GarminScan::Invalid);
}

TEST(SimWire, RockwellMessagesCarryBothChecksums) {
    Bytes m = wire::RockwellMessage(201, std::vector<uint16_t>(30, 0));
    // Five header words, thirty data words and one data checksum make 36 words, or 72 bytes.
    ASSERT_EQ(m.size(), 72u);
    Bytes head(m.begin(), m.begin() + 10);
    // Words are sent low byte first. The header checksum is the negated sum of the four words
    // before it: 0x81FF + 0x00C9 + 0x001E = 0x82E6, which gives 0x7D1A.
    EXPECT_EQ(head, (Bytes{0xFF, 0x81, 0xC9, 0x00, 0x1E, 0x00, 0x00, 0x00, 0x1A, 0x7D}));
    std::vector<uint16_t> words = {1, 2, 0xFFFF, 44};
    m = wire::RockwellMessage(1000, words);
    wire::RockwellScan s = wire::ScanRockwell(m.data(), m.size());
    ASSERT_EQ(s.kind, wire::RockwellScan::Valid);
    EXPECT_EQ(s.id, 1000);
    uint16_t sum = 0;
    // The sum starts after the ten header bytes and includes the closing checksum, so it must wrap
    // to zero. The data words add up to 46 modulo 65536, which makes the checksum 0xFFD2.
    for (size_t i = 10; i < m.size(); i += 2) sum = static_cast<uint16_t>(sum + ReadWord(&m[i]));
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(wire::ScanRockwell(m.data(), m.size() - 1).kind, wire::RockwellScan::NeedMore);
    Bytes bad = wire::RockwellMessage(1000, words, true);
    EXPECT_EQ(wire::ScanRockwell(bad.data(), bad.size()).kind, wire::RockwellScan::Invalid);
    // With no data words, the message must still come out invalid when a bad checksum is asked
    // for.
    Bytes badHeader = wire::RockwellMessage(1002, {}, true);
    EXPECT_EQ(wire::ScanRockwell(badHeader.data(), badHeader.size()).kind, wire::RockwellScan::Invalid);
}

TEST(SimWire, Semicircles) {
    EXPECT_EQ(wire::DegreesToSemicircles(90.0), 1 << 30);
    EXPECT_EQ(wire::DegreesToSemicircles(-90.0), -(1 << 30));
    // A half circle is 2^31 units, one more than an int32_t can hold, so +180 wraps to the same
    // value as -180.
    EXPECT_EQ(wire::DegreesToSemicircles(180.0), INT32_MIN);
    EXPECT_EQ(wire::DegreesToSemicircles(-180.0), INT32_MIN);
    // One unit is 180 / 2^31 or about 8.4e-8 degrees, so rounding to the nearest unit stays inside
    // the tolerance.
    EXPECT_NEAR(wire::SemicirclesToDegrees(wire::DegreesToSemicircles(42.123456789)), 42.123456789, 1e-7);
}

TEST(SimWire, LineSettingsTexts) {
    struct Case {
        const char* text;
        bool valid;
        Line line;
    } cases[] = {
        {"4800,8,N,1", true, {4800, 8, 'N', 1}},
        {"4800, 8, N, 1", true, {4800, 8, 'N', 1}},
        {"9600,8,O,1", true, {9600, 8, 'O', 1}},
        {"9600,7,e,2", true, {9600, 7, 'E', 2}},
        {"4800", true, {4800, 8, 'N', 1}},
        {"4801,8,N,1", false, {}},
        {"4800,9,N,1", false, {}},
        {"4800,8,X,1", false, {}},
        {"4800,8,N,1.5", false, {}},
        {"", false, {}},
        {"baud=4800", false, {}},
    };
    // Blanks after commas and a lower-case parity letter are accepted, and a rate alone is filled
    // up to 8,N,1. The line column is not looked at when the text should be refused.
    for (const Case& c : cases) {
        std::optional<Line> line = ParseLine(c.text);
        EXPECT_EQ(line.has_value(), c.valid) << c.text;
        if (line && c.valid) {
            EXPECT_EQ(*line, c.line) << c.text;
        }
    }
}

}  // namespace
}  // namespace vexa::sim
