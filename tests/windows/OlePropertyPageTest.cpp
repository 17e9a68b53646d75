// The control's property page object from the ocx's class factory, with no
// registration: dialog 100 of the ocx without controls, caption string 100.
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include "control/com/OleParts.h"
#include "tests/windows/OleContainer.h"


namespace {

// The page's site, as a property frame gives it.
class PageSite final : public IPropertyPageSite {
public:
    // Takes no reference, in keeping with the fixed counts below: the site lives on the test's
    // stack and outlasts the page.
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPropertyPageSite)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Constant answers, as nothing depends on the count; the test's scope ends the object's life.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnStatusChange(DWORD) override { return S_OK; }
    STDMETHODIMP GetLocaleID(LCID* locale) override {
        *locale = LOCALE_USER_DEFAULT;
        return S_OK;
    }
    STDMETHODIMP GetPageContainer(IUnknown** out) override {
        *out = nullptr;
        // There is no container to offer, and the page has to cope with that.
        return E_NOTIMPL;
    }
    // S_FALSE tells the page that the frame did not use the key.
    STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }
};

// The page's class factory from the ocx itself.
class PageFactory {
public:
    // Loads the ocx and calls its exported entry point directly, so the registry plays no part. A
    // failure at any step leaves factory_ null, which the conversion to bool reports; tests must
    // check it before they use the arrow operator.
    PageFactory() {
        const std::string path = vexa::test::OcxPath();
        ocx_ = path.empty() ? nullptr : LoadLibraryA(path.c_str());
        using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
        using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();
        const auto get = ocx_ ? reinterpret_cast<GetClassObject>(
                                    reinterpret_cast<void*>(GetProcAddress(ocx_, "DllGetClassObject")))
                              : nullptr;
        canUnload_ = ocx_ ? reinterpret_cast<CanUnloadNow>(
                                reinterpret_cast<void*>(GetProcAddress(ocx_, "DllCanUnloadNow")))
                          : nullptr;
        // The reference obtained here is released by the destructor.
        if (get) get(CLSID_VEXAPropPage, IID_IClassFactory, reinterpret_cast<void**>(&factory_));
    }
    ~PageFactory() {
        if (factory_) factory_->Release();
    }
    IClassFactory* operator->() const { return factory_; }
    explicit operator bool() const { return factory_ != nullptr; }
    // S_OK from the ocx means that no object of it is alive. A missing export counts as "cannot
    // unload".
    bool CanUnload() const { return canUnload_ && canUnload_() == S_OK; }

private:
    HMODULE ocx_ = nullptr;  // stays loaded: the process ends with the test
    IClassFactory* factory_ = nullptr;
    HRESULT(STDAPICALLTYPE* canUnload_)() = nullptr;
};

// An ordinary window without WS_VISIBLE stands in for the property frame. The caller destroys it.
HWND MakeParent() {
    return CreateWindowExW(0, L"STATIC", L"frame", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 600, 300, nullptr,
                           nullptr, nullptr, nullptr);
}

TEST(OlePropertyPage, RefusesAggregationAndUnknownInterfacesAndKeepsTheModuleLoaded) {
    PageFactory factory;
    ASSERT_TRUE(factory);
    // The factory is already held here, so a reference to it alone must not count as a living
    // object.
    EXPECT_TRUE(factory.CanUnload());
    IUnknown* page = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&page)), S_OK);
    void* out = &out;
    // An outer object is refused even with IID_IUnknown, the interface aggregation would have to
    // ask for.
    EXPECT_EQ(factory->CreateInstance(page, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    // An object may be made before its interface is found missing; it must then be destroyed
    // again, which the final CanUnload confirms.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // The page is the one object left, and it alone keeps the module in use.
    EXPECT_FALSE(factory.CanUnload());
    EXPECT_EQ(page->Release(), 0u);
    EXPECT_TRUE(factory.CanUnload());
}

TEST(OlePropertyPage, IsTemplate100WithoutControlsCaptionedGeneral) {
    ASSERT_EQ(OleInitialize(nullptr), S_OK);
    PageFactory factory;
    ASSERT_TRUE(factory);
    IPropertyPage* page = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPropertyPage, reinterpret_cast<void**>(&page)), S_OK);
    PageSite site;
    EXPECT_EQ(page->SetPageSite(&site), S_OK);
    PROPPAGEINFO info{};
    // The structure's size has to be filled in before the call.
    info.cb = sizeof info;
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_STREQ(info.pszTitle, L"General");
    EXPECT_EQ(info.pszDocString, nullptr);
    EXPECT_EQ(info.pszHelpFile, nullptr);
    // The caption is the caller's to free.
    CoTaskMemFree(info.pszTitle);

    const HWND parent = MakeParent();
    ASSERT_NE(parent, nullptr);
    // The page is placed at 4,4 in the size it reported itself, as a frame would do.
    const RECT place{4, 4, 4 + info.size.cx, 4 + info.size.cy};
    ASSERT_EQ(page->Activate(parent, &place, TRUE), S_OK);
    // A page that is already active refuses a second activation until Deactivate.
    EXPECT_EQ(page->Activate(parent, &place, TRUE), E_UNEXPECTED);
    EXPECT_EQ(page->Show(SW_SHOW), S_OK);
    const HWND dialog = FindWindowExW(parent, nullptr, L"#32770", nullptr);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(GetWindow(dialog, GW_CHILD), nullptr) << "the page has controls";
    EXPECT_NE(GetWindowLongW(dialog, GWL_STYLE) & WS_CHILD, 0);
    // 250 × 62 dialog units in the page's own font.
    RECT units{0, 0, 250, 62};
    // Converts with the font of this dialog: a width is multiplied by the horizontal base unit and
    // divided by 4, a height by the vertical one and divided by 8. With a base unit of 6 pixels,
    // 250 would give 250 × 6 / 4 = 375.
    ASSERT_TRUE(MapDialogRect(dialog, &units));
    EXPECT_EQ(info.size.cx, units.right);
    EXPECT_EQ(info.size.cy, units.bottom);
    RECT frame{};
    GetWindowRect(dialog, &frame);
    POINT corner{frame.left, frame.top};
    // GetWindowRect answers in screen coordinates, while Activate and Move take those of the
    // parent's client area.
    ScreenToClient(parent, &corner);
    EXPECT_EQ(corner.x, 4);
    EXPECT_EQ(corner.y, 4);
    const RECT moved{10, 20, 10 + units.right, 20 + units.bottom};
    EXPECT_EQ(page->Move(&moved), S_OK);
    GetWindowRect(dialog, &frame);
    corner = {frame.left, frame.top};
    ScreenToClient(parent, &corner);
    EXPECT_EQ(corner.x, 10);
    EXPECT_EQ(corner.y, 20);

    // Nothing to exchange.
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(page->Apply(), S_OK);
    // A message for the parent and not for the page, so the page must leave it unhandled with
    // S_FALSE.
    MSG message{};
    message.hwnd = parent;
    message.message = WM_NULL;
    EXPECT_EQ(page->TranslateAccelerator(&message), S_FALSE);

    // Destroys the dialog but not the page object, which must then refuse Show for want of a
    // window.
    EXPECT_EQ(page->Deactivate(), S_OK);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(page->Show(SW_SHOW), E_UNEXPECTED);
    // One object announced but no array given.
    EXPECT_EQ(page->SetObjects(1, nullptr), E_POINTER);
    // Comes while the site still exists, as the page has not been told to let go of it. The count
    // of 0 shows that activation left no reference behind.
    EXPECT_EQ(page->Release(), 0u);
    DestroyWindow(parent);
    OleUninitialize();
}

}  // namespace
