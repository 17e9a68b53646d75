#pragma once
// The constant tables of the Initialize GPS dialog: line-setting choices, time
// zones, regions (their order is part of the settings-file format) and month
// lengths, with the two lookups built on them.

#include <span>
#include <string_view>

namespace vexa {

struct TimeZoneRow {
    std::string_view name;          // "Eastern"
    std::string_view abbreviation;  // "EST"
    int hours;                      // from GMT, standard time: -5
};
inline constexpr int kTimeZoneCount = 6;
// Rows 0 to 5; the zone list shows "[manual]" first, so list index = row + 1.
std::span<const TimeZoneRow> TimeZones();

struct RegionRow {
    std::string_view name;          // "ALABAMA"
    std::string_view abbreviation;  // "AL"
    double latitude;                // centre, degrees north
    double longitude;               // centre, degrees east (negative throughout)
    double zone;                    // primary zone offset, hours
    double secondZone;              // 0 where the region has one zone
};
inline constexpr int kRegionCount = 66;
// Row numbers 1 to 66 (list index); null outside.
const RegionRow* Region(int number);

// The line-setting choice lists, in list order.
// The baud choices are the offered speeds of the one baud table
// (platform/CommSettings.h); "auto" is not among them.
std::span<const std::string_view> BaudRates();    // "300" ... "115200"
std::span<const std::string_view> DataBits();     // "7", "8"
std::span<const std::string_view> Parities();     // "N", "O", "E"
std::span<const std::string_view> StopBits();     // "1", "1.5", "2"

// Days of `month` (1-12) in `year` as typed: February has 29 when the typed
// year is divisible by 4.
int DaysInMonth(int month, int year);

// Whether field `field` (1-4) of the comma-separated settings text, trimmed of
// blanks, equals one of `choices` ignoring case.
bool CheckSettingsField(std::string_view settings, int field, std::span<const std::string_view> choices);

}  // namespace vexa
