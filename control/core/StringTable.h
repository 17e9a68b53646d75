#pragma once
// The module's string table: the names registration records and the property
// page's caption.

#include <string_view>

namespace vexa {

inline constexpr std::string_view kStringControlName = "VEXA Control";        // 1
inline constexpr std::string_view kStringPropPageName = "VEXA Property Page"; // 2
inline constexpr std::string_view kStringGeneral = "General";                 // 100

}  // namespace vexa
