#pragma once
// Section "Init" of the settings file: every key with its default.

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/PrivateProfile.h"

namespace vexa {

struct InitSettings {
    int device = -1;          // "device": device table row, -1 none
    int port = -1;            // "port": 0-3, -1 none
    std::string settings;     // "settings": line settings as entered, up to 78 characters
    int state = 0;            // "state": 0 last location, 1-66 a region
    std::string lat;          // "lat", up to 18 characters
    std::string lon;          // "lon"
    int systime = 1;          // "systime": 1 use the computer's date and time (any non-zero reads as 1)
    int timezone = 1;         // "timezone": 0 manual, 1-6 zone rows (outside 0-6 reads as 0)
    std::string offset;       // "offset": hours from GMT, used when timezone is 0
    // Empty when the file was read or does not exist; otherwise "cannot read PATH:
    // REASON", and every key above holds its default. Check it before using them.
    std::string readError = {};
};

// Buffer sizes of the text keys, as a Win32 caller would pass them: a longer
// value is cut to one less. "lat" and "lon" take 30 characters when re-read on
// choosing "[last location]".
inline constexpr size_t kSettingsBufferSize = 79;
inline constexpr size_t kCoordinateBufferSize = 19;
inline constexpr size_t kCoordinateRereadBufferSize = 31;
inline constexpr size_t kOffsetBufferSize = 19;

InitSettings LoadInitSettings(const std::filesystem::path& file = profile::SettingsPath());

}  // namespace vexa
