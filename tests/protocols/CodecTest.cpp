// Checksums, stuffing, words and the binary reals shared by decoder and builders.

#include <cmath>
#include <cstring>
#include <vector>

#include "DecoderFixture.h"
#include "protocols/Codec.h"

namespace vexa::test {
namespace {

using B6 = std::array<uint8_t, 6>;
using B4 = std::array<uint8_t, 4>;

// Byte 0 is the exponent, offset so that 1.0 gives 0x81. Bytes 1 to 5 hold the fraction, low byte
// first, with the sign in the top bit of byte 5. The leading 1 is not stored: 1.5 is 0x81 with
// just the 0x40 bit, worth one half, set.
TEST(Real6, WrittenBytes) {
    struct Case {
        double value;
        B6 bytes;
    } cases[] = {
        {1.0, {0x81, 0, 0, 0, 0, 0}},
        {-1.0, {0x81, 0, 0, 0, 0, 0x80}},
        {0.5, {0x80, 0, 0, 0, 0, 0}},
        {2.0, {0x82, 0, 0, 0, 0, 0}},
        {3.141592653589793, {0x82, 0x21, 0xA2, 0xDA, 0x0F, 0x49}},
        {0.0, {0, 0, 0, 0, 0, 0}},
        {1.5, {0x81, 0, 0, 0, 0, 0x40}},
    };
    for (const Case& c : cases) {
        B6 out;
        // Prefilled so that a byte the writer skips shows up; in a zeroed buffer the many zero
        // bytes would match by luck.
        out.fill(0xEE);
        WriteReal6(out.data(), c.value);
        EXPECT_EQ(out, c.bytes) << c.value;
    }
}

TEST(Real6, ReadBytes) {
    struct Case {
        B6 bytes;
        double value;
    } cases[] = {
        {{0x81, 0, 0, 0, 0, 0x40}, 1.5},
        {{0x81, 0, 0, 0, 0, 0}, 1.0},
        {{0x80, 0, 0, 0, 0, 0x80}, -0.5},
        {{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0.0},  // exponent 0 is zero whatever follows
        {{0x81, 0x01, 0, 0, 0, 0}, 1.0 + std::ldexp(1.0, -39)},
    };
    // Exact comparison works because 39 fraction bits fit a double's 52. The last case sets the
    // lowest stored bit, worth 2^-39 next to 1.0.
    for (const Case& c : cases) EXPECT_EQ(ReadReal6(c.bytes.data()), c.value);
}

TEST(Real6, RoundTripKeepsThirtyNineFractionBits) {
    for (double v : {0.7417649320975901, -1.2479104151759457, 12345.678, -86399.5, 1e-6}) {
        B6 out;
        WriteReal6(out.data(), v);
        double back = ReadReal6(out.data());
        // Cutting the fraction after 39 bits loses less than 2^-39 of the value, so this bound
        // leaves a factor of two.
        EXPECT_LE(std::fabs(back - v), std::fabs(v) * std::ldexp(1.0, -38)) << v;
        EXPECT_LE(std::fabs(back), std::fabs(v)) << "the fraction is truncated, never rounded up: " << v;
    }
}

TEST(Real4, WrittenAndRead) {
    struct Case {
        double value;
        B4 bytes;
    } cases[] = {
        {1.0, {0x81, 0, 0, 0}},
        {-1.0, {0x81, 0, 0, 0x80}},
        {-2.0, {0x82, 0, 0, 0x80}},
        {0.0, {0, 0, 0, 0}},
        {1.5, {0x81, 0, 0, 0x40}},
    };
    for (const Case& c : cases) {
        B4 out;
        out.fill(0xEE);
        WriteReal4(out.data(), c.value);
        EXPECT_EQ(out, c.bytes) << c.value;
        EXPECT_EQ(ReadReal4(c.bytes.data()), c.value) << c.value;
    }
    // The writer rounds to single precision: 0.1 comes back as the float nearest to it.
    B4 out;
    WriteReal4(out.data(), 0.1);
    EXPECT_EQ(ReadReal4(out.data()), static_cast<double>(0.1f));
    // Exponent 3 stands for 2^(3-129) = 2^-126, the smallest normal float. Exponents 0 to 2 lie
    // below that and read as zero, even with every fraction bit set.
    for (uint8_t e : {0, 1, 2}) {
        B4 small{e, 0xFF, 0xFF, 0xFF};
        EXPECT_EQ(ReadReal4(small.data()), 0.0) << int(e);
    }
}

TEST(Words, LowSixteenBitsLowByteFirst) {
    struct Case {
        int32_t value;
        uint8_t low, high;
    } cases[] = {{0x1234, 0x34, 0x12}, {0x12345, 0x45, 0x23}, {-1, 0xFF, 0xFF}, {2079, 0x1F, 0x08}};
    // 0x12345 loses its top digit and gives 45 23. ReadWord is unsigned, so -1 comes back as
    // 65535.
    for (const Case& c : cases) {
        uint8_t out[3] = {0xEE, 0xEE, 0xEE};
        WriteWord(out, c.value);
        EXPECT_EQ(out[0], c.low);
        EXPECT_EQ(out[1], c.high);
        EXPECT_EQ(out[2], 0xEE) << "two bytes only";
        EXPECT_EQ(ReadWord(out), static_cast<uint16_t>(c.value));
    }
}

TEST(NmeaChecksumFill, OverwritesThePlaceholders) {
    char text[] = "$PGRMI,4230.500,N,07130.000,W,040798,123000*hh\r\n";
    // The result is the length of the whole text, CR LF included, not the position of the
    // checksum.
    EXPECT_EQ(FillChecksum(text), 48u);
    EXPECT_STREQ(text, "$PGRMI,4230.500,N,07130.000,W,040798,123000*6F\r\n");
    char small[] = "$A*CS";  // 'A' is 0x41
    FillChecksum(small);
    EXPECT_STREQ(small, "$A*41");
    // One character after the star cannot hold two digits, so the text stays as it was and its
    // terminating zero survives.
    char noRoom[] = "$A*C";
    FillChecksum(noRoom);
    EXPECT_STREQ(noRoom, "$A*C");
    char empty[] = "";
    EXPECT_EQ(FillChecksum(empty), 0u);
}

TEST(GarminChecksumOf, FixedPackets) {
    const Bytes packets[] = {
        {0x10, 0x0A, 0x02, 0x07, 0x00, 0xED, 0x10, 0x03}, {0x10, 0x0A, 0x02, 0x04, 0x00, 0xF0, 0x10, 0x03},
        {0x10, 0x0C, 0x02, 0x07, 0x00, 0xEB, 0x10, 0x03}, {0x10, 0x0C, 0x02, 0x04, 0x00, 0xEE, 0x10, 0x03},
        {0x10, 0x06, 0x02, 0x1B, 0x00, 0xDD, 0x10, 0x03}, {0x10, 0x06, 0x02, 0x0C, 0x00, 0xEC, 0x10, 0x03},
        {0x10, 0x06, 0x02, 0x22, 0x00, 0xD6, 0x10, 0x03},
    };
    // With two data bytes the checksum sits at index 5. First packet: 0x0A + 0x02 + 0x07 + 0x00 =
    // 0x13, and 0x100 - 0x13 = 0xED.
    for (const Bytes& p : packets) EXPECT_EQ(GarminChecksum(p.data(), p.size()), p[5]);
    const uint8_t tiny[4] = {0x10, 0x05, 0x10, 0x03};
    EXPECT_EQ(GarminChecksum(tiny, 4), 0);
}

// The sum is taken several bytes at a time; at every length, and past the
// lengths a packet can have, it is the plain sum of id, size and data.
TEST(GarminChecksumOf, EveryLengthAsThePlainSum) {
    std::vector<uint8_t> bytes(1500);
    uint32_t state = 99;
    for (uint8_t& b : bytes) {
        state = state * 1664525u + 1013904223u;
        // About a third of the bytes become 0xFF, so partial sums grow fast and a lost carry would
        // show.
        b = static_cast<uint8_t>(state % 3 == 0 ? 0xFF : state >> 24);
    }
    for (size_t length = 5; length <= bytes.size(); ++length) {
        unsigned sum = 0;
        // The leading DLE and the last three bytes (checksum, DLE, ETX) stay out of the sum, so
        // length 5 sums one byte, bytes[1].
        for (size_t i = 1; i + 3 < length; ++i) sum += bytes[i];
        ASSERT_EQ(GarminChecksum(bytes.data(), length), static_cast<uint8_t>(256 - (sum & 0xFF))) << length;
    }
}

TEST(Stuffing, DoublesEveryDleBetweenTheEnds) {
    struct Case {
        const char* legend;
        Bytes in, out;
    } cases[] = {
        {"nothing to stuff", {0x10, 0x06, 0x02, 0x22, 0x00, 0xD6, 0x10, 0x03},
         {0x10, 0x06, 0x02, 0x22, 0x00, 0xD6, 0x10, 0x03}},
        {"id, size, data and checksum", {0x10, 0x10, 0x10, 0x10, 0x00, 0x10, 0x10, 0x03},
         {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x00, 0x10, 0x10, 0x10, 0x03}},
        {"data ending in DLE ETX", {0x10, 0x23, 0x02, 0x10, 0x03, 0xBB, 0x10, 0x03},
         {0x10, 0x23, 0x02, 0x10, 0x10, 0x03, 0xBB, 0x10, 0x03}},
    };
    for (const Case& c : cases) {
        Bytes buffer = c.in;
        // Stuffing happens in place, so the buffer needs room for the worst case: three framing
        // bytes stay single and the rest may double, 3 + 2(n - 3) = 2n - 3, or 13 for 8 bytes.
        buffer.resize(2 * c.in.size() - 3, 0xEE);
        size_t n = StuffPacket(buffer.data(), c.in.size());
        ASSERT_EQ(n, c.out.size()) << c.legend;
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(n)), c.out) << c.legend;
        // Other tests build their wire bytes with Stuffed, so it has to match StuffPacket.
        EXPECT_EQ(Stuffed(c.in), c.out) << "the test's own stuffing agrees: " << c.legend;
    }
}

}  // namespace
}  // namespace vexa::test
