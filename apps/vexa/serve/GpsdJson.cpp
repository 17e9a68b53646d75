#include "apps/vexa/serve/GpsdJson.h"

#include <time.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <utility>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "apps/vexa/Json.h"

namespace vexa::serve {
namespace {

constexpr double kMetresPerFoot = 0.3048;
constexpr double kMetresPerSecondPerMph = 0.44704;
// gpsd's user-equivalent range errors, metres at 95 %: horizontal, vertical
// and position, without and with differential corrections; and its time error
// of a fix, half the resolution of the receiver's clock.
constexpr double kHorizontalUere = 15.0, kHorizontalUereDgps = 3.75;
constexpr double kVerticalUere = 23.0, kVerticalUereDgps = 5.75;
constexpr double kPositionUere = 19.0, kPositionUereDgps = 4.75;
constexpr double kTimeError = 0.005;

// The fraction of the fix's second, [0, 1).
double Fraction(const Fix& fix) {
    const double f = fix.timeFraction;
    return std::isfinite(f) && f > 0.0 && f < 1.0 ? f : 0.0;
}

// "2026-12-25T08:30:00.250Z": the receiver's time with its fraction.
std::string FixTime(const Fix& fix) {
    std::string iso = IsoTime(fix.Date(), fix.Time());
    if (iso.empty()) return iso;
    const int millis = std::min(999, static_cast<int>(std::floor(Fraction(fix) * 1000.0 + 0.5)));
    const char text[] = {static_cast<char>('0' + millis / 100), static_cast<char>('0' + millis / 10 % 10),
                         static_cast<char>('0' + millis % 10)};
    iso.replace(20, 3, text, 3);
    return iso;
}

// The east and north dilutions from the geometry of the satellites used, as
// gpsd finds them: the diagonal of the inverse of GᵀG, G holding a row
// (east, north, up, 1) of each satellite's unit vector. None (NaN) without
// four used satellites whose place is known, or for a singular geometry.
struct AxisDops {
    double x = std::numeric_limits<double>::quiet_NaN();
    double y = std::numeric_limits<double>::quiet_NaN();
};
AxisDops AxisDopsOf(const SkyView& sky) {
    constexpr double kDegree = 3.14159265358979323846 / 180.0;
    double m[4][8] = {};  // GᵀG beside the unit matrix
    int used = 0;
    for (int i = 0; i < std::clamp(sky.count, 0, kMaxSatellites); ++i) {
        const SatelliteInfo& sat = sky.satellites[i];
        if (!sat.used || sat.elevation < 0 || sat.elevation > 90 || sat.azimuth < 0 || sat.azimuth >= 360) continue;
        const double el = sat.elevation * kDegree, az = sat.azimuth * kDegree;
        const double row[4] = {std::cos(el) * std::sin(az), std::cos(el) * std::cos(az), std::sin(el), 1.0};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) m[r][c] += row[r] * row[c];
        ++used;
    }
    if (used < 4) return {};
    for (int r = 0; r < 4; ++r) m[r][4 + r] = 1.0;
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
        if (std::fabs(m[pivot][c]) < 1e-9) return {};
        if (pivot != c)
            for (int k = 0; k < 8; ++k) std::swap(m[c][k], m[pivot][k]);
        const double scale = m[c][c];
        for (int k = 0; k < 8; ++k) m[c][k] /= scale;
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            const double f = m[r][c];
            for (int k = 0; k < 8; ++k) m[r][k] -= f * m[c][k];
        }
    }
    if (!(m[0][4] > 0.0) || !(m[1][5] > 0.0)) return {};
    return {std::sqrt(m[0][4]), std::sqrt(m[1][5])};
}

// gpsd's PRN, one numbering over every constellation: a receiver that numbers
// a constellation's satellites from 1 has them moved into that constellation's
// range (GLONASS 65, QZSS 193, Galileo 301, BeiDou 401).
int GpsdPrn(const SatelliteInfo& sat) {
    const int prn = sat.prn;
    switch (sat.system) {
    case GnssGlonass: return prn >= 1 && prn <= 32 ? 64 + prn : prn;
    case GnssQzss: return prn >= 1 && prn <= 10 ? 192 + prn : prn;
    case GnssGalileo: return prn >= 1 && prn <= 36 ? 300 + prn : prn;
    case GnssBeidou: return prn >= 1 && prn <= 63 ? 400 + prn : prn;
    default: return prn;
    }
}

// A dilution the receiver gave; NaN where it gave none.
double Dop(double value) { return value > 0.0 && std::isfinite(value) ? value : std::numeric_limits<double>::quiet_NaN(); }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The end (one past the closing brace) of the JSON object starting at
// `from`, or npos when the line ends first.
size_t ObjectEnd(std::string_view line, size_t from) {
    int depth = 0;
    bool inString = false;
    for (size_t i = from; i < line.size(); ++i) {
        const char c = line[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0) return i + 1;
        }
    }
    return std::string_view::npos;
}

Request Error(std::string message) {
    Request r;
    r.kind = Request::Kind::Error;
    r.error = std::move(message);
    return r;
}

// At most 32 characters of what a client sent, for a message about it.
std::string Excerpt(std::string_view text) {
    return std::string(text.substr(0, 32)) + (text.size() > 32 ? "..." : "");
}

// Reads ?WATCH's argument into `r`; a message when it is not one. The
// members are looked at in the order of their names, so that an argument with
// several faults is always told of the same one.
std::string ReadWatch(const nlohmann::json& object, Request& r) {
    for (const auto& [key, value] : object.items()) {
        if (key == "enable" || key == "json" || key == "nmea") {
            if (!value.is_boolean()) return "'" + key + "' is not true or false";
            (key == "enable" ? r.enable : key == "json" ? r.json : r.nmea) = value.get<bool>();
        } else if (key == "device") {
            if (!value.is_string()) return "'device' is not a text";
            r.device = value.get<std::string>();
        } else if (key == "scaled" || key == "timing" || key == "split24" || key == "pps") {
            // Formats this server has no data for: accepted, and reported off.
            if (!value.is_boolean()) return "'" + key + "' is not true or false";
        } else if (key == "raw") {
            // gpsd's levels are 0 to 2; a client's true is 1.
            if (value.is_boolean()) {
                r.raw = value.get<bool>() ? 1 : 0;
            } else {
                const double level = value.is_number() ? value.get<double>() : -1;
                if (!(level == 0 || level == 1 || level == 2)) return "'raw' is not 0, 1 or 2";
                r.raw = static_cast<int>(level);
            }
        } else if (key == "class") {
            if (!value.is_string() || value.get_ref<const std::string&>() != "WATCH") return "'class' is not \"WATCH\"";
        } else if (key == "remote") {
            if (!value.is_string()) return "'remote' is not a text";
        } else {
            return "unknown attribute '" + Excerpt(key) + "'";
        }
    }
    return {};
}

std::string ReadDevice(const nlohmann::json& object) {
    for (const auto& [key, value] : object.items()) {
        if (key == "class" || key == "path") continue;
        return "the device's settings cannot be changed through this server";
    }
    return {};
}

void AppendNumber(std::string& out, double value, int decimals) {
    char text[48];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    out.append(text, result.ec == std::errc{} ? result.ptr : text);
}

// Appends ,"key":value when the value is a finite number.
void Field(std::string& out, std::string_view key, double value, int decimals) {
    if (!std::isfinite(value)) return;
    out += ",\"";
    out += key;
    out += "\":";
    AppendNumber(out, value, decimals);
}

void Field(std::string& out, std::string_view key, std::string_view text) {
    out += ",\"";
    out += key;
    out += "\":";
    out += cli::JsonQuoted(text);
}

void Field(std::string& out, std::string_view key, bool value) {
    out += ",\"";
    out += key;
    out += value ? "\":true" : "\":false";
}

void Field(std::string& out, std::string_view key, int value) {
    out += ",\"";
    out += key;
    out += "\":";
    out += std::to_string(value);
}

// Takes the next number of a date or time text off `text`: blanks, one to
// three digits within [low, high], then `separator` ('\0': the text's end).
bool Part(std::string_view& text, char separator, int low, int high, int& value) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    const size_t digits = i;
    value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - digits < 3) value = value * 10 + (text[i++] - '0');
    if (i == digits || value < low || value > high) return false;
    if (separator == '\0') return i == text.size();
    if (i >= text.size() || text[i] != separator) return false;
    text.remove_prefix(i + 1);
    return true;
}

std::string Format(int year, int month, int day, int hour, int minute, int second, int millis) {
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", year, month, day, hour, minute,
                  second, millis);
    return text;
}

}  // namespace

std::vector<Request> ParseRequestLine(std::string_view line) {
    std::vector<Request> out;
    size_t pos = 0;
    for (;;) {
        while (pos < line.size() && (IsBlank(line[pos]) || line[pos] == ';')) ++pos;
        if (pos >= line.size()) return out;
        if (line[pos] != '?') {
            out.push_back(Error("Unrecognized request '" + Excerpt(line.substr(pos)) + "'"));
            return out;
        }
        const size_t nameStart = ++pos;
        while (pos < line.size() && ((line[pos] >= 'A' && line[pos] <= 'Z') || (line[pos] >= 'a' && line[pos] <= 'z')))
            ++pos;
        const std::string_view name = line.substr(nameStart, pos - nameStart);
        Request r;
        if (name == "VERSION") r.kind = Request::Kind::Version;
        else if (name == "DEVICES") r.kind = Request::Kind::Devices;
        else if (name == "DEVICE") r.kind = Request::Kind::Device;
        else if (name == "WATCH") r.kind = Request::Kind::Watch;
        else if (name == "POLL") r.kind = Request::Kind::Poll;
        else {
            out.push_back(Error("Unrecognized request '" + Excerpt(line.substr(nameStart - 1)) + "'"));
            return out;
        }
        if (pos < line.size() && line[pos] == '=') {
            ++pos;
            const size_t end = pos < line.size() && line[pos] == '{' ? ObjectEnd(line, pos) : std::string_view::npos;
            if (end == std::string_view::npos) {
                out.push_back(Error("Invalid " + std::string(name) + ": the argument is not a JSON object"));
                return out;
            }
            const std::string_view text = line.substr(pos, end - pos);
            pos = end;
            const nlohmann::json document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
            if (document.is_discarded() || !document.is_object()) {
                out.push_back(Error("Invalid " + std::string(name) + ": malformed JSON"));
                return out;
            }
            r.hasArgument = true;
            std::string problem;
            if (r.kind == Request::Kind::Watch) problem = ReadWatch(document, r);
            else if (r.kind == Request::Kind::Device) problem = ReadDevice(document);
            if (!problem.empty()) {
                out.push_back(Error("Invalid " + std::string(name) + ": " + problem));
                return out;
            }
        } else if (pos < line.size() && !IsBlank(line[pos]) && line[pos] != ';') {
            out.push_back(Error("Unrecognized request '" + Excerpt(line.substr(nameStart - 1)) + "'"));
            return out;
        }
        out.push_back(std::move(r));
    }
}

std::string IsoTime(std::string_view date, std::string_view time) {
    // "12/25/26" from an NMEA receiver, " 3/07/105" (years since 1900, blank
    // padded) from a Rockwell one or a log; " 8:30:00".
    int month, day, year, hour, minute, second;
    if (!Part(date, '/', 1, 12, month) || !Part(date, '/', 1, 31, day) || !Part(date, '\0', 0, 199, year) ||
        !Part(time, ':', 0, 23, hour) || !Part(time, ':', 0, 59, minute) || !Part(time, '\0', 0, 60, second))
        return {};
    // Two-digit years run from 1980, when GPS time starts.
    year = year >= 100 ? 1900 + year : year < 80 ? 2000 + year : 1900 + year;
    return Format(year, month, day, hour, minute, second, 0);
}

std::string IsoTimeOfMillis(int64_t millis) {
    const time_t seconds = static_cast<time_t>(millis / 1000);
    tm gmt{};
    if (!gmtime_r(&seconds, &gmt)) return {};
    return Format(gmt.tm_year + 1900, gmt.tm_mon + 1, gmt.tm_mday, gmt.tm_hour, gmt.tm_min, gmt.tm_sec,
                  static_cast<int>(millis % 1000));
}

double FixSeconds(const Fix& fix) {
    const std::string iso = IsoTime(fix.Date(), fix.Time());
    if (iso.empty()) return std::numeric_limits<double>::quiet_NaN();
    tm t{};
    t.tm_year = std::stoi(iso.substr(0, 4)) - 1900;
    t.tm_mon = std::stoi(iso.substr(5, 2)) - 1;
    t.tm_mday = std::stoi(iso.substr(8, 2));
    t.tm_hour = std::stoi(iso.substr(11, 2));
    t.tm_min = std::stoi(iso.substr(14, 2));
    t.tm_sec = std::stoi(iso.substr(17, 2));
    return static_cast<double>(timegm(&t)) + Fraction(fix);
}

int ModeOf(int32_t status) { return status >= 0 && status <= 3 ? status : 0; }

int StatusOf(const Fix& fix) {
    if (ModeOf(fix.status) < 2) return 0;
    switch (fix.fixQuality) {
    case 2: return 2;
    case 4: return 3;
    case 5: return 4;
    case 6: return 5;
    case 7: return 7;
    case 8: return 8;
    default: return 1;  // GPS, PPS, or a receiver that gives no quality
    }
}

double ClimbTracker::Next(const Fix& fix) {
    const double seconds = FixSeconds(fix);
    if (ModeOf(fix.status) != 3 || !std::isfinite(seconds) || !std::isfinite(fix.elevation)) {
        Clear();
        return climb_;
    }
    const double altitude = fix.elevation * kMetresPerFoot;
    if (std::isfinite(seconds_) && seconds > seconds_) {
        climb_ = (altitude - altitude_) / (seconds - seconds_);
        // A jump no receiver flies is a new start, not a climb.
        if (!(std::fabs(climb_) < 10000.0)) climb_ = std::numeric_limits<double>::quiet_NaN();
    } else if (!(std::isfinite(seconds_) && seconds == seconds_)) {
        climb_ = std::numeric_limits<double>::quiet_NaN();
    }
    seconds_ = seconds;
    altitude_ = altitude;
    return climb_;
}

std::string VersionJson(std::string_view release) {
    std::string out = "{\"class\":\"VERSION\"";
    Field(out, "release", release);
    Field(out, "rev", release);
    Field(out, "proto_major", kProtoMajor);
    Field(out, "proto_minor", kProtoMinor);
    return out + "}";
}

std::string_view GpsdDriverOf(std::string_view receiverName) {
    // The maker's binary model and the Rockwell receiver speak the Zodiac
    // chipset's binary messages; the Garmins report through NMEA and their
    // own $PGRM sentences.
    static constexpr std::pair<std::string_view, std::string_view> kDrivers[] = {
        {"Varonel Ombrix", "NMEA0183"},        {"Varonel Ketavo", "Zodiac"},
        {"Garmin GPS 30", "Garmin NMEA"},      {"Garmin GPS 45", "Garmin NMEA"},
        {"Rockwell (binary mode)", "Zodiac"},  {"Trimble (NMEA mode)", "NMEA0183"},
        {"Magellan", "NMEA0183"},              {"generic NMEA", "NMEA0183"},
        {"NMEA 0183 (multi-GNSS)", "NMEA0183"},
    };
    for (const auto& [name, driver] : kDrivers)
        if (name == receiverName) return driver;
    return {};
}

std::string DeviceJson(const Device& device) {
    std::string out = "{\"class\":\"DEVICE\"";
    Field(out, "path", device.path);
    if (!device.driver.empty()) Field(out, "driver", device.driver);
    if (!device.subtype.empty()) Field(out, "subtype", device.subtype);
    if (!device.activated.empty()) {
        Field(out, "activated", device.activated);
        Field(out, "flags", 1);  // seen GPS data
    }
    Field(out, "native", 0);
    if (device.bps > 0) {
        Field(out, "bps", static_cast<int>(device.bps));
        Field(out, "parity", std::string_view(&device.parity, 1));
        Field(out, "stopbits", static_cast<int>(device.stopBits));
    }
    Field(out, "cycle", device.cycle, 2);
    return out + "}";
}

std::string DeactivatedJson(const Device& device) {
    std::string out = "{\"class\":\"DEVICE\"";
    Field(out, "path", device.path);
    return out + ",\"activated\":0}";
}

std::string PassthroughText(const WatchPolicy& policy, std::string_view unit) {
    if (unit.empty()) return {};
    const auto first = static_cast<uint8_t>(unit.front());
    // Garmin packets begin with DLE, Rockwell messages with 0xFF; sentences
    // and the maker's announcement words are text, ended by their CR LF.
    const bool binary = first == 0x10 || first == 0xFF;
    if (!binary) return policy.nmea || policy.raw > 0 ? std::string(unit) : std::string();
    if (policy.raw == 2) return std::string(unit);
    if (policy.raw != 1) return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(unit.size() * 2 + 2);
    for (const char c : unit) {
        out += kHex[static_cast<uint8_t>(c) >> 4];
        out += kHex[static_cast<uint8_t>(c) & 0xF];
    }
    return out + "\r\n";
}

std::string DevicesJson(const Device& device) {
    return "{\"class\":\"DEVICES\",\"devices\":[" + DeviceJson(device) + "]}";
}

std::string WatchJson(const WatchPolicy& policy) {
    std::string out = "{\"class\":\"WATCH\"";
    Field(out, "enable", policy.enable);
    Field(out, "json", policy.json);
    Field(out, "nmea", policy.nmea);
    Field(out, "raw", policy.raw);
    Field(out, "scaled", false);
    Field(out, "timing", false);
    Field(out, "split24", false);
    Field(out, "pps", false);
    if (!policy.device.empty()) Field(out, "device", policy.device);
    return out + "}";
}

std::string TpvJson(const Fix& fix, const Device& device, double climb) {
    const int mode = ModeOf(fix.status);
    std::string out = "{\"class\":\"TPV\"";
    Field(out, "device", device.path);
    Field(out, "mode", mode);
    const std::string time = FixTime(fix);
    if (!time.empty()) Field(out, "time", time);
    if (mode >= 2) Field(out, "status", StatusOf(fix));
    if (!time.empty()) Field(out, "ept", kTimeError, 3);
    if (mode >= 2) {
        const bool dgps = fix.fixQuality == 2;
        const double hdop = Dop(fix.hdop), vdop = Dop(fix.vdop);
        Field(out, "lat", fix.latitude, 9);
        Field(out, "lon", fix.longitude, 9);
        if (mode == 3) {
            const double msl = fix.elevation * kMetresPerFoot;
            Field(out, "alt", msl, 3);  // what clients before altMSL read
            Field(out, "altMSL", msl, 3);
            if (fix.HasGeoidSeparation()) Field(out, "altHAE", msl + fix.geoidSeparation, 3);
        }
        if (fix.HasGeoidSeparation()) Field(out, "geoidSep", fix.geoidSeparation, 3);
        Field(out, "track", fix.heading, 4);
        Field(out, "magvar", fix.magneticVariation, 1);
        Field(out, "speed", fix.speed * kMetresPerSecondPerMph, 3);
        if (mode == 3) Field(out, "climb", climb, 3);
        // Without the sky's geometry the horizontal error is taken as round:
        // each axis carries HDOP over the square root of two.
        AxisDops axes = AxisDopsOf(fix.sky);
        if (!std::isfinite(axes.x)) axes.x = axes.y = hdop / std::sqrt(2.0);
        const double uere = dgps ? kHorizontalUereDgps : kHorizontalUere;
        Field(out, "epx", axes.x * uere, 3);
        Field(out, "epy", axes.y * uere, 3);
        if (mode == 3) Field(out, "epv", vdop * (dgps ? kVerticalUereDgps : kVerticalUere), 3);
        Field(out, "eph", hdop * (dgps ? kPositionUereDgps : kPositionUere), 3);
    }
    return out + "}";
}

std::string SkyJson(const Fix& fix, const Device& device) {
    const SkyView& sky = fix.sky;
    const int count = std::clamp(sky.count, 0, kMaxSatellites);
    const double hdop = Dop(fix.hdop), vdop = Dop(fix.vdop), pdop = Dop(fix.pdop);
    const bool dops = std::isfinite(hdop) || std::isfinite(vdop) || std::isfinite(pdop);
    if (!fix.channelsReported && count == 0 && !dops) return {};
    std::string out = "{\"class\":\"SKY\"";
    Field(out, "device", device.path);
    const std::string time = FixTime(fix);
    if (!time.empty()) Field(out, "time", time);
    Field(out, "hdop", hdop, 2);
    Field(out, "vdop", vdop, 2);
    Field(out, "pdop", pdop, 2);
    const AxisDops axes = AxisDopsOf(sky);
    Field(out, "xdop", axes.x, 2);
    Field(out, "ydop", axes.y, 2);
    if (fix.channelsReported) {
        // Rockwell's channel flags: bit 0 measurement used, bit 1 ephemeris,
        // bit 2 measurement valid. A channel with any flag is in view, so the
        // largest count is the least number of satellites seen.
        const int32_t seen = std::max({fix.satellitesV, fix.satellitesE, fix.satellitesN});
        Field(out, "nSat", static_cast<int>(seen));
        Field(out, "uSat", static_cast<int>(fix.satellitesN));
        return out + "}";
    }
    Field(out, "nSat", count);
    Field(out, "uSat", sky.UsedCount());
    out += ",\"satellites\":[";
    for (int i = 0; i < count; ++i) {
        const SatelliteInfo& sat = sky.satellites[i];
        out += i ? ",{\"PRN\":" : "{\"PRN\":";
        out += std::to_string(GpsdPrn(sat));
        if (sat.elevation >= 0) Field(out, "el", static_cast<double>(sat.elevation), 1);
        if (sat.azimuth >= 0) Field(out, "az", static_cast<double>(sat.azimuth), 1);
        if (sat.snr >= 0) Field(out, "ss", static_cast<double>(sat.snr), 1);
        Field(out, "used", sat.used != 0);
        out += '}';
    }
    return out + "]}";
}

std::string PollJson(const Fix& fix, const Device& device, bool active, int64_t nowMillis, double climb) {
    std::string out = "{\"class\":\"POLL\"";
    Field(out, "time", IsoTimeOfMillis(nowMillis));
    Field(out, "active", active ? 1 : 0);
    out += ",\"tpv\":[";
    if (active) out += TpvJson(fix, device, climb);
    out += "],\"sky\":[";
    if (active) out += SkyJson(fix, device);
    return out + "]}";
}

std::string ErrorJson(std::string_view message) { return "{\"class\":\"ERROR\",\"message\":" + cli::JsonQuoted(message) + "}"; }

}  // namespace vexa::serve
