// The Windows build has no XML parser (Debian has no expat for MinGW-w64):
// its GPX files are written, not read.
#include "apps/vexa/WaypointFileParts.h"

namespace vexa::cli::pointfile {

PointFileRead ReadGpx(const std::string& path, int, InputFile&) {
    PointFileRead r;
    r.error = path + ": GPX files cannot be read by this build (it has no XML parser); use a .csv file";
    return r;
}

}  // namespace vexa::cli::pointfile
