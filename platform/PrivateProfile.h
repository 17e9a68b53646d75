#pragma once
// The settings file, read and written with the semantics of the Win32 private
// profile functions: section and key names ignore case, values are trimmed (and
// lose one pair of enclosing double quotes), a missing file, section or key gives
// the caller's default, and the first of duplicate keys wins. Safe to call from
// any thread.
//
// A write changes the lines of its keys and keeps every other byte of the file,
// lines it does not understand included. It replaces the file atomically: a
// temporary file beside it (".NAME.vexa-tmp.XXXXXX"), then rename. The file is
// read again and edited under a lock held across threads and processes (a flock
// on its folder; on Windows a named mutex of the folder), so that a host and
// `vexa serve` saving at once both land. A
// symbolic link is followed and its target replaced. A file that exists but
// cannot be read is never written over.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexa::profile {

// $VEXA_CONFIG_DIR/vexa32.ini, else $XDG_CONFIG_HOME/vexa/vexa32.ini, else
// ~/.config/vexa/vexa32.ini; on Windows $VEXA_CONFIG_DIR\vexa32.ini, else
// vexa32.ini in the Windows folder. Read from the environment on every call.
std::filesystem::path SettingsPath();

// Empty when `file` can be read or does not exist; otherwise "cannot read FILE:
// REASON". Such a file reads as if empty: every key gives its default.
std::string ReadError(const std::filesystem::path& file = SettingsPath());

// The value's leading integer (optional sign, then decimal digits; 0 when there
// are none), or `defaultValue` when the key is missing. Out-of-range values clamp.
int GetInt(std::string_view section, std::string_view key, int defaultValue,
           const std::filesystem::path& file = SettingsPath());

// The value, or `defaultValue` when the key is missing, cut to `bufferSize` - 1
// bytes as a Win32 caller's buffer of that size would cut it (and at a NUL).
std::string GetString(std::string_view section, std::string_view key,
                      std::string_view defaultValue, size_t bufferSize,
                      const std::filesystem::path& file = SettingsPath());

// Creates the file and the section when needed. Returns false, and sets `error`
// (when given) to "cannot save FILE: REASON", when the value holds a line break or
// another control character, when the file exists but cannot be read, or when the
// write fails; the file is then unchanged.
bool WriteString(std::string_view section, std::string_view key, std::string_view value,
                 const std::filesystem::path& file = SettingsPath(), std::string* error = nullptr);

// Keys and their values, in the order they are set.
using KeyValues = std::vector<std::pair<std::string, std::string>>;

// Several keys of one section in one replacement of the file: all of them are
// set, in order and as WriteString sets each, or none is (false, with `error`
// as WriteString's). A reader, or a crash, never sees part of them.
bool WriteStrings(std::string_view section, const KeyValues& entries,
                  const std::filesystem::path& file = SettingsPath(), std::string* error = nullptr);

}  // namespace vexa::profile
