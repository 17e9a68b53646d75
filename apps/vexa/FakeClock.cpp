/*
 * Puts a fixed reading in place of the process's clock when VEXA_FAKE_CLOCK is set.
 * InstallFakeClock reads the variable and hands it to ParseFakeClock, which checks where the
 * separators stand, has Field turn each run of digits into a number and then checks the ranges. An
 * unset or empty variable leaves the clock alone and counts as success.
 */
#include "apps/vexa/FakeClock.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/Clock.h"

namespace vexa::cli {
namespace {

// Reads the digits of `text` from `at` up to (not including) `end` as one number.
bool Field(std::string_view text, size_t at, size_t end, int& value) {
    if (end > text.size() || at >= end) return false;
    // from_chars takes a minus sign, so the zone may be negative, for places east of GMT.
    // Comparing `p` with the end refuses a field with anything after its digits, such as "1x".
    auto [p, ec] = std::from_chars(text.data() + at, text.data() + end, value);
    return ec == std::errc() && p == text.data() + end;
}

// 2026-12-22T10:00:00,300,0
bool ParseFakeClock(std::string_view text, ClockReading& r) {
    // The size is tested first, so that the fixed positions up to 19 can be indexed.
    if (text.size() < 22 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != ',')
        return false;
    size_t comma = text.find(',', 20);
    if (comma == std::string_view::npos) return false;
    int dst = 0;
    if (!Field(text, 0, 4, r.year) || !Field(text, 5, 7, r.month) || !Field(text, 8, 10, r.day) ||
        !Field(text, 11, 13, r.hour) || !Field(text, 14, 16, r.minute) || !Field(text, 17, 19, r.second) ||
        !Field(text, 20, comma, r.standardMinutesWest) || !Field(text, comma + 1, text.size(), dst))
        return false;
    r.daylightSaving = dst != 0;
    return r.month >= 1 && r.month <= 12 && r.day >= 1 && r.day <= 31 && r.hour >= 0 && r.hour <= 23 &&
           r.minute >= 0 && r.minute <= 59 && r.second >= 0 && r.second <= 59 && (dst == 0 || dst == 1);
}

}  // namespace

const char* const kFakeClockHelp =
    "For testing, VEXA_FAKE_CLOCK=YYYY-MM-DDTHH:MM:SS,MINUTES_WEST,DST replaces the\n"
    "computer's clock: local date and time, the standard zone in minutes west of\n"
    "GMT (300 for Eastern) and 1 when daylight saving is in effect, e.g.\n"
    "VEXA_FAKE_CLOCK=2026-12-22T10:00:00,300,0\n";

bool InstallFakeClock(const char* command) {
    const char* text = std::getenv("VEXA_FAKE_CLOCK");
    if (!text || !*text) return true;
    ClockReading reading;
    if (!ParseFakeClock(text, reading)) {
        std::fprintf(stderr, "%s: VEXA_FAKE_CLOCK is not YYYY-MM-DDTHH:MM:SS,MINUTES_WEST,DST\n", command);
        return false;
    }
    // Lives as long as the process that reads it.
    static FixedClock fake{reading};
    // The static is built from the first reading only; Set gives it the new one on a later call.
    fake.Set(reading);
    SetClock(&fake);
    return true;
}

}  // namespace vexa::cli
