#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "SettingsFixture.h"

namespace vexa {
namespace {

using test::ZoneScope;

TEST(ClockText, TimeAndDateAsTheFieldsShowThem) {
    struct Case { ClockReading r; const char* time; const char* date; };
    const Case cases[] = {
        {{1998, 8, 12, 14, 5, 9}, "14:05:09", "08/12/98"},
        {{2000, 1, 1, 0, 0, 0}, "00:00:00", "01/01/00"},
        {{2026, 12, 31, 23, 59, 59}, "23:59:59", "12/31/26"},
        {{2105, 2, 3, 4, 5, 6}, "04:05:06", "02/03/05"},
    };
    for (const Case& c : cases) {
        char time[10], date[10];
        FormatClockTime(c.r, time);
        FormatClockDate(c.r, date);
        EXPECT_STREQ(time, c.time);
        EXPECT_STREQ(date, c.date);
    }
}

TEST(ClockInstall, FixedClockReplacesTheSystemOneUntilRemoved) {
    FixedClock fixed(ClockReading{2026, 12, 22, 10, 0, 0, 300, false});
    SetClock(&fixed);
    EXPECT_EQ(Clock().Now().hour, 10);
    fixed.Set(ClockReading{2026, 12, 22, 10, 0, 1, 300, false});
    EXPECT_EQ(Clock().Now().second, 1);
    SetClock(nullptr);
    EXPECT_EQ(dynamic_cast<const SystemClock*>(&Clock()) != nullptr, true);
}

// POSIX zone rules need no zone database: the standard offset is the same
// whether or not daylight saving is in effect today.
TEST(SystemClock, StandardZoneInMinutesWestUnderSeveralZones) {
    struct Case { const char* tz; int minutesWest; };
    const Case cases[] = {
        {"UTC0", 0},
        {"EST5EDT,M3.2.0,M11.1.0", 300},
        {"CST6CDT,M3.2.0,M11.1.0", 360},
        {"PST8PDT,M3.2.0,M11.1.0", 480},
        {"HST10", 600},
        {"IST-5:30", -330},
        {"NZST-12NZDT,M9.5.0,M4.1.0/3", -720},
        {"CET-1CEST,M3.5.0,M10.5.0/3", -60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        ZoneScope zone(c.tz);
        std::time_t before = std::time(nullptr);
        ClockReading r = SystemClock().Now();
        std::time_t after = std::time(nullptr);
        EXPECT_EQ(r.standardMinutesWest, c.minutesWest);
        // The local reading, taken back to GMT by the reported zone, is "now".
        std::tm local{};
        local.tm_year = r.year - 1900;
        local.tm_mon = r.month - 1;
        local.tm_mday = r.day;
        local.tm_hour = r.hour;
        local.tm_min = r.minute;
        local.tm_sec = r.second;
        std::time_t gmt = timegm(&local) + r.standardMinutesWest * 60 - (r.daylightSaving ? 3600 : 0);
        EXPECT_GE(gmt, before - 1);
        EXPECT_LE(gmt, after);
    }
}

TEST(SystemClock, AnOffsetKeptAllYearIsStandardTime) {
    // A saving rule in force all year round and no rule at all read the same.
    for (const char* tz : {"XST5XDT,J1/0,J365/25", "XST4"}) {
        SCOPED_TRACE(tz);
        ZoneScope zone(tz);
        ClockReading r = LocalReadingAt(1784116800);  // 2026-07-15 12:00 GMT
        EXPECT_FALSE(r.daylightSaving);
        EXPECT_EQ(r.standardMinutesWest, 240);
        EXPECT_EQ(r.hour, 8);
    }
}

bool HaveZoneDatabase() { return std::filesystem::exists("/usr/share/zoneinfo/Europe/Dublin"); }

// The standard offset and the saving flag as the dialog takes them: standard
// time plus one hour when the flag is set must give the zone's offset, in
// either hemisphere and for zones whose database saving is negative.
TEST(SystemClock, StandardTimeAndSavingFromTheZoneDatabase) {
    if (!HaveZoneDatabase()) GTEST_SKIP() << "no zone database (Debian: tzdata)";
    constexpr std::time_t kJanuary = 1768478400;  // 2026-01-15 12:00 GMT
    constexpr std::time_t kJuly = 1784116800;     // 2026-07-15 12:00 GMT
    struct Case { const char* tz; std::time_t at; int minutesWest; bool saving; int hour, minute; };
    const Case cases[] = {
        {"America/New_York", kJanuary, 300, false, 7, 0},
        {"America/New_York", kJuly, 300, true, 8, 0},
        {"Europe/Dublin", kJanuary, 0, false, 12, 0},
        {"Europe/Dublin", kJuly, 0, true, 13, 0},
        {"Australia/Sydney", kJanuary, -600, true, 23, 0},
        {"Australia/Sydney", kJuly, -600, false, 22, 0},
        {"UTC", kJanuary, 0, false, 12, 0},
        {"UTC", kJuly, 0, false, 12, 0},
        {"Asia/Kolkata", kJanuary, -330, false, 17, 30},
        {"Asia/Kolkata", kJuly, -330, false, 17, 30},
        // Saving south of the equator while it was still kept there (2018).
        {"America/Sao_Paulo", 1516017600, 180, true, 10, 0},
        {"America/Sao_Paulo", 1531656000, 180, false, 9, 0},
        // Clocks put back for a month, below both seasons: taken as standard.
        {"Africa/Casablanca", 1772366400, 0, false, 12, 0},
        {"Africa/Casablanca", kJuly, -60, false, 13, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tz) + " at " + std::to_string(c.at));
        ZoneScope zone(c.tz);
        ClockReading r = LocalReadingAt(c.at);
        EXPECT_EQ(r.standardMinutesWest, c.minutesWest);
        EXPECT_EQ(r.daylightSaving, c.saving);
        EXPECT_EQ(r.hour, c.hour);
        EXPECT_EQ(r.minute, c.minute);
        std::tm local{};
        local.tm_year = r.year - 1900;
        local.tm_mon = r.month - 1;
        local.tm_mday = r.day;
        local.tm_hour = r.hour;
        local.tm_min = r.minute;
        local.tm_sec = r.second;
        EXPECT_EQ(timegm(&local) + r.standardMinutesWest * 60 - (r.daylightSaving ? 3600 : 0), c.at);
    }
}

}  // namespace
}  // namespace vexa
