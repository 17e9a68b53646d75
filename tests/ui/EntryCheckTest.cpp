/*
 * Checks how the raw texts and selections of the settings dialog become a receiver record and a
 * saved settings file. The small parsers for degrees, dates, times and years are tried first by
 * themselves, on tables of text and expected value. The remaining tests run AcceptEntries as a
 * whole, as a rule on the passing set that Valid returns with a few fields changed, and compare
 * the message, the record or the file. They share the fixture's path file_ with its WriteFile and
 * ReadFile, so a loop that checks the file's contents writes it afresh before each case.
 */
#include "settings/EntryCheck.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>

#include "SettingsFixture.h"
#include "protocols/DeviceTable.h"
#include "tests/foundation/FileReplacements.h"
#include "tests/foundation/FullDisk.h"
#include "settings/InitOpening.h"
#include "settings/InitSettings.h"

namespace vexa {
namespace {

// The messages are compared as whole strings, so wording, punctuation and the line break inside
// the longer ones are held fixed here. A changed text in the program needs the same change in this
// list, and in the command's tests where they spell it out.
constexpr const char* kNoDevice = "You must specify a GPS device";
constexpr const char* kNoPort = "You must specify a communications port";
constexpr const char* kBadSettings =
    "You must specify a valid settings string (e.g. 4800,8,N,1)\n"
    "Suggestion: select the correct GPS device and use the default settings";
// Kept apart from kBadSettings because the string itself may be well formed: "auto,8,N,1" passes
// for DeviceMultiGnss and gets this refusal for device 3.
constexpr const char* kNoSpeedSearch =
    "This GPS device cannot find its line speed by itself: specify a baud rate (e.g. 4800,8,N,1)\n"
    "Suggestion: select the correct GPS device and use the default settings";
constexpr const char* kNoPosition = "You must specify a valid latitude/longitude pair or a state";
constexpr const char* kBadDate = "Invalid date";
constexpr const char* kBadTime = "Invalid time";

TEST(ParseDegrees, ReadsDegreesAndMinutesWithTheDegreesSign) {
    struct Case { const char* text; double degrees; };
    // Only a blank parts degrees from minutes: a tab or comma ends the reading, while stray text
    // up to the blank is skipped, so "42N 30" still gives 42.5. Degrees that are no plain decimal
    // number void the minutes too, hence 0 for "abc 30" and "0x10 30". In "1.79e308 1e308" both
    // numbers are finite, but adding 1e308 / 60, about 0.017e308, passes the largest double of
    // about 1.798e308, and the result falls back to 0.
    const Case cases[] = {
        {"42 30", 42.5},       {"-71 30", -71.5},    {"42.5", 42.5},         {"42 30 15", 42.5},
        {"0 30", 0.5},         {"-0 30", -0.5},      {"-0.0 30", -0.5},      {"+0 30", 0.5},
        {"  42 30", 42.5},     {"42  30", 42.5},     {"42", 42.0},           {"42 ", 42.0},
        {"42\t30", 42.0},      {"42,30", 42.0},      {"42 -30", 41.5},       {"-71 -30", -70.5},
        {"32.770000", 32.77},  {"-86.850000", -86.85}, {"42.5 30", 43.0},    {"42 30.5", 42.0 + 30.5 / 60},
        {"42N 30", 42.5},      {" 30", 30.0},        {"42 nan", 42.0},       {"42 inf", 42.0},
        {"42 0x1E", 42.0},     {"1e1 30", 10.5},
        {"", 0.0},             {"   ", 0.0},         {"abc", 0.0},           {"abc 30", 0.0},
        {"nan", 0.0},          {"nan 30", 0.0},      {"-inf", 0.0},          {"inf 30", 0.0},
        {"0x10", 0.0},         {"0x10 30", 0.0},     {"0", 0.0},             {"0 0", 0.0},
        {"-0", 0.0},           {"1.79e308 1e308", 0.0}, {"1e400 30", 0.0},
    };
    for (const Case& c : cases) {
        double got = ParseDegrees(c.text);
        // Zero stands for unusable input, which lets callers treat a result as an ordinary number
        // without testing for infinity or not-a-number.
        EXPECT_TRUE(std::isfinite(got)) << c.text;
        // This comparison allows a difference of a few units in the last place, needed for sums
        // such as 42 + 30.5 / 60. It also takes -0 and 0 as equal, so the "-0" row accepts either
        // zero.
        EXPECT_DOUBLE_EQ(got, c.degrees) << '"' << c.text << '"';
    }
}

// An absent field shows as "-" and so stays distinct from a typed 0: "12:30" gives "12 30 -",
// while "23:30:00" gives "23 30 0".
std::string Show(const std::optional<int>& v) { return v ? std::to_string(*v) : "-"; }

// Both parsers only split and read; neither checks a range, which is why "-1/+2/ 3" comes back as
// -1, 2 and 3. Refusing month 13 or hour 24 is left to AcceptEntries.
TEST(ParseDateAndTime, ReadThreeLeadingIntegers) {
    struct Case { const char* text; const char* parts; };
    // Each field is read up to its first character that is not part of an integer, and fields
    // beyond the third are ignored. An empty field leaves its own part absent without moving the
    // others: "1//98" is month 1, no day, year 98. A number too large for an int stops at
    // 2147483647 instead of wrapping round, and with the wrong separator the whole text is one
    // field.
    const Case dates[] = {
        {"12/31/98", "12 31 98"}, {" 1/5/2001", "1 5 2001"}, {"12/31", "12 31 -"}, {"12", "12 - -"},
        {"", "- - -"},            {"ab/cd/ef", "- - -"},     {"1x/2y/3z", "1 2 3"},  {"-1/+2/ 3", "-1 2 3"},
        {"1//98", "1 - 98"},      {"/5/98", "- 5 98"},       {"1/2/3/4", "1 2 3"},   {"99999999999/1/1", "2147483647 1 1"},
        {"1:2:3", "1 - -"},
    };
    for (const Case& c : dates) {
        DateParts d = ParseDate(c.text);
        EXPECT_EQ(Show(d.month) + " " + Show(d.day) + " " + Show(d.year), c.parts) << c.text;
    }
    // Times follow the same rules with a colon as the separator, so "1/2/3" yields an hour of 1
    // and nothing more.
    const Case times[] = {
        {"23:30:00", "23 30 0"}, {"12:30", "12 30 -"}, {"12", "12 - -"}, {" 7: 5: 9", "7 5 9"},
        {"", "- - -"},           {"12::5", "12 - 5"},  {"1/2/3", "1 - -"}, {"-1:-2:-3", "-1 -2 -3"},
    };
    for (const Case& c : times) {
        TimeParts t = ParseTime(c.text);
        EXPECT_EQ(Show(t.hour) + " " + Show(t.minute) + " " + Show(t.second), c.parts) << c.text;
    }
}

TEST(YearFromTyped, MapsTwoAndFourDigitYears) {
    struct Case { int typed, year; };
    // All rows fit two steps: a year below 1900 gains 1900, then a result below 1981 gains 100.
    // Typed 80 becomes 1980 and then 2080, typed 81 stops at 1981, and -5 goes through 1895 to
    // 1995. The second step also catches four digits, so 1980 turns into 2080, while 1899 becomes
    // 3799 in the first step alone.
    const Case cases[] = {
        {81, 1981}, {85, 1985}, {99, 1999}, {0, 2000},     {5, 2005},     {80, 2080},   {100, 2000},
        {101, 2001}, {1899, 3799}, {1900, 2000}, {1980, 2080}, {1981, 1981}, {1999, 1999}, {2000, 2000},
        {2080, 2080}, {2081, 2081}, {2100, 2100}, {-5, 1995},
    };
    for (const Case& c : cases) EXPECT_EQ(YearFromTyped(c.typed), c.year) << c.typed;
}

// Entries that pass every check: the Boston example, Eastern zone, DST off.
InitEntries Valid() {
    // Because this set passes as it stands, a refusal in a test can be put down to the fields that
    // the test changed.
    InitEntries e;
    e.deviceSelection = 3;
    // Ports count from 0 to 3, so 0 is a real choice and -1 means that none was made.
    e.portChoice = 0;
    e.lineSettings = "4800,8,N,1";
    // Selection 0 means that the typed latitude and longitude are the start; a higher number picks
    // a region from the list.
    e.locationSelection = 0;
    e.startLatitude = "42 30";
    e.startLongitude = "-71 30";
    e.initDate = "01/01/99";
    e.initTime = "23:30:00";
    e.useSystemTime = false;
    // Zone 1 is the Eastern row and zone 0 the manual one. The offset below agrees with the row,
    // so a test that wants the offset field to count must select zone 0 as well.
    e.zoneSelection = 1;
    e.offsetHours = -5;
    e.daylightSaving = false;
    return e;
}

class AcceptEntriesTest : public test::SettingsFixture {};

// The change is a function rather than a field and value, so that one case can spoil several
// entries at once and show which check speaks first.
struct RejectCase {
    const char* legend;
    std::function<void(InitEntries&)> change;
    const char* message;
};

// The checks run in the order device, port, settings, position, date, time, and the first failure
// decides the message. Cases that spoil two entries pin this order: a bad port together with bad
// settings must report the port.
TEST_F(AcceptEntriesTest, RejectsWithTheFirstFailingChecksMessageAndWritesNothing) {
    // Settings have an order of their own. A line break is refused first, so "auto,8,N,1\n" counts
    // as a bad string even for a device that cannot seek its speed. Next comes the auto refusal,
    // ahead of the field count, which is why "auto" alone gets kNoSpeedSearch. For DeviceMultiGnss
    // the word is allowed and the other fields still have to be right. Line breaks matter because
    // these texts are saved as lines of the settings file, where "42 30\n[Other]" would begin a
    // new section.
    const RejectCase cases[] = {
        {"no device", [](InitEntries& e) { e.deviceSelection = -1; }, kNoDevice},
        {"device past the table", [](InitEntries& e) { e.deviceSelection = kDeviceCount; }, kNoDevice},
        {"no device comes before everything else",
         [](InitEntries& e) { e.deviceSelection = -1; e.portChoice = -1; e.lineSettings = ""; e.initDate = ""; },
         kNoDevice},
        {"no port", [](InitEntries& e) { e.portChoice = -1; }, kNoPort},
        {"port past the list", [](InitEntries& e) { e.portChoice = 4; }, kNoPort},
        {"no port before bad settings", [](InitEntries& e) { e.portChoice = -1; e.lineSettings = "x"; }, kNoPort},
        {"empty settings", [](InitEntries& e) { e.lineSettings = ""; }, kBadSettings},
        {"bad baud", [](InitEntries& e) { e.lineSettings = "4801,8,N,1"; }, kBadSettings},
        {"bad bits", [](InitEntries& e) { e.lineSettings = "4800,9,N,1"; }, kBadSettings},
        {"bad parity", [](InitEntries& e) { e.lineSettings = "4800,8,X,1"; }, kBadSettings},
        {"bad stop", [](InitEntries& e) { e.lineSettings = "4800,8,N,1.5x"; }, kBadSettings},
        {"three fields", [](InitEntries& e) { e.lineSettings = "4800,8,N"; }, kBadSettings},
        {"line break after a fourth comma", [](InitEntries& e) { e.lineSettings = "4800,8,N,1,\n[x]"; }, kBadSettings},
        {"a speed past the offered ones", [](InitEntries& e) { e.lineSettings = "230400,8,N,1"; }, kBadSettings},
        {"auto where the speed is not sought", [](InitEntries& e) { e.lineSettings = "auto,8,N,1"; }, kNoSpeedSearch},
        {"auto in capitals, blanks around it", [](InitEntries& e) { e.deviceSelection = 7; e.lineSettings = " AUTO ,8,N,1"; }, kNoSpeedSearch},
        {"auto alone", [](InitEntries& e) { e.lineSettings = "auto"; }, kNoSpeedSearch},
        {"no port before the auto refusal", [](InitEntries& e) { e.portChoice = -1; e.lineSettings = "auto,8,N,1"; }, kNoPort},
        {"auto with bad bits", [](InitEntries& e) { e.deviceSelection = DeviceMultiGnss; e.lineSettings = "auto,9,N,1"; }, kBadSettings},
        {"auto with three fields", [](InitEntries& e) { e.deviceSelection = DeviceMultiGnss; e.lineSettings = "auto,8,N"; }, kBadSettings},
        {"automatic is no speed", [](InitEntries& e) { e.deviceSelection = DeviceMultiGnss; e.lineSettings = "automatic,8,N,1"; }, kBadSettings},
        {"auto with a line break", [](InitEntries& e) { e.lineSettings = "auto,8,N,1\n"; }, kBadSettings},
        {"bad settings before bad position", [](InitEntries& e) { e.lineSettings = "1"; e.startLatitude = ""; }, kBadSettings},
        {"empty latitude", [](InitEntries& e) { e.startLatitude = ""; }, kNoPosition},
        {"empty longitude", [](InitEntries& e) { e.startLongitude = ""; }, kNoPosition},
        {"zero latitude", [](InitEntries& e) { e.startLatitude = "0"; }, kNoPosition},
        {"minus zero longitude", [](InitEntries& e) { e.startLongitude = "-0 0"; }, kNoPosition},
        {"nan latitude", [](InitEntries& e) { e.startLatitude = "nan"; }, kNoPosition},
        {"nan with minutes", [](InitEntries& e) { e.startLatitude = "nan 30"; }, kNoPosition},
        {"infinite longitude", [](InitEntries& e) { e.startLongitude = "-inf"; }, kNoPosition},
        {"hexadecimal latitude", [](InitEntries& e) { e.startLatitude = "0x2A"; }, kNoPosition},
        {"line break in latitude", [](InitEntries& e) { e.startLatitude = "42 30\n[Other]"; }, kNoPosition},
        {"bad position before bad date", [](InitEntries& e) { e.startLongitude = "x"; e.initDate = "x"; }, kNoPosition},
        {"no year", [](InitEntries& e) { e.initDate = "12/31"; }, kBadDate},
        {"month 13", [](InitEntries& e) { e.initDate = "13/1/98"; }, kBadDate},
        {"month 0", [](InitEntries& e) { e.initDate = "0/1/98"; }, kBadDate},
        {"day 0", [](InitEntries& e) { e.initDate = "1/0/98"; }, kBadDate},
        {"no day", [](InitEntries& e) { e.initDate = "1//98"; }, kBadDate},
        {"February 29 of 97", [](InitEntries& e) { e.initDate = "2/29/97"; }, kBadDate},
        {"April 31", [](InitEntries& e) { e.initDate = "4/31/98"; }, kBadDate},
        {"empty date", [](InitEntries& e) { e.initDate = ""; }, kBadDate},
        {"bad date before bad time", [](InitEntries& e) { e.initDate = "2/30/96"; e.initTime = "25:00"; }, kBadDate},
        {"hour 24", [](InitEntries& e) { e.initTime = "24:00"; }, kBadTime},
        {"no minutes", [](InitEntries& e) { e.initTime = "12"; }, kBadTime},
        {"minute 60", [](InitEntries& e) { e.initTime = "12:60:00"; }, kBadTime},
        {"second 60", [](InitEntries& e) { e.initTime = "12:00:60"; }, kBadTime},
        {"negative hour", [](InitEntries& e) { e.initTime = "-1:00:00"; }, kBadTime},
        {"negative second", [](InitEntries& e) { e.initTime = "1:00:-1"; }, kBadTime},
        {"empty time", [](InitEntries& e) { e.initTime = ""; }, kBadTime},
    };
    // The old file holds values that differ from the entries, such as device 1 against 3, and a
    // second section, so that even a partial save would show in the comparison.
    const std::string before = "[Init]\ndevice=1\nstate=7\n[Ports]\nCOM1=/dev/ttyUSB0\n";
    for (const RejectCase& c : cases) {
        SCOPED_TRACE(c.legend);
        WriteFile(before);
        InitEntries e = Valid();
        c.change(e);
        ReceiverConfig config;
        // Filling the record with a pattern makes any write visible, even one that stores only
        // zeros. The cast states that overwriting the raw bytes is intended.
        std::memset(static_cast<void*>(&config), 0x5A, sizeof config);
        // The copy has to be taken after the fill and before the call, or the comparison below
        // would have nothing to measure against.
        ReceiverConfig untouched = config;
        AcceptResult r = AcceptEntries(e, config, file_);
        EXPECT_FALSE(r.accepted);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(ReadFile(), before);
        // Comparing bytes also covers what lies behind the end of the record's texts, which a
        // string comparison would pass over.
        EXPECT_EQ(std::memcmp(&config, &untouched, sizeof config), 0);
    }
}

TEST_F(AcceptEntriesTest, RejectionLeavesNoFileWhereThereWasNone) {
    InitEntries e = Valid();
    // The time is the last entry in the order of checks, so everything before it has passed when
    // the refusal comes, and still no file may have been created.
    e.initTime = "24:00";
    ReceiverConfig config;
    EXPECT_EQ(AcceptEntries(e, config, file_).message, kBadTime);
    EXPECT_FALSE(std::filesystem::exists(file_));
}

struct ConversionCase {
    const char* legend;
    const char* date;
    const char* time;
    int zone;        // zone-list index
    double offset;   // the offset field
    bool dst;
    // The texts are day, month and two-digit year, then hour, minute and second, without
    // separators. A null date marks a case with no meaningful answer, where only the lengths are
    // checked.
    const char* dateText;
    const char* timeText;
};

// GMT is the local time minus the offset, and daylight saving adds one hour to the offset first.
// Eastern 23:30 on January 1 plus five hours is 04:30 on January 2; with DST it is plus four, so
// 03:30.
TEST_F(AcceptEntriesTest, ConvertsLocalDateAndTimeToGmt) {
    // Zone 0 or an index past the list uses the offset field, a listed row uses its own offset and
    // ignores the field, and -1 means GMT. The offset is cut to whole seconds toward zero: -0.0003
    // hours is -1.08 seconds, so one second is added, while 0.0002 hours is 0.72 seconds and adds
    // none. The century rows tell 2000, which has a February 29, from 2100, which has none.
    const ConversionCase cases[] = {
        {"Eastern across midnight", "01/01/99", "23:30:00", 1, -5, false, "020199", "043000"},
        {"DST adds an hour", "01/01/99", "23:30:00", 1, -5, true, "020199", "033000"},
        {"manual half hour", "01/01/99", "23:30:00", 0, 5.5, false, "010199", "180000"},
        {"the zone row wins over the field", "01/01/99", "23:30:00", 1, 3, false, "020199", "043000"},
        {"no zone is GMT", "01/01/99", "23:30:00", -1, 7, false, "010199", "233000"},
        {"no zone with DST", "01/01/99", "23:30:00", -1, 7, true, "010199", "223000"},
        {"manual zero", "6/15/2003", "12:00", 0, 0, false, "150603", "120000"},
        {"missing seconds are 0", "6/15/2003", "12:34", 1, 0, false, "150603", "173400"},
        {"Hawaii", "6/15/2003", "20:00:00", 6, 0, false, "160603", "060000"},
        {"Alaska with DST", "6/15/2003", "16:00:00", 5, 0, true, "160603", "000000"},
        {"month end", "1/31/99", "22:00:00", 4, 0, false, "010299", "060000"},
        {"April has 30 days", "4/30/99", "22:00:00", 4, 0, false, "010599", "060000"},
        {"year end", "12/31/98", "20:00:00", 1, 0, false, "010199", "010000"},
        {"into the leap day", "2/28/96", "20:00:00", 1, 0, false, "290296", "010000"},
        {"past a common February", "2/28/97", "20:00:00", 1, 0, false, "010397", "010000"},
        {"leap day itself", "2/29/96", "12:00:00", 1, 0, false, "290296", "170000"},
        {"2000 is a leap year", "2/28/0", "23:00:00", 1, 0, false, "290200", "040000"},
        {"typed 1900 is 2000", "2/28/1900", "23:00:00", 1, 0, false, "290200", "040000"},
        {"2100 is not a leap year", "2/28/2100", "23:00:00", 1, 0, false, "010300", "040000"},
        {"2000 leap day", "2/29/2000", "23:00:00", 6, 0, false, "010300", "090000"},
        {"back across midnight and year", "1/1/00", "02:00:00", 0, 3, false, "311299", "230000"},
        {"back into the leap day", "3/1/96", "00:30:00", 0, 1, false, "290296", "233000"},
        {"back into a century February", "3/1/2100", "00:30:00", 0, 1, false, "280200", "233000"},
        {"back across a month of 30", "5/1/99", "00:00:00", 0, 0.5, false, "300499", "233000"},
        {"offset truncates toward zero", "1/1/99", "23:30:00", 0, -0.0003, false, "010199", "233001"},
        {"0.72 s truncates to none", "1/1/99", "23:30:00", 0, 0.0002, false, "010199", "233000"},
        {"-0.72 s truncates to none", "1/1/99", "23:30:00", 0, -0.0002, false, "010199", "233000"},
        {"a day's offset", "3/1/99", "10:00:00", 0, -24, false, "020399", "100000"},
        {"typed 05 is 2005", "12/31/05", "23:00", 1, 0, false, "010106", "040000"},
        {"typed 85 is 1985", "12/31/85", "23:00", 1, 0, false, "010186", "040000"},
        {"typed 1999", "12/31/1999", "23:00", 1, 0, false, "010100", "040000"},
        {"huge manual offset stays bounded", "1/1/99", "00:00", 0, 1e300, false, nullptr, nullptr},
        {"negative huge manual offset", "1/1/99", "00:00", 0, -1e300, false, nullptr, nullptr},
        {"not-a-number offset reads as none", "1/1/99", "23:30", 0, NAN, false, "010199", "233000"},
        {"zone past the list is manual", "1/1/99", "23:30", 9, 5.5, false, "010199", "180000"},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.legend);
        InitEntries e = Valid();
        e.initDate = c.date;
        e.initTime = c.time;
        e.zoneSelection = c.zone;
        e.offsetHours = c.offset;
        e.daylightSaving = c.dst;
        ReceiverConfig config;
        AcceptResult r = AcceptEntries(e, config, file_);
        // Stops here on a refusal, since the record's texts would then say nothing about the
        // conversion.
        ASSERT_TRUE(r.accepted) << r.message;
        // An offset of 1e300 hours has no sensible date. What is required is that the arithmetic
        // ends and both texts keep their six characters.
        if (!c.dateText) {
            EXPECT_EQ(std::strlen(config.dateText), 6u);
            EXPECT_EQ(std::strlen(config.timeText), 6u);
            continue;
        }
        EXPECT_STREQ(config.dateText, c.dateText);
        EXPECT_STREQ(config.timeText, c.timeText);
    }
}

// Every day of a few years around the century ends against the C library's own
// zone-free calendar (timegm and gmtime_r work in GMT only).
TEST_F(AcceptEntriesTest, ConversionAgreesWithTheCLibraryCalendar) {
    // Saving is not what this test is about: a path that cannot be written makes
    // every write fail quietly, as a failed write must.
    WriteFile("");
    // The parent of this path is now a regular file, not a folder, so nothing can be created below
    // it. The entries are still accepted, because a failed save does not undo acceptance.
    const std::filesystem::path unwritable = file_ / "vexa32.ini";
    // Each offset is a whole number of seconds, 5.75 hours being 20700, so cutting to seconds
    // plays no part in the comparison.
    const double offsets[] = {-10, -5, -3.5, 0, 1, 5.75, 13};
    // Leap and common years are mixed. All lie past 1980, so the typed four digits are taken as
    // they stand.
    const int years[] = {1996, 1999, 2000, 2001, 2024, 2080};
    for (int year : years) {
        // The loop has room for the 366 days of a leap year; a common year leaves it one round
        // early.
        for (int yday = 0; yday < 366; yday += 1) {
            std::tm day{};
            day.tm_year = year - 1900;
            day.tm_mon = 0;
            // The day is counted on from January 1 and may exceed the month: day 60 becomes
            // February 29 in 1996 and March 1 in 1999.
            day.tm_mday = 1 + yday;
            // The multipliers 7, 13 and 29 share no factor with 24 or 60, so over the year each
            // hour, minute and second value turns up without a loop for each.
            day.tm_hour = (yday * 7) % 24;
            day.tm_min = (yday * 13) % 60;
            day.tm_sec = (yday * 29) % 60;
            time_t local = timegm(&day);  // normalises the day of the year into month and day
            // In 1999 the round with yday 365 lands on January 1, 2000, and the changed year ends
            // the loop.
            if (day.tm_year != year - 1900) break;
            for (double offset : offsets) {
                InitEntries e = Valid();
                e.initDate = std::to_string(day.tm_mon + 1) + "/" + std::to_string(day.tm_mday) + "/" +
                             std::to_string(year);
                e.initTime = std::to_string(day.tm_hour) + ":" + std::to_string(day.tm_min) + ":" +
                             std::to_string(day.tm_sec);
                e.zoneSelection = 0;
                e.offsetHours = offset;
                ReceiverConfig config;
                ASSERT_TRUE(AcceptEntries(e, config, unwritable).accepted) << e.initDate << " " << e.initTime;
                // The same formula as in the code under test, but on a count of seconds, so the C
                // library does all the calendar work.
                time_t gmt = local - static_cast<time_t>(offset * 3600);
                std::tm want{};
                gmtime_r(&gmt, &want);
                char date[40], time[40];
                std::snprintf(date, sizeof date, "%02d%02d%02d", want.tm_mday, want.tm_mon + 1, want.tm_year % 100);
                std::snprintf(time, sizeof time, "%02d%02d%02d", want.tm_hour, want.tm_min, want.tm_sec);
                ASSERT_STREQ(config.dateText, date) << e.initDate << " " << e.initTime << " " << offset;
                ASSERT_STREQ(config.timeText, time) << e.initDate << " " << e.initTime << " " << offset;
            }
        }
    }
}

// Checks that the decimal degrees, the receiver's texts and the hemisphere letters agree with each
// other, and that device, port and settings reach the record unchanged.
TEST_F(AcceptEntriesTest, FillsTheRecord) {
    struct Case {
        const char* lat; const char* lon;
        double latitude, longitude;
        const char* latText; char latHemisphere; const char* lonText; char lonHemisphere;
    };
    // The texts hold two digits of degrees for latitude, three for longitude, then minutes to
    // three decimals: 32.77 gives 0.77 * 60 = 46.2 and so "3246.200". Rounding has to carry into
    // the degrees, since 59.9999 minutes would print as 60.000; "179 59.9999" therefore becomes
    // "18000.000". The sign appears only in the letter, and -0.01 is still south.
    const Case cases[] = {
        {"42 30", "-71 30", 42.5, -71.5, "4230.000", 'N', "07130.000", 'W'},
        {"-33.25", "151.2", -33.25, 151.2, "3315.000", 'S', "15112.000", 'E'},
        {"0 30", "-0 30", 0.5, -0.5, "0030.000", 'N', "00030.000", 'W'},
        {"32.770000", "-86.850000", 32.77, -86.85, "3246.200", 'N', "08651.000", 'W'},
        {"-0 0.6", "179 59.9999", -0.01, 179.0 + 59.9999 / 60, "0000.600", 'S', "18000.000", 'E'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lat);
        InitEntries e = Valid();
        e.startLatitude = c.lat;
        e.startLongitude = c.lon;
        // Blanks and a small parity letter pass the check, and the record keeps the string as it
        // was typed, not a tidied form.
        e.lineSettings = " 9600 , 8 , o , 1 ";
        // Device 4 and port 3 differ from the values in Valid, so a record filled from anything
        // but these entries would fail.
        e.deviceSelection = 4;
        e.portChoice = 3;
        ReceiverConfig config;
        ASSERT_TRUE(AcceptEntries(e, config, file_).accepted);
        EXPECT_EQ(config.deviceIndex, 4);
        EXPECT_EQ(config.portIndex, 3);
        EXPECT_STREQ(config.settings, " 9600 , 8 , o , 1 ");
        EXPECT_DOUBLE_EQ(config.latitude, c.latitude);
        EXPECT_DOUBLE_EQ(config.longitude, c.longitude);
        EXPECT_STREQ(config.latitudeText, c.latText);
        EXPECT_EQ(config.latitudeHemisphere, c.latHemisphere);
        EXPECT_STREQ(config.longitudeText, c.lonText);
        EXPECT_EQ(config.longitudeHemisphere, c.lonHemisphere);
    }
}

TEST_F(AcceptEntriesTest, TakesEveryOfferedSpeedAndAutoWhereTheSpeedIsSought) {
    struct Case { int device; const char* settings; };
    // The word auto is taken in any mix of capitals and with blanks around it, but here only with
    // DeviceMultiGnss, which also accepts fixed speeds. The rejected 230400 in the earlier table
    // marks the other side of the limit at 115200.
    const Case cases[] = {
        {DeviceGarmin45, "38400,8,N,1"},       {DeviceGenericNmea, "57600,8,N,1"},
        {DeviceGenericNmea, "115200,8,N,1"},   {DeviceMultiGnss, "auto,8,N,1"},
        {DeviceMultiGnss, " Auto , 8 , n , 1 "}, {DeviceMultiGnss, "115200,8,N,1"},
        {DeviceMultiGnss, "4800,8,N,1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        InitEntries e = Valid();
        e.deviceSelection = c.device;
        e.lineSettings = c.settings;
        ReceiverConfig config;
        AcceptResult r = AcceptEntries(e, config, file_);
        ASSERT_TRUE(r.accepted) << r.message;
        EXPECT_EQ(config.deviceIndex, c.device);
        EXPECT_STREQ(config.settings, c.settings);
    }
}

// The poles and the date line are the last positions taken; anything past them
// is refused like a missing one, wherever the text came from.
TEST_F(AcceptEntriesTest, PositionsPastThePolesOrTheDateLineAreRefused) {
    struct Case { const char* lat; const char* lon; bool accepted; };
    // The limit applies to degrees and minutes together: "89 60" is exactly 90 and passes, "-89
    // 61" is about -90.017 and does not. Values such as 1e300 are finite, so the parser returns
    // them and only this check stops them.
    const Case cases[] = {
        {"90", "-71 30", true},       {"-90", "-71 30", true},     {"89 60", "-71 30", true},
        {"42 30", "180", true},       {"42 30", "-180", true},     {"42 30", "179 60", true},
        {"90.0001", "-71 30", false}, {"-90.0001", "-71 30", false}, {"91 0", "-71 30", false},
        {"90 0.01", "-71 30", false}, {"-89 61", "-71 30", false}, {"1e300", "-71 30", false},
        {"-1e300", "-71 30", false},  {"42 30", "180.0001", false}, {"42 30", "-180.5", false},
        {"42 30", "180 1", false},    {"42 30", "1e300", false},   {"42 30", "-1e300 30", false},
        {"1e300", "1e300", false},    {"42 30", "360", false},
    };
    const std::string before = "[Init]\ndevice=1\nstate=7\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lat) + " / " + c.lon);
        WriteFile(before);
        InitEntries e = Valid();
        e.startLatitude = c.lat;
        e.startLongitude = c.lon;
        ReceiverConfig config;
        AcceptResult r = AcceptEntries(e, config, file_);
        EXPECT_EQ(r.accepted, c.accepted);
        if (c.accepted) {
            EXPECT_LE(std::fabs(config.latitude), 90.0);
            EXPECT_LE(std::fabs(config.longitude), 180.0);
        } else {
            // The message is the one for a missing position; there is no separate text for a
            // position out of range.
            EXPECT_EQ(r.message, kNoPosition);
            EXPECT_EQ(ReadFile(), before);
        }
    }
}

// The saved last location goes through the same check as a typed one.
TEST_F(AcceptEntriesTest, SavedLastLocationPastThePoleIsRefused) {
    WriteFile("[Init]\ndevice=3\nport=0\nsettings=4800,8,N,1\nstate=0\nlat=1e300\nlon=-71 30\n");
    // The clock reading is 23:30 on January 1, 1999, 300 minutes behind GMT and without daylight
    // saving.
    InitEntries e = InitEntriesFromSettings(LoadInitSettings(file_), ClockReading{1999, 1, 1, 23, 30, 0, 300, false});
    // Loading hands the text on unjudged, so the refusal below comes from AcceptEntries alone.
    EXPECT_EQ(e.startLatitude, "1e300");
    ReceiverConfig config;
    EXPECT_EQ(AcceptEntries(e, config, file_).message, kNoPosition);
}

TEST_F(AcceptEntriesTest, SavesTheKeysInOrder) {
    InitEntries e = Valid();
    e.useSystemTime = true;
    e.zoneSelection = 0;
    e.offsetHours = 5.5;
    ReceiverConfig config;
    ASSERT_TRUE(AcceptEntries(e, config, file_).accepted);
    // Comparing the whole file fixes the order of the keys as well as their values. The offset is
    // written with six decimals and the check box as 1 or 0.
    EXPECT_EQ(ReadFile(),
              "[Init]\ndevice=3\nport=0\nsettings=4800,8,N,1\nstate=0\nlat=42 30\nlon=-71 30\n"
              "systime=1\ntimezone=0\noffset=5.500000\n");
}

// One replacement of the file for the whole entry set, and a save that fails
// (a full disk, a crash) leaves none of it: never a new device with an old port.
TEST_F(AcceptEntriesTest, TheEntriesAreSavedInOneReplacementOrNotAtAll) {
    const std::string before = "[Init]\ndevice=1\nport=2\nsettings=9600,8,N,1\nstate=5\n";
    WriteFile(before);
    InitEntries e = Valid();
    ReceiverConfig config;
    {
        // The counter lives in its own block, so the WriteFile calls before and after are not
        // counted with the save.
        test::FileReplacements replacements(file_);
        // If the watch could not be set up, the count below would mean nothing, so the test stops
        // here.
        ASSERT_TRUE(replacements.Watching());
        ASSERT_TRUE(AcceptEntries(e, config, file_).accepted);
        EXPECT_EQ(replacements.Take(), 1);
    }
    const std::string saved = ReadFile();
    EXPECT_EQ(saved, "[Init]\ndevice=3\nport=0\nsettings=4800,8,N,1\nstate=0\nlat=42 30\nlon=-71 30\n"
                     "systime=0\ntimezone=1\noffset=-5.000000\n");

    // Room for a few more bytes than the old file, not for the whole set.
    WriteFile(before);
    // The old file has 51 bytes, which makes the limit 71, while the full set needs 110. The write
    // must therefore fail partway, and the old file has to survive it.
    const std::string reported = test::WithFileSizeLimit(static_cast<long>(before.size() + 20), [&] {
        ReceiverConfig accepted;
        return AcceptEntries(Valid(), accepted, file_).saveError;
    });
    // A failed save is reported in saveError with the path and the system's reason, apart from the
    // message that explains a refusal.
    EXPECT_EQ(reported, "cannot save " + file_.string() + ": File too large");
    EXPECT_EQ(ReadFile(), before);
}

TEST_F(AcceptEntriesTest, RegionStartSavesNoCoordinatesAndKeepsOldOnes) {
    WriteFile("[Init]\nlat=10 0\nlon=-20 0\n[Ports]\nCOM1=/dev/ttyUSB0\n");
    InitEntries e = Valid();
    e.locationSelection = 12;
    // A region still fills in coordinates, which go through the position check, but the file keeps
    // only its number and the older typed pair.
    e.startLatitude = "21.460000";
    e.startLongitude = "-157.990000";
    e.zoneSelection = 6;
    e.offsetHours = -10;
    e.daylightSaving = true;  // never part of the saved offset
    ReceiverConfig config;
    ASSERT_TRUE(AcceptEntries(e, config, file_).accepted);
    const std::string file = ReadFile();
    // Keys already in the file stay where they were, with lat and lon first, and new ones are
    // added behind them in the usual order.
    const std::string init =
        "[Init]\nlat=10 0\nlon=-20 0\ndevice=3\nport=0\nsettings=4800,8,N,1\nstate=12\n"
        "systime=0\ntimezone=6\noffset=-10.000000\n";
    EXPECT_EQ(file.substr(0, init.size()), init);
    // The search starts one character early, so the line break that ends the offset line can also
    // serve as the one before [Ports]. A blank line between the sections is accepted too.
    EXPECT_NE(file.find("\n[Ports]\nCOM1=/dev/ttyUSB0\n", init.size() - 1), std::string::npos) << file;
    InitSettings back = LoadInitSettings(file_);
    EXPECT_EQ(back.lat, "10 0");
    EXPECT_EQ(back.state, 12);
}

// A decimal comma in the process locale must not reach the file, the record or
// the parse of what the user typed.
TEST_F(AcceptEntriesTest, NumbersIgnoreTheProcessLocale) {
    // Systems spell and install locales differently, so the first one that can be set is used.
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"};
    const char* chosen = nullptr;
    for (const char* name : names)
        if (std::setlocale(LC_ALL, name)) {
            chosen = name;
            break;
        }
    if (!chosen) GTEST_SKIP() << "no locale with a decimal comma is installed (Debian: locales-all)";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");

    InitEntries e = Valid();
    e.startLatitude = "42.5";
    e.startLongitude = "-71.25 0";
    e.zoneSelection = 0;
    e.offsetHours = 5.5;
    ReceiverConfig config;
    AcceptResult r = AcceptEntries(e, config, file_);
    // The file is read and "42,5" parsed while the comma locale is still in force, since that is
    // the state under test.
    std::string file = ReadFile();
    double lat = ParseDegrees("42,5");
    // The locale belongs to the whole process. It is put back before the assertions below, so that
    // a failure among them cannot carry the comma into later tests.
    std::setlocale(LC_ALL, "C");

    ASSERT_TRUE(r.accepted) << r.message;
    EXPECT_DOUBLE_EQ(config.latitude, 42.5);
    EXPECT_DOUBLE_EQ(config.longitude, -71.25);
    EXPECT_STREQ(config.latitudeText, "4230.000");
    EXPECT_STREQ(config.longitudeText, "07115.000");
    EXPECT_STREQ(config.timeText, "180000");
    EXPECT_NE(file.find("\noffset=5.500000\n"), std::string::npos) << file;
    EXPECT_DOUBLE_EQ(lat, 42.0);  // a comma ends the number wherever we are
}

}  // namespace
}  // namespace vexa
