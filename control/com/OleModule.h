#pragma once
// What the OLE parts and the property page share: the module they live in
// and its strings.

#include <windows.h>

#include <unknwn.h>

#include <atomic>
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

// The IUnknown of an object that answers one interface besides IUnknown and
// deletes itself with its last reference.
template <class Interface>
class SingleInterfaceObject : public Interface {
public:
    explicit SingleInterfaceObject(const IID& iid) : iid_(iid) {}
    virtual ~SingleInterfaceObject() = default;
    SingleInterfaceObject(const SingleInterfaceObject&) = delete;
    SingleInterfaceObject& operator=(const SingleInterfaceObject&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

private:
    const IID& iid_;
    std::atomic<ULONG> refs_{1};
};

}  // namespace vexa
