// GPX files read with expat: its events turned into the file's points.
#include <expat.h>
#include <iconv.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "apps/vexa/WaypointFileParts.h"

namespace vexa::cli::pointfile {
namespace {

// What one entity may expand to, in characters: far beyond any real use, and
// it stops a small file from expanding into a huge text.
constexpr size_t kMaxEntityExpansion = 4096;
// Between a name's namespace and its local part in what expat reports; no
// character of an XML name or namespace can be it.
constexpr char kNamespaceSeparator = '\x01';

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
        if (!file.ReadPiece(&piece_)) return PointFileRead{{}, {}, path_ + ": cannot read it: " + file.ReadError()};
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

}  // namespace

PointFileRead ReadGpx(const std::string& path, int route, InputFile& file) { return GpxReader(path, route).Read(file); }

}  // namespace vexa::cli::pointfile
