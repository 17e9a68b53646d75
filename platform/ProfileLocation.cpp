// Where the settings file lives on POSIX.
#include <cstdlib>

#include "platform/PrivateProfile.h"

namespace vexa::profile {

// A variable that is set but empty counts as unset. Without HOME the path starts at ".", so it
// then depends on the working directory.
std::filesystem::path SettingsPath() {
    if (const char* dir = std::getenv("VEXA_CONFIG_DIR"); dir && *dir)
        return std::filesystem::path(dir) / "vexa32.ini";
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "vexa" / "vexa32.ini";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / ".config" / "vexa" / "vexa32.ini";
}

}  // namespace vexa::profile
