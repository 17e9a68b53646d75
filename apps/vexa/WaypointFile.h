#pragma once
// Waypoint and route files of `vexa waypoints`: GPX 1.1 (<wpt>, and <rte> with
// its <rtept>s for a route) or CSV, chosen by the extension. CSV is written
// with a header line of column names ("lat,lon,name,comment,symbol,alt", a
// form gpsbabel's unicsv reads); it is read with such a header (gpsbabel's
// own names too: Latitude, Longitude, Name, Description, Symbol, Altitude) or
// as plain "lat,lon" lines. Everything in such a file is checked before a
// single point is used.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vexa::cli {

// What the receiver's list holds at most.
inline constexpr size_t kMaxFilePoints = 1024;

struct FilePoint {
    FilePoint() = default;
    FilePoint(double lat, double lon) : latitude(lat), longitude(lon) {}

    double latitude = 0;   // decimal degrees, north positive
    double longitude = 0;  // decimal degrees, east positive
    std::string name;      // empty when the file names none
    std::string comment;   // GPX <cmt> (or <desc> when there is no <cmt>)
    std::string symbol;    // GPX <sym>, a text such as "Flag"
    std::optional<double> altitude;  // metres, GPX <ele>
};

enum class PointFileKind { Gpx, Csv };

// By extension, case-insensitive: ".gpx" or ".csv"; nothing for any other.
std::optional<PointFileKind> PointFileKindOf(const std::string& path);

struct PointFileRead {
    std::vector<FilePoint> points;
    std::string routeName;  // the route's <name>, when a route was read
    std::string error;  // "FILE:LINE: what is wrong", empty when the file was read
};

// The points of `path`: with `route` -1 the GPX waypoints, otherwise the GPX
// route numbered `route` (or the file's only route); a CSV file's lines either
// way. Blank lines and lines that begin with '#' in a CSV file are skipped.
// An empty result, more than kMaxFilePoints points, or any line that cannot be
// read is an error.
PointFileRead ReadPointFile(const std::string& path, int route);

// Writes the points as GPX (waypoints, or route `route` named `routeName` when
// it is not -1) or CSV, positions with 9 decimals. The file is replaced whole
// or not at all. False with the reason in `error`.
bool WritePointFile(const std::string& path, const std::vector<FilePoint>& points, int route,
                    std::string* error, const std::string& routeName = {});

}  // namespace vexa::cli
