#pragma once
// The check and conversion of the Initialize GPS entries: logic only, no user
// interface. On success it fills the configuration and saves the settings.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/PrivateProfile.h"
#include "receiver/ReceiverConfig.h"

namespace vexa {

struct InitEntries {
    int deviceSelection = -1;     // device table row, -1 none
    int portChoice = -1;          // 0-3, -1 none
    std::string lineSettings;     // as typed, at most 15 characters
    int locationSelection = -1;   // 0 last location, 1-66 a region, -1 none
    std::string startLatitude;    // as typed or filled in
    std::string startLongitude;
    std::string initDate;         // local, "MM/DD/YY"
    std::string initTime;         // local, "HH:MM:SS"
    bool useSystemTime = false;
    int zoneSelection = -1;       // 0 manual, 1-6 zone rows 0-5, -1 none
    double offsetHours = 0.0;
    bool daylightSaving = false;
};

struct AcceptResult {
    bool accepted = false;
    std::string message;    // the failing check's message when not accepted
    std::string saveError;  // when accepted: empty, or why the settings were not saved
};

// The checks in order and, when all pass, the conversion into `config` (its
// port path from section "Ports" of `file`) and the settings saved. On
// rejection nothing is written and `config` is unchanged.
AcceptResult AcceptEntries(const InitEntries& entries, ReceiverConfig& config,
                           const std::filesystem::path& file = profile::SettingsPath());

// The same checks and conversion without saving anything; the port path is
// left empty for the caller to resolve (settings/PortMap.h).
AcceptResult CheckEntries(const InitEntries& entries, ReceiverConfig& config);

// The save of accepted entries to section "Init", as AcceptEntries does it, in
// one replacement of the file: empty, or why none of the keys was saved.
std::string SaveEntries(const InitEntries& entries, const std::filesystem::path& file = profile::SettingsPath());

// The GMT date and time texts of `config` from a reading of the computer's
// clock, converted as the entries' local date and time are, and the record
// marked as following the clock: for hosts that build a configuration without
// the settings file, and for the worker when a receiver comes back.
void SetClockTexts(ReceiverConfig& config, const ClockReading& now);

// A start position the check accepts: neither coordinate exactly 0 (the
// receiver would start from nowhere), none past the poles or the date line,
// both finite. Stop saves no other, so that the next silent start is not refused.
bool IsAcceptedStartPosition(double latitude, double longitude);

// The calendar year a typed year stands for: 81-99 are 1981-1999, 0-80 and
// 1900-1980 are 2000-2080, 1981-2080 are themselves.
int YearFromTyped(int typed);

// Signed degrees from "42 30", "-71 30" or "42.5"; 0 when there is no number.
double ParseDegrees(std::string_view text);

struct DateParts {
    std::optional<int> month, day, year;
};
DateParts ParseDate(std::string_view text);  // "MM/DD/YY"

struct TimeParts {
    std::optional<int> hour, minute, second;
};
TimeParts ParseTime(std::string_view text);  // "HH:MM:SS"

}  // namespace vexa
