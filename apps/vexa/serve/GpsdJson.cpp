#include "apps/vexa/serve/GpsdJson.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <time.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <utility>

#include "apps/vexa/Json.h"

namespace vexa::serve {
namespace {

constexpr double kMetresPerFoot = 0.3048;
constexpr double kMetresPerSecondPerMph = 0.44704;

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

// Reads ?WATCH's argument into `r`; a message when it is not one.
std::string ReadWatch(const QJsonObject& object, Request& r) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        if (key == u"enable" || key == u"json" || key == u"nmea") {
            if (!value.isBool()) return "'" + key.toStdString() + "' is not true or false";
            (key == u"enable" ? r.enable : key == u"json" ? r.json : r.nmea) = value.toBool();
        } else if (key == u"device") {
            if (!value.isString()) return "'device' is not a text";
            r.device = value.toString().toStdString();
        } else if (key == u"scaled" || key == u"timing" || key == u"split24" || key == u"pps") {
            // Formats this server has no data for: accepted, and reported off.
            if (!value.isBool()) return "'" + key.toStdString() + "' is not true or false";
        } else if (key == u"raw") {
            // gpsd's levels are 0 to 2; a client's true is 1.
            if (value.isBool()) {
                r.raw = value.toBool() ? 1 : 0;
            } else {
                const double level = value.toDouble(-1);
                if (!value.isDouble() || !(level == 0 || level == 1 || level == 2)) return "'raw' is not 0, 1 or 2";
                r.raw = static_cast<int>(level);
            }
        } else if (key == u"class") {
            if (value.toString() != u"WATCH") return "'class' is not \"WATCH\"";
        } else if (key == u"remote") {
            if (!value.isString()) return "'remote' is not a text";
        } else {
            return "unknown attribute '" + Excerpt(key.toStdString()) + "'";
        }
    }
    return {};
}

std::string ReadDevice(const QJsonObject& object) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == u"class" || it.key() == u"path") continue;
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
            QJsonParseError parseError{};
            const QJsonDocument document =
                QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())), &parseError);
            if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
                out.push_back(Error("Invalid " + std::string(name) + ": malformed JSON"));
                return out;
            }
            r.hasArgument = true;
            std::string problem;
            if (r.kind == Request::Kind::Watch) problem = ReadWatch(document.object(), r);
            else if (r.kind == Request::Kind::Device) problem = ReadDevice(document.object());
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

int ModeOf(int32_t status) { return status >= 0 && status <= 3 ? status : 0; }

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

std::string TpvJson(const Reading& reading, const Device& device) {
    const int mode = ModeOf(reading.status);
    std::string out = "{\"class\":\"TPV\"";
    Field(out, "device", device.path);
    Field(out, "mode", mode);
    const std::string time = IsoTime(reading.date, reading.time);
    if (!time.empty()) Field(out, "time", time);
    if (mode >= 2) {
        Field(out, "lat", reading.latitude, 9);
        Field(out, "lon", reading.longitude, 9);
        if (mode == 3) Field(out, "altMSL", reading.elevationFeet * kMetresPerFoot, 3);
        Field(out, "track", reading.heading, 4);
        Field(out, "speed", reading.speedMph * kMetresPerSecondPerMph, 3);
    }
    return out + "}";
}

std::string SkyJson(const Reading& reading, const Device& device) {
    if (!reading.haveChannels) return {};
    std::string out = "{\"class\":\"SKY\"";
    Field(out, "device", device.path);
    const std::string time = IsoTime(reading.date, reading.time);
    if (!time.empty()) Field(out, "time", time);
    // Rockwell's channel flags: bit 0 measurement used, bit 1 ephemeris, bit 2
    // measurement valid. A channel with any flag is in view, so the largest
    // count is the least number of satellites seen.
    const int32_t seen = std::max({reading.channelsValid, reading.channelsEphemeris, reading.channelsUsed});
    Field(out, "nSat", static_cast<int>(seen));
    Field(out, "uSat", static_cast<int>(reading.channelsUsed));
    return out + "}";
}

std::string PollJson(const Reading& reading, const Device& device, bool active, int64_t nowMillis) {
    std::string out = "{\"class\":\"POLL\"";
    Field(out, "time", IsoTimeOfMillis(nowMillis));
    Field(out, "active", active ? 1 : 0);
    out += ",\"tpv\":[";
    if (active) out += TpvJson(reading, device);
    out += "],\"sky\":[";
    if (active) out += SkyJson(reading, device);
    return out + "]}";
}

std::string ErrorJson(std::string_view message) { return "{\"class\":\"ERROR\",\"message\":" + cli::JsonQuoted(message) + "}"; }

}  // namespace vexa::serve
