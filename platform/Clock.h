#pragma once
// The computer's clock as the dialogs see it: local date and time, the
// standard-time zone and whether daylight saving is in effect. Tests install a
// fixed clock; the system one reads std::chrono and the local time of
// platform/LocalTime.h.

#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>

namespace vexa {

struct ClockReading {
    int year = 0;    // four digits
    int month = 0;   // 1-12
    int day = 0;     // 1-31
    int hour = 0;    // 0-23, local
    int minute = 0;
    int second = 0;
    int standardMinutesWest = 0;  // the zone's standard time, minutes west of GMT (EST: 300)
    bool daylightSaving = false;  // the offset now is ahead of the standard one
};

class IClock {
public:
    virtual ~IClock() = default;
    virtual ClockReading Now() const = 0;
    // Whole seconds since 1970-01-01 00:00:00 UTC. By default the system's.
    virtual int64_t UnixSeconds() const;
    // A millisecond counter for measuring short waits; it wraps, so take
    // differences as unsigned. By default the system's steady clock.
    virtual uint32_t TickMilliseconds() const;
};

class SystemClock final : public IClock {
public:
    ClockReading Now() const override;
};

// The reading of the process's time zone (TZ) at `instant`. The standard time is
// the smaller of the zone's offsets in January and July, whatever the zone
// database calls it: Dublin's winter GMT is standard and its summer IST saving.
ClockReading LocalReadingAt(std::time_t instant);

// A clock that reads what it was last given; for tests and fixed readings.
class FixedClock final : public IClock {
public:
    explicit FixedClock(const ClockReading& reading) : reading_(reading) {}
    ClockReading Now() const override;
    void Set(const ClockReading& reading);

    // The reading taken as local time in its zone, unless set here.
    int64_t UnixSeconds() const override;
    void SetUnixSeconds(int64_t seconds);
    void AdvanceSeconds(int64_t seconds);  // from the current value
    // Keeps running with the steady clock, so that waits measured on it end;
    // a test may move it on to cut a wait short.
    uint32_t TickMilliseconds() const override;
    void AdvanceTickMilliseconds(uint32_t milliseconds);

private:
    mutable std::mutex lock_;
    ClockReading reading_;
    std::optional<int64_t> unixSeconds_;
    uint32_t tickOffset_ = 0;
};

// The process's clock; the system clock until a test installs another.
const IClock& Clock();
void SetClock(const IClock* clock);  // null restores the system clock

// "HH:MM:SS" and "MM/DD/YY" of a reading, as the date and time fields show them.
void FormatClockTime(const ClockReading& reading, char (&out)[9 + 1]);
void FormatClockDate(const ClockReading& reading, char (&out)[9 + 1]);

}  // namespace vexa
