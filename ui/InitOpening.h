#pragma once
// What the Initialize GPS dialog opens with: the saved settings turned into
// entries, then the date, time and zone read from the computer's clock. Qt-free,
// so that the dialog and `vexa init --auto` take exactly the same steps.

#include <string>

#include "platform/Clock.h"
#include "ui/EntryCheck.h"
#include "ui/InitSettings.h"

namespace vexa {

// The settings edit takes no more than this many characters.
inline constexpr int kLineSettingsMaxLength = 15;

// The starting coordinates shown for starting-location entry `state`: the saved
// "lat" and "lon" for 0, the region's centre as "%f" for 1 to 66, empty otherwise.
struct StartCoordinates {
    std::string latitude;
    std::string longitude;
};
StartCoordinates StartCoordinatesFor(int state, const InitSettings& saved);

// The settings text shown: the saved one, or the device's default settings when
// that is empty and the device is known. Cut to kLineSettingsMaxLength.
std::string LineSettingsFor(const InitSettings& saved);

// The offset field before the clock is read: the hours of the saved zone row, or
// the number in the saved "offset" text for "[manual]" (0 when it holds none).
double SavedOffsetHours(const InitSettings& saved);

// Zone row 0-4 of the computer's standard-time zone in minutes west of GMT
// (300 Eastern ... 540 Alaska), -1 for any other zone.
int ZoneRowForMinutesWest(int minutesWest);

// The date, time, daylight-saving and zone entries from a clock reading. The zone
// list gets the mapped row, or "[manual]" when there is none; the offset changes
// only for a mapped row.
void FillFromComputerClock(InitEntries& entries, const ClockReading& now);

// Every opening step in order: settings, coordinates, port and line settings,
// lists, offset, the clock, and the saved zone when the computer's time is not
// in use.
InitEntries InitEntriesFromSettings(const InitSettings& saved, const ClockReading& now);

}  // namespace vexa
