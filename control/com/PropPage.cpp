// The control's property page, as designers show it under "Properties": the
// control keeps no property, so the page is dialog 100 with no controls.

#include <ocidl.h>
#include <olectl.h>

#include <new>
#include <vector>

#include "control/com/ComModule.h"
#include "control/com/OleModule.h"
#include "control/com/OleParts.h"

namespace vexa {
namespace {

// Returning TRUE for WM_INITDIALOG lets the system set the default focus; FALSE for the rest
// leaves them to the dialog manager.
INT_PTR CALLBACK PageDialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

HWND CreatePage(HWND parent) {
    return CreateDialogParamW(CodeModule(), MAKEINTRESOURCEW(kPropPageTemplate), parent, &PageDialogProc, 0);
}

// The page's size in pixels, as its template's dialog units come out in its
// font: measured on a page made in a hidden window.
SIZE MeasurePage() {
    // The host is never shown and exists only to be the page's parent. Any failure leaves 0 by 0,
    // which GetPageInfo passes on as the size.
    SIZE size{0, 0};
    const HWND host = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (!host) return size;
    if (const HWND page = CreatePage(host)) {
        RECT frame;
        if (GetWindowRect(page, &frame)) size = {frame.right - frame.left, frame.bottom - frame.top};
        DestroyWindow(page);
    }
    DestroyWindow(host);
    return size;
}

class CVEXAPropPage final : public SingleInterfaceObject<IPropertyPage> {
public:
    CVEXAPropPage() : SingleInterfaceObject(IID_IPropertyPage) { com::ObjectCreated(); }
    // Runs the page's own calls with empty arguments, so the dialog window, the held objects and
    // the site are given up before the module's object count drops.
    ~CVEXAPropPage() override {
        Deactivate();
        SetObjects(0, nullptr);
        SetPageSite(nullptr);
        com::ObjectDestroyed();
    }
    STDMETHODIMP SetPageSite(IPropertyPageSite* site) override {
        // The new site gains its reference before the old one loses its own, so setting the same
        // site twice can't destroy it in between.
        if (site) site->AddRef();
        if (site_) site_->Release();
        site_ = site;
        return S_OK;
    }
    // Creates the dialog that Show, Move and TranslateAccelerator work on. A second call without
    // Deactivate is refused, as it would lose the first window's handle.
    STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL) override {
        if (dialog_) return E_UNEXPECTED;
        if (!parent) return E_INVALIDARG;
        dialog_ = CreatePage(parent);
        if (!dialog_) return HRESULT_FROM_WIN32(GetLastError());
        if (rect) Move(rect);
        return S_OK;
    }
    STDMETHODIMP Deactivate() override {
        if (dialog_) DestroyWindow(dialog_);
        dialog_ = nullptr;
        return S_OK;
    }
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override {
        if (!info) return E_POINTER;
        RECT frame;
        // GetWindowRect gives screen coordinates, so only differences count: left 100 and right
        // 420 make a width of 320. Without an active dialog, a temporary page is measured.
        if (dialog_ && GetWindowRect(dialog_, &frame)) info->size = {frame.right - frame.left, frame.bottom - frame.top};
        else info->size = MeasurePage();
        info->cb = sizeof(PROPPAGEINFO);
        info->pszTitle = CoTaskString(ModuleString(kPageCaptionString));
        info->pszDocString = nullptr;
        info->pszHelpFile = nullptr;
        info->dwHelpContext = 0;
        return info->pszTitle ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP SetObjects(ULONG count, IUnknown** units) override {
        // Checked before the old objects are released, so a refused call leaves the previous set
        // in place.
        if (count > 0 && !units) return E_POINTER;
        for (IUnknown* unit : objects_) {
            if (unit) unit->Release();
        }
        objects_.clear();
        for (ULONG i = 0; i < count; ++i) {
            // Null entries are kept as they are, which is why the release loop above tests each
            // pointer.
            if (units[i]) units[i]->AddRef();
            objects_.push_back(units[i]);
        }
        return S_OK;
    }
    STDMETHODIMP Show(UINT command) override {
        if (!dialog_) return E_UNEXPECTED;
        ShowWindow(dialog_, static_cast<int>(command));
        return S_OK;
    }
    STDMETHODIMP Move(LPCRECT rect) override {
        if (!rect) return E_POINTER;
        if (!dialog_) return E_UNEXPECTED;
        // MoveWindow wants a width and height, not corners: {10, 20, 310, 220} becomes 300 by 200
        // at (10, 20).
        MoveWindow(dialog_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
        return S_OK;
    }
    // Nothing to exchange: the page is never dirty and applying changes nothing.
    STDMETHODIMP IsPageDirty() override { return S_FALSE; }
    STDMETHODIMP Apply() override { return S_OK; }
    STDMETHODIMP Help(LPCOLESTR) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(MSG* message) override {
        // S_OK tells the caller that the dialog used up the key; S_FALSE leaves the message to the
        // caller.
        return dialog_ && message && IsDialogMessageW(dialog_, message) ? S_OK : S_FALSE;
    }

private:
    IPropertyPageSite* site_ = nullptr;
    std::vector<IUnknown*> objects_;
    HWND dialog_ = nullptr;
};

}  // namespace

HRESULT CreatePropertyPageObject(IUnknown* outer, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* page = new (std::nothrow) CVEXAPropPage;
    if (!page) return E_OUTOFMEMORY;
    // A successful query adds the caller's reference, and Release then drops the creation one;
    // after a refused `riid` that Release ends the page.
    const HRESULT answer = page->QueryInterface(riid, out);
    page->Release();
    return answer;
}

}  // namespace vexa
