/*
 * Turns saved settings and one clock reading into the entries the dialog starts from.
 * InitEntriesFromSettings drives the rest: it fills fields from the settings, lets
 * FillFromComputerClock set the date and time fields, then puts the saved zone back if the
 * computer's time is not in use. Selections that fit no list entry become -1, or 0 for the zone.
 */
#include "ui/InitOpening.h"

#include "receiver/DeviceTable.h"
#include "ui/DecimalText.h"
#include "ui/ReferenceTables.h"

namespace vexa {

StartCoordinates StartCoordinatesFor(int state, const InitSettings& saved) {
    // Entry 0 passes the saved text through unparsed, so its notation is kept.
    if (state == 0) return {saved.lat, saved.lon};
    if (const RegionRow* region = Region(state))
        return {FormatFixed6(region->latitude), FormatFixed6(region->longitude)};
    return {};
}

std::string LineSettingsFor(const InitSettings& saved) {
    std::string text = saved.settings;
    if (text.empty())
        if (const DeviceInfo* device = FindDevice(saved.device)) text = std::string(device->defaultSettings);
    if (text.size() > static_cast<size_t>(kLineSettingsMaxLength)) text.resize(kLineSettingsMaxLength);
    return text;
}

double SavedOffsetHours(const InitSettings& saved) {
    // Saved zones count from 1 and table rows from 0: a saved 2 reads row 1. A 0 or a value out of
    // range falls back to the offset text.
    if (saved.timezone >= 1 && saved.timezone <= kTimeZoneCount)
        return TimeZones()[static_cast<size_t>(saved.timezone - 1)].hours;
    return ReadDecimal(saved.offset).value_or(0.0);
}

int ZoneRowForMinutesWest(int minutesWest) {
    // Hawaii's 600 has a row but is not mapped; the five continental zones are.
    switch (minutesWest) {
        case 300: return 0;
        case 360: return 1;
        case 420: return 2;
        case 480: return 3;
        case 540: return 4;
        default: return -1;
    }
}

void FillFromComputerClock(InitEntries& entries, const ClockReading& now) {
    char time[10], date[10];
    FormatClockTime(now, time);
    FormatClockDate(now, date);
    entries.initTime = time;
    entries.initDate = date;
    entries.daylightSaving = now.daylightSaving;
    int row = ZoneRowForMinutesWest(now.standardMinutesWest);
    // Entry 0 is "[manual]", so rows shift by one: 360 minutes west gives row 1 and entry 2, while
    // an unmapped 600 gives -1 and entry 0.
    entries.zoneSelection = row + 1;
    if (row >= 0) entries.offsetHours = TimeZones()[static_cast<size_t>(row)].hours;
}

InitEntries InitEntriesFromSettings(const InitSettings& saved, const ClockReading& now) {
    InitEntries e;
    StartCoordinates start = StartCoordinatesFor(saved.state, saved);
    e.startLatitude = start.latitude;
    e.startLongitude = start.longitude;
    // A list cannot select an index it does not hold: such a value selects nothing.
    e.portChoice = PortName(saved.port).empty() ? -1 : saved.port;
    e.lineSettings = LineSettingsFor(saved);
    e.useSystemTime = saved.systime != 0;
    e.locationSelection = saved.state >= 0 && saved.state <= kRegionCount ? saved.state : -1;
    // Set before the clock step, which replaces it only for a mapped zone; with an unmapped one
    // this value stays.
    e.offsetHours = SavedOffsetHours(saved);
    e.deviceSelection = FindDevice(saved.device) ? saved.device : -1;
    // The date and time always start from the clock; unticked, they only stop following it.
    FillFromComputerClock(e, now);
    if (!e.useSystemTime) e.zoneSelection = saved.timezone >= 0 && saved.timezone <= kTimeZoneCount ? saved.timezone : 0;
    return e;
}

}  // namespace vexa
