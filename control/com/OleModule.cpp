#include "control/com/OleModule.h"

#include <objbase.h>

#include <cstring>

#include "control/core/StringTable.h"

namespace vexa {
namespace {

const char gAnchor = 0;  // an address inside this module

}  // namespace

HINSTANCE CodeModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&gAnchor), &module);
    return module;
}

std::wstring ModuleString(UINT id) {
    const wchar_t* text = nullptr;
    // With a zero size LoadStringW hands out the resource's own text, not ended by a null.
    const int length = LoadStringW(CodeModule(), id, reinterpret_cast<LPWSTR>(&text), 0);
    if (length > 0 && text) return std::wstring(text, static_cast<size_t>(length));
    for (const StringTableEntry& entry : kStringTable) {
        if (entry.id == static_cast<int>(id)) return std::wstring(entry.text.begin(), entry.text.end());
    }
    return {};
}

wchar_t* CoTaskString(const std::wstring& text) {
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (copy) std::memcpy(copy, text.c_str(), bytes);
    return copy;
}

}  // namespace vexa
