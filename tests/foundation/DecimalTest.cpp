/*
 * Pins down how numbers are read from text and printed back. Tables of hand-worked cases fix the
 * edges: what counts as a number, how many bytes it takes, when zero keeps its sign. Loops over
 * pseudo-random input then hold the quicker roads against a reference, which is from_chars,
 * to_chars or the plain reading. Each generator starts from a constant seed, so a failure comes
 * back with the same input on the next run.
 */
#include "platform/Decimal.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace vexa {
namespace {

TEST(ReadDecimal, ReadsOnlyPlainDecimalNumbers) {
    // `used` counts from the start of the text, blanks and sign included: "  -71.25xyz" takes two
    // blanks and six characters, so 8. An exponent without digits is not taken, so "2e+" uses 1.
    struct Case { std::string text; bool number; double value; size_t used; };
    const Case cases[] = {
        {"42.5", true, 42.5, 4},        {"  -71.25xyz", true, -71.25, 8}, {"+3", true, 3, 2},
        {".5", true, 0.5, 2},           {"5.", true, 5, 2},               {"1e3", true, 1000, 3},
        {"1E-2", true, 0.01, 4},        {"2e", true, 2, 1},               {"2e+", true, 2, 1},
        {"\t\n7", true, 7, 3},          {"-0", true, -0.0, 2},            {"1e-400", true, 0, 6},
        {"0.5,5", true, 0.5, 3},
        // Whole texts that are plain numbers, at the edges of the short road.
        {"-5.", true, -5, 3},           {"-0.000", true, -0.0, 6},        {"0000000000000000001", true, 1, 19},
        {"123456789012345", true, 123456789012345.0, 15},                {"1234567890123456.5", true, 1234567890123456.5, 18},
        {"", false, 0, 0},              {"   ", false, 0, 0},             {"-", false, 0, 0},
        {".", false, 0, 0},             {"abc", false, 0, 0},             {"nan", false, 0, 0},
        {"NaN", false, 0, 0},           {"-nan", false, 0, 0},            {"inf", false, 0, 0},
        {"-Infinity", false, 0, 0},     {"0x10", false, 0, 0},            {"0X1p3", false, 0, 0},
        {"-0x1.8p1", false, 0, 0},      {"1e400", false, 0, 0},           {std::string(400, '9'), false, 0, 0},
        {"+-1", false, 0, 0},           {",5", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE('"' + c.text + '"');
        // No row expects 99, so a reader that found a number but left `used` alone would fail
        // below.
        size_t used = 99;
        std::optional<double> v = ReadDecimal(c.text, &used);
        ASSERT_EQ(v.has_value(), c.number);
        if (!c.number) continue;
        EXPECT_DOUBLE_EQ(*v, c.value);
        // EXPECT_DOUBLE_EQ takes 0.0 and -0.0 as equal, so the sign needs a check of its own.
        EXPECT_EQ(std::signbit(*v), std::signbit(c.value));
        EXPECT_EQ(used, c.used);
    }
}

// Short numbers take a quicker road; it must end where from_chars ends, to
// the last bit, sign of zero included.
TEST(ReadDecimal, ShortNumbersReadExactlyAsFromChars) {
    // A xorshift generator: the state must not start at zero, since shifts and xors of zero give
    // zero for ever.
    uint64_t state = 0x9E3779B97F4A7C15u;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 200000; ++i) {
        int whole = static_cast<int>(next() % 9), fraction = static_cast<int>(next() % 16);
        // Keeps the text to 15 digits, which as an integer stay below 2^53 and so fit a double
        // exactly. With whole 8 and fraction 12, fraction becomes 7.
        if (whole + fraction > 15) fraction = 15 - whole;
        std::string text = next() % 4 == 0 ? "-" : "";
        for (int d = 0; d < whole; ++d) text += static_cast<char>('0' + next() % 10);
        // A draw of no digits at all gets the point here and a '0' below, so it reads ".0" and is
        // still a number.
        if (fraction > 0 || whole == 0) text += '.';
        for (int d = 0; d < fraction; ++d) text += static_cast<char>('0' + next() % 10);
        if (whole + fraction == 0) text += '0';
        double expected = 0;
        std::from_chars(text.data(), text.data() + text.size(), expected);
        std::optional<double> got = ReadDecimal(text);
        ASSERT_TRUE(got) << text;
        ASSERT_EQ(std::memcmp(&*got, &expected, sizeof expected), 0) << text << " " << *got << " " << expected;
    }
}

// Eight to sixteen bytes read at once give the digits the plain reading of
// the text behind `skip` gives, or nothing; bytes of every kind around them.
TEST(ReadDecimal, BlocksReadAsThePlainTextBehindTheSkippedDigits) {
    // `mantissa` is the digits behind `skip` with the point left out, `fraction` how many of them
    // follow the point. "4807.038" with skip 2 leaves "07.038", so 7038 and 3. The skipped bytes
    // must be digits too: "4.807038" with skip 2 gives nothing.
    struct Case { std::string text; size_t skip; bool read; uint64_t mantissa; size_t fraction; };
    const Case cases[] = {
        {"4807.038", 2, true, 7038, 3},          {"01131.000", 3, true, 31000, 3},
        {"4134.49950965", 2, true, 3449950965, 8}, {"09345.03456915", 3, true, 4503456915, 8},
        {"12345678", 0, true, 12345678, 0},      {"1234567.", 0, true, 1234567, 0},
        {".1234567", 0, true, 1234567, 7},       {"12.45678", 2, true, 45678, 5},
        {"48.07038", 2, true, 7038, 5},          {"4807.038", 0, true, 4807038, 3},
        {"4.807038", 2, false, 0, 0},            {"4807.03x", 2, false, 0, 0},
        {"48 7.038", 2, false, 0, 0},            {"-4807.03", 0, false, 0, 0},
        {"4807..38", 2, false, 0, 0},            {"1234567", 0, false, 0, 0},
        {"12345678901234567", 0, false, 0, 0},   {"123456789", 0, false, 0, 0},
        {"1.234567890", 0, false, 0, 0},         {"1234.5678", 4, true, 5678, 4},
        {"12345678", 8, false, 0, 0},            {"1234567.", 7, false, 0, 0},
        {std::string("4807\0.38", 8), 2, false, 0, 0},
    };
    for (const Case& c : cases) {
        std::optional<decimal::PlainDigits> got = decimal::ReadPlainBlock(c.text.data(), c.text.size(), c.skip);
        // Block reading is expected only where the lowest byte comes first; elsewhere even the
        // rows marked as read must give nothing.
        if constexpr (std::endian::native != std::endian::little) {
            EXPECT_FALSE(got);
            continue;
        }
        ASSERT_EQ(got.has_value(), c.read) << c.text;
        if (!got) continue;
        EXPECT_EQ(got->mantissa, c.mantissa) << c.text;
        EXPECT_EQ(got->fractionDigits, c.fraction) << c.text;
    }
    uint64_t state = 0x2545F4914F6CDD1Du;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    // Forty of the 49 characters are digits, so that enough texts can be read. '/' and ':' stand
    // right before '0' and right after '9' in ASCII, where a range check off by one would show.
    const char alphabet[] = "0123456789012345678901234567890123456789..-+e /:\xFF";
    for (int i = 0; i < 200000; ++i) {
        const size_t length = 8 + next() % 9, skip = next() % 4;
        std::string text;
        for (size_t k = 0; k < length; ++k) text += alphabet[next() % (sizeof alphabet - 1)];
        std::optional<decimal::PlainDigits> got = decimal::ReadPlainBlock(text.data(), text.size(), skip);
        // Nothing is an accepted answer to any text here: this loop catches wrong results, the
        // table above catches missing ones.
        if (!got) continue;
        for (size_t k = 0; k < skip; ++k) ASSERT_TRUE(text[k] >= '0' && text[k] <= '9') << text;
        const std::string_view rest = std::string_view(text).substr(skip);
        ASSERT_NE(rest[0], '-') << text;
        std::optional<double> plain = decimal::ReadPlain(rest);
        ASSERT_TRUE(plain) << text;
        EXPECT_EQ(static_cast<double>(got->mantissa) / decimal::kPowers[got->fractionDigits], *plain) << text;
    }
}

// Blanks may stand on both sides, but other text left over refuses the whole. "5,5" gives nothing
// here, while ReadDecimal reads "0.5,5" as 0.5 and stops at the comma.
TEST(ParseWholeDecimal, WantsTheWholeTextToBeOneNumber) {
    EXPECT_EQ(ParseWholeDecimal(" -5 "), -5.0);
    EXPECT_EQ(ParseWholeDecimal("5.5"), 5.5);
    EXPECT_EQ(ParseWholeDecimal("\t1e1\t"), 10.0);
    EXPECT_FALSE(ParseWholeDecimal(""));
    EXPECT_FALSE(ParseWholeDecimal("  "));
    EXPECT_FALSE(ParseWholeDecimal("5.5h"));
    EXPECT_FALSE(ParseWholeDecimal("5,5"));
    EXPECT_FALSE(ParseWholeDecimal("nan"));
    EXPECT_FALSE(ParseWholeDecimal("0x5"));
}

TEST(FormatDecimal, PrintsAsTheCLocaleDoes) {
    // `fixed` has six decimals, `general` up to 15 significant digits without trailing zeros. 0.1
    // + 0.2 differs from 0.3 only beyond the 15th digit, so it prints "0.3"; -0.0000004 rounds to
    // zero in `fixed` but keeps its minus.
    struct Case { double value; const char* fixed; const char* general; };
    const Case cases[] = {
        {32.77, "32.770000", "32.77"},      {-86.85, "-86.850000", "-86.85"}, {-5, "-5.000000", "-5"},
        {5.5, "5.500000", "5.5"},           {0, "0.000000", "0"},             {1e20, "100000000000000000000.000000", "1e+20"},
        {0.1 + 0.2, "0.300000", "0.3"},     {-0.0000004, "-0.000000", "-4e-07"},
        {123456789012345678.0, "123456789012345680.000000", "1.23456789012346e+17"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatFixed6(c.value), c.fixed);
        EXPECT_EQ(FormatGeneral15(c.value), c.general);
    }
    // Values that are not finite must print as zero, not as words such as "nan".
    EXPECT_EQ(FormatFixed6(NAN), "0.000000");
    EXPECT_EQ(FormatGeneral15(INFINITY), "0");
    // 309 digits before the point, then the point and six decimals.
    EXPECT_EQ(FormatFixed6(1.7e308).size(), 309u + 7u);
}

// Small values take a quicker road than to_chars; it must print what to_chars
// prints, to the last digit, halves and the sign of zero included.
TEST(FormatDecimal, FixedAgreesWithToChars) {
    uint64_t state = 0x2545F4914F6CDD1Du;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    // An ASSERT in a lambda leaves only the lambda, so the loops below go on after a mismatch and
    // may report many.
    auto expectSame = [](double value, int decimals) {
        char expected[kFixedCapacity], got[kFixedCapacity];
        auto r = std::to_chars(expected, expected + sizeof expected, value, std::chars_format::fixed, decimals);
        ASSERT_EQ(r.ec, std::errc());
        const size_t length = WriteFixed(got, value, decimals);
        ASSERT_EQ(std::string(got, length), std::string(expected, r.ptr)) << decimals;
    };
    // Ties: exact halves round to even, as the exact binary value does.
    const double edges[] = {0.0,        -0.0,      0.5,        1.5,       2.5,         0.125,      0.375,
                            1e-300,     -1e-300,   4.9e-324,   999999999.9999999, 1e9,  1e9 - 0.5,
                            0.0000005,  0.0000015, 42.5,       -71.5,      1.0 / 3.0,  -2.675};
    // 0.125 with 2 decimals is a tie and gives 0.12, while 0.375 gives 0.38: the even last digit
    // wins.
    for (double value : edges)
        for (int decimals = 0; decimals <= 17; ++decimals) expectSame(value, decimals);
    for (int i = 0; i < 300000; ++i) {
        const uint64_t kind = next() % 4;
        double value;
        if (kind == 0) {
            // Any bit pattern that is a finite number.
            value = std::bit_cast<double>(next());
            if (!std::isfinite(value)) continue;
        } else if (kind == 1) {
            // Halves and quarters at every decimal place, where rounding ties.
            value = static_cast<double>(next() % 2000000001) / 2.0 / std::pow(10.0, next() % 10);
        } else {
            // What receivers report: degrees, feet and speeds.
            value = (static_cast<double>(next() % 400000000001) - 200000000000.0) / 1e9;
            // The base lies between -200 and 200; kind 3 stretches it to just under 20 million
            // either way.
            if (kind == 3) value *= static_cast<double>(next() % 100000);
        }
        expectSame(value, static_cast<int>(next() % 18));
    }
}

}  // namespace
}  // namespace vexa
