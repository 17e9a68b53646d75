#include "apps/vexa/WaypointFile.h"

#include <expat.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>
#include <type_traits>

#include "platform/Decimal.h"
#include "platform/UserFile.h"

namespace vexa::cli {
namespace {

// No waypoint file comes near this; it keeps a wrong file from filling memory.
constexpr int64_t kMaxFileBytes = 16 << 20;
// The file is read, and handed to the XML parser, in pieces of this size.
constexpr size_t kPieceBytes = 64 << 10;
// What one entity may expand to, in characters: far beyond any real use, and
// it stops a small file from expanding into a huge text.
constexpr size_t kMaxEntityExpansion = 4096;

constexpr std::string_view kGpxNamespace = "http://www.topografix.com/GPX/1/1";
constexpr std::string_view kGpx10Namespace = "http://www.topografix.com/GPX/1/0";
// Between a name's namespace and its local part in what expat reports; no
// character of an XML name or namespace can be it.
constexpr char kNamespaceSeparator = '\x01';

std::string Where(const std::string& path, int64_t line) { return path + ":" + std::to_string(line) + ": "; }

bool EndsWithNoCase(const std::string& text, std::string_view tail) {
    if (text.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        char c = text[text.size() - tail.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != tail[i]) return false;
    }
    return true;
}

// A coordinate as both formats write it; nothing when it is no number or lies
// outside -limit..limit.
std::optional<double> Coordinate(std::string_view text, double limit) {
    std::optional<double> value = ParseWholeDecimal(text);
    if (!value || !(std::fabs(*value) <= limit)) return std::nullopt;
    return value;
}

// A piece of the file quoted in a message: short, and nothing that a terminal
// would act on.
std::string Quoted(const std::string& text) {
    std::string out;
    for (char c : text.substr(0, 40)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
    return text.size() > 40 ? out + "..." : out;
}

// Positions as gpsbabel writes them: 9 decimals, a tenth of a millimetre,
// finer than any receiver's own resolution.
std::string Degrees(double value) { return FormatFixed(value, 9); }

std::string Metres(double value) { return FormatFixed(value, 3); }

// An altitude in metres, from the deepest trench to far above any aircraft.
std::optional<double> Altitude(std::string_view text) {
    std::optional<double> value = ParseWholeDecimal(text);
    if (!value || !(std::fabs(*value) <= 100000)) return std::nullopt;
    return value;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// One code point of UTF-8 at the start of `text` and its length in bytes;
// nothing for a sequence that is not well-formed (overlong, a surrogate, past
// U+10FFFF, cut short).
std::optional<std::pair<char32_t, size_t>> Utf8CodePoint(std::string_view text) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return std::pair<char32_t, size_t>{lead, 1};
    size_t length;
    char32_t low;  // the smallest code point of that length
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, low = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, low = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, low = 0x10000;
    else return std::nullopt;
    if (text.size() < length) return std::nullopt;
    char32_t value = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    if (value < low || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return std::pair<char32_t, size_t>{value, length};
}

// White space as Unicode has it, the blanks a route number may stand between.
bool IsUnicodeSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view TrimmedUnicode(std::string_view text) {
    for (;;) {
        if (text.empty()) return text;
        std::optional<std::pair<char32_t, size_t>> first = Utf8CodePoint(text);
        if (!first || !IsUnicodeSpace(first->first)) break;
        text.remove_prefix(first->second);
    }
    for (;;) {
        size_t start = text.size() - 1;  // the last code point's first byte
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4) --start;
        std::optional<std::pair<char32_t, size_t>> last = Utf8CodePoint(text.substr(start));
        if (!last || last->second != text.size() - start || !IsUnicodeSpace(last->first)) return text;
        text.remove_suffix(last->second);
        if (text.empty()) return text;
    }
}

// One CSV line split at its commas; a field in double quotes may hold commas,
// and "" in it is one quote. Nothing when a quote is left open.
std::optional<std::vector<std::string>> CsvFields(std::string_view line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"') fields.back() += c;
            else if (i + 1 < line.size() && line[i + 1] == '"') fields.back() += '"', ++i;
            else quoted = false;
        } else if (c == '"' && Trimmed(fields.back()).empty()) {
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
    if (text.find_first_of(",\"\r\n") == std::string::npos && Trimmed(text).size() == text.size()) return text;
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// A text of the file on one line: line breaks and tabs become spaces.
std::string OneLine(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    return out;
}

// Fails the read with a message at `line`; returns the result for brevity.
PointFileRead Failed(const std::string& path, int64_t line, const std::string& what) {
    PointFileRead r;
    r.error = Where(path, line) + what;
    return r;
}

// The file being read, opened for reading only.
class InputFile {
public:
    explicit InputFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)) {
        if (fd_ < 0) error_ = errno;
    }
    ~InputFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Why it cannot be read at all, or what makes it no waypoint file; empty
    // when reading may begin.
    std::string Refusal(const std::string& path) const {
        struct stat st{};
        if (fd_ < 0) return path + ": cannot open it: " + userfile::Reason(error_);
        if (::fstat(fd_, &st) != 0) return path + ": cannot open it: " + userfile::Reason(errno);
        if (S_ISDIR(st.st_mode)) return path + ": cannot open it: file to open is a directory";
        if (S_ISREG(st.st_mode) && st.st_size > kMaxFileBytes) return TooLarge(path);
        return {};
    }

    static std::string TooLarge(const std::string& path) {
        return path + ": larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB, too large for a waypoint file";
    }

    // The next piece, kPieceBytes long unless the file ends; empty at the end.
    // False with errno on a failed read.
    bool ReadPiece(std::string* piece) {
        piece->resize(kPieceBytes);
        size_t done = 0;
        while (done < kPieceBytes) {
            const ssize_t n = ::read(fd_, piece->data() + done, kPieceBytes - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) break;
            done += static_cast<size_t>(n);
        }
        piece->resize(done);
        return true;
    }

private:
    int fd_;
    int error_ = 0;
};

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
        ++line;
        size_t end = rest.find('\n');
        std::string_view text = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        size_t firstChar = text.find_first_not_of(" \t");
        if (firstChar == std::string_view::npos || text[firstChar] == '#') continue;
        std::optional<std::vector<std::string>> fields = CsvFields(text);
        if (!fields) return Failed(path, line, "a quoted field is not closed");
        if (first) {
            first = false;
            // A first line that names a latitude and a longitude column is the
            // header; any other is the first "lat,lon" line.
            std::vector<Column> named;
            for (const std::string& f : *fields) named.push_back(ColumnOf(f));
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
                    if (Trimmed(f).empty()) break;
                    if (!(point.altitude = Altitude(f)))
                        return Failed(path, line, "alt \"" + Quoted(f) + "\" is no altitude in metres");
                    break;
                case Column::Ignored: break;
                }
            }
            if (!lat || !lon) return Failed(path, line, "fewer fields than the header line names");
        }
        if (r.points.size() == kMaxFilePoints)
            return Failed(path, line, "more than " + std::to_string(kMaxFilePoints) + " points");
        point.latitude = *lat;
        point.longitude = *lon;
        r.points.push_back(std::move(point));
    }
    if (r.points.empty()) r.error = path + ": no points in the file";
    return r;
}

// Lines of the raw file as messages number them: CR, LF and CR LF each end
// one, counted in two-byte units in a UTF-16 file.
class LineCounter {
public:
    // From the file's first bytes, as the XML parser tells UTF-16 apart.
    void Detect(std::string_view head) {
        const auto at = [&](size_t i) { return i < head.size() ? static_cast<unsigned char>(head[i]) : 0x100u; };
        if ((at(0) == 0xFE && at(1) == 0xFF) || (at(0) == 0x00 && at(1) == 0x3C)) width_ = 2, bigEndian_ = true;
        else if ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0x3C && at(1) == 0x00)) width_ = 2, bigEndian_ = false;
    }

    // Counts on to byte `to` of the file, which lies in `piece`, the bytes from
    // `pieceStart`; a position before the last one counted changes nothing.
    void CountTo(std::string_view piece, int64_t pieceStart, int64_t to) {
        to = std::min(to, pieceStart + static_cast<int64_t>(piece.size()));
        at_ = std::max(at_, pieceStart);
        for (; at_ + width_ <= to; at_ += width_) {
            const size_t i = static_cast<size_t>(at_ - pieceStart);
            unsigned unit = static_cast<unsigned char>(piece[i]);
            if (width_ == 2) {
                const unsigned next = static_cast<unsigned char>(piece[i + 1]);
                unit = bigEndian_ ? (unit << 8 | next) : (next << 8 | unit);
            }
            if (unit == '\r' || (unit == '\n' && !afterCr_)) ++line_;
            afterCr_ = unit == '\r';
        }
    }

    int64_t Line() const { return line_; }

private:
    int width_ = 1;
    bool bigEndian_ = false;
    int64_t at_ = 0;
    int64_t line_ = 1;
    bool afterCr_ = false;
};

// One route of a GPX file as far as it matters: its number and its points up
// to one past the limit.
struct GpxRoute {
    std::optional<long> number;
    std::string name;
    std::vector<FilePoint> points;
    int64_t overflowLine = 0;  // line of the first point past the limit
};

// A single-byte encoding the XML parser does not know itself, from iconv:
// windows-1252 and the like. Encodings of more bytes a character are refused.
int XMLCALL SingleByteEncoding(void*, const XML_Char* name, XML_Encoding* info) {
    iconv_t cd = ::iconv_open("UTF-32LE", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) return XML_STATUS_ERROR;
    bool single = true;
    for (int b = 0; b < 256 && single; ++b) {
        char in = static_cast<char>(b);
        unsigned char out[8];
        char* inPtr = &in;
        char* outPtr = reinterpret_cast<char*>(out);
        size_t inLeft = 1, outLeft = sizeof out;
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const size_t n = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        if (n == static_cast<size_t>(-1) && errno == EILSEQ) {
            info->map[b] = -1;
        } else if (n != static_cast<size_t>(-1) && inLeft == 0 && sizeof out - outLeft == 4) {
            info->map[b] = static_cast<int>(out[0] | out[1] << 8 | out[2] << 16 | static_cast<unsigned>(out[3]) << 24);
        } else {
            single = false;  // the start of a longer sequence, or a shift
        }
    }
    ::iconv_close(cd);
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return single ? XML_STATUS_OK : XML_STATUS_ERROR;
}

// The GPX reader: expat's events turned into the file's points. Every fault
// stops the parse at once, so that the first one in the file is the one told.
class GpxReader {
public:
    GpxReader(const std::string& path, int route) : path_(path), route_(route) {}

    PointFileRead Read(InputFile& file);

private:
    // What a text being read goes to.
    enum class Text { None, Name, Comment, Description, Symbol, Altitude, RouteName, RouteNumber };

    static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** attributes) {
        static_cast<GpxReader*>(self)->Start(name, attributes);
    }
    static void XMLCALL OnEnd(void* self, const XML_Char*) { static_cast<GpxReader*>(self)->End(); }
    static void XMLCALL OnText(void* self, const XML_Char* text, int length) {
        GpxReader* r = static_cast<GpxReader*>(self);
        if (r->text_ != Text::None && r->textNesting_ == 0) r->textValue_.append(text, static_cast<size_t>(length));
    }
    // XML 1.1 and later allow what a 1.0 reader would read otherwise.
    static void XMLCALL OnDeclaration(void* self, const XML_Char* version, const XML_Char*, int) {
        GpxReader* r = static_cast<GpxReader*>(self);
        if (version && std::string_view(version) != "1.0") r->Fail(r->EventLine(), "Unsupported XML version.");
    }
    static void XMLCALL OnEntity(void* self, const XML_Char* name, int parameter, const XML_Char* value, int length,
                                 const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
        if (value && !parameter) static_cast<GpxReader*>(self)->Entity(name, std::string_view(value, static_cast<size_t>(length)));
    }

    // The line at the end of the event being reported: where the file has been
    // read to when a start tag is complete.
    int64_t EventLine() {
        const XML_Index start = XML_GetCurrentByteIndex(parser_);
        if (start >= 0) lines_.CountTo(piece_, pieceStart_, start + XML_GetCurrentByteCount(parser_));
        return lines_.Line();
    }

    void Fail(int64_t line, const std::string& what) {
        if (!problem_.empty()) return;
        problem_ = Where(path_, line) + what;
        XML_StopParser(parser_, XML_FALSE);
    }

    // A name as expat reports it: the namespace, then the local part.
    static std::pair<std::string_view, std::string_view> Split(std::string_view name) {
        const size_t at = name.find(kNamespaceSeparator);
        if (at == std::string_view::npos) return {{}, name};
        return {name.substr(0, at), name.substr(at + 1)};
    }

    static const XML_Char* Attribute(const XML_Char** attributes, std::string_view name) {
        for (; *attributes; attributes += 2)
            if (name == attributes[0]) return attributes[1];
        return nullptr;
    }

    void Entity(const XML_Char* name, std::string_view value) {
        // The expansion of the entities it names, as far as they are known.
        size_t length = 0;
        for (size_t i = 0; i < value.size() && length <= kMaxEntityExpansion; ++i) {
            const size_t end = value[i] == '&' ? value.find(';', i) : std::string_view::npos;
            if (end != std::string_view::npos && value[i + 1] != '#') {
                auto known = entities_.find(std::string(value.substr(i + 1, end - i - 1)));
                if (known != entities_.end()) {
                    length += known->second;
                    i = end;
                    continue;
                }
            }
            if ((static_cast<unsigned char>(value[i]) & 0xC0) != 0x80) ++length;
        }
        entities_.emplace(name, std::min(length, kMaxEntityExpansion + 1));
        if (length > kMaxEntityExpansion)
            Fail(EventLine(), "Entity expands to more characters than the entity expansion limit.");
    }

    void Start(const XML_Char* qualified, const XML_Char** attributes) {
        if (text_ != Text::None) {
            // A route number is a number alone; any other text skips what its
            // element holds.
            if (text_ == Text::RouteNumber && textNesting_ == 0) {
                const int64_t line = EventLine();
                if (RouteNumber()) Fail(line, "Expected character data.");
                return;
            }
            ++textNesting_;
            return;
        }
        ++depth_;
        const auto [ns, name] = Split(qualified);
        if (depth_ == 1) {
            if (name != "gpx" || (!ns.empty() && ns != kGpxNamespace && ns != kGpx10Namespace))
                return Fail(EventLine(), "not a GPX file (its root is not <gpx>)");
            ns_ = ns;
            return;
        }
        if (ns != ns_) return;  // extensions
        if (open_ && depth_ == openDepth_ + 1) {
            if (name == "name") ReadText(Text::Name);
            else if (name == "cmt") ReadText(Text::Comment);
            else if (name == "desc") ReadText(Text::Description);
            else if (name == "sym") ReadText(Text::Symbol);
            else if (name == "ele") ReadText(Text::Altitude);
        } else if (depth_ == 2 && name == "wpt") {
            Point(name, attributes, waypoints_, waypointOverflow_);
        } else if (depth_ == 2 && name == "rte") {
            inRoute_ = true;
        } else if (depth_ == 3 && inRoute_ && name == "rtept") {
            Point(name, attributes, current_.points, current_.overflowLine);
        } else if (depth_ == 3 && inRoute_ && name == "name") {
            ReadText(Text::RouteName);
        } else if (depth_ == 3 && inRoute_ && name == "number") {
            ReadText(Text::RouteNumber);
        }
    }

    // The element just begun is read as one text, up to its end.
    void ReadText(Text what) {
        --depth_;  // its end is the text's, not an element's
        text_ = what;
        textNesting_ = 0;
        textValue_.clear();
        textLine_ = EventLine();
    }

    void Point(std::string_view name, const XML_Char** attributes, std::vector<FilePoint>& into, int64_t& overflow) {
        const XML_Char* latText = Attribute(attributes, "lat");
        const XML_Char* lonText = Attribute(attributes, "lon");
        if (!latText || !lonText) return Fail(EventLine(), "<" + std::string(name) + "> without lat and lon");
        std::optional<double> lat = Coordinate(latText, 90), lon = Coordinate(lonText, 180);
        if (!lat) return Fail(EventLine(), "lat=\"" + Quoted(latText) + "\" is no latitude in decimal degrees, -90 to 90");
        if (!lon) return Fail(EventLine(), "lon=\"" + Quoted(lonText) + "\" is no longitude in decimal degrees, -180 to 180");
        if (into.size() < kMaxFilePoints) {
            into.push_back({*lat, *lon});
            open_ = &into.back();
            openDepth_ = depth_;
            comment_.clear();
            description_.clear();
        } else if (overflow == 0) {
            overflow = EventLine();
        }
    }

    // The route number read so far; false when it is none, which fails the read.
    bool RouteNumber() {
        const std::string_view text = TrimmedUnicode(textValue_);
        long n = -1;
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
        if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || n < 0) {
            Fail(textLine_, "<number>" + Quoted(std::string(text)) + "</number> is no route number");
            return false;
        }
        current_.number = n;
        return true;
    }

    void End() {
        if (text_ != Text::None) {
            if (textNesting_ > 0) {
                --textNesting_;
                return;
            }
            const Text what = text_;
            text_ = Text::None;
            if (what == Text::RouteNumber) {
                RouteNumber();
                return;
            }
            std::string value = OneLine(std::string(Trimmed(textValue_)));
            switch (what) {
            case Text::Name: open_->name = std::move(value); break;
            case Text::Comment: comment_ = std::move(value); break;
            case Text::Description: description_ = std::move(value); break;
            case Text::Symbol: open_->symbol = std::move(value); break;
            case Text::Altitude:
                if (!(open_->altitude = Altitude(value)))
                    Fail(textLine_, "<ele>" + Quoted(value) + "</ele> is no altitude in metres");
                break;
            case Text::RouteName: current_.name = std::move(value); break;
            case Text::None:
            case Text::RouteNumber: break;
            }
            return;
        }
        if (open_ && depth_ == openDepth_) {
            open_->comment = comment_.empty() ? description_ : comment_;
            open_ = nullptr;
        }
        if (depth_ == 2 && inRoute_) {
            ++routes_;
            if (!firstRoute_) firstRoute_ = current_;
            if (!wantedRoute_ && current_.number && *current_.number == route_) wantedRoute_ = current_;
            current_ = GpxRoute{};
            inRoute_ = false;
        }
        --depth_;
    }

    PointFileRead Chosen();

    const std::string& path_;
    const int route_;
    XML_Parser parser_ = nullptr;
    std::string piece_;  // the part of the file being parsed
    int64_t pieceStart_ = 0;
    LineCounter lines_;
    std::string problem_;  // the first fault, as the message tells it
    std::map<std::string, size_t, std::less<>> entities_;  // their expanded lengths

    std::string ns_;  // the root's namespace, that of every element read
    int depth_ = 0;
    std::vector<FilePoint> waypoints_;
    int64_t waypointOverflow_ = 0;
    // Only the first route and the first one numbered `route` are kept, so that
    // a file of many routes costs no more than one of two.
    int routes_ = 0;
    std::optional<GpxRoute> firstRoute_, wantedRoute_;
    GpxRoute current_;
    bool inRoute_ = false;
    // The point whose child elements are being read, and its depth; none for
    // a point past the limit.
    FilePoint* open_ = nullptr;
    int openDepth_ = 0;
    std::string comment_, description_;  // of the open point: <cmt> wins over <desc>
    // The element read as text, elements within it being skipped.
    Text text_ = Text::None;
    int textNesting_ = 0;
    std::string textValue_;
    int64_t textLine_ = 0;
};

PointFileRead GpxReader::Read(InputFile& file) {
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
        XML_ParserCreateNS(nullptr, kNamespaceSeparator), &XML_ParserFree);
    if (!parser) return Failed(path_, 1, "out of memory");
    parser_ = parser.get();
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &OnStart, &OnEnd);
    XML_SetCharacterDataHandler(parser_, &OnText);
    XML_SetEntityDeclHandler(parser_, &OnEntity);
    XML_SetXmlDeclHandler(parser_, &OnDeclaration);
    XML_SetUnknownEncodingHandler(parser_, &SingleByteEncoding, nullptr);
    // Entities may not make more of the file than it holds once more, however
    // they nest; a file of the largest size may use them as it likes.
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser_, kMaxFileBytes);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser_, 2.0f);

    bool final = false;
    while (!final) {
        pieceStart_ += static_cast<int64_t>(piece_.size());
        if (!file.ReadPiece(&piece_)) return PointFileRead{{}, {}, path_ + ": cannot read it: " + userfile::Reason(errno)};
        if (pieceStart_ + static_cast<int64_t>(piece_.size()) > kMaxFileBytes)
            return PointFileRead{{}, {}, InputFile::TooLarge(path_)};
        if (pieceStart_ == 0) lines_.Detect(piece_);
        final = piece_.size() < kPieceBytes;
        const XML_Status status =
            XML_Parse(parser_, piece_.data(), static_cast<int>(piece_.size()), final ? XML_TRUE : XML_FALSE);
        if (!problem_.empty()) return PointFileRead{{}, {}, problem_};
        if (status != XML_STATUS_OK) {
            const XML_Error error = XML_GetErrorCode(parser_);
            // The file ends inside a tag or an element: told at its end, and as
            // no content when not even the root has begun.
            if (final && (error == XML_ERROR_NO_ELEMENTS || error == XML_ERROR_UNCLOSED_TOKEN ||
                          error == XML_ERROR_PARTIAL_CHAR || error == XML_ERROR_UNCLOSED_CDATA_SECTION)) {
                if (depth_ == 0) return PointFileRead{{}, {}, path_ + ": no GPX content"};
                lines_.CountTo(piece_, pieceStart_, pieceStart_ + static_cast<int64_t>(piece_.size()));
                return Failed(path_, lines_.Line(), "Premature end of document.");
            }
            return Failed(path_, static_cast<int64_t>(XML_GetCurrentLineNumber(parser_)), XML_ErrorString(error));
        }
        lines_.CountTo(piece_, pieceStart_, pieceStart_ + static_cast<int64_t>(piece_.size()));
    }
    return Chosen();
}

PointFileRead GpxReader::Chosen() {
    std::vector<FilePoint>* chosen = &waypoints_;
    std::string routeName;
    int64_t overflow = waypointOverflow_;
    std::string what = "waypoints (<wpt>)";
    if (route_ != -1) {
        GpxRoute* r = wantedRoute_ ? &*wantedRoute_ : routes_ == 1 ? &*firstRoute_ : nullptr;
        if (!r) {
            PointFileRead failed;
            failed.error = path_ + ": " +
                           (routes_ == 0 ? std::string("no route (<rte>) in the file")
                                         : "no route numbered " + std::to_string(route_) + " among its " +
                                               std::to_string(routes_) + " routes");
            return failed;
        }
        chosen = &r->points;
        routeName = r->name;
        overflow = r->overflowLine;
        what = "route points (<rtept>)";
    }
    if (overflow != 0) return Failed(path_, overflow, "more than " + std::to_string(kMaxFilePoints) + " points");
    PointFileRead result;
    if (chosen->empty()) {
        result.error = path_ + ": no " + what + " in the file";
        return result;
    }
    result.points = std::move(*chosen);
    result.routeName = std::move(routeName);
    return result;
}

// A text of the file as GPX holds it: the markup characters as references,
// and a byte that is no UTF-8 as U+FFFD. False for a text with a character
// that XML 1.0 cannot carry at all (a control character, U+FFFE, U+FFFF).
bool AppendXmlText(std::string* out, std::string_view text) {
    while (!text.empty()) {
        std::optional<std::pair<char32_t, size_t>> c = Utf8CodePoint(text);
        if (!c) {
            *out += "\xEF\xBF\xBD";
            text.remove_prefix(1);
            continue;
        }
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
    if (route == -1 && points.empty()) return out + "/>\n";
    out += ">\n";
    bool good = true;
    const auto element = [&](std::string_view indent, std::string_view name, const std::string& text) {
        out.append(indent).append("<").append(name).append(">");
        if (!AppendXmlText(&out, text)) {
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
    if (*kind == PointFileKind::Gpx) return GpxReader(path, route).Read(file);
    // Read in pieces rather than into one buffer of the limit's size, which
    // a file of a few lines would pay for on every read.
    std::string bytes, piece;
    do {
        if (!file.ReadPiece(&piece)) {
            r.error = path + ": cannot read it: " + userfile::Reason(errno);
            return r;
        }
        bytes += piece;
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
    if (!failure) failure = userfile::ReplaceFile(target, text);
    if (failure) {
        if (error) *error = path + ": cannot write it: " + userfile::Reason(failure);
        return false;
    }
    return true;
}

}  // namespace vexa::cli
