#pragma once
// The values of the options that stand for entries of the Initialize GPS
// dialog, read alike by every command that takes them (init, link).

#include <cstdio>
#include <optional>
#include <string_view>

#include "settings/InitOpening.h"

namespace vexa::cli {

// "COM3" (or "com3") is port index 2; any COM number is taken, the entry check
// judges it. False for anything else.
bool ParsePortName(std::string_view text, int& index);

// "42.5,-71.5": the two texts as the coordinate fields would hold them.
bool SplitStart(std::string_view text, StartCoordinates& start);

// A device row: its number (any, the entry check judges it) or its name as the
// device list shows it, ignoring case ("garmin gps 45").
std::optional<int> DeviceFromText(std::string_view text);

// A starting-location entry 1 to 66: the region's name ("new york") or
// abbreviation ("NY"), ignoring case, or its number.
std::optional<int> RegionFromText(std::string_view text);

// A zone-list entry: 0 for "manual" (or "[manual]"), 1 to 6 for a zone's name
// ("Pacific") or abbreviation ("PST"), ignoring case, or the entry's number.
std::optional<int> ZoneFromText(std::string_view text);

// The receiver types with their default settings, one a line, indented under
// a --device option's help.
void PrintDeviceTypes(std::FILE* out);

}  // namespace vexa::cli
