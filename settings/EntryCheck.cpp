#include "settings/EntryCheck.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "protocols/DeviceTable.h"
#include "platform/CommSettings.h"
#include "platform/Decimal.h"
#include "settings/PortMap.h"
#include "settings/ReferenceTables.h"

namespace vexa {
namespace {

constexpr std::string_view kSection = "Init";

constexpr const char* kNoDevice = "You must specify a GPS device";
constexpr const char* kNoPort = "You must specify a communications port";
constexpr const char* kBadSettings =
    "You must specify a valid settings string (e.g. 4800,8,N,1)\n"
    "Suggestion: select the correct GPS device and use the default settings";
constexpr const char* kNoSpeedSearch =
    "This GPS device cannot find its line speed by itself: specify a baud rate (e.g. 4800,8,N,1)\n"
    "Suggestion: select the correct GPS device and use the default settings";
constexpr const char* kNoPosition = "You must specify a valid latitude/longitude pair or a state";
constexpr const char* kBadDate = "Invalid date";
constexpr const char* kBadTime = "Invalid time";

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A text that is saved must not break the settings file's lines.
bool HasControlCharacter(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// The leading decimal digits after optional white space and sign, as atoi reads
// them; nothing when there are no digits. Large values clamp.
std::optional<int> ReadInteger(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (value <= INT_MAX) value = value * 10 + (text[i] - '0');
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    return static_cast<int>(value);
}

// The three integers of "12/31/98" or "23:30:00", each after one more separator.
void ReadThreeParts(std::string_view text, char separator, std::optional<int> (&parts)[3]) {
    size_t at = 0;
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            size_t found = text.find(separator, at);
            if (found == std::string_view::npos) return;
            at = found + 1;
        }
        parts[k] = ReadInteger(text.substr(at));
    }
}

int64_t FloorDivide(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days from 1 March of year 0 in the proleptic Gregorian calendar. Counting from
// March puts the leap day last, so the month lengths from March on repeat in a
// 153-day pattern of five months.
int64_t DaysFromCivil(int64_t year, int month, int day) {
    int64_t y = month <= 2 ? year - 1 : year;
    int marchMonth = month <= 2 ? month + 9 : month - 3;
    int64_t leapDays = FloorDivide(y, 4) - FloorDivide(y, 100) + FloorDivide(y, 400);
    return 365 * y + leapDays + (153 * marchMonth + 2) / 5 + day - 1;
}

void CivilFromDays(int64_t days, int64_t& year, int& month, int& day) {
    constexpr int64_t kDaysPer400Years = 146097;
    int64_t cycle = FloorDivide(days, kDaysPer400Years);
    int64_t inCycle = days - cycle * kDaysPer400Years;  // 0 to 146096
    // Leap days before `inCycle` are taken out so that every year counts 365.
    int64_t yearInCycle =
        (inCycle - inCycle / 1460 + inCycle / 36524 - inCycle / (kDaysPer400Years - 1)) / 365;
    int64_t dayInYear = inCycle - (365 * yearInCycle + yearInCycle / 4 - yearInCycle / 100);
    int marchMonth = static_cast<int>((5 * dayInYear + 2) / 153);
    day = static_cast<int>(dayInYear - (153 * marchMonth + 2) / 5 + 1);
    month = marchMonth < 10 ? marchMonth + 3 : marchMonth - 9;
    year = cycle * 400 + yearInCycle + (month <= 2 ? 1 : 0);
}

void TwoDigits(int64_t value, char* out) {
    int v = static_cast<int>(value % 100);
    if (v < 0) v += 100;
    out[0] = static_cast<char>('0' + v / 10);
    out[1] = static_cast<char>('0' + v % 10);
}

void ThreePairs(int64_t a, int64_t b, int64_t c, char (&out)[10]) {
    TwoDigits(a, out);
    TwoDigits(b, out + 2);
    TwoDigits(c, out + 4);
    out[6] = '\0';
}

// The local date and time less `offsetHours` as GMT texts: whole seconds,
// truncated toward zero, carried by the Gregorian calendar.
void SetGmtTexts(ReceiverConfig& config, int64_t year, int month, int day, int hour, int minute, int second,
                 double offsetHours) {
    // Bounded so that no offset overflows.
    constexpr double kMaxOffsetSeconds = 1e13;
    double offsetSeconds = std::isfinite(offsetHours) ? std::trunc(offsetHours * 3600.0) : 0.0;
    if (offsetSeconds > kMaxOffsetSeconds) offsetSeconds = kMaxOffsetSeconds;
    if (offsetSeconds < -kMaxOffsetSeconds) offsetSeconds = -kMaxOffsetSeconds;

    int64_t local = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    int64_t gmt = local - static_cast<int64_t>(offsetSeconds);
    int64_t gmtDays = FloorDivide(gmt, 86400);
    int64_t secondOfDay = gmt - gmtDays * 86400;
    int64_t gmtYear = 0;
    int gmtMonth = 0, gmtDay = 0;
    CivilFromDays(gmtDays, gmtYear, gmtMonth, gmtDay);
    ThreePairs(gmtDay, gmtMonth, gmtYear, config.dateText);
    ThreePairs(secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60, config.timeText);
}

// A zone entry the list cannot hold is taken as "[manual]".
int ListedZone(int zoneSelection) {
    return zoneSelection < -1 || zoneSelection > kTimeZoneCount ? 0 : zoneSelection;
}

std::string Decimal(int value) {
    char buffer[16];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

}  // namespace

int YearFromTyped(int typed) {
    // Counted from 1900 as the C library counts years; wide enough for any int.
    int64_t year = typed;
    if (year >= 1900) year -= 1900;
    if (year <= 80) year += 100;
    year += 1900;
    return year > INT_MAX ? INT_MAX : static_cast<int>(year);
}

// "42 30" is 42 degrees 30 minutes; the minutes follow the degrees' own sign, so
// "-0 30" lies south of the equator and "0 30" north of it.
double ParseDegrees(std::string_view text) {
    std::optional<double> degrees = ReadDecimal(text);
    if (!degrees) return 0.0;
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    while (i < text.size() && text[i] != ' ') ++i;
    double minutes = ReadDecimal(text.substr(i)).value_or(0.0);
    double value = std::signbit(*degrees) ? *degrees - minutes / 60.0 : *degrees + minutes / 60.0;
    return std::isfinite(value) ? value : 0.0;
}

// "12/31/98", as the computer's clock writes a date.
DateParts ParseDate(std::string_view text) {
    std::optional<int> parts[3];
    ReadThreeParts(text, '/', parts);
    return DateParts{parts[0], parts[1], parts[2]};
}

// "23:30:00"
TimeParts ParseTime(std::string_view text) {
    std::optional<int> parts[3];
    ReadThreeParts(text, ':', parts);
    return TimeParts{parts[0], parts[1], parts[2]};
}

bool IsAcceptedStartPosition(double latitude, double longitude) {
    // Past the poles or the date line the receiver's texts cannot hold the value;
    // NaN fails every comparison.
    return latitude != 0.0 && longitude != 0.0 && std::fabs(latitude) <= 90.0 && std::fabs(longitude) <= 180.0;
}

void SetClockTexts(ReceiverConfig& config, const ClockReading& now) {
    // The computer's own zone: standard time west of GMT, plus the daylight-saving hour.
    double offsetHours = -now.standardMinutesWest / 60.0 + (now.daylightSaving ? 1.0 : 0.0);
    SetGmtTexts(config, now.year, now.month, now.day, now.hour, now.minute, now.second, offsetHours);
    config.useSystemTime = true;
}

AcceptResult CheckEntries(const InitEntries& entries, ReceiverConfig& config) {
    auto reject = [](const char* message) { return AcceptResult{false, message, {}}; };

    const DeviceInfo* device = FindDevice(entries.deviceSelection);
    if (!device) return reject(kNoDevice);
    if (PortName(entries.portChoice).empty()) return reject(kNoPort);

    const std::string& settings = entries.lineSettings;
    // "auto" stands for a speed only where the link can find it on the line.
    const bool autoBaud = IsAutoBaud(std::string_view(settings).substr(0, settings.find(',')));
    if (autoBaud && !device->findsSpeed && !HasControlCharacter(settings)) return reject(kNoSpeedSearch);
    if (HasControlCharacter(settings) || !(autoBaud || CheckSettingsField(settings, 1, BaudRates())) ||
        !CheckSettingsField(settings, 2, DataBits()) || !CheckSettingsField(settings, 3, Parities()) ||
        !CheckSettingsField(settings, 4, StopBits()))
        return reject(kBadSettings);

    double latitude = ParseDegrees(entries.startLatitude);
    double longitude = ParseDegrees(entries.startLongitude);
    if (!IsAcceptedStartPosition(latitude, longitude) || HasControlCharacter(entries.startLatitude) ||
        HasControlCharacter(entries.startLongitude))
        return reject(kNoPosition);

    DateParts date = ParseDate(entries.initDate);
    if (!date.year || !date.month || *date.month < 1 || *date.month > 12 || !date.day || *date.day < 1 ||
        *date.day > DaysInMonth(*date.month, *date.year))
        return reject(kBadDate);

    TimeParts time = ParseTime(entries.initTime);
    int second = time.second.value_or(0);
    if (!time.hour || *time.hour < 0 || *time.hour > 23 || !time.minute || *time.minute < 0 ||
        *time.minute > 59 || second < 0 || second > 59)
        return reject(kBadTime);

    int64_t year = YearFromTyped(*date.year);

    int zone = ListedZone(entries.zoneSelection);
    double offset = 0.0;
    if (zone >= 1)
        offset = TimeZones()[static_cast<size_t>(zone - 1)].hours;
    else if (zone == 0)
        offset = entries.offsetHours;
    if (entries.daylightSaving) offset += 1.0;

    ReceiverConfig accepted{};
    accepted.deviceIndex = entries.deviceSelection;
    accepted.portIndex = entries.portChoice;
    size_t length = settings.size() < sizeof accepted.settings - 1 ? settings.size() : sizeof accepted.settings - 1;
    std::memcpy(accepted.settings, settings.data(), length);
    SetStartPosition(accepted, latitude, longitude);
    SetGmtTexts(accepted, year, *date.month, *date.day, *time.hour, *time.minute, second, offset);
    accepted.useSystemTime = entries.useSystemTime;
    config = accepted;
    return AcceptResult{true, {}, {}};
}

std::string SaveEntries(const InitEntries& entries, const std::filesystem::path& file) {
    profile::KeyValues keys = {
        {"device", Decimal(entries.deviceSelection)},
        {"port", Decimal(entries.portChoice)},
        {"settings", entries.lineSettings},
        {"state", Decimal(entries.locationSelection)},
    };
    if (entries.locationSelection == 0) {
        keys.emplace_back("lat", entries.startLatitude);
        keys.emplace_back("lon", entries.startLongitude);
    }
    keys.emplace_back("systime", entries.useSystemTime ? "1" : "0");
    keys.emplace_back("timezone", Decimal(ListedZone(entries.zoneSelection)));
    keys.emplace_back("offset", FormatFixed6(entries.offsetHours));
    // One replacement: the file never holds half of an accepted entry set.
    std::string saveError;
    profile::WriteStrings(kSection, keys, file, &saveError);
    return saveError;
}

AcceptResult AcceptEntries(const InitEntries& entries, ReceiverConfig& config,
                           const std::filesystem::path& file) {
    AcceptResult result = CheckEntries(entries, config);
    if (result.accepted) ResolvePortPath(config, file);
    // A failed save does not undo the acceptance: the record stands regardless.
    if (result.accepted) result.saveError = SaveEntries(entries, file);
    return result;
}

}  // namespace vexa
