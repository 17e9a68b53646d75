#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace vexa {
namespace {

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

// Sets TZ for one test and puts the old value back.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneScope() {
        if (old_) ::setenv("TZ", old_->c_str(), 1); else ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> old_;
};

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

TEST(SystemClock, DaylightSavingFollowsTheZoneRules) {
    // A rule in force all year round and one never in force.
    {
        ZoneScope zone("XST5XDT,J1/0,J365/25");
        ClockReading r = SystemClock().Now();
        EXPECT_TRUE(r.daylightSaving);
        EXPECT_EQ(r.standardMinutesWest, 300);
    }
    {
        ZoneScope zone("XST5");
        ClockReading r = SystemClock().Now();
        EXPECT_FALSE(r.daylightSaving);
        EXPECT_EQ(r.standardMinutesWest, 300);
    }
}

}  // namespace
}  // namespace vexa
