/*
 * Writes a list of keys and string values below HKEY_CLASSES_ROOT and takes the same list out
 * again. WriteKeys creates or overwrites, while RemoveKeys deletes the listed values and then a
 * key only if nothing is left in it. Both stop at the first real error and return it as an
 * HRESULT, without undoing what was done before.
 */
#include "control/com/WinRegistry.h"

#include <algorithm>
#include <string>

#include "control/com/DispatchArgs.h"
#include "platform/WideText.h"

namespace vexa::com {
namespace {

// "@" stands for a key's default value, which the registry functions address by a null name.
const wchar_t* ValueName(const std::wstring& name) { return name == L"@" ? nullptr : name.c_str(); }

HRESULT FromStatus(LSTATUS status) { return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status); }

bool Gone(LSTATUS status) { return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND; }

}  // namespace

HRESULT WriteKeys(const std::vector<registry::Key>& keys) {
    for (const registry::Key& key : keys) {
        HKEY handle = nullptr;
        const std::wstring path = WideFromUtf8(key.path);
        // Opens the key if it exists, and creates missing parents on the way, so the list's order
        // doesn't matter here.
        LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_SET_VALUE, nullptr, &handle, nullptr);
        if (status != ERROR_SUCCESS) return FromStatus(status);
        for (const auto& [name, value] : key.values) {
            const std::wstring wideName = WideFromUtf8(name), wideValue = WideFromUtf8(value);
            // The size is in bytes and includes the terminating null: "abc" gives (3 + 1) * 2 = 8.
            status = RegSetValueExW(handle, ValueName(wideName), 0, REG_SZ,
                                    reinterpret_cast<const BYTE*>(wideValue.c_str()),
                                    static_cast<DWORD>((wideValue.size() + 1) * sizeof(wchar_t)));
            // Leaves only the inner loop, so the key is closed before the error is returned.
            if (status != ERROR_SUCCESS) break;
        }
        RegCloseKey(handle);
        if (status != ERROR_SUCCESS) return FromStatus(status);
    }
    return S_OK;
}

HRESULT RemoveKeys(const std::vector<registry::Key>& keys) {
    std::vector<const registry::Key*> order;
    for (const registry::Key& key : keys) order.push_back(&key);
    // Children before their parents, so a parent is empty by the time it is
    // looked at when nothing but ours was below it.
    std::stable_sort(order.begin(), order.end(), [](const registry::Key* a, const registry::Key* b) {
        // Depth is the number of backslashes: `A\B\C` has 2 and comes before `A` with 0. Equal
        // depths keep the list's order.
        return std::count(a->path.begin(), a->path.end(), '\\') > std::count(b->path.begin(), b->path.end(), '\\');
    });
    for (const registry::Key* key : order) {
        const std::wstring path = WideFromUtf8(key->path);
        HKEY handle = nullptr;
        LSTATUS status = RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &handle);
        // A missing key counts as removed, so a second run, or one after a partial write, still
        // succeeds.
        if (Gone(status)) continue;
        if (status != ERROR_SUCCESS) return FromStatus(status);
        for (const auto& value : key->values) {
            const std::wstring name = WideFromUtf8(value.first);
            status = RegDeleteValueW(handle, ValueName(name));
            if (status != ERROR_SUCCESS && !Gone(status)) break;
            // Clears a "not found" so that an absent value doesn't skip the count below.
            status = ERROR_SUCCESS;
        }
        DWORD subkeys = 0, values = 0;
        if (status == ERROR_SUCCESS)
            status = RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                                      nullptr, nullptr, nullptr);
        RegCloseKey(handle);
        if (status != ERROR_SUCCESS) return FromStatus(status);
        // A value or subkey that someone else added keeps the key alive; only the listed values
        // are gone from it.
        if (subkeys == 0 && values == 0) {
            status = RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
            if (status != ERROR_SUCCESS && !Gone(status)) return FromStatus(status);
        }
    }
    return S_OK;
}

}  // namespace vexa::com
