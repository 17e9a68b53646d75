/*
 * Turns the text of a command's options into the numbers and texts that the settings use. Device,
 * region and zone are each tried as a whole number and compared with the names in their tables,
 * ignoring ASCII case. Nothing is printed on a bad value: the caller gets false or an empty
 * optional.
 */
#include "apps/vexa/SettingsOptions.h"

#include <cstdint>

#include "apps/vexa/Args.h"
#include "platform/AsciiCase.h"
#include "protocols/DeviceTable.h"
#include "settings/ReferenceTables.h"

namespace vexa::cli {

bool ParsePortName(std::string_view text, int& index) {
    if (text.size() < 4 || !EqualIgnoringAsciiCase(text.substr(0, 3), "COM")) return false;
    const std::optional<long> number = ParseWhole(text.substr(3));
    if (!number || *number < 1 || *number > INT32_MAX || text[3] == '-') return false;
    // Port indexes count from 0, so COM3 gives 2.
    index = static_cast<int>(*number - 1);
    return true;
}

bool SplitStart(std::string_view text, StartCoordinates& start) {
    size_t comma = text.find(',');
    // Exactly one comma is accepted; the two parts are passed on unchecked, blanks included.
    if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos) return false;
    start.latitude = std::string(text.substr(0, comma));
    start.longitude = std::string(text.substr(comma + 1));
    return true;
}

std::optional<int> DeviceFromText(std::string_view text) {
    // A number too large for an int is not narrowed but goes on to the name comparison.
    if (const std::optional<long> n = ParseWhole(text); n && *n <= INT32_MAX) return static_cast<int>(*n);
    for (int i = 0; i < kDeviceCount; ++i)
        if (EqualIgnoringAsciiCase(text, FindDevice(i)->name)) return i;
    return std::nullopt;
}

std::optional<int> RegionFromText(std::string_view text) {
    if (const std::optional<long> n = ParseWhole(text)) {
        // The range is checked before the cast, so a large number can't be cut down to a valid
        // entry. A text that is a number is not compared with the names.
        if (Region(static_cast<int>(*n >= 1 && *n <= kRegionCount ? *n : 0))) return static_cast<int>(*n);
        return std::nullopt;
    }
    for (int i = 1; i <= kRegionCount; ++i)
        if (EqualIgnoringAsciiCase(text, Region(i)->name) || EqualIgnoringAsciiCase(text, Region(i)->abbreviation))
            return i;
    return std::nullopt;
}

std::optional<int> ZoneFromText(std::string_view text) {
    if (EqualIgnoringAsciiCase(text, "manual") || EqualIgnoringAsciiCase(text, "[manual]")) return 0;
    if (const std::optional<long> n = ParseWhole(text)) {
        if (*n >= 0 && *n <= kTimeZoneCount) return static_cast<int>(*n);
        return std::nullopt;
    }
    for (int row = 0; row < kTimeZoneCount; ++row) {
        const TimeZoneRow& zone = TimeZones()[static_cast<size_t>(row)];
        // Entry 0 is the manual one, so the first row of the table is entry 1.
        if (EqualIgnoringAsciiCase(text, zone.name) || EqualIgnoringAsciiCase(text, zone.abbreviation)) return row + 1;
    }
    return std::nullopt;
}

void PrintDeviceTypes(std::FILE* out) {
    for (int i = 0; i < kDeviceCount; ++i) {
        const DeviceInfo* d = FindDevice(i);
        // The names are printed with their lengths, so they need no terminating null.
        std::fprintf(out, "                      %d  %.*s (%.*s)\n", i, static_cast<int>(d->name.size()),
                     d->name.data(), static_cast<int>(d->defaultSettings.size()), d->defaultSettings.data());
    }
}

}  // namespace vexa::cli
