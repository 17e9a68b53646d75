// vexa32.ocx as a C++ host sees it: created through COM by its class id, driven
// through IDispatch (right and wrong calls), its type information read, its
// events sunk through a connection point, the factory's locks counted. The
// module is the built one, registered by this program (VEXA_OCX names it).

#include <windows.h>
#include <objbase.h>
#include <objsafe.h>
#include <ocidl.h>
#include <oleauto.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "control/core/LogRecord.h"
#include "control/module/vexa32.h"
#include "tests/control/CoreTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Turns one of the header's text ids into the Windows type. The two structures are distinct types
// of equal size, which the assertion guards, so the bytes are copied and not cast.
GUID Guid(const char* text) {
    VexaGuid parsed{};
    EXPECT_TRUE(vexa_guid_parse(text, &parsed));
    GUID guid;
    static_assert(sizeof guid == sizeof parsed);
    std::memcpy(&guid, &parsed, sizeof guid);
    return guid;
}

const CLSID kControl = Guid(VEXA_CLSID_VEXACTRL_TEXT);
const IID kDispatchIid = Guid(VEXA_IID_DVEXA_TEXT);
const IID kEventsIid = Guid(VEXA_IID_DVEXAEVENTS_TEXT);

// Filled by Environment::SetUp and kept loaded to the end, so entry points can be called at any
// time during the tests.
HMODULE module = nullptr;

// An entry point of the module, by name.
template <typename Function> Function* EntryPoint(const char* name) {
    // Gives null when the module does not export the name, so callers test the result before
    // calling.
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// E_FAIL stands for a missing export. It equals neither S_OK nor S_FALSE, so no check on unloading
// can pass by accident.
HRESULT CanUnloadNow() {
    auto* can = EntryPoint<HRESULT STDAPICALLTYPE()>("DllCanUnloadNow");
    return can ? can() : E_FAIL;
}

// Serves this thread's messages (the control's timers among them) until
// `done` or the test's time runs out.
template <typename Done> bool PumpUntil(Done done, DWORD limitMs = 60000) {
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32.
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > limitMs) return false;
        // Wakes on a message or after 50 ms, so conditions that no message announces, such as a
        // file's size, are still tested regularly.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG msg;
        // Empties the queue before waiting again: the wait reports new input, and messages already
        // seen but left behind would not wake it.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        // A single-threaded apartment ties the control to this thread, whose message loop must
        // then run for timers to fire. S_OK, not S_FALSE, means that COM was not initialised here
        // before.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        const char* ocx = std::getenv("VEXA_OCX");
        ASSERT_TRUE(ocx && *ocx) << "VEXA_OCX names the built vexa32.ocx";
        // A path of the build machine is one of Wine's drive Z:.
        const std::string path = ocx[0] == '/' ? std::string("Z:") + ocx : std::string(ocx);
        module = LoadLibraryA(path.c_str());
        ASSERT_NE(module, nullptr) << ocx;
        auto* registerServer = EntryPoint<HRESULT STDAPICALLTYPE()>("DllRegisterServer");
        ASSERT_NE(registerServer, nullptr);
        // Has to succeed before any test runs, because CoCreateInstance finds the module through
        // what is registered here.
        ASSERT_EQ(registerServer(), S_OK);
    }
    void TearDown() override { CoUninitialize(); }
};
// The test framework takes ownership and deletes the object. Initialising this variable is what
// puts the setup in front of the tests.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

// The variant arguments of one call, last parameter first as IDispatch takes them.
struct Args {
    std::vector<VARIANT> v;
    Args& Add(VARIANT value) {
        // Inserting at the front reverses the order, so calls can be written naturally:
        // Add(lat).Add(lon) stores lon at 0 and lat at 1. The value is owned from here on.
        v.insert(v.begin(), value);
        return *this;
    }
    ~Args() {
        // Frees the strings made by Str. By-reference values only point at a caller's variable,
        // which clearing leaves alone.
        for (VARIANT& x : v) VariantClear(&x);
    }
};
VARIANT R8(double d) { VARIANT v; VariantInit(&v); v.vt = VT_R8; v.dblVal = d; return v; }
VARIANT I4(long l) { VARIANT v; VariantInit(&v); v.vt = VT_I4; v.lVal = l; return v; }
VARIANT Str(const wchar_t* s) { VARIANT v; VariantInit(&v); v.vt = VT_BSTR; v.bstrVal = SysAllocString(s); return v; }
// An error variant with this code is how COM marks an optional argument that was left out; it
// still counts as an argument.
VARIANT Missing() { VARIANT v; VariantInit(&v); v.vt = VT_ERROR; v.scode = DISP_E_PARAMNOTFOUND; return v; }
// Stores only the address, so the variable must stay alive until the call is over.
VARIANT RefR8(double* d) { VARIANT v; VariantInit(&v); v.vt = VT_BYREF | VT_R8; v.pdblVal = d; return v; }
VARIANT RefVariant(VARIANT* inner) { VARIANT v; VariantInit(&v); v.vt = VT_BYREF | VT_VARIANT; v.pvarVal = inner; return v; }

class ComControl : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a fresh control with an empty waypoint list, held by one reference that
        // TearDown returns.
        ASSERT_EQ(CoCreateInstance(kControl, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(&control_)),
                  S_OK);
    }
    void TearDown() override {
        if (control_) control_->Release();
    }

    // Looks the name up on the live object each time. A failed lookup is recorded and gives back
    // DISPID_UNKNOWN.
    DISPID Id(const wchar_t* name) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        DISPID id = DISPID_UNKNOWN;
        EXPECT_EQ(control_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK) << name;
        return id;
    }
    HRESULT Call(const wchar_t* name, Args& args, VARIANT* result = nullptr, UINT* argErr = nullptr,
                 WORD flags = DISPATCH_METHOD) {
        return CallId(Id(name), args, result, argErr, flags);
    }
    HRESULT CallId(DISPID id, Args& args, VARIANT* result = nullptr, UINT* argErr = nullptr,
                   WORD flags = DISPATCH_METHOD) {
        // Purely positional: no named arguments, and args.v is already in the reversed order that
        // Invoke expects. The vector remains the owner of the values.
        DISPPARAMS params{args.v.data(), nullptr, static_cast<UINT>(args.v.size()), 0};
        return control_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, nullptr, argErr);
    }

    IDispatch* control_ = nullptr;
};

TEST_F(ComControl, NamesMatchTheTableIgnoringCase) {
    EXPECT_EQ(Id(L"latitude"), 2);
    EXPECT_EQ(Id(L"GETNEXTWAYPOINT"), 22);
    EXPECT_EQ(Id(L"AboutBox"), DISPID_ABOUTBOX);
    LPOLESTR unknown[] = {const_cast<LPOLESTR>(L"Altitude")};
    DISPID id = 0;
    // The id starts at 0 to show that a failed lookup overwrites it with DISPID_UNKNOWN.
    EXPECT_EQ(control_->GetIDsOfNames(IID_NULL, unknown, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);
    // A parameter's name gives its position, for named arguments.
    LPOLESTR withParams[] = {const_cast<LPOLESTR>(L"AddWaypoint"), const_cast<LPOLESTR>(L"LON"),
                             const_cast<LPOLESTR>(L"lat")};
    DISPID ids[3] = {};
    EXPECT_EQ(control_->GetIDsOfNames(IID_NULL, withParams, 3, LOCALE_USER_DEFAULT, ids), S_OK);
    // The first name gives the method's id, the others a position in its parameter list. lon was
    // asked for first but is the second parameter, so it gives 1 and lat gives 0.
    EXPECT_EQ(ids[0], 19);
    EXPECT_EQ(ids[1], 1);
    EXPECT_EQ(ids[2], 0);
}

TEST_F(ComControl, WrongCallsAreRefusedWithTheirCodes) {
    struct Case {
        const char* legend;
        DISPID id;
        std::vector<VARIANT> args;  // last parameter first
        WORD flags;
        HRESULT expected;
        // An index into the reversed array, not a parameter number. In AddWaypoint with {R8(1),
        // Str("north")} the bad lat is the first parameter but stands at index 1.
        UINT argErr;  // checked for DISP_E_TYPEMISMATCH
    };
    double out = 0;
    std::vector<Case> cases = {
        {"no method 99", 99, {}, DISPATCH_METHOD, DISP_E_MEMBERNOTFOUND, 0},
        {"Start without its argument", 11, {}, DISPATCH_METHOD, DISP_E_BADPARAMCOUNT, 0},
        {"Start with two", 11, {I4(1), I4(1)}, DISPATCH_METHOD, DISP_E_BADPARAMCOUNT, 0},
        {"Latitude with one", 2, {I4(1)}, DISPATCH_METHOD, DISP_E_BADPARAMCOUNT, 0},
        {"Start with its argument marked missing", 11, {Missing()}, DISPATCH_METHOD, DISP_E_PARAMNOTOPTIONAL, 0},
        {"AddWaypoint, lat not a number", 19, {R8(1), Str(L"north")}, DISPATCH_METHOD, DISP_E_TYPEMISMATCH, 1},
        {"AddWaypoint, lon not a number", 19, {Str(L"east"), R8(1)}, DISPATCH_METHOD, DISP_E_TYPEMISMATCH, 0},
        {"GetNextWaypoint, lat by value", 22, {RefR8(&out), R8(0)}, DISPATCH_METHOD, DISP_E_TYPEMISMATCH, 1},
        {"a value put to Latitude", 2, {R8(1)}, DISPATCH_PROPERTYPUT, DISP_E_MEMBERNOTFOUND, 0},
        {"Start read as a property", 11, {I4(1)}, DISPATCH_PROPERTYGET, DISP_E_MEMBERNOTFOUND, 0},
    };
    for (Case& c : cases) {
        Args args;
        // A shallow copy: args clears the strings when it goes out of scope, and the table's own
        // vectors never do, so each string is freed once.
        args.v = c.args;
        // A recognisable start value, so that a type mismatch must really write the index; an
        // untouched 0 could pass for an answer.
        UINT argErr = 77;
        VARIANT result;
        VariantInit(&result);
        EXPECT_EQ(CallId(c.id, args, &result, &argErr, c.flags), c.expected) << c.legend;
        if (c.expected == DISP_E_TYPEMISMATCH) {
            EXPECT_EQ(argErr, c.argErr) << c.legend;
        }
        // A refused call must leave the caller's result as it was, empty.
        EXPECT_EQ(result.vt, VT_EMPTY) << c.legend;
    }
    // Nothing of it reached the list.
    Args none;
    VARIANT count;
    ASSERT_EQ(Call(L"GetWaypointCount", none, &count), S_OK);
    EXPECT_EQ(count.lVal, 0);
}

TEST_F(ComControl, ArgumentsAreCoercedAndReferencesWrittenBack) {
    VARIANT result;
    {
        // A text and a long where doubles are taken, read the same in every locale.
        Args args;
        // The first of three waypoints added in this test. They are read back further down in the
        // same order, so changing one means changing its later check too.
        args.Add(Str(L"42.5")).Add(I4(-71));
        ASSERT_EQ(Call(L"AddWaypoint", args, &result), S_OK);
        EXPECT_EQ(result.vt, VT_BOOL);
        EXPECT_EQ(result.boolVal, VARIANT_TRUE);
    }
    {
        // Named arguments, in the other order.
        LPOLESTR names[] = {const_cast<LPOLESTR>(L"AddWaypoint"), const_cast<LPOLESTR>(L"lon"),
                            const_cast<LPOLESTR>(L"lat")};
        DISPID ids[3];
        ASSERT_EQ(control_->GetIDsOfNames(IID_NULL, names, 3, LOCALE_USER_DEFAULT, ids), S_OK);
        VARIANT values[2] = {R8(2.25), R8(1.5)};  // lon, lat
        // The names pair with the values by index: ids[1] is 1 for lon, with 2.25, and ids[2] is 0
        // for lat, with 1.5. Both counts are 2 because every argument is named.
        DISPPARAMS params{values, &ids[1], 2, 2};
        ASSERT_EQ(control_->Invoke(ids[0], IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                                   nullptr, nullptr),
                  S_OK);
        EXPECT_EQ(result.boolVal, VARIANT_TRUE);
    }
    {
        // A VB variable passed by reference to a by-value parameter.
        double lat = 3.5;
        VARIANT lon;
        VariantInit(&lon);
        lon.vt = VT_I4;
        lon.lVal = 4;
        Args args;
        args.Add(RefR8(&lat)).Add(RefVariant(&lon));
        ASSERT_EQ(Call(L"AddWaypoint", args, &result), S_OK);
        EXPECT_EQ(result.boolVal, VARIANT_TRUE);
        // The parameters are by value, so the caller's variables keep their value and even their
        // type: lon is converted to a double inside the call only.
        EXPECT_EQ(lat, 3.5);
        EXPECT_EQ(lon.vt, VT_I4);
    }
    {
        Args args;
        ASSERT_EQ(Call(L"GetWaypointCount", args, &result, nullptr, DISPATCH_PROPERTYGET), S_OK);
        EXPECT_EQ(result.vt, VT_I4);
        // One for each of the three ways of passing arguments above. The count is read as a
        // property here and as a method elsewhere; both are accepted.
        EXPECT_EQ(result.lVal, 3);
    }
    double lat = 0, lon = 0;
    {
        // Doubles by reference.
        Args args;
        args.Add(RefR8(&lat)).Add(RefR8(&lon));
        ASSERT_EQ(Call(L"GetNextWaypoint", args, &result), S_OK);
        EXPECT_EQ(result.boolVal, VARIANT_TRUE);
        // The text and the long of the first waypoint come back as doubles.
        EXPECT_EQ(lat, 42.5);
        EXPECT_EQ(lon, -71.0);
    }
    {
        // A script's variables (by-reference VARIANTs, here empty) receive doubles.
        VARIANT a, b;
        VariantInit(&a);
        VariantInit(&b);
        Args args;
        args.Add(RefVariant(&a)).Add(RefVariant(&b));
        ASSERT_EQ(Call(L"GetNextWaypoint", args, &result), S_OK);
        EXPECT_EQ(result.boolVal, VARIANT_TRUE);
        // The empty variants change type: the call stores a double in them, whatever they held
        // before.
        ASSERT_EQ(a.vt, VT_R8);
        ASSERT_EQ(b.vt, VT_R8);
        EXPECT_EQ(a.dblVal, 1.5);
        EXPECT_EQ(b.dblVal, 2.25);
        Args third;
        third.Add(RefR8(&lat)).Add(RefR8(&lon));
        ASSERT_EQ(Call(L"GetNextWaypoint", third, &result), S_OK);
        EXPECT_EQ(lat, 3.5);
        EXPECT_EQ(lon, 4.0);
    }
    {
        // Both are optional: past the end, the list is emptied.
        Args args;
        // The three waypoints have been read, so this fourth call finds none. It returns false and
        // also empties the list, as the count then shows.
        ASSERT_EQ(Call(L"GetNextWaypoint", args, &result), S_OK);
        EXPECT_EQ(result.boolVal, VARIANT_FALSE);
        Args count;
        ASSERT_EQ(Call(L"GetWaypointCount", count, &result), S_OK);
        EXPECT_EQ(result.lVal, 0);
    }
    {
        // Coerced, though it applies only while a log plays (see Play).
        Args args;
        args.Add(Str(L"5"));
        ASSERT_EQ(Call(L"SetLogSpeed", args, &result), S_OK);
        EXPECT_EQ(result.vt, VT_I4);
        // The answer is 1, not the 5 passed in, because no log is playing.
        EXPECT_EQ(result.lVal, 1);
    }
    {
        Args args;
        ASSERT_EQ(Call(L"Date", args, &result), S_OK);
        ASSERT_EQ(result.vt, VT_BSTR);
        // No position has been received, so the date is an empty string. It belongs to the caller
        // and is cleared before the variant is used again.
        EXPECT_EQ(SysStringLen(result.bstrVal), 0u);
        VariantClear(&result);
        ASSERT_EQ(Call(L"IsGarmin45", args, &result), S_OK);
        EXPECT_EQ(result.vt, VT_BOOL);
        EXPECT_EQ(result.boolVal, VARIANT_FALSE);
        // A call whose result the caller does not take.
        Args stop;
        // The result pointer is null here, which the control has to accept.
        EXPECT_EQ(Call(L"Stop", stop), S_OK);
    }
}

TEST_F(ComControl, TypeInformationComesFromTheEmbeddedLibrary) {
    UINT count = 0;
    ASSERT_EQ(control_->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ITypeInfo* info = nullptr;
    // There is a single type description, so 0 is the only valid index.
    EXPECT_EQ(control_->GetTypeInfo(1, LOCALE_USER_DEFAULT, &info), DISP_E_BADINDEX);
    ASSERT_EQ(control_->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, kDispatchIid);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    EXPECT_EQ(attr->cFuncs, 26);
    // Attributes must go back to the object that lent them; attr is used again below for the
    // class.
    info->ReleaseTypeAttr(attr);
    BSTR names[3] = {};
    UINT got = 0;
    // Answers the method's own name first and then its parameters in order, so three names means
    // two parameters. The strings belong to the caller.
    ASSERT_EQ(info->GetNames(22, names, 3, &got), S_OK);
    ASSERT_EQ(got, 3u);
    EXPECT_STREQ(names[0], L"GetNextWaypoint");
    EXPECT_STREQ(names[1], L"lat");
    EXPECT_STREQ(names[2], L"lon");
    for (BSTR name : names) SysFreeString(name);
    // The type information's own names agree with the object's.
    LPOLESTR latitude[] = {const_cast<LPOLESTR>(L"Latitude")};
    MEMBERID id = 0;
    ASSERT_EQ(info->GetIDsOfNames(latitude, 1, &id), S_OK);
    EXPECT_EQ(id, Id(L"Latitude"));
    info->Release();

    IProvideClassInfo2* classInfo = nullptr;
    ASSERT_EQ(control_->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(&classInfo)), S_OK);
    GUID source{};
    // This is how a host learns which event interface to connect without knowing the control
    // beforehand; it must match the one the connection point serves.
    ASSERT_EQ(classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
    EXPECT_EQ(source, kEventsIid);
    ITypeInfo* coclass = nullptr;
    ASSERT_EQ(classInfo->GetClassInfo(&coclass), S_OK);
    ASSERT_EQ(coclass->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, kControl);
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    coclass->ReleaseTypeAttr(attr);
    coclass->Release();
    classInfo->Release();
}

TEST_F(ComControl, IsNotMarkedSafeForScripting) {
    void* safety = nullptr;
    EXPECT_EQ(control_->QueryInterface(IID_IObjectSafety, &safety), E_NOINTERFACE);
    EXPECT_EQ(safety, nullptr);
}

// A sink of the event interface that counts, in the order they came.
class Sink final : public IDispatch {
public:
    std::vector<DISPID> events;
    std::vector<bool> transfers;
    // Holds a reference the test has handed over; Invoke gives it back and the field turns null,
    // which the test uses as its signal.
    IDispatch* releaseOnTick = nullptr;  // released by the first Tick

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == kEventsIid) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Never deletes, because sinks live on the test's stack. refs starts at 1 for that owner, so 1
    // at the end of a test proves that the control returned each reference it took.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetTypeInfoCount(UINT* n) override { *n = 0; return S_OK; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Runs inside the control's own call. Event 1 is the tick, 2 the end of the log and 3 the end
    // of a transfer, whose single boolean is recorded.
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
        events.push_back(id);
        if (id == 3 && params && params->cArgs == 1 && params->rgvarg[0].vt == VT_BOOL)
            transfers.push_back(params->rgvarg[0].boolVal != VARIANT_FALSE);
        if (id == 1 && releaseOnTick) {
            IDispatch* control = releaseOnTick;
            // Cleared before the release, so that another tick cannot release the same reference
            // twice.
            releaseOnTick = nullptr;
            control->Release();
        }
        return S_OK;
    }
    ULONG refs = 1;
};

int Count(const std::vector<DISPID>& events, DISPID id) {
    int n = 0;
    for (DISPID e : events) n += e == id;
    return n;
}

// Named beyond ASCII, as the path reaches the core as UTF-8 from the BSTR.
fs::path WriteLog(int records) {
    const fs::path file = fs::temp_directory_path() / L"vexa-com-test-\u00e9\u0142.log";
    // The records are one second apart and each latitude differs by 0.001, so the fifth of five is
    // at 42.504.
    std::vector<vexa::LogRecord> log(records);
    for (int i = 0; i < records; ++i) {
        log[i].status = 3;
        log[i].latitude = 42.5 + i * 0.001;
        log[i].longitude = -71.5;
        log[i].timeStamp = 1700000000 + i;
    }
    vexa::coretest::WriteFile(file, vexa::coretest::Bytes(log));
    return file;
}

class ComEvents : public ComControl {
protected:
    void SetUp() override {
        // Comes first, since the container is obtained from the control it creates.
        ComControl::SetUp();
        ASSERT_EQ(control_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container_)),
                  S_OK);
        ASSERT_EQ(container_->FindConnectionPoint(kEventsIid, &point_), S_OK);
    }
    void TearDown() override {
        // The pointers are tested because a test may have released them itself and set them to
        // null.
        if (point_) point_->Release();
        if (container_) container_->Release();
        ComControl::TearDown();
    }
    // Plays `log` with a Tick every second, sixty times as fast.
    void Play(const fs::path& log) {
        VARIANT result;
        Args args;
        args.Add(Str(log.wstring().c_str())).Add(I4(1));
        ASSERT_EQ(Call(L"PlayLog", args, &result), S_OK);
        ASSERT_EQ(result.boolVal, VARIANT_TRUE);
        // Out of range is clamped, not refused: 1e12 is 60.
        Args speed;
        speed.Add(R8(1e12));
        ASSERT_EQ(Call(L"SetLogSpeed", speed, &result), S_OK);
        // SetLogSpeed answers the speed in force before the call. The first call therefore gives
        // 1, and the clamped value only shows in the answer to the second, 60.
        EXPECT_EQ(result.lVal, 1);
        Args again;
        again.Add(I4(60));
        ASSERT_EQ(Call(L"SetLogSpeed", again, &result), S_OK);
        EXPECT_EQ(result.lVal, 60);
    }
    IConnectionPointContainer* container_ = nullptr;
    IConnectionPoint* point_ = nullptr;
};

TEST_F(ComEvents, ThePointIsFoundAndEnumerated) {
    IConnectionPoint* other = nullptr;
    EXPECT_EQ(container_->FindConnectionPoint(IID_IPropertyNotifySink, &other), CONNECT_E_NOCONNECTION);
    IID iid{};
    ASSERT_EQ(point_->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, kEventsIid);
    IEnumConnectionPoints* points = nullptr;
    ASSERT_EQ(container_->EnumConnectionPoints(&points), S_OK);
    IConnectionPoint* found[2] = {};
    ULONG fetched = 0;
    // Two were asked for and one exists, so the enumerator gives one and reports S_FALSE.
    EXPECT_EQ(points->Next(2, found, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    // The very same object is handed out again, with a reference of its own to release.
    EXPECT_EQ(found[0], point_);
    found[0]->Release();
    points->Release();

    Sink a, b;
    DWORD cookieA = 0, cookieB = 0;
    ASSERT_EQ(point_->Advise(&a, &cookieA), S_OK);
    ASSERT_EQ(point_->Advise(&b, &cookieB), S_OK);
    EXPECT_NE(cookieA, cookieB);
    IEnumConnections* connections = nullptr;
    ASSERT_EQ(point_->EnumConnections(&connections), S_OK);
    CONNECTDATA data[3] = {};
    EXPECT_EQ(connections->Next(3, data, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    // Next adds a reference to each sink for the caller. Without these releases the counts checked
    // below would not return to 1.
    for (ULONG i = 0; i < fetched; ++i) data[i].pUnk->Release();
    connections->Release();
    EXPECT_EQ(point_->Unadvise(cookieA), S_OK);
    // A cookie is good for one disconnection only.
    EXPECT_EQ(point_->Unadvise(cookieA), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point_->Unadvise(cookieB), S_OK);
    EXPECT_EQ(a.refs, 1u);
    EXPECT_EQ(b.refs, 1u);
    // A sink of neither interface is refused.
    IUnknown* plain = nullptr;
    // A stream is a convenient COM object that supports neither IDispatch nor the event interface.
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, reinterpret_cast<IStream**>(&plain)), S_OK);
    DWORD cookie = 0;
    EXPECT_EQ(point_->Advise(plain, &cookie), CONNECT_E_CANNOTCONNECT);
    plain->Release();
}

TEST_F(ComEvents, TickAndEndOfLogReachTheSinkOnThisThread) {
    Sink sink;
    DWORD cookie = 0;
    ASSERT_EQ(point_->Advise(&sink, &cookie), S_OK);
    Play(WriteLog(5));
    // Serving messages is what makes the log advance: the control's timer fires only from this
    // thread's loop.
    ASSERT_TRUE(PumpUntil([&] { return Count(sink.events, 2) > 0; }));
    EXPECT_EQ(Count(sink.events, 2), 1);
    EXPECT_GE(Count(sink.events, 1), 1);
    // On the tick that reaches the end, EndOfLog comes before Tick.
    const auto end = std::find(sink.events.begin(), sink.events.end(), 2);
    // There must be an element after the end before it is read. Both events belong to one tick,
    // and the condition is tested between rounds of messages, so the second has arrived by now.
    ASSERT_NE(end + 1, sink.events.end());
    EXPECT_EQ(*(end + 1), 1);
    Args stop;
    EXPECT_EQ(Call(L"Stop", stop), S_OK);
    // The sink is a local variable while the control lives until TearDown, so it has to be
    // disconnected before the test returns.
    EXPECT_EQ(point_->Unadvise(cookie), S_OK);
}

TEST_F(ComEvents, AContainerThatFreezesEventsHearsNone) {
    IOleControl* ole = nullptr;
    ASSERT_EQ(control_->QueryInterface(IID_IOleControl, reinterpret_cast<void**>(&ole)), S_OK);
    // Frozen before the log starts, so not even the first tick may get through.
    ASSERT_EQ(ole->FreezeEvents(TRUE), S_OK);
    Sink sink;
    DWORD cookie = 0;
    ASSERT_EQ(point_->Advise(&sink, &cookie), S_OK);
    Play(WriteLog(5));
    Args none;
    // No event can announce the end while they are frozen, so the control is asked on every round.
    ASSERT_TRUE(PumpUntil([&] {
        VARIANT end;
        VariantInit(&end);
        Call(L"AtEndOfLog", none, &end);
        return end.boolVal != VARIANT_FALSE;
    }));
    EXPECT_TRUE(sink.events.empty());
    EXPECT_EQ(ole->FreezeEvents(FALSE), S_OK);
    ole->Release();
    EXPECT_EQ(Call(L"Stop", none), S_OK);
    EXPECT_EQ(point_->Unadvise(cookie), S_OK);
}

TEST_F(ComEvents, EndOfTransferSaysFalseWithoutAReceiver) {
    Sink sink;
    DWORD cookie = 0;
    ASSERT_EQ(point_->Advise(&sink, &cookie), S_OK);
    VARIANT result;
    Args args;
    args.Add(I4(-1));
    // Nobody serves the transfer: it ends unserved, at once or in ten seconds.
    ASSERT_EQ(Call(L"SendToDevice", args, &result), S_OK);
    EXPECT_EQ(result.boolVal, VARIANT_FALSE);
    // Checked without serving messages: the event must have been delivered before the call
    // returned.
    ASSERT_EQ(sink.transfers.size(), 1u);
    EXPECT_FALSE(sink.transfers[0]);
    EXPECT_EQ(point_->Unadvise(cookie), S_OK);
}

TEST_F(ComEvents, ASinkMayReleaseTheControlFromItsTick) {
    Sink sink;
    DWORD cookie = 0;
    ASSERT_EQ(point_->Advise(&sink, &cookie), S_OK);
    Play(WriteLog(30));
    // The point and its container are given up first, leaving the test with one reference to the
    // control. The nulls keep TearDown from releasing any of them again.
    point_->Release();
    point_ = nullptr;
    container_->Release();
    container_ = nullptr;
    // The reference moves to the sink, so from here on the test must not call the control.
    sink.releaseOnTick = control_;
    control_ = nullptr;
    // The last reference goes inside the Tick; the control goes after it,
    // and with it every object of the module.
    ASSERT_TRUE(PumpUntil([&] { return !sink.releaseOnTick && CanUnloadNow() == S_OK; }));
    // Nobody called Unadvise: the control has to drop its sinks when it is destroyed.
    EXPECT_EQ(sink.refs, 1u);
}

// Live tracking: the receiver simulator on COM1 (VEXA_SIM_DEVICE names its
// type; without it, as when the simulator is not there, this is skipped). The
// settings folder is VEXA_CONFIG_DIR's.
TEST_F(ComEvents, TicksWhileTrackingTheSimulator) {
    const char* device = std::getenv("VEXA_SIM_DEVICE");
    const char* folder = std::getenv("VEXA_CONFIG_DIR");
    if (!device || !folder) GTEST_SKIP() << "no simulator on COM1";
    std::ofstream(fs::path(folder) / "vexa32.ini")
        << "[Init]\ndevice=" << device << "\nport=0\nsettings=4800,8,N,1\nstate=0\nlat=42.4\nlon=-71.6\n"
        << "systime=1\ntimezone=0\noffset=0\n";
    Sink sink;
    DWORD cookie = 0;
    ASSERT_EQ(point_->Advise(&sink, &cookie), S_OK);
    VARIANT result;
    Args start;
    start.Add(I4(-1));  // the saved settings, a Tick every second
    ASSERT_EQ(Call(L"Start", start, &result), S_OK);
    ASSERT_EQ(result.boolVal, VARIANT_TRUE);
    Args none;
    const auto status = [&] {
        VARIANT s;
        VariantInit(&s);
        Call(L"Status", none, &s);
        return s.lVal;
    };
    // Ticks alone do not prove a position, so the status must have reached 2 as well before the
    // latitude is read.
    ASSERT_TRUE(PumpUntil([&] { return Count(sink.events, 1) >= 3 && status() >= 2; }));
    VARIANT lat;
    ASSERT_EQ(Call(L"Latitude", none, &lat), S_OK);
    EXPECT_NEAR(lat.dblVal, 42.5, 0.5);

    // Recorded while tracking: a record each second the fix changed.
    const fs::path log = fs::path(folder) / "live.log";
    // An old log would already satisfy the size condition below.
    fs::remove(log);
    Args record;
    record.Add(Str(log.wstring().c_str())).Add(I4(0));
    ASSERT_EQ(Call(L"RecordLog", record, &result), S_OK);
    ASSERT_EQ(result.boolVal, VARIANT_TRUE);
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(log) && fs::file_size(log) >= 3 * vexa::kLogRecordSize; }));
    EXPECT_EQ(Call(L"Stop", none), S_OK);
    // Whole records only: a remainder would mean that Stop left one half written.
    EXPECT_EQ(fs::file_size(log) % vexa::kLogRecordSize, 0u);

    // And played back to its end.
    sink.events.clear();
    // The earlier events were cleared, so the end counted next can only come from this playback.
    Play(log);
    ASSERT_TRUE(PumpUntil([&] { return Count(sink.events, 2) > 0; }));
    ASSERT_EQ(Call(L"Latitude", none, &lat), S_OK);
    EXPECT_NEAR(lat.dblVal, 42.5, 0.5);
    EXPECT_EQ(Call(L"Stop", none), S_OK);
    EXPECT_EQ(point_->Unadvise(cookie), S_OK);
}

// A receiver that stays silent (an NMEA one, whose start needs no answer):
// the watchdog's first check, 30 s after Start,
// shows notification 1 in the control's own box. A thread timer, which the
// box's modal loop serves, reads the box and closes it. Run with the
// simulator silent on COM1 (VEXA_SIM_SILENT); skipped otherwise.
namespace notification {
// Every box the thread shows is read and closed, so that none can hold the
// test up; the one that matters is looked for among them.
struct Box {
    std::wstring caption, text;
};
// Shared by the callbacks below and the test; all of them run on the same thread, so no lock is
// needed.
std::vector<Box> boxes;
BOOL CALLBACK Close(HWND window, LPARAM) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    // The class name of system dialogs, message boxes included. Returning TRUE goes on to the next
    // window; FALSE would end the search.
    if (std::wstring_view(name) != L"#32770" || !IsWindowVisible(window)) return TRUE;
    wchar_t buffer[1024] = {};
    Box box;
    GetWindowTextW(window, buffer, 1024);
    box.caption = buffer;
    // If the text cannot be read, the caption must not be taken for it.
    buffer[0] = 0;
    GetDlgItemTextW(window, 0xFFFF, buffer, 1024);  // a message box's text
    box.text = buffer;
    boxes.push_back(box);
    // Posted, not sent, so the box closes from its own loop after this callback has returned.
    PostMessageW(window, WM_COMMAND, IDOK, 0);
    // Hidden at once, because the next look comes 200 ms later and would record a box that is
    // still visible a second time.
    ShowWindow(window, SW_HIDE);
    return TRUE;
}
// Windows calls this from whichever loop dispatches the timer message, the modal loop of an open
// box included; PumpUntil does not run while a box is up.
void CALLBACK Look(HWND, UINT, UINT_PTR, DWORD) { EnumThreadWindows(GetCurrentThreadId(), &Close, 0); }
bool Seen(std::wstring_view caption) {
    return std::any_of(boxes.begin(), boxes.end(), [&](const Box& b) { return b.caption == caption; });
}
}  // namespace notification

TEST_F(ComEvents, ASilentReceiverIsToldInTheControlsOwnBox) {
    const char* folder = std::getenv("VEXA_CONFIG_DIR");
    if (!std::getenv("VEXA_SIM_SILENT") || !folder) GTEST_SKIP() << "no silent simulator on COM1";
    std::ofstream(fs::path(folder) / "vexa32.ini")
        << "[Init]\ndevice=7\nport=0\nsettings=4800,8,N,1\nstate=0\nlat=42.4\nlon=-71.6\n"
        << "systime=1\ntimezone=0\noffset=0\n";
    // Without a window the requested id is ignored, so the returned one must be kept to stop the
    // timer.
    const UINT_PTR look = SetTimer(nullptr, 0, 200, &notification::Look);
    VARIANT result;
    Args start;
    start.Add(I4(-1));  // the saved settings
    ASSERT_EQ(Call(L"Start", start, &result), S_OK);
    ASSERT_EQ(result.boolVal, VARIANT_TRUE);
    // The limit of 50 s leaves 20 s beyond the watchdog's first check.
    EXPECT_TRUE(PumpUntil([] { return notification::Seen(L"Varonel GPS Notification"); }, 50000));
    KillTimer(nullptr, look);
    // Exactly one box: the notification must neither be repeated nor be joined by another message.
    ASSERT_EQ(notification::boxes.size(), 1u) << "first: " << std::string(notification::boxes.front().text.begin(),
                                                                          notification::boxes.front().text.end());
    EXPECT_EQ(notification::boxes[0].caption, L"Varonel GPS Notification");
    EXPECT_EQ(notification::boxes[0].text,
              L"No GPS receiver has been detected.\n\n1. Check batteries (if applicable).\n"
              L"2. Make sure the cables are securely connected.\n3. Make sure com port and settings are correct.\n"
              L"4. Make sure the GPS receiver is ON (if applicable).\n5. Make sure the GPS receiver is in the correct mode.");
    Args none;
    EXPECT_EQ(Call(L"Stop", none), S_OK);
}

// --- The class factory --------------------------------------------------------

TEST(ComFactory, LocksAndObjectsKeepTheModuleLoaded) {
    // Holds only if the tests before this one released every object they created.
    ASSERT_EQ(CanUnloadNow(), S_OK);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(kControl, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(CanUnloadNow(), S_FALSE);
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    // Two locks and one unlock: the module counts locks, so a plain on/off flag would fail here.
    EXPECT_EQ(CanUnloadNow(), S_FALSE);
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    // The factory is still held at this point, so its own reference does not keep the module
    // loaded; only locks and controls do.
    EXPECT_EQ(CanUnloadNow(), S_OK);

    IUnknown* object = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
    EXPECT_EQ(CanUnloadNow(), S_FALSE);
    object->Release();
    EXPECT_EQ(CanUnloadNow(), S_OK);

    // A non-null outer object is enough to ask for aggregation, which is refused; the factory
    // merely supplies a valid pointer.
    IUnknown* outer = reinterpret_cast<IUnknown*>(factory);
    EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&object)),
              CLASS_E_NOAGGREGATION);
    // The control is not a class factory, so the requested interface is refused. The check below
    // makes sure that no object created along the way stays counted.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, reinterpret_cast<void**>(&object)),
              E_NOINTERFACE);
    EXPECT_EQ(CanUnloadNow(), S_OK);
    factory->Release();
}

TEST(ComFactory, UnknownClassesAreNotAvailable) {
    auto* get = EntryPoint<HRESULT STDAPICALLTYPE(REFCLSID, REFIID, void**)>("DllGetClassObject");
    ASSERT_NE(get, nullptr);
    // Starts as a non-null value, so the check shows that the refusal really clears it.
    void* out = reinterpret_cast<void*>(1);
    // An interface id serves as a well-formed class id that the module does not implement.
    EXPECT_EQ(get(IID_IDispatch, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
}

}  // namespace
