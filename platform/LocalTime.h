#pragma once
// The system's local time: localtime_r on POSIX (LocalTimePosix.cpp), the C
// runtime's localtime_s on Windows (LocalTimeWin32.cpp).

#include <ctime>

namespace vexa {

// The reading of `instant` in the process's time zone, and the zone's offset
// east of GMT at that instant in seconds. False when the instant has none.
bool LocalTimeAt(std::time_t instant, std::tm& out, long& eastSeconds);

}  // namespace vexa
