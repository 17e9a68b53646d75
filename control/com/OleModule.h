#pragma once
// What the OLE parts and the property page share: the module they live in
// and its strings.

#include <windows.h>

#include <string>

namespace vexa {

inline constexpr UINT kUserTypeString = 1;      // "VEXA Control"
inline constexpr UINT kPageCaptionString = 100;  // "General"
inline constexpr int kPropPageTemplate = 100;

// The module holding this code: the ocx, or a test program linked with the
// same library, which has no DllMain to be told its instance.
HINSTANCE CodeModule();

// String `id` of the module's string table; the built-in table's text where
// the module carries no resources.
std::wstring ModuleString(UINT id);

// A copy in task memory, for the caller to free with CoTaskMemFree; null
// when out of memory.
wchar_t* CoTaskString(const std::wstring& text);

}  // namespace vexa
