/*
 * Reads and writes lists of points as GPX or CSV, chosen by the ending of the file's name.
 * ReadPointFile opens the file through InputFile, asks Refusal whether it can be used, and then
 * passes it to ReadGpx, or gathers its pieces and passes the bytes to ReadCsv. WritePointFile
 * builds the whole text in memory with CsvText or GpxText before it touches the target, so a text
 * that can't be written leaves an existing file as it was. Failures come back as a message for the
 * user, not as exceptions of this code's own.
 */
#include "apps/vexa/WaypointFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "apps/vexa/WaypointFileParts.h"
#include "platform/Decimal.h"
#include "platform/UserFile.h"

namespace vexa::cli {
namespace pointfile {

std::string Where(const std::string& path, int64_t line) { return path + ":" + std::to_string(line) + ": "; }

std::optional<double> Coordinate(std::string_view text, double limit) {
    std::optional<double> value = ParseWholeDecimal(text);
    // The comparison is negated so that a NaN, for which every such comparison is false, would be
    // refused as well.
    if (!value || !(std::fabs(*value) <= limit)) return std::nullopt;
    return value;
}

std::string Quoted(const std::string& text) {
    std::string out;
    for (char c : text.substr(0, 40)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
    return text.size() > 40 ? out + "..." : out;
}

std::optional<double> Altitude(std::string_view text) {
    std::optional<double> value = ParseWholeDecimal(text);
    if (!value || !(std::fabs(*value) <= 100000)) return std::nullopt;
    return value;
}

std::string_view Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    // The result is a view into the caller's text. For " ab " the first and last positions are 1
    // and 2, so 2 - 1 + 1 = 2 characters are kept.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

namespace {

// One code point of UTF-8 at the start of `text` and its length in bytes;
// nothing for a sequence that is not well-formed (overlong, a surrogate, past
// U+10FFFF, cut short).
std::optional<std::pair<char32_t, size_t>> Utf8CodePoint(std::string_view text) {
    // The text must not be empty, since its first byte is read without a check; both callers in
    // TrimmedUnicode and the one in AppendXmlText see to that.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return std::pair<char32_t, size_t>{lead, 1};
    size_t length;
    char32_t low;  // the smallest code point of that length
    // 0xC0 and 0xC1 could only start overlong forms, and lead bytes above 0xF4 only values past
    // U+10FFFF, so they are left out along with stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, low = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, low = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, low = 0x10000;
    else return std::nullopt;
    if (text.size() < length) return std::nullopt;
    // The shift leaves the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. For C3 A9 that gives 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
    char32_t value = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // The lead byte alone doesn't rule out all bad forms: E0 80 80 is overlong and F4 90 80 80 is
    // past the end, and both are caught here.
    if (value < low || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return std::pair<char32_t, size_t>{value, length};
}

// White space as Unicode has it, the blanks a route number may stand between.
bool IsUnicodeSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string_view TrimmedUnicode(std::string_view text) {
    for (;;) {
        if (text.empty()) return text;
        std::optional<std::pair<char32_t, size_t>> first = Utf8CodePoint(text);
        // A malformed sequence ends the trimming and stays in the text, as any other character
        // that is no space does.
        if (!first || !IsUnicodeSpace(first->first)) break;
        text.remove_prefix(first->second);
    }
    for (;;) {
        // The loop below steps back over continuation bytes, to at most four bytes from the end,
        // the longest sequence there is.
        size_t start = text.size() - 1;  // the last code point's first byte
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4) --start;
        std::optional<std::pair<char32_t, size_t>> last = Utf8CodePoint(text.substr(start));
        // The code point must reach exactly to the end. For a space followed by a stray 0x80 the
        // step back finds the space, but its length 1 is not 2, so nothing is removed.
        if (!last || last->second != text.size() - start || !IsUnicodeSpace(last->first)) return text;
        text.remove_suffix(last->second);
        if (text.empty()) return text;
    }
}

// CsvText needs this because ReadCsv splits the file at line feeds before it looks at quotes, so a
// line break inside a quoted field would not survive.
std::string OneLine(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    return out;
}

// The result starts out empty, so points read before the faulty line are not handed back with the
// error.
PointFileRead Failed(const std::string& path, int64_t line, const std::string& what) {
    PointFileRead r;
    r.error = Where(path, line) + what;
    return r;
}

InputFile::InputFile(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {
    // errno is saved at once, because later library calls may overwrite it before Refusal makes
    // its message.
    if (!file_) error_ = errno;
}

InputFile::~InputFile() {
    if (file_) std::fclose(file_);
}

// To be called before ReadPiece, which uses file_ without checking that the opening succeeded. An
// empty string means the file can be read.
std::string InputFile::Refusal(const std::string& path) const {
    struct stat st{};
    if (!file_) return path + ": cannot open it: " + std::generic_category().message(error_);
    if (::fstat(fileno(file_), &st) != 0) return path + ": cannot open it: " + std::generic_category().message(errno);
    // Opening a directory for reading can succeed on POSIX systems and fail only at the first
    // read, so it is told apart here. The size is judged for regular files only, since a pipe has
    // none to give.
    if (S_ISDIR(st.st_mode)) return path + ": cannot open it: file to open is a directory";
    if (S_ISREG(st.st_mode) && st.st_size > kMaxFileBytes) return TooLarge(path);
    return {};
}

bool InputFile::ReadPiece(std::string* piece) {
    piece->resize(kPieceBytes);
    const size_t done = std::fread(piece->data(), 1, kPieceBytes, file_);
    // A short read is an error only when ferror says so; otherwise it is the end of the file, and
    // the caller knows it by a piece shorter than kPieceBytes.
    if (done < kPieceBytes && std::ferror(file_)) {
        error_ = errno;
        return false;
    }
    piece->resize(done);
    return true;
}

}  // namespace pointfile

namespace {

using namespace pointfile;

// Only `text` is folded to lower case, so `tail` must be given in lower case.
bool EndsWithNoCase(const std::string& text, std::string_view tail) {
    if (text.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        char c = text[text.size() - tail.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != tail[i]) return false;
    }
    return true;
}

// Positions as gpsbabel writes them: 9 decimals, a tenth of a millimetre,
// finer than any receiver's own resolution.
std::string Degrees(double value) { return FormatFixed(value, 9); }

std::string Metres(double value) { return FormatFixed(value, 3); }

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// One CSV line split at its commas; a field in double quotes may hold commas,
// and "" in it is one quote. Nothing when a quote is left open.
std::optional<std::vector<std::string>> CsvFields(std::string_view line) {
    // There is one field from the start and one more for each comma outside quotes, so "a," gives
    // two fields, the second empty.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"') fields.back() += c;
            else if (i + 1 < line.size() && line[i + 1] == '"') fields.back() += '"', ++i;
            else quoted = false;
        } else if (c == '"' && Trimmed(fields.back()).empty()) {
            // A quote opens a quoted field only when nothing but blanks came before it, and those
            // blanks are dropped. After other characters it is kept as it is, so 5" stays 5".
            fields.back().clear();
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    if (quoted) return std::nullopt;
    return fields;
}

std::string CsvField(const std::string& text) {
    // Quotes are put on only where the field needs them: the text a"b,c becomes "a""b,c", which
    // CsvFields turns back into the same text.
    if (text.find_first_of(",\"\r\n") == std::string::npos && Trimmed(text).size() == text.size()) return text;
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// The columns a header line may name, by what they hold.
enum class Column { Ignored, Latitude, Longitude, Name, Comment, Symbol, Altitude };

Column ColumnOf(std::string_view header) {
    const std::string name = Lower(Trimmed(header));
    if (name == "lat" || name == "latitude") return Column::Latitude;
    if (name == "lon" || name == "long" || name == "longitude") return Column::Longitude;
    if (name == "name" || name == "ident") return Column::Name;
    if (name == "comment" || name == "cmt" || name == "description" || name == "desc" || name == "notes")
        return Column::Comment;
    if (name == "symbol" || name == "sym") return Column::Symbol;
    if (name == "alt" || name == "altitude" || name == "ele" || name == "elevation") return Column::Altitude;
    return Column::Ignored;
}

PointFileRead ReadCsv(const std::string& path, std::string_view rest) {
    PointFileRead r;
    int64_t line = 0;
    std::vector<Column> columns;  // empty: plain "lat,lon" lines
    bool first = true;
    while (!rest.empty()) {
        // Blank lines and comment lines are counted too, so that the number in a message is the
        // line's number in the file.
        ++line;
        size_t end = rest.find('\n');
        // Without a line feed `end` is npos and the view takes all that is left, so a last line
        // needs no line end.
        std::string_view text = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        size_t firstChar = text.find_first_not_of(" \t");
        if (firstChar == std::string_view::npos || text[firstChar] == '#') continue;
        std::optional<std::vector<std::string>> fields = CsvFields(text);
        if (!fields) return Failed(path, line, "a quoted field is not closed");
        if (first) {
            // Only the first line that is neither blank nor a comment can be the header; a later
            // one would be read as a point.
            first = false;
            // A first line that names a latitude and a longitude column is the
            // header; any other is the first "lat,lon" line.
            std::vector<Column> named;
            for (const std::string& f : *fields) named.push_back(ColumnOf(f));
            // Each of the two must be named exactly once. A line with two latitude columns is
            // therefore no header and is read as a coordinate pair.
            if (std::count(named.begin(), named.end(), Column::Latitude) == 1 &&
                std::count(named.begin(), named.end(), Column::Longitude) == 1) {
                columns = std::move(named);
                continue;
            }
        }
        FilePoint point;
        std::optional<double> lat, lon;
        if (columns.empty()) {
            size_t comma = text.find(',');
            if (comma != std::string_view::npos) {
                lat = Coordinate(text.substr(0, comma), 90);
                lon = Coordinate(text.substr(comma + 1), 180);
            }
            if (!lat || !lon)
                return Failed(path, line,
                              "not \"lat,lon\" in decimal degrees (latitude -90 to 90, longitude -180 to 180)");
        } else {
            // The shorter of the two lists sets the end: fields past the header's columns are
            // ignored, and missing ones at the end are accepted as long as both coordinates were
            // found.
            for (size_t i = 0; i < columns.size() && i < fields->size(); ++i) {
                const std::string& f = (*fields)[i];
                switch (columns[i]) {
                case Column::Latitude:
                    if (!(lat = Coordinate(f, 90)))
                        return Failed(path, line, "lat \"" + Quoted(f) + "\" is no latitude in decimal degrees, -90 to 90");
                    break;
                case Column::Longitude:
                    if (!(lon = Coordinate(f, 180)))
                        return Failed(path, line,
                                      "lon \"" + Quoted(f) + "\" is no longitude in decimal degrees, -180 to 180");
                    break;
                case Column::Name: point.name = std::string(Trimmed(f)); break;
                case Column::Comment: point.comment = std::string(Trimmed(f)); break;
                case Column::Symbol: point.symbol = std::string(Trimmed(f)); break;
                case Column::Altitude:
                    // An empty altitude means that the point has none, which is how CsvText writes
                    // it.
                    if (Trimmed(f).empty()) break;
                    if (!(point.altitude = Altitude(f)))
                        return Failed(path, line, "alt \"" + Quoted(f) + "\" is no altitude in metres");
                    break;
                case Column::Ignored: break;
                }
            }
            if (!lat || !lon) return Failed(path, line, "fewer fields than the header line names");
        }
        // The test comes before the point is added, so a file of exactly kMaxFilePoints is read
        // and one more point refuses the whole file.
        if (r.points.size() == kMaxFilePoints)
            return Failed(path, line, "more than " + std::to_string(kMaxFilePoints) + " points");
        point.latitude = *lat;
        point.longitude = *lon;
        r.points.push_back(std::move(point));
    }
    if (r.points.empty()) r.error = path + ": no points in the file";
    return r;
}

// A text of the file as GPX holds it: the markup characters as references,
// and a byte that is no UTF-8 as U+FFFD. False for a text with a character
// that XML 1.0 cannot carry at all (a control character, U+FFFE, U+FFFF).
bool AppendXmlText(std::string* out, std::string_view text) {
    while (!text.empty()) {
        std::optional<std::pair<char32_t, size_t>> c = Utf8CodePoint(text);
        if (!c) {
            *out += "\xEF\xBF\xBD";
            // Only one byte is dropped for a bad sequence, so that reading picks up again at the
            // next possible start. The cut-off pair E2 82 thus gives two U+FFFD.
            text.remove_prefix(1);
            continue;
        }
        // On false, `out` already holds the part before the character; GpxText discards its whole
        // text in that case.
        const char32_t value = c->first;
        if ((value < 0x20 && value != '\t' && value != '\n' && value != '\r') || value == 0xFFFE || value == 0xFFFF)
            return false;
        switch (value) {
        case '<': *out += "&lt;"; break;
        case '>': *out += "&gt;"; break;
        case '&': *out += "&amp;"; break;
        case '"': *out += "&quot;"; break;
        default: out->append(text.substr(0, c->second));
        }
        text.remove_prefix(c->second);
    }
    return true;
}

// The GPX file of the points, two spaces a level; nothing when a text cannot
// be written, with that text in `bad`.
std::optional<std::string> GpxText(const std::vector<FilePoint>& points, int route, const std::string& routeName,
                                   std::string* bad) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx xmlns=\"";
    out.append(kGpxNamespace);
    out += "\" version=\"1.1\" creator=\"vexa\"";
    // A route of -1 stands for plain waypoints. With no points these give a single empty gpx
    // element, while an empty route still gets its <rte> with the number.
    if (route == -1 && points.empty()) return out + "/>\n";
    out += ">\n";
    bool good = true;
    const auto element = [&](std::string_view indent, std::string_view name, const std::string& text) {
        out.append(indent).append("<").append(name).append(">");
        if (!AppendXmlText(&out, text)) {
            // The first text that can't be written is the one reported. Writing goes on after it,
            // and the result is dropped at the end.
            if (good) *bad = text;
            good = false;
        }
        out.append("</").append(name).append(">\n");
    };
    std::string_view indent = "  ";
    if (route != -1) {
        out += "  <rte>\n";
        if (!routeName.empty()) element("    ", "name", routeName);
        element("    ", "number", std::to_string(route));
        indent = "    ";
    }
    const std::string_view tag = route != -1 ? "rtept" : "wpt";
    // The children of a point stand one level deeper than its tag: four spaces for a waypoint, six
    // for a route point.
    const std::string inner = std::string(indent) + "  ";
    for (const FilePoint& p : points) {
        out.append(indent).append("<").append(tag);
        out += " lat=\"" + Degrees(p.latitude) + "\" lon=\"" + Degrees(p.longitude) + "\"";
        // The children in the order GPX 1.1 gives them; the comment also as
        // <desc>, which is what many programs show.
        if (p.name.empty() && p.comment.empty() && p.symbol.empty() && !p.altitude) {
            out += "/>\n";
            continue;
        }
        out += ">\n";
        if (p.altitude) element(inner, "ele", Metres(*p.altitude));
        if (!p.name.empty()) element(inner, "name", p.name);
        if (!p.comment.empty()) {
            element(inner, "cmt", p.comment);
            element(inner, "desc", p.comment);
        }
        if (!p.symbol.empty()) element(inner, "sym", p.symbol);
        out.append(indent).append("</").append(tag).append(">\n");
    }
    if (route != -1) out += "  </rte>\n";
    out += "</gpx>\n";
    if (!good) return std::nullopt;
    return out;
}

std::string CsvText(const std::vector<FilePoint>& points) {
    // ColumnOf knows all six names, so ReadCsv takes this line as the header when the file is read
    // back.
    std::string text = "lat,lon,name,comment,symbol,alt\n";
    for (const FilePoint& p : points)
        text += Degrees(p.latitude) + "," + Degrees(p.longitude) + "," + CsvField(OneLine(p.name)) + "," +
                CsvField(OneLine(p.comment)) + "," + CsvField(OneLine(p.symbol)) + "," +
                (p.altitude ? Metres(*p.altitude) : std::string()) + "\n";
    return text;
}

}  // namespace

std::optional<PointFileKind> PointFileKindOf(const std::string& path) {
    if (EndsWithNoCase(path, ".gpx")) return PointFileKind::Gpx;
    if (EndsWithNoCase(path, ".csv")) return PointFileKind::Csv;
    return std::nullopt;
}

PointFileRead ReadPointFile(const std::string& path, int route) {
    PointFileRead r;
    std::optional<PointFileKind> kind = PointFileKindOf(path);
    if (!kind) {
        r.error = path + ": not a waypoint file; its name must end in .gpx or .csv";
        return r;
    }
    InputFile file(path);
    r.error = file.Refusal(path);
    if (!r.error.empty()) return r;
    if (*kind == PointFileKind::Gpx) return ReadGpx(path, route, file);
    // Read in pieces rather than into one buffer of the limit's size, which
    // a file of a few lines would pay for on every read.
    std::string bytes, piece;
    // A piece shorter than kPieceBytes ends the loop. A file whose size is an exact multiple takes
    // one more read, which gives an empty piece.
    do {
        if (!file.ReadPiece(&piece)) {
            r.error = path + ": cannot read it: " + file.ReadError();
            return r;
        }
        bytes += piece;
        // The limit is checked again on the bytes read, since Refusal can't judge a pipe and a
        // file may grow after it was looked at.
        if (bytes.size() > static_cast<size_t>(kMaxFileBytes)) {
            r.error = InputFile::TooLarge(path);
            return r;
        }
    } while (piece.size() == kPieceBytes);
    return ReadCsv(path, bytes);
}

bool WritePointFile(const std::string& path, const std::vector<FilePoint>& points, int route,
                    std::string* error, const std::string& routeName) {
    std::optional<PointFileKind> kind = PointFileKindOf(path);
    if (!kind) {
        if (error) *error = path + ": its name must end in .gpx or .csv";
        return false;
    }
    std::string text;
    if (*kind == PointFileKind::Csv) {
        // CSV has no place for a route, so its number and name are not written.
        text = CsvText(points);
    } else {
        std::string bad;
        std::optional<std::string> gpx = GpxText(points, route, routeName, &bad);
        if (!gpx) {
            if (error) *error = path + ": cannot write it: \"" + Quoted(bad) + "\" holds a character GPX cannot hold";
            return false;
        }
        text = std::move(*gpx);
    }
    // A link is followed, so that the file it names is the one replaced.
    int failure = 0;
    const std::filesystem::path target = userfile::FollowLinks(path, failure);
    // The replacement is tried only when the links could be followed; either failure ends in the
    // same message.
    if (!failure) failure = userfile::ReplaceFile(target, text);
    if (failure) {
        if (error) *error = path + ": cannot write it: " + userfile::Reason(failure);
        return false;
    }
    return true;
}

}  // namespace vexa::cli
