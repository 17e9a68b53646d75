#include "platform/Clock.h"

#include <atomic>
#include <ctime>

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

}  // namespace

ClockReading SystemClock::Now() const {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ClockReading r;
    if (!localtime_r(&now, &local)) return r;
    r.year = local.tm_year + 1900;
    r.month = local.tm_mon + 1;
    r.day = local.tm_mday;
    r.hour = local.tm_hour;
    r.minute = local.tm_min;
    r.second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second shows as :59
    r.daylightSaving = local.tm_isdst > 0;
    // tm_gmtoff is east of GMT and includes the daylight-saving hour.
    long eastSeconds = local.tm_gmtoff - (r.daylightSaving ? 3600 : 0);
    r.standardMinutesWest = static_cast<int>(-eastSeconds / 60);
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
