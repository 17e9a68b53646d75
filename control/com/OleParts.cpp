/*
 * Implements the OLE side of the control: site, verbs, in-place activation, drawing, persistence
 * and property pages, all in one Impl whose reference counting is the outer object's. Query hands
 * out its interfaces. A container sets a client site, then DoVerb or a click leads to Activate,
 * which obtains the in-place site, creates the child window and, for UI activation, announces the
 * control to frame and document. InPlaceDeactivate undoes this in reverse and also cleans up after
 * a failed activation. Destroying the window stops the core, which must therefore still be alive
 * then.
 */
#include "control/com/OleParts.h"

#include <ocidl.h>
#include <olectl.h>

#include <mutex>
#include <new>
#include <string>

#include "control/com/ComIds.h"
#include "control/com/Enumerator.h"
#include "control/com/OleModule.h"
#include "control/core/ControlCore.h"

namespace vexa {
namespace {

// OLEMISC_SETCLIENTSITEFIRST | INVISIBLEATRUNTIME | ACTIVATEWHENVISIBLE |
// INSIDEOUT | CANTLINKINSIDE | RECOMPOSEONRESIZE, as registered.
constexpr DWORD kMiscStatus = 0x20591;

// A new control's size before the container sets one: 100 × 50 pixels at
// 96 pixels per inch, in HIMETRIC.
constexpr SIZEL kDefaultExtent = {2646, 1323};

constexpr wchar_t kWindowClass[] = L"VEXA32.VEXACtrl.Window";

// Guards the window count together with registering and unregistering the class, so that controls
// on different threads cannot interleave the two.
std::mutex gWindowClassMutex;
// Windows holding the class, in all controls of the module. Going from 0 to 1 registers it, and
// returning to 0 unregisters it.
int gWindowCount = 0;  // under gWindowClassMutex

// Stands in for loading and saving, where a null argument is the one thing that can fail.
HRESULT NotNull(const void* p) { return p ? S_OK : E_POINTER; }

// For members that own a counted reference. Null is accepted, and clearing the pointer keeps a
// later call from releasing twice.
template <class T>
void ReleaseAndClear(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// The control's verbs: the class library's standard Properties verb alone.
using VerbEnumerator = Enumerator<IEnumOLEVERB, OLEVERB, IID_IEnumOLEVERB>;
// The name is a literal with static lifetime; the enumerator gives each caller its own copy in
// task memory. The cast merely satisfies the non-const field type.
const OLEVERB kPropertiesVerb = {OLEIVERB_PROPERTIES, const_cast<LPOLESTR>(L"&Properties..."), MF_STRING,
                                 OLEVERBATTRIB_ONCONTAINERMENU};

}  // namespace

// Every interface the control answers besides its own dispatch, events and
// class information; their IUnknown is the control's.
struct OleParts::Impl final : IOleObject,
                              IOleInPlaceObject,
                              IOleInPlaceActiveObject,
                              IOleControl,
                              IViewObject2,
                              IPersistStreamInit,
                              IPersistPropertyBag,
                              ISpecifyPropertyPages {
    // Neither the outer object nor the core is counted here, so both must outlive this object. A
    // reference to the outer object would be a cycle if that object also owns this one.
    Impl(IUnknown* o, ControlCore& c) : outer(o), core(c) {}
    // A container that keeps to the protocol has closed the control before
    // its last reference goes; one that did not is not called back now.
    ~Impl() {
        // DestroyWindow sends WM_DESTROY before it returns, and WindowProc answers by calling
        // core.Stop(), so this must run while the core and the members are still usable.
        if (window) DestroyControlWindow();
        ReleaseAndClear(inPlaceSite);
        ReleaseAndClear(frame);
        ReleaseAndClear(document);
        ReleaseAndClear(viewSink);
        ReleaseAndClear(adviseHolder);
        ReleaseAndClear(site);
    }

    IUnknown* outer;
    ControlCore& core;
    IOleClientSite* site = nullptr;
    // Created by the first Advise; null means nobody has ever advised.
    IOleAdviseHolder* adviseHolder = nullptr;
    // The single view sink, with the aspects and flags it was set with, which GetAdvise returns.
    IAdviseSink* viewSink = nullptr;
    DWORD viewAspects = 0;
    DWORD viewAdvf = 0;
    IOleInPlaceSite* inPlaceSite = nullptr;  // set while in-place active
    // The frame and document window come counted from GetWindowContext. Either may be null, so
    // each use checks.
    IOleInPlaceFrame* frame = nullptr;
    IOleInPlaceUIWindow* document = nullptr;
    // Null until Activate creates it and again once it is destroyed; the other methods take null
    // to mean that there is nothing to move, redraw or hide.
    HWND window = nullptr;
    bool uiActive = false;
    // In HIMETRIC, unlike the window's rectangle, which is in pixels.
    SIZEL extent = kDefaultExtent;
    // Nesting depth of FreezeEvents; events count as frozen while it is above zero.
    int freezeCount = 0;

    // --- IUnknown: the control's -------------------------------------------
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override { return outer->QueryInterface(riid, out); }
    STDMETHODIMP_(ULONG) AddRef() override { return outer->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return outer->Release(); }

    // --- IOleObject -----------------------------------------------------------
    STDMETHODIMP SetClientSite(IOleClientSite* newSite) override {
        // The new site is counted before the old one is released, so setting the same site again
        // cannot drop its last reference in between.
        if (newSite) newSite->AddRef();
        ReleaseAndClear(site);
        site = newSite;
        return S_OK;
    }
    STDMETHODIMP GetClientSite(IOleClientSite** out) override {
        if (!out) return E_POINTER;
        *out = site;
        if (site) site->AddRef();
        return S_OK;
    }
    STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    // The save option is ignored because the control has no state to save. The window goes first,
    // and then the advise holder tells its sinks. The client site stays set until SetClientSite
    // replaces it.
    STDMETHODIMP Close(DWORD) override {
        InPlaceDeactivate();
        if (adviseHolder) adviseHolder->SendOnClose();
        return S_OK;
    }
    STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipboardData(DWORD, IDataObject** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    // The message, index and rectangle are ignored: Activate asks the in-place site for the
    // position itself.
    STDMETHODIMP DoVerb(LONG verb, LPMSG, IOleClientSite* activeSite, LONG, HWND parent, LPCRECT) override {
        // Activate needs a client site and returns E_UNEXPECTED without one, so the site passed
        // with the verb is adopted when none was set. A site already set is kept.
        if (!site && activeSite) SetClientSite(activeSite);
        switch (verb) {
        case OLEIVERB_PRIMARY:
        case OLEIVERB_UIACTIVATE: return Activate(true);
        case OLEIVERB_SHOW:
        case OLEIVERB_INPLACEACTIVATE: return Activate(false);
        // Hiding gives up the UI but keeps the window and the in-place site, so a later show verb
        // only has to make the window visible again.
        case OLEIVERB_HIDE:
            UIDeactivate();
            if (window) ShowWindow(window, SW_HIDE);
            return S_OK;
        case OLEIVERB_PROPERTIES: return ShowPropertyFrame(parent);
        case OLEIVERB_DISCARDUNDOSTATE: return S_OK;
        // OLE's predefined verbs are negative, an object's own are not. OLEIVERB_OPEN (-2) thus
        // gets E_NOTIMPL, while an unknown verb 5 gets the success code OLEOBJ_S_INVALIDVERB.
        default: return verb < 0 ? E_NOTIMPL : OLEOBJ_S_INVALIDVERB;
        }
    }
    STDMETHODIMP EnumVerbs(IEnumOLEVERB** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        try {
            *out = new VerbEnumerator({kPropertiesVerb}, outer);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    STDMETHODIMP Update() override { return S_OK; }
    STDMETHODIMP IsUpToDate() override { return S_OK; }
    STDMETHODIMP GetUserClassID(CLSID* out) override { return GetClassID(out); }
    // The requested form of the name is ignored, so each form gives the same text. The caller
    // frees the copy with CoTaskMemFree.
    STDMETHODIMP GetUserType(DWORD, LPOLESTR* out) override {
        if (!out) return E_POINTER;
        *out = CoTaskString(ModuleString(kUserTypeString));
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    // Records the size and tells the view sink, but does not touch the window, which the container
    // moves through SetObjectRects. Zero is accepted for either side, a negative value is refused.
    STDMETHODIMP SetExtent(DWORD aspect, SIZEL* size) override {
        if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
        if (!size || size->cx < 0 || size->cy < 0) return E_INVALIDARG;
        extent = *size;
        if (viewSink) viewSink->OnViewChange(DVASPECT_CONTENT, -1);
        return S_OK;
    }
    STDMETHODIMP GetExtent(DWORD aspect, SIZEL* size) override {
        if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
        if (!size) return E_POINTER;
        *size = extent;
        return S_OK;
    }
    // The holder is made on first use and then does the bookkeeping of sinks and connection
    // numbers.
    STDMETHODIMP Advise(IAdviseSink* sink, DWORD* connection) override {
        if (!adviseHolder) {
            const HRESULT made = CreateOleAdviseHolder(&adviseHolder);
            if (FAILED(made)) return made;
        }
        return adviseHolder->Advise(sink, connection);
    }
    STDMETHODIMP Unadvise(DWORD connection) override {
        return adviseHolder ? adviseHolder->Unadvise(connection) : OLE_E_NOCONNECTION;
    }
    // With no holder there are no connections, which is reported as success with a null
    // enumerator.
    STDMETHODIMP EnumAdvise(IEnumSTATDATA** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        return adviseHolder ? adviseHolder->EnumAdvise(out) : S_OK;
    }
    STDMETHODIMP GetMiscStatus(DWORD, DWORD* status) override {
        if (!status) return E_POINTER;
        *status = kMiscStatus;
        return S_OK;
    }
    STDMETHODIMP SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // --- IOleWindow, IOleInPlaceObject, IOleInPlaceActiveObject ---------------
    STDMETHODIMP GetWindow(HWND* out) override {
        if (!out) return E_POINTER;
        *out = window;
        return window ? S_OK : E_FAIL;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    // Does nothing when not in-place active, so Close and the failure paths of Activate can call
    // it at any stage.
    STDMETHODIMP InPlaceDeactivate() override {
        if (!inPlaceSite) return S_OK;
        // Must come before frame, document and site are cleared, since it notifies all three.
        UIDeactivate();
        if (window) DestroyControlWindow();
        IOleInPlaceSite* leaving = inPlaceSite;
        // Cleared before the site is told, so that a call back into this method returns at the
        // first check. The local copy keeps the reference until the notification is done.
        inPlaceSite = nullptr;
        ReleaseAndClear(frame);
        ReleaseAndClear(document);
        leaving->OnInPlaceDeactivate();
        leaving->Release();
        return S_OK;
    }
    STDMETHODIMP UIDeactivate() override {
        if (!uiActive) return S_OK;
        // Cleared before the calls out, so a nested UIDeactivate from the container ends at the
        // check above.
        uiActive = false;
        if (frame) frame->SetActiveObject(nullptr, nullptr);
        if (document) document->SetActiveObject(nullptr, nullptr);
        if (inPlaceSite) inPlaceSite->OnUIDeactivate(FALSE);
        return S_OK;
    }
    // The clipping rectangle is ignored. The position holds edges, not a size: left 10 and right
    // 110 give a width of 100. Without a window nothing is stored, because Activate fetches the
    // position afresh.
    STDMETHODIMP SetObjectRects(LPCRECT position, LPCRECT) override {
        if (!position) return E_INVALIDARG;
        if (window) {
            SetWindowPos(window, nullptr, position->left, position->top, position->right - position->left,
                         position->bottom - position->top, SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return S_OK;
    }
    STDMETHODIMP ReactivateAndUndo() override { return INPLACE_E_NOTUNDOABLE; }
    STDMETHODIMP TranslateAccelerator(LPMSG) override { return S_FALSE; }
    STDMETHODIMP OnFrameWindowActivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnDocWindowActivate(BOOL) override { return S_OK; }
    STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }

    // --- IOleControl ----------------------------------------------------------
    STDMETHODIMP GetControlInfo(CONTROLINFO* info) override {
        if (!info) return E_POINTER;
        info->cb = sizeof(CONTROLINFO);
        info->hAccel = nullptr;
        info->cAccel = 0;
        info->dwFlags = 0;
        return S_OK;
    }
    STDMETHODIMP OnMnemonic(LPMSG) override { return E_NOTIMPL; }
    STDMETHODIMP OnAmbientPropertyChange(DISPID) override {
        if (window) InvalidateRect(window, nullptr, FALSE);
        return S_OK;
    }
    STDMETHODIMP FreezeEvents(BOOL freeze) override {
        // Calls nest: two freezes and one thaw leave the count at 1, still frozen. A thaw without
        // a freeze is ignored, so the count never goes below zero.
        if (freeze) ++freezeCount;
        else if (freezeCount > 0) --freezeCount;
        return S_OK;
    }

    // --- IViewObject2 ---------------------------------------------------------
    STDMETHODIMP Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECTL bounds, LPCRECTL,
                      WINBOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) override {
        if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
        if (!dc) return E_INVALIDARG;
        RECT area{};
        // Without bounds the window's client area is drawn, so a control that has no window yet
        // must be given bounds.
        if (bounds) area = {bounds->left, bounds->top, bounds->right, bounds->bottom};
        else if (!window || !GetClientRect(window, &area)) return E_INVALIDARG;
        PaintControl(dc, area);
        return S_OK;
    }
    STDMETHODIMP GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        return S_FALSE;  // only the stock white and the default pen
    }
    STDMETHODIMP Freeze(DWORD, LONG, void*, DWORD* out) override {
        if (out) *out = 0;
        return E_NOTIMPL;
    }
    STDMETHODIMP Unfreeze(DWORD) override { return E_NOTIMPL; }
    // Replaces the previous sink; null disconnects it. As in SetClientSite, the new sink is
    // counted before the old one is released.
    STDMETHODIMP SetAdvise(DWORD aspects, DWORD advf, IAdviseSink* sink) override {
        if (sink) sink->AddRef();
        ReleaseAndClear(viewSink);
        viewSink = sink;
        viewAspects = aspects;
        viewAdvf = advf;
        return S_OK;
    }
    STDMETHODIMP GetAdvise(DWORD* aspects, DWORD* advf, IAdviseSink** sink) override {
        if (aspects) *aspects = viewAspects;
        if (advf) *advf = viewAdvf;
        // Each output is optional; a returned sink carries a reference for the caller.
        if (sink) {
            *sink = viewSink;
            if (viewSink) viewSink->AddRef();
        }
        return S_OK;
    }
    // The IViewObject2 form, forwarded to the IOleObject one so that both report the same size.
    STDMETHODIMP GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) override {
        return GetExtent(aspect, size);
    }

    // --- IPersist, IPersistStreamInit, IPersistPropertyBag ---------------------
    // The control keeps no property: loading and saving succeed with nothing.
    STDMETHODIMP GetClassID(CLSID* out) override {
        if (!out) return E_POINTER;
        *out = com::kClsidControl;
        return S_OK;
    }
    // S_FALSE means unchanged, so a container has no reason to ask for a save.
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(LPSTREAM stream) override { return NotNull(stream); }
    STDMETHODIMP Save(LPSTREAM stream, BOOL) override { return NotNull(stream); }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override {
        if (!size) return E_POINTER;
        size->QuadPart = 0;
        return S_OK;
    }
    STDMETHODIMP InitNew() override { return S_OK; }
    STDMETHODIMP Load(IPropertyBag* bag, IErrorLog*) override { return NotNull(bag); }
    STDMETHODIMP Save(IPropertyBag* bag, BOOL, BOOL) override { return NotNull(bag); }

    // --- ISpecifyPropertyPages ------------------------------------------------
    STDMETHODIMP GetPages(CAUUID* pages) override {
        if (!pages) return E_POINTER;
        pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
        if (!pages->pElems) {
            pages->cElems = 0;
            return E_OUTOFMEMORY;
        }
        pages->cElems = 1;
        pages->pElems[0] = CLSID_VEXAPropPage;
        return S_OK;
    }

    // --- In-place activation --------------------------------------------------
    HRESULT Activate(bool ui) {
        if (!site) return E_UNEXPECTED;
        if (!inPlaceSite) {
            IOleInPlaceSite* candidate = nullptr;
            if (FAILED(site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&candidate))) ||
                !candidate) {
                return E_NOINTERFACE;
            }
            // Only S_OK counts as consent: S_FALSE is a success code too, but means no.
            if (candidate->CanInPlaceActivate() != S_OK) {
                candidate->Release();
                return E_FAIL;
            }
            // The reference from QueryInterface passes to the member. From here on a failure has
            // to go through InPlaceDeactivate, so that the site's OnInPlaceActivate is matched by
            // OnInPlaceDeactivate.
            inPlaceSite = candidate;
            inPlaceSite->OnInPlaceActivate();
        }
        if (!window) {
            HWND parent = nullptr;
            if (FAILED(inPlaceSite->GetWindow(&parent)) || !parent) {
                InPlaceDeactivate();
                return E_FAIL;
            }
            RECT position{};
            RECT clip{};
            OLEINPLACEFRAMEINFO frameInfo{};
            frameInfo.cb = sizeof frameInfo;
            // GetWindowContext overwrites both pointers. They can still be set when the window was
            // destroyed from outside while the in-place site stayed.
            ReleaseAndClear(frame);
            ReleaseAndClear(document);
            if (FAILED(inPlaceSite->GetWindowContext(&frame, &document, &position, &clip, &frameInfo))) {
                // After a failure the pointers are not relied on, and the control fills the
                // parent's client area instead.
                frame = nullptr;
                document = nullptr;
                GetClientRect(parent, &position);
            }
            if (!CreateControlWindow(parent, position)) {
                InPlaceDeactivate();
                return E_OUTOFMEMORY;
            }
            site->ShowObject();
        }
        // Shows the window without activating it; it may have been hidden by OLEIVERB_HIDE.
        ShowWindow(window, SW_SHOWNA);
        if (ui && !uiActive) {
            // Set before the container is called, so a nested Activate(true) does not announce the
            // control a second time.
            uiActive = true;
            inPlaceSite->OnUIActivate();
            const std::wstring name = ModuleString(kUserTypeString);
            if (frame) {
                frame->SetActiveObject(static_cast<IOleInPlaceActiveObject*>(this), name.c_str());
                // A null border space tells the container that the control brings no tools of its
                // own.
                frame->SetBorderSpace(nullptr);
            }
            if (document) {
                document->SetActiveObject(static_cast<IOleInPlaceActiveObject*>(this), name.c_str());
                document->SetBorderSpace(nullptr);
            }
            SetFocus(window);
        }
        return S_OK;
    }

    // Shows one page for one object, the control itself. With no parent given, the dialog is
    // placed over the window's own parent, if there is a window.
    HRESULT ShowPropertyFrame(HWND parent) {
        if (!parent && window) parent = GetParent(window);
        IUnknown* objects[] = {outer};
        CLSID pages[] = {CLSID_VEXAPropPage};
        const std::wstring caption = ModuleString(kUserTypeString);
        return OleCreatePropertyFrame(parent, 0, 0, caption.c_str(), 1, objects, 1, pages, GetUserDefaultLCID(), 0,
                                      nullptr);
    }

    // --- The control's window -------------------------------------------------
    bool CreateControlWindow(HWND parent, const RECT& position) {
        const HINSTANCE module = CodeModule();
        {
            // The lock covers the class and the count but is released before CreateWindowExW,
            // which sends messages to WindowProc while it runs.
            std::lock_guard<std::mutex> hold(gWindowClassMutex);
            if (gWindowCount == 0) {
                WNDCLASSEXW wc{};
                wc.cbSize = sizeof wc;
                wc.style = CS_HREDRAW | CS_VREDRAW;
                wc.lpfnWndProc = &WindowProc;
                wc.hInstance = module;
                wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
                wc.lpszClassName = kWindowClass;
                // A class that already exists is used as it is. Any other failure returns before
                // the count is raised, so there is nothing to give back.
                if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
            }
            ++gWindowCount;
        }
        // The last argument carries this object to WM_NCCREATE. The window member is assigned only
        // on return, so it is still null during the creation messages.
        window = CreateWindowExW(0, kWindowClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, position.left,
                                 position.top, position.right - position.left, position.bottom - position.top,
                                 parent, nullptr, module, this);
        // Gives back the count taken above, as no window will do it later.
        if (!window) ReleaseWindowClass();
        return window != nullptr;
    }

    void DestroyControlWindow() {
        DestroyWindow(window);
        window = nullptr;
        ReleaseWindowClass();
    }

    static void ReleaseWindowClass() {
        std::lock_guard<std::mutex> hold(gWindowClassMutex);
        // Windows does not unregister a DLL's classes when it unloads, so the last window must do
        // it, or the class would keep the address of a WindowProc that is gone.
        if (--gWindowCount == 0) UnregisterClassW(kWindowClass, CodeModule());
    }

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        // Ties the window to its Impl. The message still goes on to DefWindowProcW, whose result
        // lets the creation continue.
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        // Null for a message that arrives before WM_NCCREATE or after WM_NCDESTROY, hence the
        // checks below. Painting needs no Impl and works either way.
        auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        switch (message) {
        case WM_ERASEBKGND: return 1;  // the paint fills it all
        case WM_PAINT: {
            PAINTSTRUCT paint;
            const HDC dc = BeginPaint(hwnd, &paint);
            RECT area;
            GetClientRect(hwnd, &area);
            PaintControl(dc, area);
            EndPaint(hwnd, &paint);
            return 0;
        }
        // The caller supplies the device context in wparam, so BeginPaint and EndPaint are not
        // used.
        case WM_PRINTCLIENT: {
            RECT area;
            GetClientRect(hwnd, &area);
            PaintControl(reinterpret_cast<HDC>(wparam), area);
            return 0;
        }
        case WM_LBUTTONDOWN:
            // A click UI-activates the control, which also takes the focus; once active, further
            // clicks do nothing.
            if (self && !self->uiActive) self->Activate(true);
            return 0;
        case WM_HELP:
            if (self) self->core.OnHelpInfo();
            return TRUE;
        case WM_DESTROY:
            // A form that closes ends tracking and saves the position.
            if (self) self->core.Stop();
            break;
        case WM_NCDESTROY:
            // Cuts the tie to the Impl, so that no later message can reach it through this handle.
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            if (self && self->window == hwnd) self->window = nullptr;
            break;
        default: break;
        }
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }

    // Shared by the window and IViewObject2::Draw, so both look alike. The white fill covers the
    // whole rectangle, which is why WM_ERASEBKGND can skip erasing; the ellipse uses the pen and
    // brush selected in the device context.
    static void PaintControl(HDC dc, const RECT& bounds) {
        FillRect(dc, &bounds, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        Ellipse(dc, bounds.left, bounds.top, bounds.right, bounds.bottom);
    }
};

OleParts::OleParts(IUnknown* outer, ControlCore& core) : d_(new Impl(outer, core)) {}

OleParts::~OleParts() { delete d_; }

bool OleParts::EventsFrozen() const { return d_->freezeCount > 0; }

// Finds the interfaces implemented here and does not answer IUnknown, whose identity belongs to
// the outer object. Bases that several interfaces share, such as IPersist and IOleWindow, are
// answered through one chosen branch, since a direct cast would be ambiguous.
HRESULT OleParts::Query(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    Impl* p = d_;
    if (IsEqualIID(riid, IID_IOleObject)) *out = static_cast<IOleObject*>(p);
    else if (IsEqualIID(riid, IID_IOleWindow) || IsEqualIID(riid, IID_IOleInPlaceObject))
        *out = static_cast<IOleInPlaceObject*>(p);
    else if (IsEqualIID(riid, IID_IOleInPlaceActiveObject)) *out = static_cast<IOleInPlaceActiveObject*>(p);
    else if (IsEqualIID(riid, IID_IOleControl)) *out = static_cast<IOleControl*>(p);
    else if (IsEqualIID(riid, IID_IViewObject) || IsEqualIID(riid, IID_IViewObject2))
        *out = static_cast<IViewObject2*>(p);
    else if (IsEqualIID(riid, IID_IPersist) || IsEqualIID(riid, IID_IPersistStreamInit))
        *out = static_cast<IPersistStreamInit*>(p);
    else if (IsEqualIID(riid, IID_IPersistPropertyBag)) *out = static_cast<IPersistPropertyBag*>(p);
    else if (IsEqualIID(riid, IID_ISpecifyPropertyPages)) *out = static_cast<ISpecifyPropertyPages*>(p);
    else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The reference for the caller is counted on the outer object, where Release on the returned
    // pointer will also go.
    p->outer->AddRef();
    return S_OK;
}

}  // namespace vexa
