/*
 * Formats one Fix as a JSON object or as tab-separated columns, each ending in a line feed.
 * JsonLine and TextLine start an empty string and leave the work to AppendJsonLine and
 * AppendTextLine, which add to whatever the buffer already holds. Numbers go through to_chars or
 * WriteFixed into small arrays on the stack. The two forms differ in how they treat awkward
 * values: JSON writes null and escapes bytes, columns write a word or '?'.
 */
#include "apps/vexa/FixLine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "apps/vexa/Json.h"
#include "platform/Decimal.h"

namespace vexa::cli {
namespace {

void AppendInteger(std::string& out, int64_t value) {
    // The longest int64_t, -9223372036854775808, has 20 characters, so 24 are enough.
    char text[24];
    auto [ptr, ec] = std::to_chars(text, text + sizeof text, value);
    out.append(text, ec == std::errc() ? ptr : text);
}

// Without a precision to_chars gives the shortest text that round-trips.
void AppendShortest(std::string& out, double value) {
    char text[32];
    auto [ptr, ec] = std::to_chars(text, text + sizeof text, value);
    // to_chars would write "inf" or "nan", which JSON has no number for, so null stands in and the
    // line still parses.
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
    char text[kFixedCapacity];
    const size_t length = WriteFixed(text, value, decimals);
    // A length of 0 means that no text was made; the '?' keeps the column filled, so that the
    // later ones don't shift.
    if (length == 0) {
        out += '?';
        return;
    }
    out.append(text, length);
}

void AppendPlainText(std::string& out, std::string_view text) {
    // Text that is all printable is appended in one go. Otherwise each byte outside 0x20 to 0x7E
    // becomes one '?', tabs and line feeds included, so a text can't break the columns or the
    // line.
    const bool printable = std::all_of(text.begin(), text.end(), [](char ch) {
        unsigned char c = static_cast<unsigned char>(ch);
        return c >= 0x20 && c < 0x7F;
    });
    if (printable) {
        out += text;
        return;
    }
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        out += (c < 0x20 || c >= 0x7F) ? '?' : ch;
    }
}

}  // namespace

std::string JsonLine(const Fix& fix, std::optional<int64_t> totalBytes) {
    std::string line;
    AppendJsonLine(line, fix, totalBytes);
    return line;
}

std::string TextLine(const Fix& fix, std::optional<int64_t> totalBytes) {
    std::string line;
    AppendTextLine(line, fix, totalBytes);
    return line;
}

void AppendJsonLine(std::string& line, const Fix& v, std::optional<int64_t> totalBytes) {
    line += "{\"status\":";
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
    AppendJsonQuoted(line, v.Date());
    line += ",\"time\":";
    AppendJsonQuoted(line, v.Time());
    if (totalBytes) {
        line += ",\"totalBytes\":";
        AppendInteger(line, *totalBytes);
    }
    line += "}\n";
}

void AppendTextLine(std::string& line, const Fix& v, std::optional<int64_t> totalBytes) {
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
}

}  // namespace vexa::cli
