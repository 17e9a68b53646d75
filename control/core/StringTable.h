#pragma once
// The module's string table: the names registration records and the property
// page's caption.

#include <string_view>

namespace vexa {

inline constexpr std::string_view kStringControlName = "VEXA Control";        // 1
inline constexpr std::string_view kStringPropPageName = "VEXA Property Page"; // 2
inline constexpr std::string_view kStringGeneral = "General";                 // 100

struct StringTableEntry {
    int id;
    std::string_view text;
};

// The table by string number, as the module's resources hold it.
inline constexpr StringTableEntry kStringTable[] = {
    {1, kStringControlName},
    {2, kStringPropPageName},
    {100, kStringGeneral},
};

}  // namespace vexa
