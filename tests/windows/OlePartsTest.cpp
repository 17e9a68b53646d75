// The OLE parts of the control behind a minimal object of this test's own,
// hosted by Wine's ATL with no registration: in-place activation, the
// picture, the verbs, the extent, the advise holder and the frozen events.
#include <windows.h>
#include <ocidl.h>
#include <objsafe.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "control/com/OleParts.h"
#include "control/core/ControlCore.h"
#include "platform/Environment.h"
#include "platform/EventLoop.h"
#include "tests/windows/OleContainer.h"

namespace {

using vexa::test::Canvas;
using vexa::test::CheckControlPicture;

// The control object's part that is not under test: its IUnknown.
class Outer final : public IUnknown {
public:
    // The members are initialised in the order of their declaration: the loop and the events exist
    // before the core that refers to them, and the core before the parts. Reordering the
    // declarations would hand out references to members not yet constructed.
    Outer() : core_(loop_, events_), parts_(this, core_) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        // IUnknown is answered here and nowhere else, which gives the object one identity; other
        // interfaces are left to the parts, which count their references on this object.
        if (IsEqualIID(riid, IID_IUnknown)) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return parts_.Query(riid, out);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override {
        // Kept in a local because refs_ is gone once the object has deleted itself.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    vexa::OleParts& Parts() { return parts_; }
    vexa::ControlCore& Core() { return core_; }

private:
    // Starts with the creator's reference, the one TearDown releases.
    std::atomic<ULONG> refs_{1};
    vexa::PollLoop loop_;
    vexa::IControlEvents events_;
    vexa::ControlCore core_;
    vexa::OleParts parts_;
};

// The caller releases the result. With T as IUnknown any interface can be asked for, since every
// COM interface begins with the methods of IUnknown.
template <class T>
T* Ask(IUnknown* unknown, REFIID iid) {
    void* out = nullptr;
    return unknown && SUCCEEDED(unknown->QueryInterface(iid, &out)) ? static_cast<T*>(out) : nullptr;
}

// Unlike a suite-wide set-up, each test here initialises OLE and creates its own object, not yet
// attached to the host window. Tests that need a window call AttachControl themselves; the others
// exercise the parts without a container.
class OleParts : public ::testing::Test {
protected:
    void SetUp() override {
        // ATL keeps OLE initialised once it has hosted a control: S_FALSE then.
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        outer_ = new Outer;
        host_ = vexa::test::CreateHostWindow(0, 0, 200, 100);
        ASSERT_NE(host_, nullptr);
    }
    void TearDown() override {
        // Close ends the activation, and clearing the client site makes the control drop its
        // reference to the container. Container and control refer to each other, so without this
        // step the count checked below might not reach 0.
        if (IOleObject* object = Ask<IOleObject>(outer_, IID_IOleObject)) {
            object->Close(OLECLOSE_NOSAVE);
            object->SetClientSite(nullptr);
            object->Release();
        }
        // Goes before the count is checked, so that whatever the hosting keeps of the control is
        // released first.
        if (host_) DestroyWindow(host_);
        if (outer_) {
            // Checks every test for leaks: the fixture's reference must be the last one, and
            // giving it back deletes the object. A test that forgets a Release fails here and not
            // at the place of its mistake.
            EXPECT_EQ(outer_->Release(), 0u);
        }
        OleUninitialize();
    }
    // Null both without the interface and without a window, which the tests use to see that the
    // control is not active.
    HWND ControlWindow() {
        HWND window = nullptr;
        if (IOleInPlaceObject* inPlace = Ask<IOleInPlaceObject>(outer_, IID_IOleInPlaceObject)) {
            inPlace->GetWindow(&window);
            inPlace->Release();
        }
        return window;
    }
    Outer* outer_ = nullptr;
    HWND host_ = nullptr;
};

TEST_F(OleParts, AnswersItsInterfacesThroughTheOuterObject) {
    const IID answered[] = {IID_IOleObject,          IID_IOleWindow,      IID_IOleInPlaceObject,
                            IID_IOleInPlaceActiveObject, IID_IOleControl, IID_IViewObject,
                            IID_IViewObject2,        IID_IPersist,        IID_IPersistStreamInit,
                            IID_IPersistPropertyBag, IID_ISpecifyPropertyPages};
    for (const IID& iid : answered) {
        IUnknown* part = Ask<IUnknown>(outer_, iid);
        ASSERT_NE(part, nullptr);
        // Its IUnknown is the outer object's.
        IUnknown* identity = Ask<IUnknown>(part, IID_IUnknown);
        // COM identifies an object by its IUnknown pointer, so the same one must come back from
        // whichever interface is asked.
        EXPECT_EQ(identity, static_cast<IUnknown*>(outer_));
        identity->Release();
        part->Release();
    }
    // Any pointer that is not null will do; it shows that a refused query clears the result.
    void* out = &out;
    EXPECT_EQ(outer_->Parts().Query(IID_IObjectSafety, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(outer_->Parts().Query(IID_IDispatch, &out), E_NOINTERFACE);
}

TEST_F(OleParts, AtlActivatesItInPlaceAndItsWindowPaintsThePicture) {
    // An empty string means success; any other text is the reason the hosting failed.
    ASSERT_EQ(vexa::test::AttachControl(outer_, host_), "");
    const HWND window = ControlWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetParent(window), host_);
    EXPECT_TRUE(IsWindowVisible(window));
    RECT area{};
    GetClientRect(window, &area);
    ASSERT_GT(area.right, 2);
    ASSERT_GT(area.bottom, 2);
    // Filled with green beforehand, so that pixels the window does not paint keep a colour of
    // their own.
    Canvas canvas(area.right, area.bottom, 0x00FF00);
    SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.Dc()), PRF_CLIENT);
    EXPECT_EQ(CheckControlPicture(canvas.Width(), canvas.Height(), [&](int x, int y) { return canvas.At(x, y); }),
              "");

    IOleInPlaceObject* inPlace = Ask<IOleInPlaceObject>(outer_, IID_IOleInPlaceObject);
    ASSERT_NE(inPlace, nullptr);
    // 105 - 5 = 100 wide and 56 - 6 = 50 high. The client area must have just that size, so the
    // window has no border that would take pixels from it.
    const RECT moved{5, 6, 105, 56};
    EXPECT_EQ(inPlace->SetObjectRects(&moved, &moved), S_OK);
    GetClientRect(window, &area);
    EXPECT_EQ(area.right, 100);
    EXPECT_EQ(area.bottom, 50);
    // Deactivation destroys the window, not just hides it. The handle in window is stale from here
    // on, and the steps below ask for the current one.
    EXPECT_EQ(inPlace->InPlaceDeactivate(), S_OK);
    EXPECT_FALSE(IsWindow(window));
    inPlace->Release();

    // The verbs bring it back, in place and then UI-active.
    IOleObject* object = Ask<IOleObject>(outer_, IID_IOleObject);
    ASSERT_NE(object, nullptr);
    // A reference of the test's own, needed for the verbs below and released after the last of
    // them.
    IOleClientSite* site = nullptr;
    ASSERT_EQ(object->GetClientSite(&site), S_OK);
    ASSERT_NE(site, nullptr);
    RECT place{0, 0, 200, 100};
    EXPECT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, host_, &place), S_OK);
    EXPECT_NE(ControlWindow(), nullptr);
    EXPECT_EQ(object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, site, 0, host_, &place), S_OK);
    EXPECT_EQ(object->DoVerb(OLEIVERB_SHOW, nullptr, site, 0, host_, &place), S_OK);
    EXPECT_EQ(object->DoVerb(OLEIVERB_HIDE, nullptr, site, 0, host_, &place), S_OK);
    // IsWindowVisible is false for a null handle too, so this holds for a hidden window as well as
    // for none.
    EXPECT_FALSE(IsWindowVisible(ControlWindow()));
    // A verb number the control does not know. The answer is a success code, so it has to be
    // compared by value; SUCCEEDED would not tell it from S_OK.
    EXPECT_EQ(object->DoVerb(7, nullptr, site, 0, host_, &place), OLEOBJ_S_INVALIDVERB);
    site->Release();
    EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
    // The interface still answers after Close, but with no window.
    EXPECT_EQ(ControlWindow(), nullptr);
    object->Release();
}

// A path of the build machine is one of Wine's drive Z:.
std::string SourceFile(const char* relative) {
    // With VEXA_SOURCE_DIR set to /src, the name a/b.log becomes Z:/src/a/b.log. Without the
    // variable the result is empty.
    const char* root = std::getenv("VEXA_SOURCE_DIR");
    return root ? std::string("Z:") + root + "/" + relative : std::string();
}

// The default is empty, so a missing file, a missing section and a missing key all read as "",
// which the test takes as nothing saved.
std::string SavedLatitude(const std::string& ini) {
    char text[64] = "";
    GetPrivateProfileStringA("Init", "lat", "", text, sizeof text, ini.c_str());
    return text;
}

// The form closes: the control's window goes, and with it the playback,
// which saves the position as Stop does.
TEST_F(OleParts, ClosingEndsAPlaybackAndSavesThePosition) {
    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    // The process id keeps test runs at the same time out of each other's directory.
    const std::string dir = std::string(temp) + "vexa-ole-close-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir.c_str(), nullptr);
    const std::string ini = dir + "\\vexa32.ini";
    // A file left by an earlier run would already hold a latitude and spoil the check made before
    // Close.
    DeleteFileA(ini.c_str());
    // Set before the playback starts, so that the position goes into this directory and not into
    // the user's configuration.
    ASSERT_TRUE(vexa::SetEnvironment("VEXA_CONFIG_DIR", dir));

    ASSERT_TRUE(outer_->Core().PlayLog(SourceFile("tests/files/trip-windows.log"), 1)) << outer_->Core().LogError();
    ASSERT_EQ(vexa::test::AttachControl(outer_, host_), "");
    ASSERT_NE(ControlWindow(), nullptr);
    // Nothing is saved yet while the log plays, so the value found later can only come from Close.
    EXPECT_EQ(SavedLatitude(ini), "");
    IOleObject* object = Ask<IOleObject>(outer_, IID_IOleObject);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
    object->Release();
    // Read straight after Close with no messages served in between: the position must be written
    // before Close returns.
    EXPECT_NE(SavedLatitude(ini), "");
    // Stopped: a second stop writes nothing more.
    DeleteFileA(ini.c_str());
    // With the file deleted, any further save would create it again, which makes a second write
    // visible.
    outer_->Core().Stop();
    EXPECT_EQ(GetFileAttributesA(ini.c_str()), INVALID_FILE_ATTRIBUTES);
    vexa::UnsetEnvironment("VEXA_CONFIG_DIR");
    // Succeeds on an empty directory alone, which the check above has just established.
    RemoveDirectoryA(dir.c_str());
}

TEST_F(OleParts, ListsThePropertiesVerbAlone) {
    IOleObject* object = Ask<IOleObject>(outer_, IID_IOleObject);
    ASSERT_NE(object, nullptr);
    IEnumOLEVERB* verbs = nullptr;
    ASSERT_EQ(object->EnumVerbs(&verbs), S_OK);
    // The enumerator is used after this, so it must not depend on the caller's reference to the
    // object.
    object->Release();
    OLEVERB got[3]{};
    ULONG fetched = 0;
    // Three are asked for and one exists: S_FALSE says fewer than wanted, and fetched how many are
    // valid.
    EXPECT_EQ(verbs->Next(3, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(got[0].lVerb, OLEIVERB_PROPERTIES);
    EXPECT_STREQ(got[0].lpszVerbName, L"&Properties...");
    EXPECT_EQ(got[0].grfAttribs, static_cast<DWORD>(OLEVERBATTRIB_ONCONTAINERMENU));
    // Each verb handed out carries a name allocated for the caller, so each successful Next needs
    // its own free.
    CoTaskMemFree(got[0].lpszVerbName);
    // The count may be left out when a single element is asked for.
    EXPECT_EQ(verbs->Next(1, got, nullptr), S_FALSE);
    EXPECT_EQ(verbs->Reset(), S_OK);
    IEnumOLEVERB* copy = nullptr;
    // The clone takes over the position, here the start after Reset, and then moves on its own:
    // skipping the original past its end leaves the copy able to deliver the verb.
    ASSERT_EQ(verbs->Clone(&copy), S_OK);
    EXPECT_EQ(verbs->Skip(2), S_FALSE);
    EXPECT_EQ(verbs->Next(1, got, nullptr), S_FALSE);
    EXPECT_EQ(copy->Next(1, got, nullptr), S_OK);
    CoTaskMemFree(got[0].lpszVerbName);
    EXPECT_EQ(copy->Release(), 0u);
    EXPECT_EQ(verbs->Release(), 0u);
}

TEST_F(OleParts, DrawsIntoAnyDeviceContextAndKeepsItsExtent) {
    // The control is never attached here, so drawing and extent must work without a site or a
    // window.
    IViewObject2* view = Ask<IViewObject2>(outer_, IID_IViewObject2);
    ASSERT_NE(view, nullptr);
    Canvas canvas(120, 70, 0x00FF00);
    const RECTL bounds{0, 0, 120, 70};
    ASSERT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, canvas.Dc(), &bounds, nullptr, nullptr, 0),
              S_OK);
    EXPECT_EQ(CheckControlPicture(120, 70, [&](int x, int y) { return canvas.At(x, y); }), "");
    // Content is the one aspect the control draws; an icon is refused here and in SetExtent below.
    EXPECT_EQ(view->Draw(DVASPECT_ICON, -1, nullptr, nullptr, nullptr, canvas.Dc(), &bounds, nullptr, nullptr, 0),
              DV_E_DVASPECT);
    // Without bounds and without a window there is nowhere to draw.
    EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, canvas.Dc(), nullptr, nullptr, nullptr, 0),
              E_INVALIDARG);

    IOleObject* object = Ask<IOleObject>(outer_, IID_IOleObject);
    ASSERT_NE(object, nullptr);
    SIZEL extent{};
    EXPECT_EQ(object->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
    EXPECT_GT(extent.cx, 0);
    SIZEL wanted{4000, 2000};
    // Set through one interface and read back through another: both must share a single extent.
    EXPECT_EQ(object->SetExtent(DVASPECT_CONTENT, &wanted), S_OK);
    SIZEL back{};
    EXPECT_EQ(view->GetExtent(DVASPECT_CONTENT, -1, nullptr, &back), S_OK);
    EXPECT_EQ(back.cx, 4000);
    EXPECT_EQ(back.cy, 2000);
    EXPECT_EQ(object->SetExtent(DVASPECT_ICON, &wanted), DV_E_DVASPECT);
    DWORD status = 0;
    EXPECT_EQ(object->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
    EXPECT_EQ(status, 0x20591u);
    object->Release();
    view->Release();
}

// An advise sink that counts what it is told.
class Sink final : public IAdviseSink {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IAdviseSink)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Counts without deleting, because the sink lives on the test's stack.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP_(void) OnDataChange(FORMATETC*, STGMEDIUM*) override {}
    STDMETHODIMP_(void) OnViewChange(DWORD, LONG) override { ++viewChanges; }
    STDMETHODIMP_(void) OnRename(IMoniker*) override {}
    STDMETHODIMP_(void) OnSave() override {}
    STDMETHODIMP_(void) OnClose() override { ++closes; }
    // Starts with the test's own reference and must be back at 1 when all connections are cut.
    ULONG refs = 1;
    int viewChanges = 0;
    int closes = 0;
};

TEST_F(OleParts, TellsItsAdviseSinksOfCloseAndViewChanges) {
    IOleObject* object = Ask<IOleObject>(outer_, IID_IOleObject);
    IViewObject2* view = Ask<IViewObject2>(outer_, IID_IViewObject2);
    ASSERT_NE(object, nullptr);
    ASSERT_NE(view, nullptr);
    Sink sink;
    DWORD connection = 0;
    // Two separate connections to the same sink: this one reports the close, and the one set
    // through the view reports changes of the picture. Both must be cut before the sink goes out
    // of scope.
    ASSERT_EQ(object->Advise(&sink, &connection), S_OK);
    EXPECT_EQ(view->SetAdvise(DVASPECT_CONTENT, 0, &sink), S_OK);
    SIZEL wanted{1000, 1000};
    EXPECT_EQ(object->SetExtent(DVASPECT_CONTENT, &wanted), S_OK);
    // Exactly one notice for one SetExtent.
    EXPECT_EQ(sink.viewChanges, 1);
    EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
    EXPECT_EQ(sink.closes, 1);
    // The connection number stays valid after Close, so a container may disconnect afterwards.
    EXPECT_EQ(object->Unadvise(connection), S_OK);
    EXPECT_EQ(view->SetAdvise(DVASPECT_CONTENT, 0, nullptr), S_OK);
    EXPECT_EQ(sink.refs, 1u);
    view->Release();
    object->Release();
}

TEST_F(OleParts, FreezeEventsNestsAndNeverGoesBelowZero) {
    IOleControl* control = Ask<IOleControl>(outer_, IID_IOleControl);
    ASSERT_NE(control, nullptr);
    EXPECT_FALSE(outer_->Parts().EventsFrozen());
    // The freezes are counted: 1, 2, then 1 after the first thaw, which is still frozen. The next
    // thaw gives 0, and the one too many must leave it there.
    control->FreezeEvents(TRUE);
    control->FreezeEvents(TRUE);
    control->FreezeEvents(FALSE);
    EXPECT_TRUE(outer_->Parts().EventsFrozen());
    control->FreezeEvents(FALSE);
    control->FreezeEvents(FALSE);
    EXPECT_FALSE(outer_->Parts().EventsFrozen());
    // Shows that the surplus thaw was not counted: from -1 this freeze would reach 0 and the
    // events would not be frozen.
    control->FreezeEvents(TRUE);
    EXPECT_TRUE(outer_->Parts().EventsFrozen());
    control->FreezeEvents(FALSE);
    // DISPID_UNKNOWN stands for a change of properties that are not named one by one.
    EXPECT_EQ(control->OnAmbientPropertyChange(DISPID_UNKNOWN), S_OK);
    control->Release();
}

}  // namespace
