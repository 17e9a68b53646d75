#pragma once
// UTF-8 to UTF-16 and back, for the wide Win32 and COM calls; invalid
// sequences are replaced. Windows build only.

#include <string>
#include <string_view>

namespace vexa {

std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

}  // namespace vexa
