#include "settings/InitOpening.h"

#include <cmath>

#include "protocols/DeviceTable.h"
#include "platform/Decimal.h"
#include "settings/PortMap.h"
#include "settings/ReferenceTables.h"

namespace vexa {

StartCoordinates StartCoordinatesFor(int state, const InitSettings& saved) {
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
    entries.zoneSelection = row + 1;
    // A zone without a row ("[manual]") gets the computer's own standard offset,
    // as a mapped one gets its row's: UTC 0, Paris +1, India +5.5. The DST box
    // adds the saving hour to either.
    entries.offsetHours = row >= 0 ? TimeZones()[static_cast<size_t>(row)].hours
                                   : OffsetAsShown(-now.standardMinutesWest / 60.0);
}

InitEntries InitEntriesFromSettings(const InitSettings& saved, const ClockReading& now) {
    InitEntries e;
    StartCoordinates start = StartCoordinatesFor(saved.state, saved);
    e.startLatitude = WithoutControlCharacters(start.latitude);
    e.startLongitude = WithoutControlCharacters(start.longitude);
    // A list cannot select an index it does not hold: such a value selects nothing.
    e.portChoice = PortName(saved.port).empty() ? -1 : saved.port;
    e.lineSettings = WithoutControlCharacters(LineSettingsFor(saved));
    e.useSystemTime = saved.systime != 0;
    e.locationSelection = saved.state >= 0 && saved.state <= kRegionCount ? saved.state : -1;
    e.offsetHours = OffsetAsShown(SavedOffsetHours(saved));
    e.deviceSelection = FindDevice(saved.device) ? saved.device : -1;
    // The date and time always start from the clock; unticked, they only stop following it.
    const double savedOffset = e.offsetHours;
    FillFromComputerClock(e, now);
    if (!e.useSystemTime) {
        e.zoneSelection = saved.timezone >= 0 && saved.timezone <= kTimeZoneCount ? saved.timezone : 0;
        // Off a mapped zone, an offset the user typed for times they type stays.
        if (ZoneRowForMinutesWest(now.standardMinutesWest) < 0) e.offsetHours = savedOffset;
    }
    return e;
}

std::string WithoutControlCharacters(std::string_view text) {
    std::string_view plain = text;
    std::string out;
    out.reserve(plain.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(plain[i]);
        unsigned char next = i + 1 < plain.size() ? static_cast<unsigned char>(plain[i + 1]) : 0;
        unsigned char third = i + 2 < plain.size() ? static_cast<unsigned char>(plain[i + 2]) : 0;
        if (c < 0x20 || c == 0x7F) {
            out += ' ';
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080 to U+009F
            out += ' ';
            i += 1;
        } else if (c == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9)) {  // U+2028, U+2029
            out += ' ';
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

double OffsetAsShown(double hours) { return ParseWholeDecimal(FormatGeneral15(hours)).value_or(0.0); }

std::optional<double> ReadOffsetField(std::string_view text) {
    std::optional<double> offset = ParseWholeDecimal(text);
    if (offset && std::isfinite(*offset)) return offset;
    return std::nullopt;
}

int ZoneSelectionForRegion(int state) {
    const RegionRow* region = Region(state);
    if (!region) return -1;
    // Zone rows run from -5 hours at list index 1 down to -10 at 6, so -4
    // hours (no row) lands on "[manual]" at 0.
    const double index = -4.0 - region->zone;
    return index >= 0 && index <= kTimeZoneCount ? static_cast<int>(index) : -1;
}

StartCoordinates LastLocation(const std::filesystem::path& file) {
    return {profile::GetString("Init", "lat", "", kCoordinateRereadBufferSize, file),
            profile::GetString("Init", "lon", "", kCoordinateRereadBufferSize, file)};
}

InitControlStates InitControlStatesFor(int locationSelection, bool useSystemTime, int zoneSelection) {
    return {locationSelection == 0, !useSystemTime, zoneSelection == 0};
}

bool FollowComputerClock(InitEntries& shown, const ClockReading& now, std::optional<int>& followedZone) {
    InitEntries clock;
    clock.zoneSelection = shown.zoneSelection;
    clock.offsetHours = shown.offsetHours;
    FillFromComputerClock(clock, now);
    shown.initTime = clock.initTime;
    shown.initDate = clock.initDate;
    shown.daylightSaving = clock.daylightSaving;
    shown.zoneSelection = clock.zoneSelection;  // "[manual]" for a zone without a row
    // A zone without a row leaves the field free: its offset is put in when the
    // clock starts to be followed or the computer changes zone.
    const bool setOffset = clock.zoneSelection >= 1 || followedZone != now.standardMinutesWest;
    if (setOffset) shown.offsetHours = clock.offsetHours;
    followedZone = now.standardMinutesWest;
    return setOffset;
}

namespace {

void ApplyOverrides(InitEntries& e, const SettingsOverrides& overrides) {
    if (overrides.device && *overrides.device != e.deviceSelection) {
        // Choosing another receiver puts its default settings into the settings field.
        const DeviceInfo* device = FindDevice(*overrides.device);
        e.deviceSelection = device ? *overrides.device : -1;
        if (device) e.lineSettings = std::string(device->defaultSettings);
    }
    if (overrides.port) e.portChoice = PortName(*overrides.port).empty() ? -1 : *overrides.port;
    if (overrides.lineSettings) {
        e.lineSettings = WithoutControlCharacters(*overrides.lineSettings);
        if (e.lineSettings.size() > static_cast<size_t>(kLineSettingsMaxLength))
            e.lineSettings.resize(kLineSettingsMaxLength);
    }
    if (overrides.useSystemTime) e.useSystemTime = *overrides.useSystemTime;
    if (overrides.start) {
        e.locationSelection = 0;
        e.startLatitude = WithoutControlCharacters(overrides.start->latitude);
        e.startLongitude = WithoutControlCharacters(overrides.start->longitude);
    } else if (overrides.region) {
        const RegionRow* region = Region(*overrides.region);
        e.locationSelection = region ? *overrides.region : -1;
        const StartCoordinates centre = StartCoordinatesFor(e.locationSelection, InitSettings{});
        e.startLatitude = centre.latitude;
        e.startLongitude = centre.longitude;
        // As choosing it in the list does: the region's zone, "[manual]" for one without a row.
        if (region && !e.useSystemTime) e.zoneSelection = ZoneSelectionForRegion(*overrides.region);
    }
    if (overrides.date) e.initDate = WithoutControlCharacters(*overrides.date);
    if (overrides.time) e.initTime = WithoutControlCharacters(*overrides.time);
    if (overrides.zone) {
        e.zoneSelection = *overrides.zone >= 0 && *overrides.zone <= kTimeZoneCount ? *overrides.zone : -1;
        if (e.zoneSelection >= 1) e.offsetHours = TimeZones()[static_cast<size_t>(e.zoneSelection - 1)].hours;
    }
    if (overrides.offsetHours) e.offsetHours = OffsetAsShown(*overrides.offsetHours);
    if (overrides.daylightSaving) e.daylightSaving = *overrides.daylightSaving;
}

}  // namespace

AcceptResult AcceptSavedSettings(ReceiverConfig& config, const SettingsOverrides& overrides, SaveAccepted save,
                                 const std::filesystem::path& file, const IClock& clock) {
    const InitSettings saved = LoadInitSettings(file);
    // Its defaults would only fail the first check, for the wrong reason.
    if (!saved.readError.empty()) return AcceptResult{false, saved.readError, {}};
    InitEntries e = InitEntriesFromSettings(saved, clock.Now());
    ApplyOverrides(e, overrides);
    AcceptResult result = CheckEntries(e, config);
    if (result.accepted) ResolvePortPath(config, file);
    if (result.accepted && save == SaveAccepted::Yes) result.saveError = SaveEntries(e, file);
    return result;
}

}  // namespace vexa
