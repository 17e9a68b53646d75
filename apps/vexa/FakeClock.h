#pragma once
// For tests, VEXA_FAKE_CLOCK=YYYY-MM-DDTHH:MM:SS,MINUTES_WEST,DST stands in for
// the computer's clock in every command that reads it: local date and time,
// the standard zone in minutes west of GMT and 1 when daylight saving is on.

namespace vexa::cli {

// The help text's paragraph on the variable.
extern const char* const kFakeClockHelp;

// Installs the fake clock as the process's clock when the variable is set.
// False, with a message after `command` on standard error, when it is set but
// malformed.
bool InstallFakeClock(const char* command);

}  // namespace vexa::cli
