#pragma once
// Waypoint and route files of `vexa waypoints`: GPX 1.1 (<wpt>, and <rte> with
// its <rtept>s for a route) or CSV lines "lat,lon", chosen by the extension.
// Everything in such a file is checked before a single point is used.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vexa::cli {

// What the receiver's list holds at most.
inline constexpr size_t kMaxFilePoints = 1024;

struct FilePoint {
    double latitude = 0;   // decimal degrees, north positive
    double longitude = 0;  // decimal degrees, east positive
};

enum class PointFileKind { Gpx, Csv };

// By extension, case-insensitive: ".gpx" or ".csv"; nothing for any other.
std::optional<PointFileKind> PointFileKindOf(const std::string& path);

struct PointFileRead {
    std::vector<FilePoint> points;
    std::string error;  // "FILE:LINE: what is wrong", empty when the file was read
};

// The points of `path`: with `route` -1 the GPX waypoints, otherwise the GPX
// route numbered `route` (or the file's only route); a CSV file's lines either
// way. Blank lines and lines that begin with '#' in a CSV file are skipped.
// An empty result, more than kMaxFilePoints points, or any line that cannot be
// read is an error.
PointFileRead ReadPointFile(const std::string& path, int route);

// Writes the points as GPX (waypoints, or route `route` when it is not -1) or
// CSV. The file is replaced whole or not at all. False with the reason in
// `error`.
bool WritePointFile(const std::string& path, const std::vector<FilePoint>& points, int route,
                    std::string* error);

}  // namespace vexa::cli
