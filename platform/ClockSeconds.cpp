// The clock's second and millisecond counters, beside the calendar reading of
// Clock.cpp.
#include <chrono>

#include "platform/Clock.h"

namespace vexa {
namespace {

uint32_t SteadyMilliseconds() {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // The count is cut to its low 32 bits, so it starts again from 0 about every 49.7 days; an
    // unsigned difference of two readings stays right across one such wrap.
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));  // wraps like a tick counter
}

// Counts the reading's date and time as if they were GMT, then adds the zone's distance west.
// Daylight saving counts as exactly one hour: with 300 minutes west and saving on, 300 - 60 = 240,
// so 12:00 local becomes 16:00 UTC.
int64_t ReadingSeconds(const ClockReading& r) {
    using namespace std::chrono;
    const sys_days day{year(r.year) / month(static_cast<unsigned>(r.month)) /
                       static_cast<unsigned>(r.day)};
    const int64_t local = static_cast<int64_t>(day.time_since_epoch().count()) * 86400 +
                          int64_t{r.hour} * 3600 + int64_t{r.minute} * 60 + r.second;
    const int64_t westMinutes = int64_t{r.standardMinutesWest} - (r.daylightSaving ? 60 : 0);
    return local + westMinutes * 60;
}

}  // namespace

int64_t IClock::UnixSeconds() const {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

uint32_t IClock::TickMilliseconds() const { return SteadyMilliseconds(); }

int64_t FixedClock::UnixSeconds() const {
    std::lock_guard<std::mutex> guard(lock_);
    return unixSeconds_ ? *unixSeconds_ : ReadingSeconds(reading_);
}

void FixedClock::SetUnixSeconds(int64_t seconds) {
    std::lock_guard<std::mutex> guard(lock_);
    unixSeconds_ = seconds;
}

void FixedClock::AdvanceSeconds(int64_t seconds) {
    std::lock_guard<std::mutex> guard(lock_);
    // The first advance pins the seconds: from then on Set changes the calendar reading but no
    // longer this count. ReadingSeconds is called directly because UnixSeconds would take the same
    // non-recursive lock again.
    unixSeconds_ = (unixSeconds_ ? *unixSeconds_ : ReadingSeconds(reading_)) + seconds;
}

uint32_t FixedClock::TickMilliseconds() const {
    std::lock_guard<std::mutex> guard(lock_);
    return SteadyMilliseconds() + tickOffset_;
}

void FixedClock::AdvanceTickMilliseconds(uint32_t milliseconds) {
    std::lock_guard<std::mutex> guard(lock_);
    tickOffset_ += milliseconds;
}

}  // namespace vexa
