// Where the settings file lives on Windows: the Windows folder, where the
// profile functions put a file named without a folder.
#include <windows.h>

#include <cstdlib>

#include "platform/PrivateProfile.h"

namespace vexa::profile {

std::filesystem::path SettingsPath() {
    if (const char* dir = std::getenv("VEXA_CONFIG_DIR"); dir && *dir)
        return std::filesystem::path(dir) / "vexa32.ini";
    wchar_t folder[MAX_PATH + 1];
    const UINT length = ::GetWindowsDirectoryW(folder, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) return std::filesystem::path("vexa32.ini");
    return std::filesystem::path(std::wstring(folder, length)) / "vexa32.ini";
}

}  // namespace vexa::profile
