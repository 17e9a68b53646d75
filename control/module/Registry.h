#pragma once
// The per-user registration store: what a host looks up to find a component by
// its ProgID or class id. It is an INI-style file whose section names are
// registry key paths ("CLSID\{...}\InprocServer32") and whose "@" key is a key's
// default value, so that what is recorded reads the way the platform's registry
// would hold it.
//
// Only whole keys (a section and every section below it) are written or
// removed; every other line of the file, understood or not, is kept byte for
// byte. A file that exists but cannot be read is never written over. Writes
// replace the file atomically under a lock held across processes. Qt-free;
// safe to call from any thread.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/module/RegistryKeys.h"

namespace vexa::registry {

// $XDG_DATA_HOME/vexa/registry.ini, else ~/.local/share/vexa/registry.ini.
std::filesystem::path RegistryPath();

struct Outcome {
    bool ok = false;
    std::string error;  // why not, with the file's path
};

// Replaces the keys at `roots` and everything below them by `keys` (whose paths
// must lie under one of the roots), keeping every other line of the file.
Outcome ReplaceKeys(const std::vector<std::string>& roots, const std::vector<Key>& keys,
                    const std::filesystem::path& file = RegistryPath());

// Removes the keys at `roots` and everything below them; a missing file or key
// is no error.
Outcome RemoveKeys(const std::vector<std::string>& roots,
                   const std::filesystem::path& file = RegistryPath());

// The value `name` of key `path` (names and paths ignore case), or nothing when
// the file, key or value is missing or unreadable.
std::optional<std::string> ReadValue(std::string_view path, std::string_view name = "@",
                                     const std::filesystem::path& file = RegistryPath());

}  // namespace vexa::registry
