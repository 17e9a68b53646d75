// The two halves of turning a user's settings text into a line description:
// the settings text into a line text, and the line text into what termios can
// do.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/CommSettings.h"

namespace vexa {
namespace {

// Runs the first half only: parse, then format. The result is cut to the length FormatLineText
// returns, so a refused buffer would show up as an empty string and not as stray bytes from the
// uninitialised array.
std::string LineTextOf(std::string_view settings) {
    char text[128];
    size_t n = FormatLineText(ParseSettingsText(settings), text, sizeof text);
    return std::string(text, n);
}

struct TextCase {
    const char* settings;
    const char* lineText;
};

class SettingsToLineText : public testing::TestWithParam<TextCase> {};

// The quotes in the failure message make blanks, tabs and the empty text visible.
TEST_P(SettingsToLineText, Formats) {
    EXPECT_EQ(LineTextOf(GetParam().settings), GetParam().lineText) << '"' << GetParam().settings << '"';
}

// A field left out and a field left empty are different things. "4800,7" has no stop field and
// gets the default 1, while "4800,8,N," has an empty one and gives 0. A number is read as far as
// its digits go, so "2x" counts as 2, and "1.5" is known only in exactly that spelling: "1.50"
// ends as 1. Stop values such as 3 and -1 fall back to 1, but 0 passes through for the builder to
// refuse. A fifth field is ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsToLineText,
    testing::Values(
        TextCase{"4800,8,N,1", "baud=4800 parity=N data=8 stop=1"},
        TextCase{"9600,8,O,1", "baud=9600 parity=O data=8 stop=1"},
        TextCase{"4800", "baud=4800 parity=N data=8 stop=1"},
        TextCase{"4800,7", "baud=4800 parity=N data=7 stop=1"},
        TextCase{"4800,8,N,1.5", "baud=4800 parity=N data=8 stop=1.5"},
        TextCase{"4800,8,N,2", "baud=4800 parity=N data=8 stop=2"},
        TextCase{"4800,8,N,0", "baud=4800 parity=N data=8 stop=0"},
        TextCase{"4800,8,N,3", "baud=4800 parity=N data=8 stop=1"},
        TextCase{"4800,8,N,-1", "baud=4800 parity=N data=8 stop=1"},
        TextCase{"4800,8,N,2x", "baud=4800 parity=N data=8 stop=2"},
        TextCase{"4800,8,N,1.50", "baud=4800 parity=N data=8 stop=1"},
        TextCase{"4800,8,N,1,9", "baud=4800 parity=N data=8 stop=1"},
        TextCase{"", "baud=0 parity=N data=8 stop=1"},
        TextCase{"fast", "baud=0 parity=N data=8 stop=1"},
        TextCase{"99999999999999999999999", "baud=0 parity=N data=8 stop=1"},
        TextCase{"4800,x", "baud=4800 parity=N data=0 stop=1"},
        // Blanks around the fields are passed over, also before the parity
        // and around "1.5".
        TextCase{"4800, 8, N, 1", "baud=4800 parity=N data=8 stop=1"},
        TextCase{" 4800 ,\t7 , E , 2 ", "baud=4800 parity=E data=7 stop=2"},
        TextCase{"4800,5,N, 1.5 ", "baud=4800 parity=N data=5 stop=1.5"},
        // The parity is one character, whatever it is; an empty field leaves
        // the comma or nothing, which the builder then refuses.
        TextCase{"4800,8,Nx,1", "baud=4800 parity=N data=8 stop=1"},
        TextCase{"4800,8,,1", "baud=4800 parity=, data=8 stop=1"},
        TextCase{"4800,8,", "baud=4800 parity= data=8 stop=1"},
        TextCase{"4800,8,N,", "baud=4800 parity=N data=8 stop=0"}));

// A buffer that is too small gives 0 and keeps its old contents, with no partial text written. The
// limit counts the closing zero: the 32 characters of "baud=4800 parity=N data=8 stop=1" need 33
// bytes, and exactly 33 must be enough.
TEST(FormatLineText, RefusesABufferTooSmall) {
    char text[10] = "untouched";
    EXPECT_EQ(FormatLineText(ParseSettingsText("4800,8,N,1"), text, sizeof text), 0u);
    EXPECT_STREQ(text, "untouched");
    char exact[33];  // 32 characters and the zero
    EXPECT_EQ(FormatLineText(ParseSettingsText("4800,8,N,1"), exact, sizeof exact), 32u);
}

// When accepted is false, expected is not looked at and may stay empty; the test then compares
// against its sentinel.
struct BuildCase {
    const char* text;
    bool accepted;
    // Order of the values: baud, data bits, parity, stop bits. The stop bits are a code and not a
    // count, since 1.5 is stored as 3; 1 and 2 stand for themselves.
    LineSettings expected;
};

class LineTextToSettings : public testing::TestWithParam<BuildCase> {};

TEST_P(LineTextToSettings, AcceptsWhatTheLineCanDo) {
    const BuildCase& c = GetParam();
    // Speed 1, one data bit and parity Z occur in no accepted case, so a failed build that writes
    // to these fields of its output is noticed.
    LineSettings sentinel{1, 1, 'Z', 1};
    LineSettings out = sentinel;
    EXPECT_EQ(BuildLineSettings(c.text, out), c.accepted) << '"' << c.text << '"';
    // A refused text must leave the caller's settings as they were, even when the bad field comes
    // after good ones, as in "baud=4800 parity=N data=8 stop=0".
    const LineSettings& want = c.accepted ? c.expected : sentinel;
    EXPECT_EQ(out.baud, want.baud) << c.text;
    EXPECT_EQ(out.dataBits, want.dataBits) << c.text;
    EXPECT_EQ(out.parity, want.parity) << c.text;
    EXPECT_EQ(out.stopBits, want.stopBits) << c.text;
}

// The keys may come in any order and in either case, parted by one or more blanks or tabs, and a
// lower-case parity is stored as a capital. All four keys must be there exactly once: a missing,
// repeated or unknown key refuses the whole text. A value must be used up completely, so "4800x"
// fails here although the settings parser is content with leading digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineTextToSettings,
    testing::Values(
        BuildCase{"baud=4800 parity=N data=8 stop=1", true, {4800, 8, 'N', 1}},
        BuildCase{"baud=9600 parity=O data=8 stop=1", true, {9600, 8, 'O', 1}},
        BuildCase{"baud=19200 parity=e data=7 stop=2", true, {19200, 7, 'E', 2}},
        BuildCase{"baud=2400 parity=M data=7 stop=1", true, {2400, 7, 'M', 1}},
        BuildCase{"baud=2400 parity=s data=6 stop=1", true, {2400, 6, 'S', 1}},
        BuildCase{"baud=110 parity=N data=5 stop=1.5", true, {110, 5, 'N', 3}},
        BuildCase{"baud=115200 parity=N data=8 stop=1", true, {115200, 8, 'N', 1}},
        BuildCase{"stop=1 data=8 parity=N baud=4800", true, {4800, 8, 'N', 1}},
        BuildCase{"BAUD=4800  PARITY=N\tDATA=8 STOP=1 ", true, {4800, 8, 'N', 1}},
        // Speeds termios does not have.
        BuildCase{"baud=0 parity=N data=8 stop=1", false, {}},
        BuildCase{"baud=4801 parity=N data=8 stop=1", false, {}},
        BuildCase{"baud=-4800 parity=N data=8 stop=1", false, {}},
        BuildCase{"baud=4800x parity=N data=8 stop=1", false, {}},
        BuildCase{"baud=99999999999 parity=N data=8 stop=1", false, {}},
        // Parities.
        BuildCase{"baud=4800 parity=X data=8 stop=1", false, {}},
        BuildCase{"baud=4800 parity=, data=8 stop=1", false, {}},
        BuildCase{"baud=4800 parity= data=8 stop=1", false, {}},
        BuildCase{"baud=4800 parity=NO data=8 stop=1", false, {}},
        // Character sizes.
        BuildCase{"baud=4800 parity=N data=4 stop=1", false, {}},
        BuildCase{"baud=4800 parity=N data=9 stop=1", false, {}},
        BuildCase{"baud=4800 parity=N data=0 stop=1", false, {}},
        // Stop bits: none is not a thing, and 1.5 and 2 share one setting
        // that means 1.5 with 5-bit characters only.
        BuildCase{"baud=4800 parity=N data=8 stop=0", false, {}},
        BuildCase{"baud=4800 parity=N data=8 stop=3", false, {}},
        BuildCase{"baud=4800 parity=N data=8 stop=1.5", false, {}},
        BuildCase{"baud=4800 parity=N data=5 stop=2", false, {}},
        // The shape of the text.
        BuildCase{"", false, {}},
        BuildCase{"baud=4800 parity=N data=8", false, {}},
        BuildCase{"baud=4800 parity=N data=8 stop=1 baud=9600", false, {}},
        BuildCase{"baud=4800 parity=N data=8 stop=1 flow=x", false, {}},
        BuildCase{"baud=4800parity=N data=8 stop=1", false, {}},
        BuildCase{"4800,8,N,1", false, {}}));

// The whole road from what the user typed to the line the worker applies.
struct SettingsCase {
    // Only the verdict is kept here; the exact field values are checked by the two suites above.
    const char* settings;
    bool accepted;
};

// Parser and builder share the work of refusing: the parser turns anything into some line text,
// and the builder alone says no. For example "" becomes "baud=0 parity=N data=8 stop=1" and fails
// on the speed, while "4800,8,,1" becomes "parity=," and fails on the parity.
class SettingsTextOnTheLine : public testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsTextOnTheLine, IsAcceptedOrRefused) {
    char text[128];
    // Without this stop, a formatter that wrote nothing would leave the array uninitialised for
    // the builder to read, and a refusal would say nothing about the settings.
    ASSERT_GT(FormatLineText(ParseSettingsText(GetParam().settings), text, sizeof text), 0u);
    LineSettings out;
    EXPECT_EQ(BuildLineSettings(text, out), GetParam().accepted) << GetParam().settings;
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsTextOnTheLine,
                         testing::Values(SettingsCase{"4800,8,N,1", true},
                                         SettingsCase{"4800, 8, N, 1", true},
                                         SettingsCase{"9600,8,O,1", true},
                                         SettingsCase{"4800,7", true},
                                         SettingsCase{"", false},
                                         SettingsCase{"4800,8,X,1", false},
                                         SettingsCase{"4800,9,N,1", false},
                                         SettingsCase{"1234,8,N,1", false},
                                         SettingsCase{"4800,8,N,0", false},
                                         SettingsCase{"4800,8,N,1.5", false},
                                         SettingsCase{"4800,5,N,1.5", true},
                                         SettingsCase{"4800,8,,1", false}));

// The word must fill the whole speed field, in any case and with blanks around it allowed: " AUTO
// " counts, "auto1" and "au to" do not. The other fields are read as usual, so "auto" alone still
// gets 8 data bits and parity N.
TEST(SettingsText, AutoStandsForASpeedToBeSought) {
    struct Case { const char* settings; bool autoBaud; long dataBits; char parity; };
    const Case cases[] = {
        {"auto,8,N,1", true, 8, 'N'}, {" AUTO ,7,E,1", true, 7, 'E'}, {"Auto", true, 8, 'N'},
        {"auto1,8,N,1", false, 8, 'N'}, {"autox", false, 8, 'N'}, {"4800,8,N,1", false, 8, 'N'},
        {"au to,8,N,1", false, 8, 'N'}, {"", false, 8, 'N'},
    };
    for (const Case& c : cases) {
        const SettingsFields f = ParseSettingsText(c.settings);
        EXPECT_EQ(f.autoBaud, c.autoBaud) << '"' << c.settings << '"';
        // The speed is checked only for auto, where it must be 0; the other rows include texts
        // with a real speed such as 4800.
        if (c.autoBaud) {
            EXPECT_EQ(f.baud, 0) << c.settings;
        }
        EXPECT_EQ(f.dataBits, c.dataBits) << c.settings;
        EXPECT_EQ(f.parity, c.parity) << c.settings;
    }
    // With no speed in it, such a text never becomes a line by itself.
    EXPECT_EQ(LineTextOf("auto,8,N,1"), "baud=0 parity=N data=8 stop=1");
}

// One table knows every speed: what termios can do, what a user is offered,
// and the order in which the speed search tries them.
TEST(BaudRateTable, OffersTheUsualSpeedsAndSearchesTheCommonOnesFirst) {
    // Each speed is followed by a bar, so one string comparison covers contents, order and count.
    // The builder may take more than is offered: 110 is accepted above but is not in this list.
    std::string offered;
    for (std::string_view t : OfferedBaudTexts()) offered += std::string(t) + '|';
    EXPECT_EQ(offered, "300|600|1200|2400|4800|9600|19200|38400|57600|115200|");
    // Begin and end come from two separate calls, so SearchedBauds must hand out the same lasting
    // sequence each time, not a fresh copy.
    const std::vector<uint32_t> searched(SearchedBauds().begin(), SearchedBauds().end());
    EXPECT_EQ(searched, (std::vector<uint32_t>{9600, 4800, 38400, 115200, 57600, 19200}));
    // Starting from 0 also demands that the first speed is above zero, and the strict comparison
    // below rules out duplicates.
    uint32_t previous = 0;
    for (const BaudRate& b : BaudRateTable()) {
        EXPECT_GT(b.baud, previous) << "rising order";
        previous = b.baud;
        EXPECT_EQ(b.text, std::to_string(b.baud));
        // Zero is the lookup's answer for an unknown speed, so no entry may have it as its
        // constant.
        EXPECT_NE(b.constant, 0u) << b.baud;
        EXPECT_EQ(BaudConstant(b.baud), b.constant);
        EXPECT_EQ(BaudOfConstant(b.constant), b.baud);
        // A speed the search may settle on is one the user could have typed.
        if (b.searchOrder > 0) {
            EXPECT_TRUE(b.offered) << b.baud;
        }
    }
    // Both lookups report a miss as 0: 4801 is in no entry, and constant 0 belongs to none.
    EXPECT_EQ(BaudConstant(4801), 0u);
    EXPECT_EQ(BaudOfConstant(0), 0u);
}

// The constant goes through the same builder as user texts, so a change to the builder's rules
// that broke it would show here.
TEST(TransferLineText, IsAcceptedAsNineSixHundredEightNoneOne) {
    LineSettings out;
    ASSERT_TRUE(BuildLineSettings(kTransferLineText, out));
    EXPECT_EQ(out.baud, 9600u);
    EXPECT_EQ(out.dataBits, 8);
    EXPECT_EQ(out.parity, 'N');
    EXPECT_EQ(out.stopBits, 1);
}

}  // namespace
}  // namespace vexa

namespace vexa {
namespace {

// Whatever a settings text holds, the line text fits a small buffer, and what
// the builder accepts is always something a line can be set to.
TEST(SettingsText, AnyTextGivesABoundedLineTextAndOnlyValidSettings) {
    // A fixed seed makes each run try the same texts, so a failure can be repeated. The unsigned
    // arithmetic wraps by design, and the shift drops the lowest bits, which repeat after short
    // periods in such a generator.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    // The comma stands three times to make separators more frequent, so that random texts fall
    // into several fields.
    const std::string_view alphabet = "0123456789,,,. \t+-NnOoEeMmSsXx\x01\xff";
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        // Lengths run from 0 to 39. About one character in eight is an arbitrary byte, which may
        // be a zero, so the text is passed on with its length.
        std::string text(next() % 40, ' ');
        for (char& c : text)
            c = next() % 8 == 0 ? static_cast<char>(next()) : alphabet[next() % alphabet.size()];
        char line[64];
        size_t n = FormatLineText(ParseSettingsText(text), line, sizeof line);
        // FormatLineText answers 0 when the text does not fit, so this is the check that 64 bytes
        // are enough.
        ASSERT_GT(n, 0u) << text;
        LineSettings s;
        if (!BuildLineSettings(std::string_view(line, n), s)) continue;
        ++accepted;
        EXPECT_NE(BaudConstant(s.baud), 0u) << text;
        EXPECT_GE(s.dataBits, 5) << text;
        EXPECT_LE(s.dataBits, 8) << text;
        EXPECT_NE(std::string_view("NOEMS").find(s.parity), std::string_view::npos) << text;
        // Code 3 (1.5 stop bits) goes only with 5-bit characters and code 2 only with longer ones.
        EXPECT_TRUE(s.stopBits == 1 || (s.stopBits == 2 && s.dataBits > 5) ||
                    (s.stopBits == 3 && s.dataBits == 5))
            << text;
    }
    // If no text were accepted, the checks in the loop would never have run and the test would
    // pass without proving anything.
    EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace vexa
