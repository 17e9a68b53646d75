#pragma once
// What the Initialize GPS dialog opens with: the saved settings turned into
// entries, then the date, time and zone read from the computer's clock. Qt-free,
// so that the dialog and `vexa init --auto` take exactly the same steps.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "settings/EntryCheck.h"
#include "settings/InitSettings.h"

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
// list gets the mapped row and the offset its hours, or "[manual]" and the
// computer's own standard offset from GMT when there is no row.
void FillFromComputerClock(InitEntries& entries, const ClockReading& now);

// Every opening step in order: settings, coordinates, port and line settings,
// lists, offset, the clock, and the saved zone when the computer's time is not
// in use (then, on a computer whose zone has no row, the saved offset too). The texts are as the dialog's fields hold them: control characters
// turned into spaces, the offset as its field shows it.
InitEntries InitEntriesFromSettings(const InitSettings& saved, const ClockReading& now);

// `text` (UTF-8) with every control character (C0, DEL, C1, line and paragraph
// separator) turned into one space, as the dialog's edit fields take typed,
// pasted or loaded text: "42<Tab>30" still reads as degrees and minutes.
std::string WithoutControlCharacters(std::string_view text);

// The offset as the offset field shows it and reads it back: the shortest form
// with up to 15 significant digits.
double OffsetAsShown(double hours);

// The first entries of the starting-location and zone lists, before the
// region and zone rows.
inline constexpr const char* kLastLocationEntry = "[last location]";
inline constexpr const char* kManualZoneEntry = "[manual]";
// What the dialog says when the offset field holds no number.
inline constexpr const char* kOffsetPrompt = "Enter the offset from GMT as a number of hours, for example -5 or 5.5.";

// The offset field read back: a finite decimal number, blanks around it
// allowed; none for an empty field or any other text.
std::optional<double> ReadOffsetField(std::string_view text);

// The zone-list entry that choosing starting location `state` selects while
// the computer's time is not in use: the row of the region's primary zone
// ("Eastern" for -5 ... "Hawaii" for -10), "[manual]" (0) for a zone without
// a row; -1 when `state` is no region.
int ZoneSelectionForRegion(int state);

// The saved "lat" and "lon" read again, as choosing "[last location]" does.
StartCoordinates LastLocation(const std::filesystem::path& file = profile::SettingsPath());

// Which of the dialog's controls take input: the coordinates (and their
// labels) with "[last location]" chosen, the date, time, zone and DST with
// the computer's time not in use, the offset with "[manual]" chosen.
struct InitControlStates {
    bool coordinates = false;
    bool typedTime = false;
    bool manualOffset = false;
};
InitControlStates InitControlStatesFor(int locationSelection, bool useSystemTime, int zoneSelection);

// One step of following the computer's clock, as the dialog takes it once a
// second while "Use Current System Date/Time" is checked: the date, time, DST
// and zone of `shown` from `now`; the offset too for a mapped zone, and for
// one without a row only when the computer's zone is not `followedZone`, the
// zone last followed (none before the first step), so that what the user
// typed there stays. `followedZone` becomes the computer's zone. True when
// the offset was set.
bool FollowComputerClock(InitEntries& shown, const ClockReading& now, std::optional<int>& followedZone);

// What a host may set in place of the saved settings, each as if chosen or
// typed in the dialog before OK.
struct SettingsOverrides {
    std::optional<int> device;             // a device row; its default settings follow
                                           // unless lineSettings is given or the row is the saved one
    std::optional<int> port;               // a port index
    std::optional<std::string> lineSettings;
    std::optional<StartCoordinates> start; // typed with "[last location]" chosen
    std::optional<int> region;             // a starting-location entry 1-66 chosen instead
    std::optional<bool> useSystemTime;     // the "Use Current System Date/Time" box
    std::optional<std::string> date;       // typed, local time
    std::optional<std::string> time;
    std::optional<int> zone;               // a zone-list entry: 0 "[manual]", 1-6 a zone row
    std::optional<double> offsetHours;     // typed into the offset field
    std::optional<bool> daylightSaving;    // the DST box
};

// Whether the entries, once accepted, are written back to section "Init" as
// the dialog's OK writes them.
enum class SaveAccepted : bool { No, Yes };

// The one path from the settings file to a configuration: the dialog's opening
// steps on `file` and `clock` (its auto-accept mode, without a display), then
// `overrides` applied as if chosen or typed before OK, then the dialog's entry
// check. Accepted: `config` filled (the port path from section "Ports" of
// `file`; the GMT date and time are `clock`'s local reading less the computer's
// zone or, with "systime" unticked, less the saved zone or offset) and, with
// SaveAccepted::Yes, the entries saved (`saveError` says why when they
// were not). Refused: the check's message, or why the file
// could not be read, `config` unchanged and nothing written.
AcceptResult AcceptSavedSettings(ReceiverConfig& config, const SettingsOverrides& overrides = {},
                                 SaveAccepted save = SaveAccepted::Yes,
                                 const std::filesystem::path& file = profile::SettingsPath(),
                                 const IClock& clock = Clock());

}  // namespace vexa
