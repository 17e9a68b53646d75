/*
 * Converts in two calls each way: the first measures the result, the second fills a string of that
 * length. Empty input, or a failed measurement, gives an empty string.
 */
#include "platform/WideText.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

namespace vexa {

std::wstring WideFromUtf8(std::string_view text) {
    if (text.empty()) return {};
    // One UTF-8 byte gives at most one UTF-16 unit, so the length fits an int.
    const int size = static_cast<int>(std::min<size_t>(text.size(), INT32_MAX / 2));
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
    if (text.empty()) return {};
    // One UTF-16 unit gives at most three bytes ("€" takes all three), so a quarter of the int
    // range keeps the length within it.
    const int size = static_cast<int>(std::min<size_t>(text.size(), INT32_MAX / 4));
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

}  // namespace vexa
