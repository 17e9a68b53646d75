#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <ctime>

#include "platform/LocalTime.h"

namespace vexa {
namespace {

std::atomic<const IClock*> gInstalled{nullptr};

void TwoDigits(int value, char* out) {
    // Any value prints as two digits, so the fields keep their width.
    int v = value % 100;
    if (v < 0) v += 100;
    out[0] = static_cast<char>('0' + v / 10);
    out[1] = static_cast<char>('0' + v % 10);
}

// The zone's local reading at noon GMT on the 15th of `month` in `year`, well
// clear of any change of offset at the turn of the year.
bool LocalTimeInMonth(int year, int month, std::tm& out, long& eastSeconds) {
    using namespace std::chrono;
    year_month_day date{std::chrono::year{year} / month / 15};
    if (!date.ok()) return false;
    sys_days day{date};
    std::time_t instant = static_cast<std::time_t>((day.time_since_epoch() + hours{12}) / seconds{1});
    return LocalTimeAt(instant, out, eastSeconds);
}

}  // namespace

ClockReading SystemClock::Now() const { return LocalReadingAt(std::time(nullptr)); }

ClockReading LocalReadingAt(std::time_t instant) {
    std::tm local{};
    long east = 0;
    ClockReading r;
    if (!LocalTimeAt(instant, local, east) || local.tm_year > INT_MAX - 1900) return r;
    r.year = local.tm_year + 1900;
    r.month = local.tm_mon + 1;
    r.day = local.tm_mday;
    r.hour = local.tm_hour;
    r.minute = local.tm_min;
    r.second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second shows as :59
    // tm_isdst cannot be trusted: zones whose saving is negative (Dublin) flag
    // their winter. The lower of mid-January and mid-July is the standard time in
    // either hemisphere; an offset below both (a rule change) is taken as standard.
    long standardEast = east;
    for (int month : {1, 7}) {
        std::tm season{};
        long seasonEast = 0;
        if (LocalTimeInMonth(r.year, month, season, seasonEast) && seasonEast < standardEast)
            standardEast = seasonEast;
    }
    r.daylightSaving = east > standardEast;
    r.standardMinutesWest = static_cast<int>(-standardEast / 60);
    return r;
}

ClockReading FixedClock::Now() const {
    std::lock_guard<std::mutex> guard(lock_);
    return reading_;
}

void FixedClock::Set(const ClockReading& reading) {
    std::lock_guard<std::mutex> guard(lock_);
    reading_ = reading;
}

const IClock& Clock() {
    static const SystemClock system;
    const IClock* installed = gInstalled.load(std::memory_order_acquire);
    return installed ? *installed : system;
}

void SetClock(const IClock* clock) { gInstalled.store(clock, std::memory_order_release); }

void FormatClockTime(const ClockReading& reading, char (&out)[9 + 1]) {
    TwoDigits(reading.hour, out);
    out[2] = ':';
    TwoDigits(reading.minute, out + 3);
    out[5] = ':';
    TwoDigits(reading.second, out + 6);
    out[8] = '\0';
}

void FormatClockDate(const ClockReading& reading, char (&out)[9 + 1]) {
    TwoDigits(reading.month, out);
    out[2] = '/';
    TwoDigits(reading.day, out + 3);
    out[5] = '/';
    TwoDigits(reading.year, out + 6);
    out[8] = '\0';
}

}  // namespace vexa
