// Sentence fields and the numbers in them.

#include <cstring>
#include <limits>

#include "DecoderFixture.h"
#include "protocols/Fields.h"

namespace vexa::test {
namespace {

TEST(Fields, GetFieldFollowsTheCommas) {
    DecoderState rx;
    const std::string s = "$GPRMC,123519,A,,N,x*y,z*6A\r\n";
    std::memcpy(rx.inputBuffer, s.data(), s.size());
    rx.inputLength = static_cast<int>(s.size());
    struct Case {
        int n;
        const char* text;
    } cases[] = {
        {0, "$GPRMC"}, {1, "123519"}, {2, "A"}, {3, ""}, {4, "N"}, {5, "x"}, {6, "z"}, {7, ""}, {40, ""}, {-1, ""},
    };
    char out[kFieldCapacity];
    for (const Case& c : cases) {
        std::memset(out, 'Q', sizeof out);
        GetField(rx, c.n, out);
        EXPECT_STREQ(out, c.text) << c.n;
    }
}

// Whatever bytes surround the commas (a '-' right after one, a '*' inside a
// field, more commas than are indexed), the fields are those a plain walk finds.
TEST(Fields, AgreeWithAPlainWalk) {
    const char alphabet[] = {',', ',', ',', '-', '+', '*', '1', '.', 'N', ' ', '\0', '\xFF', ',', 'A'};
    uint32_t state = 12345;
    for (int round = 0; round < 20000; ++round) {
        std::string text = "$GP";
        // Every fourth text is long enough to hold more commas than are indexed.
        size_t length = 1 + state % (round % 4 == 0 ? 240 : 90);
        for (size_t i = 0; i < length; ++i) {
            state = state * 1664525u + 1013904223u;
            text += alphabet[(state >> 16) % sizeof alphabet];
        }
        SentenceFields f(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        for (int n = 0; n < 100; ++n) {
            size_t start = 0;
            bool exists = true;
            for (int k = 0; k < n && exists; ++k) {
                size_t comma = text.find(',', start);
                exists = comma != std::string::npos;
                start = comma + 1;
            }
            std::string expected;
            if (exists)
                for (size_t i = start; i < text.size() && text[i] != ',' && text[i] != '*'; ++i) expected += text[i];
            ASSERT_EQ(f[n], expected) << "field " << n << " of '" << text << "'";
        }
    }
}

TEST(Fields, ManyCommasAndLongFields) {
    // Sixty empty fields, then a value: beyond the indexed commas the count goes on.
    std::string s = "$PX" + std::string(60, ',') + "last*00\r\n";
    SentenceFields f(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    EXPECT_EQ(f[60], "last");
    EXPECT_EQ(f[59], "");
    EXPECT_EQ(f[61], "");
    EXPECT_EQ(f[0], "$PX");
    // A field as long as the buffer still fits the 512-byte copy with its zero.
    DecoderState rx;
    std::memset(rx.inputBuffer, 'a', sizeof rx.inputBuffer);
    rx.inputLength = kInputBufferSize;
    std::vector<char> out(kFieldCapacity + 8, 'Q');
    GetField(rx, 0, out.data());
    EXPECT_EQ(std::strlen(out.data()), kFieldCapacity - 1);
    EXPECT_EQ(out[kFieldCapacity], 'Q');
}

// Text longer than the offsets hold is read up to their end: the views stay
// inside it, however the commas fall.
TEST(Fields, TextBeyondSixtyFourKilobytesIsCutNotWrapped) {
    std::string s = "$GPRMC," + std::string(70000, 'x') + ",A,,B";
    SentenceFields f(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    EXPECT_EQ(f[0], "$GPRMC");
    EXPECT_EQ(f[1].size(), 65535u - 7u);
    EXPECT_EQ(f[2], "");
    EXPECT_EQ(f.Text().size(), 65535u);
    std::string commas = std::string(65530, 'y') + std::string(40, ',') + "z";
    SentenceFields g(reinterpret_cast<const uint8_t*>(commas.data()), commas.size());
    for (int n = 0; n < 60; ++n) {
        const std::string_view v = g[n];
        EXPECT_TRUE(v.empty() || (v.data() >= commas.data() && v.data() + v.size() <= commas.data() + 65535)) << n;
    }
}

// Number fields are read as atof reads them, leading white space included, but
// only in plain decimal form.
TEST(Numbers, FieldsReadAsAtofReadsThem) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"12.5", 12.5},   {" 12.5", 12.5},  {"  4230.000", 4230.0}, {"\t7", 7.0},   {" -3", -3.0},
        {"+4.25", 4.25},  {".5", 0.5},      {"7.", 7.0},            {"12.5abc", 12.5}, {"1e3", 1000.0},
        {"2E-1", 0.2},    {"5e", 5.0},      {"", 0},                {"   ", 0},      {"-", 0},
        {".", 0},         {"nan", 0},       {" inf", 0},            {"-infinity", 0}, {"0x1p3", 0},
        {"1e999", 0},     {"abc", 0},       {"1 2", 1.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(DecimalOrZero(c.text), c.value) << '"' << c.text << '"';
}

TEST(Numbers, ScaledValuesStayFinite) {
    EXPECT_DOUBLE_EQ(DecimalOrZero("10", 1.1508), 11.508);
    EXPECT_DOUBLE_EQ(DecimalOrZero("1e308", 1.1508), 1e308 * 1.1508);
    EXPECT_EQ(DecimalOrZero("1.7e308", 1.1508), 0.0);
    EXPECT_EQ(DecimalOrZero("", 3.0), 0.0);
    EXPECT_EQ(DecimalOrZero("nan"), 0.0);
}

TEST(Numbers, LeadingInteger) {
    struct Case {
        const char* text;
        bool nonZero;
    } cases[] = {{"0", false}, {"00", false}, {"", false}, {"12", true}, {"05", true},
                 {"-0", false}, {"0x5", false}, {"a1", false}, {"+7", true},
                 {" 5", true}, {"  00", false}, {" +7", true}, {" ", false}};
    for (const Case& c : cases) EXPECT_EQ(LeadingIntegerIsNonZero(c.text), c.nonZero) << c.text;
}

}  // namespace
}  // namespace vexa::test
