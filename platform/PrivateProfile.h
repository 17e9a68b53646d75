#pragma once
// The settings file, read and written with the semantics of the Win32 private
// profile functions: section and key names ignore case, values are trimmed, a
// missing file, section or key gives the caller's default, and the first of
// duplicate keys wins. Writes replace the file atomically (temporary file, then
// rename) under one process-wide lock, so the worker thread and the user
// interface thread may both write. Safe to call from any thread.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vexa::profile {

// $VEXA_CONFIG_DIR/vexa32.ini, else $XDG_CONFIG_HOME/vexa/vexa32.ini, else
// ~/.config/vexa/vexa32.ini. Read from the environment on every call.
std::filesystem::path SettingsPath();

// The value's leading integer (optional sign, then decimal digits; 0 when there
// are none), or `defaultValue` when the key is missing. Out-of-range values clamp.
int GetInt(std::string_view section, std::string_view key, int defaultValue,
           const std::filesystem::path& file = SettingsPath());

// The value, or `defaultValue` when the key is missing, cut to `bufferSize` - 1
// bytes as a Win32 caller's buffer of that size would cut it.
std::string GetString(std::string_view section, std::string_view key,
                      std::string_view defaultValue, size_t bufferSize,
                      const std::filesystem::path& file = SettingsPath());

// Creates the file and the section when needed. A value holding a line break or
// another control character is refused (false), as is a failed write.
bool WriteString(std::string_view section, std::string_view key, std::string_view value,
                 const std::filesystem::path& file = SettingsPath());

}  // namespace vexa::profile
