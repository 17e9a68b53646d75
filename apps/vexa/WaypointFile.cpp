#include "apps/vexa/WaypointFile.h"

#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "platform/Decimal.h"

namespace vexa::cli {
namespace {

// No waypoint file comes near this; it keeps a wrong file from filling memory.
constexpr qint64 kMaxFileBytes = 16 << 20;

constexpr const char* kGpxNamespace = "http://www.topografix.com/GPX/1/1";
constexpr const char* kGpx10Namespace = "http://www.topografix.com/GPX/1/0";

std::string Where(const std::string& path, qint64 line) { return path + ":" + std::to_string(line) + ": "; }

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
PointFileRead Failed(const std::string& path, qint64 line, const std::string& what) {
    PointFileRead r;
    r.error = Where(path, line) + what;
    return r;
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

PointFileRead ReadCsv(const std::string& path, const QByteArray& bytes) {
    PointFileRead r;
    std::string_view rest(bytes.constData(), static_cast<size_t>(bytes.size()));
    qint64 line = 0;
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

// One route of a GPX file as far as it matters: its number and its points up
// to one past the limit.
struct GpxRoute {
    std::optional<long> number;
    std::string name;
    std::vector<FilePoint> points;
    qint64 overflowLine = 0;  // line of the first point past the limit
};

PointFileRead ReadGpx(const std::string& path, QFile& file, int route) {
    QXmlStreamReader xml(&file);
    QString ns;
    std::vector<FilePoint> waypoints;
    qint64 waypointOverflow = 0;
    // Only the first route and the first one numbered `route` are kept, so that
    // a file of many routes costs no more than one of two.
    int routes = 0;
    std::optional<GpxRoute> firstRoute, wantedRoute;
    GpxRoute current;
    bool inRoute = false;
    int depth = 0;
    // The point whose child elements are being read, and its depth; none for
    // a point past the limit.
    FilePoint* open = nullptr;
    int openDepth = 0;
    std::string comment, description;  // of the open point: <cmt> wins over <desc>

    auto point = [&](std::vector<FilePoint>& into, qint64& overflow) -> std::string {
        QXmlStreamAttributes attributes = xml.attributes();
        if (!attributes.hasAttribute(QStringLiteral("lat")) || !attributes.hasAttribute(QStringLiteral("lon")))
            return "<" + xml.name().toString().toStdString() + "> without lat and lon";
        std::string latText = attributes.value(QStringLiteral("lat")).toString().toStdString();
        std::string lonText = attributes.value(QStringLiteral("lon")).toString().toStdString();
        std::optional<double> lat = Coordinate(latText, 90), lon = Coordinate(lonText, 180);
        if (!lat) return "lat=\"" + Quoted(latText) + "\" is no latitude in decimal degrees, -90 to 90";
        if (!lon) return "lon=\"" + Quoted(lonText) + "\" is no longitude in decimal degrees, -180 to 180";
        if (into.size() < kMaxFilePoints) {
            into.push_back({*lat, *lon});
            open = &into.back();
            openDepth = depth;
            comment.clear();
            description.clear();
        } else if (overflow == 0) {
            overflow = xml.lineNumber();
        }
        return {};
    };
    auto endRoute = [&] {
        ++routes;
        if (!firstRoute) firstRoute = current;
        if (!wantedRoute && current.number && *current.number == route) wantedRoute = current;
        current = GpxRoute{};
        inRoute = false;
    };

    while (!xml.atEnd()) {
        QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 1) {
                ns = xml.namespaceUri().toString();
                if (xml.name() != QStringLiteral("gpx") ||
                    (!ns.isEmpty() && ns != QLatin1String(kGpxNamespace) && ns != QLatin1String(kGpx10Namespace)))
                    return Failed(path, xml.lineNumber(), "not a GPX file (its root is not <gpx>)");
                continue;
            }
            if (xml.namespaceUri() != ns) continue;  // extensions
            std::string problem;
            const auto elementText = [&] {
                --depth;  // readElementText consumes the end element
                const std::string all = xml.readElementText(QXmlStreamReader::SkipChildElements).toStdString();
                return OneLine(std::string(Trimmed(all)));
            };
            if (open && depth == openDepth + 1) {
                const auto name = xml.name();
                if (name == QStringLiteral("name")) open->name = elementText();
                else if (name == QStringLiteral("cmt")) comment = elementText();
                else if (name == QStringLiteral("desc")) description = elementText();
                else if (name == QStringLiteral("sym")) open->symbol = elementText();
                else if (name == QStringLiteral("ele")) {
                    const qint64 line = xml.lineNumber();
                    const std::string value = elementText();
                    if (!(open->altitude = Altitude(value)))
                        return Failed(path, line, "<ele>" + Quoted(value) + "</ele> is no altitude in metres");
                }
            } else if (depth == 2 && xml.name() == QStringLiteral("wpt")) {
                problem = point(waypoints, waypointOverflow);
            } else if (depth == 2 && xml.name() == QStringLiteral("rte")) {
                inRoute = true;
            } else if (depth == 3 && inRoute && xml.name() == QStringLiteral("rtept")) {
                problem = point(current.points, current.overflowLine);
            } else if (depth == 3 && inRoute && xml.name() == QStringLiteral("name")) {
                current.name = elementText();
            } else if (depth == 3 && inRoute && xml.name() == QStringLiteral("number")) {
                qint64 line = xml.lineNumber();
                std::string text = xml.readElementText().trimmed().toStdString();
                --depth;  // readElementText consumed the end element
                long n = -1;
                auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
                if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || n < 0)
                    return Failed(path, line, "<number>" + Quoted(text) + "</number> is no route number");
                current.number = n;
            }
            if (!problem.empty()) return Failed(path, xml.lineNumber(), problem);
        } else if (token == QXmlStreamReader::EndElement) {
            if (open && depth == openDepth) {
                open->comment = comment.empty() ? description : comment;
                open = nullptr;
            }
            if (depth == 2 && inRoute) endRoute();
            --depth;
        }
    }
    if (xml.hasError()) {
        if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && depth == 0) {
            PointFileRead empty;
            empty.error = path + ": no GPX content";
            return empty;
        }
        return Failed(path, xml.lineNumber(), xml.errorString().toStdString());
    }

    std::vector<FilePoint>* chosen = &waypoints;
    std::string routeName;
    qint64 overflow = waypointOverflow;
    std::string what = "waypoints (<wpt>)";
    if (route != -1) {
        GpxRoute* r = wantedRoute ? &*wantedRoute : routes == 1 ? &*firstRoute : nullptr;
        if (!r) {
            PointFileRead failed;
            failed.error = path + ": " +
                           (routes == 0 ? std::string("no route (<rte>) in the file")
                                        : "no route numbered " + std::to_string(route) + " among its " +
                                              std::to_string(routes) + " routes");
            return failed;
        }
        chosen = &r->points;
        routeName = r->name;
        overflow = r->overflowLine;
        what = "route points (<rtept>)";
    }
    if (overflow != 0)
        return Failed(path, overflow, "more than " + std::to_string(kMaxFilePoints) + " points");
    PointFileRead result;
    if (chosen->empty()) {
        result.error = path + ": no " + what + " in the file";
        return result;
    }
    result.points = std::move(*chosen);
    result.routeName = std::move(routeName);
    return result;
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
    QFile file(QString::fromLocal8Bit(path.c_str()));
    if (!file.open(QIODevice::ReadOnly)) {
        r.error = path + ": cannot open it: " + file.errorString().toStdString();
        return r;
    }
    if (file.size() > kMaxFileBytes) {
        r.error = path + ": larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB, too large for a waypoint file";
        return r;
    }
    if (*kind == PointFileKind::Gpx) return ReadGpx(path, file, route);
    // Read in pieces rather than into one buffer of the limit's size, which
    // a file of a few lines would pay for on every read.
    QByteArray bytes;
    while (bytes.size() <= kMaxFileBytes) {
        const QByteArray piece = file.read(64 << 10);
        if (piece.isEmpty()) break;
        bytes += piece;
    }
    if (bytes.size() > kMaxFileBytes || file.error() != QFileDevice::NoError) {
        r.error = path + ": cannot read it: " + file.errorString().toStdString();
        return r;
    }
    return ReadCsv(path, bytes);
}

bool WritePointFile(const std::string& path, const std::vector<FilePoint>& points, int route,
                    std::string* error, const std::string& routeName) {
    std::optional<PointFileKind> kind = PointFileKindOf(path);
    if (!kind) {
        if (error) *error = path + ": its name must end in .gpx or .csv";
        return false;
    }
    QSaveFile file(QString::fromLocal8Bit(path.c_str()));
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = path + ": cannot write it: " + file.errorString().toStdString();
        return false;
    }
    if (*kind == PointFileKind::Csv) {
        std::string text = "lat,lon,name,comment,symbol,alt\n";
        for (const FilePoint& p : points)
            text += Degrees(p.latitude) + "," + Degrees(p.longitude) + "," + CsvField(OneLine(p.name)) + "," +
                    CsvField(OneLine(p.comment)) + "," + CsvField(OneLine(p.symbol)) + "," +
                    (p.altitude ? Metres(*p.altitude) : std::string()) + "\n";
        file.write(text.data(), static_cast<qint64>(text.size()));
    } else {
        const auto q = [](const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); };
        QXmlStreamWriter xml(&file);
        xml.setAutoFormatting(true);
        xml.setAutoFormattingIndent(2);
        xml.writeStartDocument();
        xml.writeDefaultNamespace(QLatin1String(kGpxNamespace));
        xml.writeStartElement(QLatin1String(kGpxNamespace), QStringLiteral("gpx"));
        xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.1"));
        xml.writeAttribute(QStringLiteral("creator"), QStringLiteral("vexa"));
        if (route != -1) {
            xml.writeStartElement(QStringLiteral("rte"));
            if (!routeName.empty()) xml.writeTextElement(QStringLiteral("name"), q(routeName));
            xml.writeTextElement(QStringLiteral("number"), QString::number(route));
        }
        for (const FilePoint& p : points) {
            // The children in the order GPX 1.1 gives them; the comment also as
            // <desc>, which is what many programs show.
            const bool empty = p.name.empty() && p.comment.empty() && p.symbol.empty() && !p.altitude;
            const QString element = route != -1 ? QStringLiteral("rtept") : QStringLiteral("wpt");
            if (empty) xml.writeEmptyElement(element);
            else xml.writeStartElement(element);
            xml.writeAttribute(QStringLiteral("lat"), q(Degrees(p.latitude)));
            xml.writeAttribute(QStringLiteral("lon"), q(Degrees(p.longitude)));
            if (empty) continue;
            if (p.altitude) xml.writeTextElement(QStringLiteral("ele"), q(Metres(*p.altitude)));
            if (!p.name.empty()) xml.writeTextElement(QStringLiteral("name"), q(p.name));
            if (!p.comment.empty()) {
                xml.writeTextElement(QStringLiteral("cmt"), q(p.comment));
                xml.writeTextElement(QStringLiteral("desc"), q(p.comment));
            }
            if (!p.symbol.empty()) xml.writeTextElement(QStringLiteral("sym"), q(p.symbol));
            xml.writeEndElement();
        }
        if (route != -1) xml.writeEndElement();
        xml.writeEndDocument();
        if (xml.hasError()) file.cancelWriting();
    }
    if (!file.commit()) {
        if (error) *error = path + ": cannot write it: " + file.errorString().toStdString();
        return false;
    }
    return true;
}

}  // namespace vexa::cli
