/*
 * Answers lookups from constant arrays that live as long as the program, so the spans and row
 * pointers handed out need no freeing and stay valid. The baud texts are the exception: they are
 * passed on from OfferedBaudTexts instead of being kept here. A caller checking typed line
 * settings pairs a field number with the matching choice list and gives both to
 * CheckSettingsField, which compares text and converts nothing to a number. There is no changing
 * state, so the functions can be called in any order.
 */
#include "settings/ReferenceTables.h"

#include <array>

#include "platform/CommSettings.h"

namespace vexa {
namespace {

// Row order is part of the settings file: the "timezone" key holds row + 1, so 3 means row 2,
// Mountain, -7. Reordering the rows would change what saved files mean.
constexpr TimeZoneRow kZones[kTimeZoneCount] = {
    {"Eastern", "EST", -5},  {"Central", "CST", -6}, {"Mountain", "MST", -7},
    {"Pacific", "PST", -8},  {"Alaska", "AST", -9},  {"Hawaii", "HST", -10},
};

// The row order is what the "state" key stores: never sort or insert.
//   name                     abbr.   lat.     lon.      zone  second zone  row
constexpr RegionRow kRegions[kRegionCount] = {
    {"ALABAMA",               "AL",   32.77,   -86.85,  -6.0,   0.0},  // 1
    {"ALASKA",                "AK",   64.87,  -152.75,  -9.0,   0.0},  // 2
    {"ARIZONA",               "AZ",   34.53,  -111.82,  -7.0,   0.0},  // 3
    {"ARKANSAS",              "AR",   35.01,   -92.53,  -6.0,   0.0},  // 4
    {"CALIFORNIA",            "CA",   36.91,  -120.21,  -8.0,   0.0},  // 5
    {"COLORADO",              "CO",   39.07,  -105.65,  -7.0,   0.0},  // 6
    {"CONNECTICUT",           "CT",   41.63,   -72.71,  -5.0,   0.0},  // 7
    {"DISTRICT OF COLUMBIA",  "DC",   38.91,   -77.01,  -5.0,   0.0},  // 8
    {"DELAWARE",              "DE",   38.83,   -75.45,  -5.0,   0.0},  // 9
    {"FLORIDA",               "FL",   28.33,   -81.75,  -5.0,   0.0},  // 10
    {"GEORGIA",               "GA",   32.81,   -83.60,  -5.0,   0.0},  // 11
    {"HAWAII",                "HI",   21.46,  -157.99, -10.0,   0.0},  // 12
    {"IDAHO",                 "ID",   44.17,  -114.92,  -7.0,   0.0},  // 13
    {"ILLINOIS",              "IL",   40.27,   -89.40,  -6.0,   0.0},  // 14
    {"INDIANA",               "IN",   40.27,   -86.22,  -5.0,  -6.0},  // 15
    {"IOWA",                  "IA",   42.17,   -93.65,  -6.0,   0.0},  // 16
    {"KANSAS",                "KS",   38.57,   -98.51,  -6.0,  -7.0},  // 17
    {"KENTUCKY",              "KY",   37.73,   -85.01,  -5.0,   0.0},  // 18
    {"LOUISIANA",             "LA",   31.33,   -92.62,  -6.0,   0.0},  // 19
    {"MAINE",                 "ME",   45.22,   -69.13,  -5.0,   0.0},  // 20
    {"MARYLAND",              "MD",   39.31,   -76.62,  -5.0,   0.0},  // 21
    {"MASSACHUSETTS",         "MA",   42.41,   -71.94,  -5.0,   0.0},  // 22
    {"MICHIGAN",              "MI",   44.01,   -85.07,  -5.0,  -6.0},  // 23
    {"MINNESOTA",             "MN",   46.43,   -94.38,  -6.0,   0.0},  // 24
    {"MISSISSIPPI",           "MS",   32.83,   -89.93,  -6.0,   0.0},  // 25
    {"MISSOURI",              "MO",   38.51,   -92.41,  -6.0,   0.0},  // 26
    {"MONTANA",               "MT",   47.01,  -109.77,  -7.0,  -8.0},  // 27
    {"NORTH CAROLINA",        "NC",   35.67,   -79.15,  -5.0,   0.0},  // 28
    {"NORTH DAKOTA",          "ND",   47.37,  -100.48,  -6.0,  -7.0},  // 29
    {"NEBRASKA",              "NE",   41.53,   -99.57,  -6.0,  -7.0},  // 30
    {"NEVADA",                "NV",   39.43,  -116.95,  -8.0,   0.0},  // 31
    {"NEW HAMPSHIRE",         "NH",   43.51,   -71.71,  -5.0,   0.0},  // 32
    {"NEW JERSEY",            "NJ",   40.13,   -74.47,  -5.0,   0.0},  // 33
    {"NEW MEXICO",            "NM",   34.47,  -106.02,  -7.0,   0.0},  // 34
    {"NEW YORK",              "NY",   43.01,   -75.68,  -5.0,   0.0},  // 35
    {"OHIO",                  "OH",   40.37,   -82.82,  -5.0,   0.0},  // 36
    {"OKLAHOMA",              "OK",   35.57,   -97.43,  -6.0,   0.0},  // 37
    {"OREGON",                "OR",   43.93,  -120.83,  -8.0,  -7.0},  // 38
    {"PENNSYLVANIA",          "PA",   40.91,   -77.93,  -5.0,   0.0},  // 39
    {"RHODE ISLAND",          "RI",   41.71,   -71.51,  -5.0,   0.0},  // 40
    {"SOUTH CAROLINA",        "SC",   33.97,   -80.92,  -5.0,   0.0},  // 41
    {"SOUTH DAKOTA",          "SD",   44.44,  -100.27,  -6.0,  -7.0},  // 42
    {"TENNESSEE",             "TN",   35.91,   -86.37,  -6.0,  -5.0},  // 43
    {"TEXAS",                 "TX",   31.45,   -99.25,  -6.0,  -7.0},  // 44
    {"UTAH",                  "UT",   39.17,  -111.63,  -7.0,   0.0},  // 45
    {"VERMONT",               "VT",   44.11,   -72.82,  -5.0,   0.0},  // 46
    {"VIRGINIA",              "VA",   37.71,   -78.33,  -5.0,   0.0},  // 47
    {"WASHINGTON",            "WA",   47.43,  -120.43,  -8.0,   0.0},  // 48
    {"WEST VIRGINIA",         "WV",   38.57,   -80.91,  -5.0,  -6.0},  // 49
    {"WISCONSIN",             "WI",   44.63,   -89.93,  -6.0,   0.0},  // 50
    {"WYOMING",               "WY",   43.01,  -107.61,  -7.0,  -6.0},  // 51
    {"ALBERTA",               "ALB",  54.61,  -114.62,  -7.0,   0.0},  // 52
    {"BAJA CALIFORNIA",       "BAJ",  30.27,  -115.13,  -8.0,   0.0},  // 53
    {"BRITISH COLUMBIA",      "BRI",  54.01,  -124.62,  -8.0,  -7.0},  // 54
    {"CHIHUAHUA",             "CHI",  28.93,  -106.31,  -6.0,   0.0},  // 55
    {"COAHUILA",              "COA",  27.53,  -102.22,  -6.0,   0.0},  // 56
    {"DURANGO",               "DUR",  25.13,  -104.87,  -6.0,   0.0},  // 57
    {"MANITOBA",              "MAN",  55.61,   -97.18,  -6.0,   0.0},  // 58
    {"NEW BRUNSWICK",         "NEW",  46.71,   -66.15,  -4.0,   0.0},  // 59
    {"NUEVO LEON",            "NUE",  25.63,   -99.82,  -6.0,   0.0},  // 60
    {"ONTARIO",               "ONT",  50.93,   -86.31,  -5.0,  -6.0},  // 61
    {"QUEBEC",                "QUE",  52.27,   -72.38,  -5.0,   0.0},  // 62
    {"SASKATCHEWAN",          "SAS",  55.01,  -105.67,  -6.0,  -7.0},  // 63
    {"SONORA",                "SON",  29.81,  -110.72,  -7.0,   0.0},  // 64
    {"TAMAULIPAS",            "TAM",  24.21,   -98.47,  -6.0,   0.0},  // 65
    {"ZACATECAS",             "ZAC",  23.71,  -102.98,  -6.0,   0.0},  // 66
};

// CheckSettingsField trims the typed value but not the choices, so an entry here with a blank
// around it could never match.
constexpr std::string_view kDataBits[] = {"7", "8"};
// Upper case is only how the list shows them; a typed "n" matches "N".
constexpr std::string_view kParities[] = {"N", "O", "E"};
// Matched as text, so "2" is accepted while "2.0" is not.
constexpr std::string_view kStopBits[] = {"1", "1.5", "2"};

// January is at index 0, hence the month - 1 in DaysInMonth. February holds its short length and
// the leap day is added there.
constexpr std::array<int, 12> kMonthDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Only space and tab count as blanks. A CR or LF left at the end of a value stays in it and makes
// the comparison fail.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Changes A to Z only and does not depend on the locale; any other char, including a negative one,
// comes back as it is.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    // The equal length is also what makes b[i] valid in the loop, which is bounded by a alone.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

}  // namespace

// "[manual]" has no row here, so a caller must handle timezone 0 before subtracting 1 to index the
// span.
std::span<const TimeZoneRow> TimeZones() { return kZones; }

// Numbers start at 1, so 44 gives kRegions[43], TEXAS. The "state" value 0, meaning last location,
// gives null like any number out of range, and the caller has to test for it.
const RegionRow* Region(int number) {
    return number >= 1 && number <= kRegionCount ? &kRegions[number - 1] : nullptr;
}

std::span<const std::string_view> BaudRates() { return OfferedBaudTexts(); }
std::span<const std::string_view> DataBits() { return kDataBits; }
std::span<const std::string_view> Parities() { return kParities; }
std::span<const std::string_view> StopBits() { return kStopBits; }

int DaysInMonth(int month, int year) {
    // Must come before the array access. With 0 returned for a bad month, no day from 1 up can fit
    // in it.
    if (month < 1 || month > 12) return 0;
    // The year as typed, two or four digits: no century rule.
    return kMonthDays[static_cast<size_t>(month - 1)] + (month == 2 && year % 4 == 0 ? 1 : 0);
}

// "4800, 8 ,n,1": fields are compared as text, so "04800" is no baud rate, and
// anything after a fourth comma is not looked at.
bool CheckSettingsField(std::string_view settings, int field, std::span<const std::string_view> choices) {
    // For "4800, 8 ,n,1" and field 2, one comma is skipped and at becomes 5. The rest is " 8
    // ,n,1", cut at its first comma to " 8 " and trimmed to "8".
    size_t at = 0;
    // For field 1 the loop does not run and the value starts at the beginning of the text.
    for (int skip = 1; skip < field; ++skip) {
        size_t comma = settings.find(',', at);
        // Too few commas means the field is absent, which is a mismatch whatever the choices are.
        if (comma == std::string_view::npos) return false;
        at = comma + 1;
    }
    // After a trailing comma, at equals the size of the text; substr allows that and gives an
    // empty value.
    std::string_view value = settings.substr(at);
    // In the last field find returns npos, and substr then keeps everything that is left.
    value = value.substr(0, value.find(','));
    while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
    while (!value.empty() && IsBlank(value.back())) value.remove_suffix(1);
    // An empty field is compared like any other, and no entry of the three lists defined above is
    // empty.
    for (std::string_view choice : choices)
        if (EqualIgnoringCase(value, choice)) return true;
    return false;
}

}  // namespace vexa
