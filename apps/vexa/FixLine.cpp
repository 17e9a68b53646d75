#include "apps/vexa/FixLine.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "apps/vexa/Json.h"

namespace vexa::cli {
namespace {

void AppendInteger(std::string& out, int64_t value) {
    char text[24];
    auto [ptr, ec] = std::to_chars(text, text + sizeof text, value);
    out.append(text, ec == std::errc() ? ptr : text);
}

// Without a precision to_chars gives the shortest text that round-trips.
void AppendShortest(std::string& out, double value) {
    char text[32];
    auto [ptr, ec] = std::to_chars(text, text + sizeof text, value);
    if (!std::isfinite(value) || ec != std::errc()) {
        out += "null";
        return;
    }
    out.append(text, ptr);
}

void AppendFixed(std::string& out, double value, int decimals) {
    if (!std::isfinite(value)) {
        out += std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
        return;
    }
    char text[400];
    auto [ptr, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (ec != std::errc()) {
        out += '?';
        return;
    }
    out.append(text, ptr);
}

void AppendPlainText(std::string& out, std::string_view text) {
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        out += (c < 0x20 || c >= 0x7F) ? '?' : ch;
    }
}

}  // namespace

std::string JsonLine(const Fix& v, std::optional<int64_t> totalBytes) {
    std::string line = "{\"status\":";
    AppendInteger(line, v.status);
    line += ",\"latitude\":";
    AppendShortest(line, v.latitude);
    line += ",\"longitude\":";
    AppendShortest(line, v.longitude);
    line += ",\"elevation\":";
    AppendShortest(line, v.elevation);
    line += ",\"speed\":";
    AppendShortest(line, v.speed);
    line += ",\"heading\":";
    AppendShortest(line, v.heading);
    line += ",\"date\":";
    line += JsonQuoted(v.Date());
    line += ",\"time\":";
    line += JsonQuoted(v.Time());
    if (totalBytes) {
        line += ",\"totalBytes\":";
        AppendInteger(line, *totalBytes);
    }
    line += "}\n";
    return line;
}

std::string TextLine(const Fix& v, std::optional<int64_t> totalBytes) {
    std::string line;
    AppendInteger(line, v.status);
    line += '\t';
    AppendFixed(line, v.latitude, 6);
    line += '\t';
    AppendFixed(line, v.longitude, 6);
    line += '\t';
    AppendFixed(line, v.elevation, 1);
    line += '\t';
    AppendFixed(line, v.speed, 2);
    line += '\t';
    AppendFixed(line, v.heading, 1);
    line += '\t';
    AppendPlainText(line, v.Date());
    line += '\t';
    AppendPlainText(line, v.Time());
    if (totalBytes) {
        line += '\t';
        AppendInteger(line, *totalBytes);
    }
    line += '\n';
    return line;
}

}  // namespace vexa::cli
