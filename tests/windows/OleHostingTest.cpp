// The control in a C++ container, hosted through ATL as Windows programs host
// it: in-place activation, its picture, its persistence and its property page.
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/windows/OleContainer.h"

namespace {

using vexa::test::Canvas;
using vexa::test::CheckControlPicture;
using vexa::test::OcxRegistration;

// Compared for equality in AnswersAsTheRegisteredClass, so an added flag fails the test as surely
// as a lost one.
constexpr DWORD kMiscStatus = 0x20591;

// The returned pointer carries a reference the caller must release. T has to be the interface that
// iid names, since the cast from void* checks nothing. A null object and a refused interface both
// come back as null, so callers can pass control_ unchecked.
template <class T>
T* Ask(IUnknown* unknown, REFIID iid) {
    void* out = nullptr;
    return unknown && SUCCEEDED(unknown->QueryInterface(iid, &out)) ? static_cast<T*>(out) : nullptr;
}

// A failed lookup is recorded without stopping the test, since a fatal assertion cannot be used in
// a function that returns a value; the comparison that follows then works on whatever clsid holds.
CLSID ClassOf(const wchar_t* progId) {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK) << "ProgID not registered";
    return clsid;
}

// An empty string means the picture is right; otherwise the text says what differs, and EXPECT_EQ
// against "" prints it.
std::string PictureOf(const Canvas& canvas) {
    return CheckControlPicture(canvas.Width(), canvas.Height(), [&](int x, int y) { return canvas.At(x, y); });
}

// OLE and the registration of the ocx last for the whole suite, while each test gets a host window
// and a control of its own. A test can therefore resize or close its control without affecting the
// next one.
class OleHosting : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // S_OK and not merely success: S_FALSE would mean that OLE was already initialised on this
        // thread.
        ASSERT_EQ(OleInitialize(nullptr), S_OK);
        registration_ = new OcxRegistration;
    }
    static void TearDownTestSuite() {
        // Reverse order of the set-up: the registration goes while OLE is still initialised.
        delete registration_;
        registration_ = nullptr;
        OleUninitialize();
    }
    void SetUp() override {
        // The registration is made once but its error is checked here, so that every test reports
        // it instead of failing later for a less obvious reason.
        ASSERT_EQ(registration_->Error(), "");
        host_ = vexa::test::CreateHostWindow(0, 0, 240, 120);
        ASSERT_NE(host_, nullptr);
        // The fixture owns this reference and gives it back in TearDown.
        control_ = registration_->CreateIn(host_, L"VEXA32.VEXACtrl.1");
        ASSERT_NE(control_, nullptr) << registration_->Error();
    }
    void TearDown() override {
        // Runs even after a fatal failure in SetUp, hence the checks for null. The order matters:
        // Close takes the control's window down while its parent still exists, then the reference
        // goes, and the host window last. After CloseTakesItsWindowDown this is a second Close on
        // the same control.
        if (IOleObject* object = Ask<IOleObject>(control_, IID_IOleObject)) {
            object->Close(OLECLOSE_NOSAVE);
            object->Release();
        }
        if (control_) control_->Release();
        if (host_) DestroyWindow(host_);
    }
    // Null when the interface is missing or when GetWindow leaves the handle unset, so a control
    // that is not active in place shows up as a null window.
    HWND ControlWindow() {
        HWND window = nullptr;
        if (IOleInPlaceObject* inPlace = Ask<IOleInPlaceObject>(control_, IID_IOleInPlaceObject)) {
            inPlace->GetWindow(&window);
            inPlace->Release();
        }
        return window;
    }

    static OcxRegistration* registration_;
    HWND host_ = nullptr;
    IUnknown* control_ = nullptr;
};

OcxRegistration* OleHosting::registration_ = nullptr;

TEST_F(OleHosting, ActivatesInPlaceAsAChildOfTheHostWindow) {
    const HWND window = ControlWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetParent(window), host_);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_NE(GetWindowLongW(window, GWL_STYLE) & WS_CHILD, 0);
    RECT area{};
    // A client rectangle starts at 0,0, so right and bottom are its width and height.
    GetClientRect(window, &area);
    EXPECT_GT(area.right, 0);
    EXPECT_GT(area.bottom, 0);
}

TEST_F(OleHosting, AnswersAsTheRegisteredClass) {
    IOleObject* object = Ask<IOleObject>(control_, IID_IOleObject);
    ASSERT_NE(object, nullptr);
    DWORD status = 0;
    EXPECT_EQ(object->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
    EXPECT_EQ(status, kMiscStatus);
    CLSID clsid{};
    EXPECT_EQ(object->GetUserClassID(&clsid), S_OK);
    // The class the control reports about itself must be the one the registry gives for the ProgID
    // it was created from.
    EXPECT_TRUE(IsEqualCLSID(clsid, ClassOf(L"VEXA32.VEXACtrl.1")));
    LPOLESTR type = nullptr;
    ASSERT_EQ(object->GetUserType(USERCLASSTYPE_FULL, &type), S_OK);
    EXPECT_STREQ(type, L"VEXA Control");
    // The string was allocated by the control with the task allocator and belongs to the caller.
    CoTaskMemFree(type);
    // In units of 0.01 mm, so 30 by 15 mm. The exact value must come back: at 96 dpi 3000 units
    // are 113.4 pixels, and a control that kept 113 whole pixels would answer about 2990.
    SIZEL extent{3000, 1500};
    EXPECT_EQ(object->SetExtent(DVASPECT_CONTENT, &extent), S_OK);
    SIZEL back{};
    EXPECT_EQ(object->GetExtent(DVASPECT_CONTENT, &back), S_OK);
    EXPECT_EQ(back.cx, 3000);
    EXPECT_EQ(back.cy, 1500);
    object->Release();

    IOleControl* control = Ask<IOleControl>(control_, IID_IOleControl);
    ASSERT_NE(control, nullptr);
    CONTROLINFO info{};
    // The caller states the size of the structure before the call, as OLE expects for structures
    // with a cb member.
    info.cb = sizeof info;
    EXPECT_EQ(control->GetControlInfo(&info), S_OK);
    EXPECT_EQ(info.cAccel, 0);
    control->Release();
}

// A table of areas: the picture scales to whatever the container gives.
TEST_F(OleHosting, DrawsTheWhiteBackgroundAndTheInscribedEllipse) {
    IViewObject2* view = Ask<IViewObject2>(control_, IID_IViewObject2);
    ASSERT_NE(view, nullptr);
    // A wide, a square and a tall area; the odd sides of the last one have no whole-pixel centre
    // line.
    const SIZE areas[] = {{200, 100}, {64, 64}, {31, 97}};
    for (const SIZE& area : areas) {
        // Ten pixels of green margin on each side show whether the control draws beyond its
        // bounds. For 31 by 97 the canvas is 51 by 117 and the bounds run from 10,10 to 41,107.
        Canvas canvas(area.cx + 20, area.cy + 20, 0x00FF00);
        const RECTL bounds{10, 10, 10 + area.cx, 10 + area.cy};
        ASSERT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, canvas.Dc(), &bounds, nullptr,
                             nullptr, 0),
                  S_OK);
        // Inside the bounds: the picture; outside: untouched.
        EXPECT_EQ(CheckControlPicture(area.cx, area.cy, [&](int x, int y) { return canvas.At(x + 10, y + 10); }),
                  "")
            << area.cx << "x" << area.cy;
        // One point in the margin before the top left corner and one past the bottom right. For 31
        // by 97 the second is 46,112, five pixels beyond the bounds.
        EXPECT_EQ(canvas.At(5, 5), 0x00FF00u);
        EXPECT_EQ(canvas.At(area.cx + 15, area.cy + 15), 0x00FF00u);
    }
    SIZEL extent{};
    EXPECT_EQ(view->GetExtent(DVASPECT_CONTENT, -1, nullptr, &extent), S_OK);
    EXPECT_GT(extent.cx, 0);
    view->Release();
}

TEST_F(OleHosting, ItsWindowPaintsTheSamePicture) {
    const HWND window = ControlWindow();
    ASSERT_NE(window, nullptr);
    RECT area{};
    GetClientRect(window, &area);
    Canvas canvas(area.right, area.bottom, 0x00FF00);
    // Makes the window paint its client area into the given device context, so the result does not
    // depend on what covers the window on the screen.
    SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.Dc()), PRF_CLIENT);
    EXPECT_EQ(PictureOf(canvas), "");
}

TEST_F(OleHosting, KeepsNothingPersistent) {
    IPersistStreamInit* persist = Ask<IPersistStreamInit>(control_, IID_IPersistStreamInit);
    ASSERT_NE(persist, nullptr);
    // S_FALSE is the answer for "not changed since the last save".
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    ULARGE_INTEGER size{};
    // A value that is not the expected one, so that a GetSizeMax returning S_OK without writing
    // its result is noticed.
    size.QuadPart = 99;
    EXPECT_EQ(persist->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, 0u);
    IStream* stream = nullptr;
    // TRUE lets the stream free its memory with its last reference.
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    EXPECT_EQ(persist->Save(stream, TRUE), S_OK);
    STATSTG stat{};
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 0u);
    // The stream is empty, so Load has to succeed without finding any data.
    EXPECT_EQ(persist->Load(stream), S_OK);
    stream->Release();
    CLSID clsid{};
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, ClassOf(L"VEXA32.VEXACtrl.1")));
    persist->Release();

    IPersistPropertyBag* bag = Ask<IPersistPropertyBag>(control_, IID_IPersistPropertyBag);
    ASSERT_NE(bag, nullptr);
    EXPECT_EQ(bag->InitNew(), S_OK);
    bag->Release();
}

TEST_F(OleHosting, NamesItsRegisteredPropertyPage) {
    ISpecifyPropertyPages* specify = Ask<ISpecifyPropertyPages>(control_, IID_ISpecifyPropertyPages);
    ASSERT_NE(specify, nullptr);
    CAUUID pages{};
    ASSERT_EQ(specify->GetPages(&pages), S_OK);
    specify->Release();
    ASSERT_EQ(pages.cElems, 1u);
    // Copied before the array is freed; the array came from the task allocator and is the caller's
    // to free.
    const CLSID pageClass = pages.pElems[0];
    CoTaskMemFree(pages.pElems);
    EXPECT_TRUE(IsEqualCLSID(pageClass, ClassOf(L"VEXA.VEXAPropPage.1")));
    IPropertyPage* page = nullptr;
    // Goes through the registry, so this also proves that the page is registered as an in-process
    // server.
    ASSERT_EQ(CoCreateInstance(pageClass, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                               reinterpret_cast<void**>(&page)),
              S_OK);
    PROPPAGEINFO info{};
    info.cb = sizeof info;
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_STREQ(info.pszTitle, L"General");
    CoTaskMemFree(info.pszTitle);
    // The test holds the sole reference; a count above 0 would mean that GetPageInfo had kept one.
    EXPECT_EQ(page->Release(), 0u);
}

// The Properties verb opens the frame with the page; the frame is closed as
// soon as it is activated.
HHOOK gHook = nullptr;
// The hook procedure gets no pointer from its installer, so the results travel through these
// globals. The hook runs on the test's own thread, so they need no lock.
bool gPageShown = false;
std::wstring gTabText;

// Null until the first dialog is activated; from then on it stops a second activation from posting
// another cancel and identifies the frame when it is destroyed.
HWND gFrame = nullptr;

// The control's page is a dialog without controls somewhere in the frame.
BOOL CALLBACK FindEmptyDialog(HWND window, LPARAM) {
    // Room for the dialog class name; a longer name is cut off and simply does not match.
    wchar_t kind[16] = L"";
    GetClassNameW(window, kind, 16);
    if (std::wstring(kind) == L"#32770" && !GetWindow(window, GW_CHILD)) gPageShown = true;
    // TRUE continues the enumeration, which also visits nested children, so the page is found at
    // any depth.
    return TRUE;
}

LRESULT CALLBACK CloseFrameOnActivation(int code, WPARAM wparam, LPARAM lparam) {
    // For the two codes handled below wparam is a window handle; for others it can be something
    // else and is not used.
    const HWND window = reinterpret_cast<HWND>(wparam);
    if (code == HCBT_ACTIVATE && !gFrame) {
        wchar_t kind[16] = L"";
        GetClassNameW(window, kind, 16);
        if (std::wstring(kind) == L"#32770") {
            gFrame = window;
            // Reads the caption of the first tab, index 0, while the frame is still there.
            if (const HWND tabs = FindWindowExW(window, nullptr, L"SysTabControl32", nullptr)) {
                wchar_t text[64] = L"";
                TCITEMW item{};
                item.mask = TCIF_TEXT;
                item.pszText = text;
                item.cchTextMax = 64;
                SendMessageW(tabs, TCM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
                gTabText = text;
            }
            // Posted and not sent: the activation is still in progress inside this hook, and the
            // frame handles the cancel once its message loop runs.
            PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
        }
    } else if (code == HCBT_DESTROYWND && window == gFrame) {
        // The children still exist at this point, and the page has had time to be created, which
        // is not certain at activation.
        EnumChildWindows(window, FindEmptyDialog, 0);
    }
    return CallNextHookEx(gHook, code, wparam, lparam);
}

TEST_F(OleHosting, PropertiesVerbShowsTheFrameWithThePage) {
    IOleObject* object = Ask<IOleObject>(control_, IID_IOleObject);
    ASSERT_NE(object, nullptr);
    IOleClientSite* site = nullptr;
    ASSERT_EQ(object->GetClientSite(&site), S_OK);
    // Must be in place before DoVerb, which does not return until the frame is closed. It covers
    // this thread alone, so no module handle is needed.
    gHook = SetWindowsHookExW(WH_CBT, CloseFrameOnActivation, nullptr, GetCurrentThreadId());
    ASSERT_NE(gHook, nullptr);
    const RECT place{0, 0, 10, 10};
    const HRESULT shown = object->DoVerb(OLEIVERB_PROPERTIES, nullptr, site, 0, host_, &place);
    // Removed before any check, so that no later dialog of the process reaches the procedure.
    UnhookWindowsHookEx(gHook);
    if (site) site->Release();
    object->Release();
    EXPECT_EQ(shown, S_OK);
    // The frame and its title are the system's; the tab and the page in it are the control's.
    EXPECT_TRUE(gPageShown);
    EXPECT_EQ(gTabText, L"General");
}

TEST_F(OleHosting, CloseTakesItsWindowDown) {
    // Taken before Close, since the control no longer gives out the handle afterwards.
    const HWND window = ControlWindow();
    ASSERT_NE(window, nullptr);
    IOleObject* object = Ask<IOleObject>(control_, IID_IOleObject);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
    object->Release();
    EXPECT_FALSE(IsWindow(window));
}

}  // namespace
