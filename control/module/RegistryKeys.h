#pragma once
// What registering the module records, as one list of keys: the per-user
// registration file on Linux (Registry.h) and the Windows registry under
// HKEY_CLASSES_ROOT are both written from it, so the two faces cannot record
// different things. Plain data; nothing here touches a file or the registry.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexa::registry {

// One key: its path below HKEY_CLASSES_ROOT and its values in order ("@" is
// the key's default value). Every value is text.
struct Key {
    std::string path;
    std::vector<std::pair<std::string, std::string>> values;
};

// OLEMISC_SETCLIENTSITEFIRST | INVISIBLEATRUNTIME | ACTIVATEWHENVISIBLE |
// INSIDEOUT | CANTLINKINSIDE | RECOMPOSEONRESIZE.
inline constexpr uint32_t kMiscStatus = 0x20591;
inline constexpr int kToolboxBitmap = 1;

// The keys of the two classes and their ProgIDs; `module` is the module's
// own file as the platform names it (UTF-8). Parents come before children.
std::vector<Key> ClassKeys(const std::string& module);
// The keys at which ClassKeys' keys are rooted.
std::vector<std::string> ClassRoots();

// The type library's keys, where no platform service registers it (on
// Windows RegisterTypeLib writes them); `typeLibrary` is its file.
std::vector<Key> TypeLibraryKeys(const std::string& typeLibrary, const std::string& helpFolder);
std::vector<std::string> TypeLibraryRoots();

}  // namespace vexa::registry
