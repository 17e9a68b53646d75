/*
 * Compares the built-in region, time zone and choice tables with expected copies, and tries the
 * two functions that check a typed date and a line-settings text. Regions are reached through
 * Region, by one-based row, with null outside the table; zones and choices are spans indexed from
 * zero. The choice lists are also the input of CheckSettingsField, so their spelling decides which
 * settings texts pass. Row order is checked as strictly as content, because stored settings refer
 * to rows by number.
 */
#include "settings/ReferenceTables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vexa {
namespace {

// Zones are hours from UTC, negative to the west. secondZone is 0 for a region that has a single
// zone, as Alabama with -6 and 0, against Indiana with -5 and -6.
struct RegionCase {
    int row;
    const char* name;
    const char* abbreviation;
    double latitude, longitude, zone, secondZone;
};

// Rows where the order is easy to get wrong, the two-zone regions and the ends.
const RegionCase kRegionCases[] = {
    {1, "ALABAMA", "AL", 32.77, -86.85, -6, 0},
    {2, "ALASKA", "AK", 64.87, -152.75, -9, 0},
    {8, "DISTRICT OF COLUMBIA", "DC", 38.91, -77.01, -5, 0},
    {9, "DELAWARE", "DE", 38.83, -75.45, -5, 0},
    {12, "HAWAII", "HI", 21.46, -157.99, -10, 0},
    {15, "INDIANA", "IN", 40.27, -86.22, -5, -6},
    {28, "NORTH CAROLINA", "NC", 35.67, -79.15, -5, 0},
    {29, "NORTH DAKOTA", "ND", 47.37, -100.48, -6, -7},
    {30, "NEBRASKA", "NE", 41.53, -99.57, -6, -7},
    {38, "OREGON", "OR", 43.93, -120.83, -8, -7},
    {43, "TENNESSEE", "TN", 35.91, -86.37, -6, -5},
    {51, "WYOMING", "WY", 43.01, -107.61, -7, -6},
    {52, "ALBERTA", "ALB", 54.61, -114.62, -7, 0},
    {54, "BRITISH COLUMBIA", "BRI", 54.01, -124.62, -8, -7},
    {59, "NEW BRUNSWICK", "NEW", 46.71, -66.15, -4, 0},
    {61, "ONTARIO", "ONT", 50.93, -86.31, -5, -6},
    {66, "ZACATECAS", "ZAC", 23.71, -102.98, -6, 0},
};

TEST(RegionTable, RowsHoldTheirNamesCentresAndZones) {
    for (const RegionCase& c : kRegionCases) {
        SCOPED_TRACE(c.row);
        const RegionRow* r = Region(c.row);
        // Stops the test on a missing row, since the lines below read through the pointer.
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->name, c.name);
        EXPECT_EQ(r->abbreviation, c.abbreviation);
        EXPECT_DOUBLE_EQ(r->latitude, c.latitude);
        EXPECT_DOUBLE_EQ(r->longitude, c.longitude);
        EXPECT_DOUBLE_EQ(r->zone, c.zone);
        EXPECT_DOUBLE_EQ(r->secondZone, c.secondZone);
    }
}

// Row 0 is outside the table, like -1 and 67. A caller with a zero-based index has to add one.
TEST(RegionTable, HasExactlyRowsOneToSixtySix) {
    EXPECT_EQ(kRegionCount, 66);
    EXPECT_EQ(Region(0), nullptr);
    EXPECT_EQ(Region(-1), nullptr);
    EXPECT_EQ(Region(67), nullptr);
    for (int row = 1; row <= 66; ++row) EXPECT_NE(Region(row), nullptr) << row;
}

// The stored "state" index depends on the order: alphabetical within the US run
// (but for the three rows that stand early) and within the Canadian and Mexican run.
TEST(RegionTable, OrderIsAlphabeticalWithTheKnownExceptions) {
    // Row 8 stands before Delaware in 9, and rows 28 and 29 stand before Nebraska in 30. With
    // these left out, the 51 rows leave 48 that must be in plain order.
    const std::set<std::string> early = {"DISTRICT OF COLUMBIA", "NORTH CAROLINA", "NORTH DAKOTA"};
    std::vector<std::string> us;
    for (int row = 1; row <= 51; ++row)
        if (!early.count(std::string(Region(row)->name))) us.emplace_back(Region(row)->name);
    EXPECT_TRUE(std::is_sorted(us.begin(), us.end()));
    EXPECT_EQ(us.size(), 48u);
    // Starts at 53, comparing it with 52, because Alberta in 52 follows Wyoming in 51 and begins a
    // new alphabetical run. The strict comparison also rejects two equal neighbours.
    for (int row = 53; row <= 66; ++row) EXPECT_LT(Region(row - 1)->name, Region(row)->name) << row;
}

TEST(RegionTable, EveryRowIsAPlausibleNorthAmericanCentre) {
    // Sets drop repeats, so a size of 66 at the end proves that no name or abbreviation occurs
    // twice.
    std::set<std::string_view> names, abbreviations;
    for (int row = 1; row <= 66; ++row) {
        const RegionRow* r = Region(row);
        SCOPED_TRACE(std::string(r->name));
        names.insert(r->name);
        abbreviations.insert(r->abbreviation);
        for (char c : r->name) EXPECT_TRUE((c >= 'A' && c <= 'Z') || c == ' ');
        // The bounds leave little room around the extreme rows: Hawaii at 21.46 and -157.99,
        // Alaska at 64.87 and New Brunswick at -66.15. A lost sign or swapped coordinates would
        // fall outside.
        EXPECT_GT(r->latitude, 20.0);
        EXPECT_LT(r->latitude, 70.0);
        EXPECT_LT(r->longitude, -60.0);
        EXPECT_GT(r->longitude, -160.0);
        // Only one region lies in a zone the zone table does not carry.
        EXPECT_TRUE((r->zone <= -5 && r->zone >= -10) || row == 59);
    }
    EXPECT_EQ(names.size(), 66u);
    EXPECT_EQ(abbreviations.size(), 66u);
}

TEST(TimeZoneTable, SixZonesFromEasternToHawaii) {
    struct Row { const char* name; const char* abbreviation; int hours; };
    const Row expected[] = {{"Eastern", "EST", -5}, {"Central", "CST", -6}, {"Mountain", "MST", -7},
                            {"Pacific", "PST", -8}, {"Alaska", "AST", -9},  {"Hawaii", "HST", -10}};
    // The loop indexes six rows, so a shorter table must stop the test first. Each step of the
    // index is one hour further west, from -5 at 0 to -10 at 5.
    ASSERT_EQ(TimeZones().size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(TimeZones()[i].name, expected[i].name);
        EXPECT_EQ(TimeZones()[i].abbreviation, expected[i].abbreviation);
        EXPECT_EQ(TimeZones()[i].hours, expected[i].hours);
    }
}

TEST(ChoiceLists, HoldTheEntriesInListOrder) {
    // Joins a list into one text with a bar after each entry, so a missing, extra, misspelt or
    // misplaced entry shows up in a single comparison.
    auto text = [](std::span<const std::string_view> list) {
        std::string all;
        for (auto e : list) all += std::string(e) + "|";
        return all;
    };
    EXPECT_EQ(text(BaudRates()), "300|600|1200|2400|4800|9600|19200|38400|57600|115200|");
    EXPECT_EQ(text(DataBits()), "7|8|");
    EXPECT_EQ(text(Parities()), "N|O|E|");
    EXPECT_EQ(text(StopBits()), "1|1.5|2|");
}

// A year divisible by four is a leap year, whatever its century: 1900 and 2100 give February 29
// days. Two-digit years are taken as they are, so 96 gives 29 and 97 gives 28. The rule holds
// below zero too: -4 gives 29 and -3 gives 28.
TEST(DaysInMonth, FollowsTheTypedYearWithoutCenturyRule) {
    struct Case { int month, year, days; };
    const Case cases[] = {
        {1, 98, 31},  {2, 96, 29},   {2, 0, 29},    {2, 2000, 29}, {2, 97, 28},   {2, 1900, 29},
        {2, 2100, 29}, {2, 2001, 28}, {3, 97, 31},  {4, 97, 30},   {4, 96, 30},   {5, 1, 31},
        {6, 1, 30},   {7, 1, 31},    {8, 1, 31},    {9, 1, 30},    {10, 1, 31},   {11, 1, 30},
        {12, 1, 31},  {2, -4, 29},   {2, -3, 28},
    };
    for (const Case& c : cases) EXPECT_EQ(DaysInMonth(c.month, c.year), c.days) << c.month << "/" << c.year;
}

// field counts from one between the commas, while list is a zero-based index into lists below, so
// the baud rate is field 1 with list 0. Entries are matched as text, not as numbers: "04800" and
// "4800.0" fail. "1.5" passes only against the stop bits. An absent or empty field fails, text
// after the fourth field is ignored, and other fields do not affect the one asked about.
TEST(CheckSettingsField, ComparesEachFieldAsTrimmedTextIgnoringCase) {
    struct Case { const char* text; int field; int list; bool ok; };
    // list: 0 baud, 1 data bits, 2 parity, 3 stop bits
    const Case cases[] = {
        {"4800,8,N,1", 1, 0, true},
        {"4800,8,N,1", 2, 1, true},
        {"4800,8,N,1", 3, 2, true},
        {"4800,8,N,1", 4, 3, true},
        {" 4800 , 8 , N , 1 ", 1, 0, true},
        {" 4800 , 8 , N , 1 ", 4, 3, true},
        {"\t9600\t,8,n,1", 1, 0, true},
        {"04800,8,N,1", 1, 0, false},
        {"4800.0,8,N,1", 1, 0, false},
        {"19200,7,E,2", 1, 0, true},
        {"38400,8,N,1", 1, 0, true},
        {"115200,8,N,1", 1, 0, true},
        {"230400,8,N,1", 1, 0, false},
        {"auto,8,N,1", 1, 0, false},
        {"4800,8,n,1", 3, 2, true},
        {"4800,8,o,1", 3, 2, true},
        {"4800,8,M,1", 3, 2, false},
        {"4800,8,N,1.5", 4, 3, true},
        {"4800,1.5,N,1", 2, 1, false},
        {"1.5,8,N,1", 1, 0, false},
        {"4800,8,N", 4, 3, false},
        {"4800,,N,1", 2, 1, false},
        {"4800,8,N,", 4, 3, false},
        {"", 1, 0, false},
        {"4800,8,N,1,anything", 4, 3, true},
        {"4800,8,N,1,anything", 1, 0, true},
        {"4800,6,N,1", 2, 1, false},
        {"4800,8,N,3", 4, 3, false},
        {"4800,8,NO,1", 3, 2, false},
    };
    const std::span<const std::string_view> lists[] = {BaudRates(), DataBits(), Parities(), StopBits()};
    for (const Case& c : cases)
        EXPECT_EQ(CheckSettingsField(c.text, c.field, lists[c.list]), c.ok) << '"' << c.text << "\" field " << c.field;
}

}  // namespace
}  // namespace vexa
