#include "settings/InitSettings.h"

#include "settings/ReferenceTables.h"

namespace vexa {
namespace {

constexpr std::string_view kSection = "Init";

}  // namespace

InitSettings LoadInitSettings(const std::filesystem::path& file) {
    InitSettings s;
    s.readError = profile::ReadError(file);
    if (!s.readError.empty()) return s;
    s.device = profile::GetInt(kSection, "device", -1, file);
    s.port = profile::GetInt(kSection, "port", -1, file);
    s.settings = profile::GetString(kSection, "settings", "", kSettingsBufferSize, file);
    s.state = profile::GetInt(kSection, "state", 0, file);
    s.lat = profile::GetString(kSection, "lat", "", kCoordinateBufferSize, file);
    s.lon = profile::GetString(kSection, "lon", "", kCoordinateBufferSize, file);
    s.systime = profile::GetInt(kSection, "systime", 1, file) != 0 ? 1 : 0;
    s.timezone = profile::GetInt(kSection, "timezone", 1, file);
    // The zone list has entries 0 to 6 only; anything else from the file becomes
    // "[manual]", so the offset in use is the one the offset field shows.
    if (s.timezone < 0 || s.timezone > kTimeZoneCount) s.timezone = 0;
    s.offset = profile::GetString(kSection, "offset", "", kOffsetBufferSize, file);
    return s;
}

}  // namespace vexa
