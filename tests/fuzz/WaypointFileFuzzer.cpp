// libFuzzer target of the waypoint and route files `vexa waypoints send` reads.
//
// Input layout:
//   byte 0  bit 0: CSV instead of GPX; bit 1: read a route rather than the
//           waypoints
//   byte 1  the route's number
//   rest    the file
//
// A file that reads gives 1 to 1024 points with finite coordinates in range,
// and writing them and reading the written file gives the same points.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "apps/vexa/WaypointFile.h"
#include "tests/fuzz/FuzzSupport.h"

using vexa::cli::FilePoint;
using vexa::cli::PointFileRead;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool csv = data[0] & 1;
    const int route = data[0] & 2 ? data[1] : -1;
    const char* name = csv ? "points.csv" : "points.gpx";
    const std::string path = vexa::fuzz::WriteScratch(name, data + 2, size - 2).string();

    const PointFileRead read = vexa::cli::ReadPointFile(path, route);
    VEXA_FUZZ_CHECK(read.error.empty() != read.points.empty());
    if (!read.error.empty()) {
        VEXA_FUZZ_CHECK(read.error.starts_with(path + ":"));
        return 0;
    }
    VEXA_FUZZ_CHECK(read.points.size() <= vexa::cli::kMaxFilePoints);
    for (const FilePoint& p : read.points) {
        VEXA_FUZZ_CHECK(std::isfinite(p.latitude) && std::fabs(p.latitude) <= 90);
        VEXA_FUZZ_CHECK(std::isfinite(p.longitude) && std::fabs(p.longitude) <= 180);
    }

    const std::string copy = (vexa::fuzz::ScratchFolder() / (std::string("copy.") + (csv ? "csv" : "gpx"))).string();
    std::string error;
    VEXA_FUZZ_CHECK(vexa::cli::WritePointFile(copy, read.points, route, &error));
    const PointFileRead again = vexa::cli::ReadPointFile(copy, route);
    VEXA_FUZZ_CHECK(again.error.empty() && again.points.size() == read.points.size());
    for (size_t i = 0; i < read.points.size(); ++i) {
        // Written with 9 decimals, as other programs write them: the same place
        // to half the last digit (-0 and 0 are one coordinate).
        VEXA_FUZZ_CHECK(std::fabs(again.points[i].latitude - read.points[i].latitude) <= 5.0001e-10);
        VEXA_FUZZ_CHECK(std::fabs(again.points[i].longitude - read.points[i].longitude) <= 5.0001e-10);
    }
    return 0;
}
