// The module's entry points, its class factories and its registration.

#include "control/com/ComModule.h"

#include <objbase.h>
#include <oleauto.h>
#include <olectl.h>

#include <atomic>

#include "control/com/ComIds.h"
#include "control/com/DispatchArgs.h"
#include "control/com/OleParts.h"
#include "control/com/VEXAObject.h"
#include "control/com/WinRegistry.h"
#include "control/module/RegistryKeys.h"
#include "platform/Process.h"
#include "platform/WideText.h"

namespace vexa::com {
namespace {

HINSTANCE instance = nullptr;
std::atomic<long> objects{0};
std::atomic<long> locks{0};

using Create = HRESULT (*)(IUnknown* outer, REFIID riid, void** out);

// One factory per class; static, so its own references keep nothing alive
// (the lock count is what keeps the module loaded).
class ClassFactory final : public IClassFactory {
public:
    explicit constexpr ClassFactory(Create create) : create_(create) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        return create_(outer, riid, out);
    }
    STDMETHODIMP LockServer(BOOL lock) override {
        LockModule(lock != FALSE);
        return S_OK;
    }

private:
    Create create_;
};

ClassFactory controlFactory(&CreateControlObject);
ClassFactory pageFactory(&CreatePropertyPageObject);

std::string ModuleFileUtf8() {
    const std::wstring file = ModuleFileName();
    return Utf8FromWide(file);
}

bool TypeLibraryRegistered() {
    HKEY key = nullptr;
    wchar_t libid[64] = {};
    StringFromGUID2(kLibid, libid, 64);
    const std::wstring path = std::wstring(L"TypeLib\\") + libid + L"\\1.0";
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

}  // namespace

HINSTANCE ModuleInstance() { return instance; }

std::wstring ModuleFileName() { return vexa::ModuleFile(reinterpret_cast<const void*>(&ModuleFileName)).native(); }

void ObjectCreated() { ++objects; }
void ObjectDestroyed() { --objects; }
void LockModule(bool lock) { lock ? ++locks : --locks; }
bool CanUnload() { return objects.load() == 0 && locks.load() <= 0; }

}  // namespace vexa::com

using namespace vexa::com;

extern "C" {

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        instance = module;
        DisableThreadLibraryCalls(module);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (clsid == kClsidControl) return controlFactory.QueryInterface(riid, out);
    if (clsid == CLSID_VEXAPropPage) return pageFactory.QueryInterface(riid, out);
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() {
    if (!CanUnload()) return S_FALSE;
    ForgetWindowClasses();
    return S_OK;
}

}  // extern "C"

namespace {

// The type library from the module's own resources first; without it no
// class is registered.
HRESULT RegisterServer() {
    std::wstring file = ModuleFileName();
    if (file.empty()) return SELFREG_E_TYPELIB;
    ITypeLib* library = nullptr;
    if (FAILED(LoadTypeLibEx(file.c_str(), REGKIND_NONE, &library))) return SELFREG_E_TYPELIB;
    // The help folder is the module's: the help file is shipped beside it.
    std::wstring folder = file.substr(0, file.find_last_of(L"\\/"));
    const HRESULT registered = RegisterTypeLib(library, file.data(), folder.data());
    library->Release();
    if (FAILED(registered)) return SELFREG_E_TYPELIB;
    if (FAILED(WriteKeys(vexa::registry::ClassKeys(ModuleFileUtf8())))) return SELFREG_E_CLASS;
    return S_OK;
}

HRESULT UnregisterServer() {
    // Unregistering twice is no failure: a library that is not registered
    // has nothing left to remove.
    if (TypeLibraryRegistered() &&
        FAILED(UnRegisterTypeLib(kLibid, vexa::kTypeLibraryMajor, vexa::kTypeLibraryMinor, LOCALE_NEUTRAL, SYS_WIN64)))
        return SELFREG_E_TYPELIB;
    if (FAILED(RemoveKeys(vexa::registry::ClassKeys(ModuleFileUtf8())))) return SELFREG_E_CLASS;
    return S_OK;
}

}  // namespace

extern "C" {

// No exception leaves the module: a registration that runs out of memory
// fails as a failing class step does.
STDAPI DllRegisterServer() {
    try {
        return RegisterServer();
    } catch (...) {
        return SELFREG_E_CLASS;
    }
}

STDAPI DllUnregisterServer() {
    try {
        return UnregisterServer();
    } catch (...) {
        return SELFREG_E_CLASS;
    }
}

}  // extern "C"
