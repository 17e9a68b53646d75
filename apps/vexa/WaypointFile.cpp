#include "apps/vexa/WaypointFile.h"

#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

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

std::string Shortest(double value) {
    char text[32];
    auto [ptr, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, ptr) : std::string("0");
}

// Fails the read with a message at `line`; returns the result for brevity.
PointFileRead Failed(const std::string& path, qint64 line, const std::string& what) {
    PointFileRead r;
    r.error = Where(path, line) + what;
    return r;
}

PointFileRead ReadCsv(const std::string& path, const QByteArray& bytes) {
    PointFileRead r;
    std::string_view rest(bytes.constData(), static_cast<size_t>(bytes.size()));
    qint64 line = 0;
    while (!rest.empty()) {
        ++line;
        size_t end = rest.find('\n');
        std::string_view text = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        size_t first = text.find_first_not_of(" \t");
        if (first == std::string_view::npos || text[first] == '#') continue;
        size_t comma = text.find(',');
        std::optional<double> lat, lon;
        if (comma != std::string_view::npos) {
            lat = Coordinate(text.substr(0, comma), 90);
            lon = Coordinate(text.substr(comma + 1), 180);
        }
        if (!lat || !lon)
            return Failed(path, line,
                          "not \"lat,lon\" in decimal degrees (latitude -90 to 90, longitude -180 to 180)");
        if (r.points.size() == kMaxFilePoints)
            return Failed(path, line, "more than " + std::to_string(kMaxFilePoints) + " points");
        r.points.push_back({*lat, *lon});
    }
    if (r.points.empty()) r.error = path + ": no points in the file";
    return r;
}

// One route of a GPX file as far as it matters: its number and its points up
// to one past the limit.
struct GpxRoute {
    std::optional<long> number;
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

    auto point = [&](std::vector<FilePoint>& into, qint64& overflow) -> std::string {
        QXmlStreamAttributes attributes = xml.attributes();
        if (!attributes.hasAttribute(QStringLiteral("lat")) || !attributes.hasAttribute(QStringLiteral("lon")))
            return "<" + xml.name().toString().toStdString() + "> without lat and lon";
        std::string latText = attributes.value(QStringLiteral("lat")).toString().toStdString();
        std::string lonText = attributes.value(QStringLiteral("lon")).toString().toStdString();
        std::optional<double> lat = Coordinate(latText, 90), lon = Coordinate(lonText, 180);
        if (!lat) return "lat=\"" + Quoted(latText) + "\" is no latitude in decimal degrees, -90 to 90";
        if (!lon) return "lon=\"" + Quoted(lonText) + "\" is no longitude in decimal degrees, -180 to 180";
        if (into.size() < kMaxFilePoints)
            into.push_back({*lat, *lon});
        else if (overflow == 0)
            overflow = xml.lineNumber();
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
            if (depth == 2 && xml.name() == QStringLiteral("wpt")) {
                problem = point(waypoints, waypointOverflow);
            } else if (depth == 2 && xml.name() == QStringLiteral("rte")) {
                inRoute = true;
            } else if (depth == 3 && inRoute && xml.name() == QStringLiteral("rtept")) {
                problem = point(current.points, current.overflowLine);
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
                    std::string* error) {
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
        std::string text;
        for (const FilePoint& p : points) text += Shortest(p.latitude) + "," + Shortest(p.longitude) + "\n";
        file.write(text.data(), static_cast<qint64>(text.size()));
    } else {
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
            xml.writeTextElement(QStringLiteral("number"), QString::number(route));
        }
        for (const FilePoint& p : points) {
            xml.writeEmptyElement(route != -1 ? QStringLiteral("rtept") : QStringLiteral("wpt"));
            xml.writeAttribute(QStringLiteral("lat"), QString::fromStdString(Shortest(p.latitude)));
            xml.writeAttribute(QStringLiteral("lon"), QString::fromStdString(Shortest(p.longitude)));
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
