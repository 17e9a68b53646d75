// The 56-byte log record: its byte layout, and the date and time texts that
// playback derives from its stamp.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "control/core/LogRecord.h"

namespace vexa {
namespace {

// Pins the record's bytes by encoding known values and comparing them whole, then decodes them
// back, and checks the narrowing of the clock to the 32-bit stamp and the texts made from it.
// Encoder, decoder and text functions share the one stamp field, so its limits recur throughout.
TEST(LogRecordTest, LayoutIsLittleEndianWithZeroGaps) {
    LogRecord r;
    r.status = 3;
    r.latitude = 1.0;       // 3FF0000000000000
    r.longitude = -2.0;     // C000000000000000
    r.elevation = 0.5;      // 3FE0000000000000
    r.heading = 0.0;
    r.speed = -0.0;         // 8000000000000000
    r.timeStamp = 0x12345678;
    LogRecordBytes bytes;
    // Filling with 0xAA first exposes gap bytes that the encoder fails to write.
    std::memset(bytes, 0xAA, sizeof bytes);
    EncodeLogRecord(r, bytes);
    // One row per 8 bytes: status at 0, five doubles from 8 to 47, the stamp at 48, with gaps at 4
    // and 52. Comparing bytes also catches a lost sign on -0.0, which == would accept.
    const uint8_t expected[kLogRecordSize] = {
        3, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0xF0, 0x3F,
        0, 0, 0, 0, 0, 0, 0, 0xC0,
        0, 0, 0, 0, 0, 0, 0xE0, 0x3F,
        0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0x80,
        0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof bytes));
}

TEST(LogRecordTest, DecodeIgnoresTheGapsAndRoundTrips) {
    LogRecord r;
    r.status = -7;
    r.latitude = 42.123456789;
    r.longitude = -71.5;
    r.elevation = std::numeric_limits<double>::infinity();
    r.heading = 359.99;
    r.speed = std::numeric_limits<double>::quiet_NaN();
    r.timeStamp = std::numeric_limits<int32_t>::min();
    LogRecordBytes bytes;
    EncodeLogRecord(r, bytes);
    for (int i = 4; i < 8; ++i) bytes[i] = 0xFF;
    for (int i = 52; i < 56; ++i) bytes[i] = 0xFF;
    const LogRecord back = DecodeLogRecord(bytes);
    EXPECT_EQ(back.status, -7);
    EXPECT_EQ(back.latitude, r.latitude);
    EXPECT_EQ(back.longitude, r.longitude);
    EXPECT_EQ(back.elevation, r.elevation);
    EXPECT_EQ(back.heading, r.heading);
    // NaN is unequal even to itself, so it needs isnan.
    EXPECT_TRUE(std::isnan(back.speed));
    EXPECT_EQ(back.timeStamp, r.timeStamp);
}

// Plain truncation of 2^40 to 32 bits would give 0, that is 1970, instead of the nearest end.
TEST(LogRecordTest, ClockBeyondTheFieldIsHeldAtItsEnds) {
    EXPECT_EQ(LogTimeStamp(1110204309), 1110204309);
    EXPECT_EQ(LogTimeStamp(int64_t{1} << 40), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(LogTimeStamp(-(int64_t{1} << 40)), std::numeric_limits<int32_t>::min());
}

struct StampCase {
    int32_t stamp;
    const char* date;
    const char* time;
};

class StampTextTest : public ::testing::TestWithParam<StampCase> {};

TEST_P(StampTextTest, DateAndTimeFitTheTexts) {
    const StampCase& c = GetParam();
    // Each text is 8 characters and a terminator. The 'x' filling makes a missing terminator show
    // in the comparison.
    char date[10], time[10];
    std::memset(date, 'x', sizeof date);
    std::memset(time, 'x', sizeof time);
    LogStampDate(c.stamp, date);
    LogStampTime(c.stamp, time);
    EXPECT_EQ(std::string(date), c.date);
    EXPECT_EQ(std::string(time), c.time);
}

// 45296 is 12 h 34 min 56 s. Stamp -1 must round down to the previous day, and the lowest stamp
// falls in 1901, shown as 01.
INSTANTIATE_TEST_SUITE_P(
    Stamps, StampTextTest,
    // Two year digits, as a receiver sends them and live tracking shows them.
    ::testing::Values(StampCase{1110204309, "03/07/05", "14:05:09"},  // 7 March 2005
                      StampCase{1798156800 + 45296, "12/25/26", "12:34:56"},
                      StampCase{0, "01/01/70", "00:00:00"},
                      StampCase{-1, "12/31/69", "23:59:59"},
                      StampCase{946684799, "12/31/99", "23:59:59"},
                      StampCase{946684800, "01/01/00", "00:00:00"},
                      StampCase{std::numeric_limits<int32_t>::min(), "12/13/01", "20:45:52"},
                      StampCase{std::numeric_limits<int32_t>::max(), "01/19/38", "03:14:07"}));

}  // namespace
}  // namespace vexa
