// libFuzzer target of the simulator's waypoint file (`vexa simulate
// --waypoints FILE`). Input: the file.
//
// Checks: a file that loads gives coordinates in range, names of at most six
// characters, routes numbered 0 to 255 with comments of at most 20; one that
// does not says where.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "apps/sim/Simulator.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

void CheckPoint(const vexa::sim::Waypoint& w) {
    VEXA_FUZZ_CHECK(w.name.size() <= 6);
    VEXA_FUZZ_CHECK(std::isfinite(w.latitude) && std::fabs(w.latitude) <= 90);
    VEXA_FUZZ_CHECK(std::isfinite(w.longitude) && std::fabs(w.longitude) <= 180);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = vexa::fuzz::WriteScratch("waypoints.txt", data, size).string();
    std::vector<vexa::sim::Waypoint> waypoints;
    std::vector<vexa::sim::Route> routes;
    std::string error;
    if (!vexa::sim::LoadWaypointFile(path, &waypoints, &routes, &error)) {
        VEXA_FUZZ_CHECK(error.starts_with(path + ":"));
        return 0;
    }
    VEXA_FUZZ_CHECK(error.empty());
    for (const vexa::sim::Waypoint& w : waypoints) CheckPoint(w);
    for (const vexa::sim::Route& r : routes) {
        VEXA_FUZZ_CHECK(r.number >= 0 && r.number <= 255 && r.comment.size() <= 20);
        for (const vexa::sim::Waypoint& w : r.points) CheckPoint(w);
    }
    return 0;
}
