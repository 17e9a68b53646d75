/*
 * Joins a control core to COM automation. A call by name becomes a dispid in GetIDsOfNames, and
 * Invoke converts its arguments, runs the core and turns the outcome into an HRESULT and a
 * VARIANT. In the other direction the core's events go through Fire to the connected sinks, unless
 * the container has frozen them. Both paths hold a reference while foreign code may run, and a
 * last release during an event is finished later through a message-only window.
 */
#include "control/com/VEXAObject.h"

#include <objsafe.h>
#include <ocidl.h>
#include <olectl.h>
#include <oleauto.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "control/com/ComIds.h"
#include "control/com/ComModule.h"
#include "control/com/ConnectionPoint.h"
#include "control/com/DispatchArgs.h"
#include "control/com/OleParts.h"
#include "control/core/ControlCore.h"
#include "control/core/Dialogs.h"
#include "control/core/Dispatch.h"
#include "control/win32/Win32Dialogs.h"
#include "platform/EventLoop.h"
#include "platform/UserInterface.h"
#include "platform/WideText.h"

namespace vexa::com {
namespace {

// Private to the reaper window; values from WM_APP up don't collide with the system's messages.
constexpr UINT kDestroyLater = WM_APP + 1;
constexpr wchar_t kReaperClass[] = L"VEXA32.ObjectReaper";

// The control object. It implements no IObjectSafety and is not marked safe
// for scripting or initialisation: it opens serial ports and writes files,
// so no web page may drive it.
class CVEXAObject final : public IDispatch,
                          public IProvideClassInfo2,
                          public IConnectionPointContainer,
                          public IControlEvents {
public:
    // The core is built before the embedding parts because they take a reference to it. Fire
    // therefore tests `ole_` for null, as the core exists for a while without it.
    CVEXAObject() : events_(static_cast<IConnectionPointContainer*>(this), kIidEventInterface) {
        ObjectCreated();
        core_ = std::make_unique<ControlCore>(loop_, *this);
        ole_ = std::make_unique<OleParts>(static_cast<IDispatch*>(this), *core_);
        reaper_ = MakeReaper(this);
    }
    ~CVEXAObject() {
        // The stop ends here, not on a thread of the core's own: the module
        // may be unloaded as soon as the last object is gone, and a thread
        // still stopping then would be joined under the loader's lock, which
        // that thread needs to end.
        core_->Stop();
        // The embedding parts hold the core.
        ole_.reset();
        core_.reset();
        if (typeLib_) typeLib_->Release();
        // The window goes with the object, and with it any kDestroyLater still queued, so no later
        // message can reach the freed pointer.
        if (reaper_) DestroyWindow(reaper_);
        ObjectDestroyed();
    }

    // --- IUnknown ---------------------------------------------------------
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // IUnknown must give the same pointer on each query, as COM compares identities by it.
        // With several interface bases that pointer has to be fixed to one, here IDispatch, which
        // is also the `outer` given to OleParts.
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == kIidDispatchInterface)
            *out = static_cast<IDispatch*>(this);
        else if (riid == IID_IProvideClassInfo || riid == IID_IProvideClassInfo2)
            *out = static_cast<IProvideClassInfo2*>(this);
        else if (riid == IID_IConnectionPointContainer)
            *out = static_cast<IConnectionPointContainer*>(this);
        else if (riid == IID_IObjectSafety)
            return E_NOINTERFACE;  // see the class's comment
        else
            return ole_->Query(riid, out);
        // Reached only for the interfaces answered here; OleParts::Query returns a pointer that
        // already has its reference.
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    STDMETHODIMP_(ULONG) Release() override {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0) {
            // Released by a sink while an event is fired from inside the
            // core's timer: the core must not go while its own call runs.
            if (firing_ > 0 && reaper_ && PostMessageW(reaper_, kDestroyLater, 0, 0))
                return 0;
            delete this;
        }
        // Uses the local copy, since `refs_` is gone once the object has been deleted.
        return static_cast<ULONG>(left);
    }

    // --- IDispatch --------------------------------------------------------
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        return TypeInfoOf(kIidDispatchInterface, info);
    }
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        if (count == 0) return S_OK;
        if (!names || !ids) return E_POINTER;
        // Unresolved entries must read DISPID_UNKNOWN, and the loop below relies on this value to
        // spot a parameter name that matched nothing.
        for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        const MethodInfo* method = names[0] ? FindMethod(Utf8FromWide(names[0])) : nullptr;
        if (!method) return DISP_E_UNKNOWNNAME;
        ids[0] = method->dispid;
        HRESULT result = S_OK;
        // The parameters' names, for named arguments: their positions.
        for (UINT i = 1; i < count; ++i) {
            // For a method with parameters (a, b), the names {method, b} give {its dispid, 1}. One
            // unknown parameter name makes the whole answer DISP_E_UNKNOWNNAME, yet the ids
            // already found stay filled in.
            const std::string name = names[i] ? Utf8FromWide(names[i]) : std::string();
            for (int p = 0; p < method->paramCount; ++p)
                if (dispatch_detail::SameName(method->params[static_cast<size_t>(p)].name, name)) ids[i] = p;
            if (ids[i] == DISPID_UNKNOWN) result = DISP_E_UNKNOWNNAME;
        }
        return result;
    }
    STDMETHODIMP Invoke(DISPID dispid, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO*, UINT* argErr) override {
        if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        const MethodInfo* method = FindMethod(static_cast<int32_t>(dispid));
        if (!method) return DISP_E_MEMBERNOTFOUND;
        DispatchArgs args;
        // Arguments are read before the reference is taken, so this early return has nothing to
        // undo.
        if (const HRESULT read = args.Read(*method, flags, params, argErr); FAILED(read)) return read;
        // The call may fire events whose sinks release this object.
        AddRef();
        HRESULT status = S_OK;
        // No exception crosses into the host: memory that runs out is a code.
        try {
            // Finish runs even when the core refuses the call. A refusal other than an unknown
            // member or a wrong count is reported as a type mismatch, and a value is converted
            // only if the caller passed a place for it.
            const CoreInvokeResult done = core_->Invoke(method->dispid, args.Args());
            args.Finish();
            if (!done.Ok())
                status = done.status == InvokeStatus::UnknownMember ? DISP_E_MEMBERNOTFOUND
                         : done.status == InvokeStatus::WrongArgumentCount ? DISP_E_BADPARAMCOUNT
                                                                           : DISP_E_TYPEMISMATCH;
            else if (result && !ResultToVariant(done.value, result))
                status = E_OUTOFMEMORY;
        } catch (const std::bad_alloc&) {
            status = E_OUTOFMEMORY;
        } catch (...) {
            status = E_UNEXPECTED;
        }
        // May delete the object, so nothing after it touches a member; `status` is a local.
        Release();
        return status;
    }

    // --- IProvideClassInfo2 ---------------------------------------------------
    STDMETHODIMP GetClassInfo(ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        return TypeInfoOf(kClsidControl, info);
    }
    STDMETHODIMP GetGUID(DWORD kind, GUID* guid) override {
        if (!guid) return E_POINTER;
        // The event interface is the only GUID offered, so other kinds get GUID_NULL and an error.
        if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
            *guid = GUID_NULL;
            return E_INVALIDARG;
        }
        *guid = kIidEventInterface;
        return S_OK;
    }

    // --- IConnectionPointContainer ------------------------------------------
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** out) override {
        if (!out) return E_POINTER;
        return MakeConnectionPointEnumerator(&events_, out);
    }
    STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (riid != kIidEventInterface) return CONNECT_E_NOCONNECTION;
        *out = &events_;
        events_.AddRef();
        return S_OK;
    }

    void DestroyNow() { delete this; }

private:
    // --- The core's events, on this thread ------------------------------
    void Tick() override { Fire(1, nullptr, 0); }
    void EndOfLog() override { Fire(2, nullptr, 0); }
    void EndOfTransfer(bool ok) override {
        // A VT_BOOL owns no memory, so the VARIANT needs no clearing. VARIANT_TRUE is -1, not 1,
        // hence the explicit choice.
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = VT_BOOL;
        arg.boolVal = ok ? VARIANT_TRUE : VARIANT_FALSE;
        Fire(3, &arg, 1);
    }

    // Calls the sinks one after another on the current thread and ignores what they return, so a
    // failing sink doesn't keep the event from the next.
    void Fire(DISPID id, VARIANT* args, UINT count) {
        // A container that froze the events (IOleControl::FreezeEvents)
        // does not want them, even later.
        if (ole_ && ole_->EventsFrozen()) return;
        ++firing_;
        AddRef();
        // Positional arguments only. DISPPARAMS expects them last to first, which an event with
        // two or more would have to observe.
        DISPPARAMS params{args, nullptr, count, 0};
        for (const EventPoint::Connected& c : events_.Sinks()) {
            // A handler may disconnect a sink that is still ahead in this list. Such a sink is
            // skipped, but its reference from Sinks() is still released below.
            if (events_.IsConnected(c.cookie))
                c.sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
            c.sink->Release();
        }
        // Must come before the decrement. If a sink dropped the last outside reference, this
        // brings the count to 0 while `firing_` is still at least 1, so Release posts the deletion
        // instead of deleting under the core's running call.
        Release();
        --firing_;
    }

    // Loads the type library from the module's own file on first use and keeps it until the
    // destructor. REGKIND_NONE loads it without registering it. A failed load isn't remembered, so
    // the next call tries again.
    HRESULT TypeInfoOf(REFGUID guid, ITypeInfo** info) {
        if (!typeLib_) {
            const std::wstring file = ModuleFileName();
            if (file.empty()) return TYPE_E_CANTLOADLIBRARY;
            if (const HRESULT loaded = LoadTypeLibEx(file.c_str(), REGKIND_NONE, &typeLib_); FAILED(loaded)) {
                typeLib_ = nullptr;
                return loaded;
            }
        }
        return typeLib_->GetTypeInfoOfGuid(guid, info);
    }

    static LRESULT CALLBACK ReaperProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == kDestroyLater) {
            auto* object = reinterpret_cast<CVEXAObject*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            // Runs from the message loop, after the Release that posted it has returned. The
            // object destroys this very window, so only a constant is returned afterwards.
            if (object) object->DestroyNow();
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // A message-only window belongs to the thread that creates it, so the late deletion happens
    // there too. If creation fails, the handle stays null and Release deletes at once.
    static HWND MakeReaper(CVEXAObject* object) {
        WNDCLASSEXW type{};
        type.cbSize = sizeof type;
        type.lpfnWndProc = &ReaperProc;
        type.hInstance = ModuleInstance();
        type.lpszClassName = kReaperClass;
        RegisterClassExW(&type);  // fails harmlessly once it is registered
        HWND window = CreateWindowExW(0, kReaperClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ModuleInstance(),
                                      nullptr);
        if (window) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
        return window;
    }

    // Starts with the creator's reference, which CreateControlObject drops after its query.
    LONG refs_ = 1;
    // Depth of running Fire calls; a count and not a flag, because a sink can cause another event
    // from inside its handler.
    int firing_ = 0;
    // Declared before `core_`, which uses it, so it is built first and destroyed after it.
    WindowLoop loop_;
    EventPoint events_;
    std::unique_ptr<ControlCore> core_;
    std::unique_ptr<OleParts> ole_;
    ITypeLib* typeLib_ = nullptr;
    HWND reaper_ = nullptr;
};

}  // namespace

// Windows refuses to unregister a class that still has windows, so the controls must be gone by
// then.
void ForgetWindowClasses() { UnregisterClassW(kReaperClass, ModuleInstance()); }

// The control's dialogs and message boxes come from its own resources. The
// first control is made on the host's thread, where the boxes must live.
void InstallOwnDialogs() {
    // The static's initialiser runs once per loaded module, so later controls skip it; if it
    // throws, the next creation runs it again.
    static const bool installed = [] {
        const DialogTable* dialogs = Win32DialogsTable(ModuleInstance());
        InstallDialogs(dialogs);
        if (dialogs && dialogs->userInterface) SetUserInterface(dialogs->userInterface());
        return true;
    }();
    (void)installed;
}

HRESULT CreateControlObject(IUnknown* outer, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    CVEXAObject* object = nullptr;
    try {
        InstallOwnDialogs();
        object = new CVEXAObject();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
    // On success the caller's reference is the one left after Release; if `riid` isn't supported,
    // Release deletes the new control.
    const HRESULT status = object->QueryInterface(riid, out);
    object->Release();
    return status;
}

}  // namespace vexa::com
