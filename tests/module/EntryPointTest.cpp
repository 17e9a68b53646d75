// The module as a host that knows nothing of it but its entry points sees it:
// loaded with dlopen, asked for class factories, registered into a data
// directory of the test's own, and found by ProgID from a separate process.

#include <cmath>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apps/sim/Simulator.h"
#include "control/module/Registry.h"
#include "control/module/vexa32.h"
#include "tests/sim/Process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A text that does not parse is recorded as a failure naming it, but the test runs on with
// whatever value the parser left, so a bad GUID shows up here first and in the calls that use it
// afterwards.
VexaGuid Guid(const char* text) {
    VexaGuid guid{};
    EXPECT_TRUE(vexa_guid_parse(text, &guid)) << text;
    return guid;
}

// A file that cannot be opened gives an empty string and not an error, so a caller looking for a
// text sees it as missing. Binary mode keeps the bytes as they are, which the whole-file
// comparisons below depend on.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The shared module, loaded once for the whole test program as a host loads it.
struct Module {
    // Null when dlopen failed, and then the four pointers below stay null as well. The handle is
    // not closed by these tests, so the function pointers stay usable until the program ends.
    void* handle = nullptr;
    VexaResult (*registerServer)() = nullptr;
    VexaResult (*unregisterServer)() = nullptr;
    VexaDllGetClassObjectFn getClassObject = nullptr;
    VexaDllCanUnloadNowFn canUnloadNow = nullptr;

    // The static is filled on the first call and shared by every test after it. The module's
    // counts of live objects and locks therefore carry over from test to test: a reference left
    // behind in one would spoil the unload checks of the next.
    static Module& Get() {
        static Module module = [] {
            Module m;
            // RTLD_NOW resolves the module's undefined functions here, so a missing one fails the
            // load and not some later call. RTLD_LOCAL keeps its symbols out of the global scope,
            // so the tests reach them through dlsym as a foreign host does.
            m.handle = dlopen(VEXA_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
            if (!m.handle) return m;
            // dlsym answers null for a name the module does not export. Nothing is checked here;
            // SetUp refuses to run a test unless all four are set.
            m.registerServer = reinterpret_cast<VexaResult (*)()>(dlsym(m.handle, "DllRegisterServer"));
            m.unregisterServer = reinterpret_cast<VexaResult (*)()>(dlsym(m.handle, "DllUnregisterServer"));
            m.getClassObject = reinterpret_cast<VexaDllGetClassObjectFn>(dlsym(m.handle, "DllGetClassObject"));
            m.canUnloadNow = reinterpret_cast<VexaDllCanUnloadNowFn>(dlsym(m.handle, "DllCanUnloadNow"));
            return m;
        }();
        return module;
    }
};

// Gives each test a data directory of its own and points XDG_DATA_HOME at it. The module and the
// processes a test starts then share one registration file, apart from the user's own.
class EntryPointTest : public ::testing::Test {
protected:
    void SetUp() override {
        Module& m = Module::Get();
        ASSERT_NE(m.handle, nullptr) << dlerror();
        ASSERT_TRUE(m.registerServer && m.unregisterServer && m.getClassObject && m.canUnloadNow);
        // The process id and the test's name both go into the path, so two runs at once, or two
        // tests in turn, do not meet. Process 4242 would use
        // vexa-module-4242-FailuresGiveTheirResultCodes for that test.
        data_ = fs::temp_directory_path() /
                ("vexa-module-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids come round again, so an earlier run that was cut short may have left this
        // very directory behind.
        fs::remove_all(data_);
        fs::create_directories(data_);
        setenv("XDG_DATA_HOME", data_.c_str(), 1);
    }
    void TearDown() override {
        // This runs even when a test stopped at a failed ASSERT, so a VEXA_TYPELIB such a test had
        // set does not reach the next one.
        unsetenv("XDG_DATA_HOME");
        unsetenv("VEXA_TYPELIB");
        fs::remove_all(data_);
    }
    // The path must agree with where the module puts its file under XDG_DATA_HOME. SetUp does not
    // create the vexa folder, so a test that plants something here has to make the parent first.
    fs::path Registry() const { return data_ / "vexa" / "registry.ini"; }

    fs::path data_;
};

// Follows who keeps the module loaded: a factory, then a control, then a server lock, then a page.
// Each stage ends with canUnloadNow, which answers VEXA_S_OK again once all references and locks
// are given back.
TEST_F(EntryPointTest, ClassObjectsAndTheirResultCodes) {
    Module& m = Module::Get();
    const VexaGuid control = Guid(VEXA_CLSID_VEXACTRL_TEXT), page = Guid(VEXA_CLSID_VEXAPROPPAGE_TEXT);
    const VexaGuid factoryIid = Guid(VEXA_IID_ICLASSFACTORY_TEXT);
    const VexaGuid unknownIid = Guid(VEXA_IID_IUNKNOWN_TEXT), dispatchIid = Guid(VEXA_IID_IDISPATCH_TEXT);
    const VexaGuid other = Guid("{01234567-89AB-CDEF-0123-456789ABCDEF}");

    // Starts as a non-null value so that the check after the refused request proves the module
    // cleared it, and did not merely leave it alone.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(m.getClassObject(&control, &factoryIid, nullptr), VEXA_E_POINTER);
    EXPECT_EQ(m.getClassObject(&other, &factoryIid, &object), VEXA_CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    // The class is known here but its factory lacks the interface asked for, which has a different
    // code from an unknown class.
    EXPECT_EQ(m.getClassObject(&control, &dispatchIid, &object), VEXA_E_NOINTERFACE);
    // The refused requests must not have counted as references.
    EXPECT_EQ(m.canUnloadNow(), VEXA_S_OK);

    VexaClassFactory* factory = nullptr;
    ASSERT_EQ(m.getClassObject(&control, &factoryIid, reinterpret_cast<void**>(&factory)), VEXA_S_OK);
    EXPECT_EQ(m.canUnloadNow(), VEXA_S_FALSE);  // a factory held keeps the module
    void* created = nullptr;
    // Any non-null outer pointer asks for aggregation, so the address of a plain int is enough for
    // a request that is turned down.
    int outer = 0;
    EXPECT_EQ(factory->vtbl->CreateInstance(factory, &outer, &dispatchIid, &created), VEXA_CLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->vtbl->CreateInstance(factory, nullptr, &factoryIid, &created), VEXA_E_NOINTERFACE);
    EXPECT_EQ(created, nullptr);

    VexaDispatch* dispatch = nullptr;
    ASSERT_EQ(factory->vtbl->CreateInstance(factory, nullptr, &dispatchIid, reinterpret_cast<void**>(&dispatch)),
              VEXA_S_OK);
    // The control does not need its factory any longer. The check that follows shows that the
    // control alone now holds the module.
    factory->vtbl->Release(factory);
    EXPECT_EQ(m.canUnloadNow(), VEXA_S_FALSE) << "a live control keeps the module";

    // Calls through the dispatch interface, and what a wrong call answers.
    int32_t id = 0;
    // The name is given in lower case on purpose: lookup ignores case. The id 19 found here is the
    // one the Invoke calls below use directly.
    EXPECT_EQ(dispatch->vtbl->GetIDOfName(dispatch, "addwaypoint", &id), VEXA_S_OK);
    EXPECT_EQ(id, 19);
    EXPECT_EQ(dispatch->vtbl->GetIDOfName(dispatch, "NoSuchMethod", &id), VEXA_DISP_E_UNKNOWNNAME);
    // Slot 0 carries the latitude and slot 1 the longitude. Call 22 further down hands them back
    // in the same slots.
    VexaVariant args[2] = {};
    VexaVariant result{};
    args[0].vt = VEXA_VT_R8;
    args[0].u.dblVal = 42.25;
    args[1].vt = VEXA_VT_I4;  // an integer converts into a double parameter
    args[1].u.lVal = -71;
    EXPECT_EQ(dispatch->vtbl->Invoke(dispatch, 19, args, 2, &result), VEXA_S_OK);
    EXPECT_EQ(result.vt, VEXA_VT_BOOL);
    EXPECT_NE(result.u.boolVal, 0);
    EXPECT_EQ(dispatch->vtbl->Invoke(dispatch, 19, args, 1, &result), VEXA_DISP_E_BADPARAMCOUNT);
    VexaVariant text{};
    text.vt = VEXA_VT_BSTR;
    // The cast only satisfies the field's type. The text is a literal, so nothing may write to it
    // or free it.
    text.u.strVal = const_cast<char*>("north");
    // The variants are copied by value, so the second slot still holds the integer -71 and the
    // text in the first is the one thing wrong with the call.
    VexaVariant wrong[2] = {text, args[1]};
    EXPECT_EQ(dispatch->vtbl->Invoke(dispatch, 19, wrong, 2, &result), VEXA_DISP_E_TYPEMISMATCH);
    EXPECT_EQ(dispatch->vtbl->Invoke(dispatch, 99, nullptr, 0, &result), VEXA_DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(dispatch->vtbl->Invoke(dispatch, 20, nullptr, 0, &result), VEXA_S_OK);
    EXPECT_EQ(result.vt, VEXA_VT_I4);
    // Call 19 was made three times, but the ones with a missing and a mistyped argument were
    // refused, so just one waypoint is in the list.
    EXPECT_EQ(result.u.lVal, 1);
    double lat = 0, lon = 0;
    VexaVariant refs[2] = {};
    // By-reference arguments let a method return several values: it writes through the pointers,
    // so lat and lon must outlive the call. The BOOL result tells apart whether a waypoint was
    // delivered.
    refs[0].vt = refs[1].vt = VEXA_VT_BYREF_R8;
    refs[0].u.pdblVal = &lat;
    refs[1].u.pdblVal = &lon;
    // A null result pointer is accepted when the caller does not want the answer.
    EXPECT_EQ(dispatch->vtbl->Invoke(dispatch, 21, nullptr, 0, nullptr), VEXA_S_OK);
    EXPECT_EQ(dispatch->vtbl->Invoke(dispatch, 22, refs, 2, &result), VEXA_S_OK);
    EXPECT_NE(result.u.boolVal, 0);
    EXPECT_EQ(lat, 42.25);
    EXPECT_EQ(lon, -71.0);
    EXPECT_EQ(dispatch->vtbl->Invoke(dispatch, 6, nullptr, 0, &result), VEXA_S_OK);  // Time
    ASSERT_EQ(result.vt, VEXA_VT_BSTR);
    // Even an empty text comes back as an allocated string and not as null. It belongs to the
    // caller, who releases it with free below.
    ASSERT_NE(result.u.strVal, nullptr);
    EXPECT_STREQ(result.u.strVal, "");
    std::free(result.u.strVal);

    dispatch->vtbl->Release(dispatch);
    EXPECT_EQ(m.canUnloadNow(), VEXA_S_OK);

    // A server lock keeps the module too.
    ASSERT_EQ(m.getClassObject(&page, &factoryIid, reinterpret_cast<void**>(&factory)), VEXA_S_OK);
    // The lock outlives the factory it was taken through: after the Release on the next line the
    // module still answers VEXA_S_FALSE.
    factory->vtbl->LockServer(factory, 1);
    factory->vtbl->Release(factory);
    EXPECT_EQ(m.canUnloadNow(), VEXA_S_FALSE);
    // The lock is undone through a newly requested factory, which shows that locks are counted for
    // the module and not for one factory. The pointer was asked for as the unknown interface but
    // is used as a factory, so both must share one function table.
    ASSERT_EQ(m.getClassObject(&page, &unknownIid, reinterpret_cast<void**>(&factory)), VEXA_S_OK);
    factory->vtbl->LockServer(factory, 0);
    VexaPropertyPage* propertyPage = nullptr;
    const VexaGuid pageIid = Guid(VEXA_IID_IPROPERTYPAGE_TEXT);
    ASSERT_EQ(factory->vtbl->CreateInstance(factory, nullptr, &pageIid, reinterpret_cast<void**>(&propertyPage)),
              VEXA_S_OK);
    factory->vtbl->Release(factory);
    // Four bytes hold three characters and the terminator, hence "Gen". A title that had to be cut
    // still answers VEXA_S_OK.
    char title[4];
    EXPECT_EQ(propertyPage->vtbl->GetTitle(propertyPage, title, sizeof title), VEXA_S_OK);
    EXPECT_STREQ(title, "Gen");  // cut to the buffer
    propertyPage->vtbl->Release(propertyPage);
    EXPECT_EQ(m.canUnloadNow(), VEXA_S_OK);
}

// The named waypoints beyond the dispatch table, through the module's C face.
TEST_F(EntryPointTest, NamedWaypointsThroughTheCInterface) {
    Module& m = Module::Get();
    const VexaGuid control = Guid(VEXA_CLSID_VEXACTRL_TEXT), factoryIid = Guid(VEXA_IID_ICLASSFACTORY_TEXT);
    const VexaGuid dispatchIid = Guid(VEXA_IID_IDISPATCH_TEXT);
    VexaClassFactory* factory = nullptr;
    ASSERT_EQ(m.getClassObject(&control, &factoryIid, reinterpret_cast<void**>(&factory)), VEXA_S_OK);
    VexaDispatch* dispatch = nullptr;
    ASSERT_EQ(factory->vtbl->CreateInstance(factory, nullptr, &dispatchIid, reinterpret_cast<void**>(&dispatch)),
              VEXA_S_OK);
    factory->vtbl->Release(factory);
    const VexaDispatchVtbl* v = dispatch->vtbl;

    VexaWaypoint home{};
    home.latitude = 42.5;
    home.longitude = -71.5;
    // The X is the seventeenth character. The name read back below is the sixteen before it,
    // properly terminated, so a full field neither overruns nor loses its end.
    std::memcpy(home.name, "HOMEHOMEHOMEHOMEX", sizeof home.name);  // no terminator: read to the field's end
    std::strcpy(home.comment, "WHERE I LIVE");
    home.symbol = 7;
    home.hasAltitude = 1;
    home.altitude = 100;
    EXPECT_EQ(v->AddNamedWaypoint(dispatch, nullptr), VEXA_E_POINTER);
    EXPECT_EQ(v->AddNamedWaypoint(dispatch, &home), VEXA_S_OK);
    EXPECT_EQ(v->SetRouteName(dispatch, "TO WORK"), VEXA_S_OK);

    VexaWaypoint got{};
    // Reading hands out the waypoints one by one, and the end of the list is VEXA_S_FALSE, an
    // answer and not an error.
    EXPECT_EQ(v->GetNextNamedWaypoint(dispatch, &got), VEXA_S_OK);
    EXPECT_STREQ(got.name, "HOMEHOMEHOMEHOME");
    EXPECT_STREQ(got.comment, "WHERE I LIVE");
    EXPECT_EQ(got.symbol, 7);
    EXPECT_EQ(got.hasAltitude, 1);
    EXPECT_EQ(got.altitude, 100);
    EXPECT_EQ(got.latitude, 42.5);
    EXPECT_EQ(v->GetNextNamedWaypoint(dispatch, &got), VEXA_S_FALSE);
    // Five bytes take "TO W" and the terminator. A size of 0 has no room even for the terminator
    // and is refused as an invalid argument.
    char name[5];
    EXPECT_EQ(v->GetRouteName(dispatch, name, sizeof name), VEXA_S_OK);
    EXPECT_STREQ(name, "TO W");
    EXPECT_EQ(v->GetRouteName(dispatch, name, 0), VEXA_E_INVALIDARG);

    // The plain methods see the same list.
    VexaVariant result{};
    EXPECT_EQ(v->Invoke(dispatch, 20, nullptr, 0, &result), VEXA_S_OK);  // GetWaypointCount
    // One waypoint was added and one was read, and the count is 0: reading takes a waypoint off
    // the list.
    EXPECT_EQ(result.u.lVal, 0);
    // The list holds 1024 waypoints. One more is answered with VEXA_S_FALSE and not stored, so the
    // count stays at 1024. ASSERT ends the test at the first refusal in place of reporting it a
    // thousand times.
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(v->AddNamedWaypoint(dispatch, &home), VEXA_S_OK);
    EXPECT_EQ(v->AddNamedWaypoint(dispatch, &home), VEXA_S_FALSE);
    EXPECT_EQ(v->Invoke(dispatch, 20, nullptr, 0, &result), VEXA_S_OK);
    EXPECT_EQ(result.u.lVal, 1024);
    v->Release(dispatch);
    // The waypoints still in the list go with the control and do not keep the module.
    EXPECT_EQ(m.canUnloadNow(), VEXA_S_OK);
}

TEST_F(EntryPointTest, RegistrationRecordsExactlyOurEntriesAndRemovesExactlyThem) {
    Module& m = Module::Get();
    fs::create_directories(Registry().parent_path());
    // The unnamed stream closes at the end of this statement, so another program's entry is on
    // disk before the module reads the file. The same bytes must be left after unregistering.
    std::ofstream(Registry()) << "[CLSID\\{OTHER}]\n@=Someone else's control\n";
    ASSERT_EQ(m.registerServer(), VEXA_S_OK);

    using vexa::registry::ReadValue;
    const std::string clsid = VEXA_CLSID_VEXACTRL_TEXT;
    EXPECT_EQ(ReadValue("VEXA32.VEXACtrl.1\\CLSID", "@", Registry()), clsid);
    EXPECT_EQ(ReadValue("VEXA.VEXAPropPage.1\\CLSID", "@", Registry()), VEXA_CLSID_VEXAPROPPAGE_TEXT);
    EXPECT_EQ(ReadValue("CLSID\\" + clsid, "@", Registry()), "VEXA Control");
    EXPECT_EQ(ReadValue(std::string("CLSID\\") + VEXA_CLSID_VEXAPROPPAGE_TEXT, "@", Registry()),
              "VEXA Property Page");
    // The value is stored as decimal text: 0x20591 is 131072 + 1280 + 144 + 1 = 132497.
    EXPECT_EQ(ReadValue("CLSID\\" + clsid + "\\MiscStatus\\1", "@", Registry()), "132497");  // 0x20591
    EXPECT_EQ(ReadValue("CLSID\\" + clsid + "\\TypeLib", "@", Registry()), VEXA_LIBID_VEXALIB_TEXT);
    EXPECT_EQ(ReadValue("CLSID\\" + clsid + "\\Version", "@", Registry()), "1.0");
    // ReadValue may come back with no value, so it is asserted before it is dereferenced.
    auto module = ReadValue("CLSID\\" + clsid + "\\InprocServer32", "@", Registry());
    ASSERT_TRUE(module);
    // Compares the files and not the spelling, so a path written another way or through a link
    // still counts as the same module.
    EXPECT_TRUE(fs::equivalent(*module, VEXA_MODULE_FILE)) << *module;
    auto toolbox = ReadValue("CLSID\\" + clsid + "\\ToolboxBitmap32", "@", Registry());
    ASSERT_TRUE(toolbox);
    EXPECT_EQ(toolbox->substr(toolbox->size() - 3), ", 1");
    const std::string typeLib = std::string("TypeLib\\") + VEXA_LIBID_VEXALIB_TEXT + "\\1.0";
    EXPECT_EQ(ReadValue(typeLib, "@", Registry()), "VEXALib");
    auto typeLibFile = ReadValue(typeLib + "\\0\\linux", "@", Registry());
    ASSERT_TRUE(typeLibFile);
    // The recorded path must lead to a readable file. The quotes belong to the search, so a longer
    // name that merely contains this one does not match.
    EXPECT_NE(ReadAll(*typeLibFile).find("\"_DVEXAEvents\""), std::string::npos);

    ASSERT_EQ(m.unregisterServer(), VEXA_S_OK);
    const std::string left = ReadAll(Registry());
    // The whole file is compared, which catches a forgotten key of ours as well as any change to
    // the other program's entry.
    EXPECT_EQ(left, "[CLSID\\{OTHER}]\n@=Someone else's control\n");
    EXPECT_EQ(m.unregisterServer(), VEXA_S_OK) << "unregistering twice is no error";
}

TEST_F(EntryPointTest, FailuresGiveTheirResultCodes) {
    Module& m = Module::Get();
    // VEXA_TYPELIB overrides which type-library file the module uses, so a path that does not
    // exist makes the first step of registration fail.
    setenv("VEXA_TYPELIB", (data_ / "no-such.typelib.json").c_str(), 1);
    EXPECT_EQ(m.registerServer(), VEXA_SELFREG_E_TYPELIB);
    EXPECT_FALSE(fs::exists(Registry())) << "a failing type-library step skips the class step";
    unsetenv("VEXA_TYPELIB");

    fs::create_directories(Registry());  // unreadable: a directory in its place
    // The same code as for the missing type library above, so the code alone does not tell a
    // caller what went wrong. The text tested in the next test does.
    EXPECT_EQ(m.registerServer(), VEXA_SELFREG_E_TYPELIB);
    EXPECT_EQ(m.unregisterServer(), VEXA_SELFREG_E_TYPELIB);
    // The directory must still be there: a failing call may not replace what it finds in the
    // file's place.
    EXPECT_TRUE(fs::is_directory(Registry()));
}

// A registration file that cannot be used is named with the reason, by the
// module to its caller and by `vexa register` to its user; it is left as it is.
TEST_F(EntryPointTest, AnUnusableRegistrationFileIsNamedWithItsReason) {
    using vexa::sim::test::Process;
    auto explain = reinterpret_cast<VexaRegistrationErrorFn>(dlsym(Module::Get().handle, "VexaRegistrationError"));
    ASSERT_NE(explain, nullptr);
    // One way to make the file unusable, with the verb and reason expected in the message. The
    // lambdas capture nothing, as a plain function pointer requires, so the path is all they are
    // given.
    struct Case {
        const char* legend;
        void (*make)(const fs::path& file);
        const char* verb;
        const char* reason;
    };
    // The links and the FIFO are things no ordinary read can use. The last case is a regular file
    // of 5 << 20 = 5242880 bytes, refused for its size alone.
    const Case cases[] = {
        {"a loop of links",
         [](const fs::path& f) {
             // Link targets are relative to the folder holding the link. registry.ini leads to
             // loop-a, which leads to loop-b and back to loop-a, so opening it cannot end.
             fs::create_symlink("loop-b", f.parent_path() / "loop-a");
             fs::create_symlink("loop-a", f.parent_path() / "loop-b");
             fs::create_symlink("loop-a", f);
         },
         "write", "Too many levels of symbolic links"},
        {"a folder", [](const fs::path& f) { fs::create_directory(f); }, "read", "Is a directory"},
        {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0644), 0); }, "read", "not a regular file"},
        {"over its size limit",
         [](const fs::path& f) { std::ofstream(f, std::ios::binary) << std::string(5 << 20, ';'); }, "read",
         "File too large"},
    };
    const std::string output = (data_ / "out").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        // Clears what the case before left. remove_all deletes links themselves and does not
        // follow them, so the loop is no obstacle.
        fs::remove_all(Registry().parent_path());
        fs::create_directories(Registry().parent_path());
        c.make(Registry());
        // For the folder case this gives "cannot read", the file's full path and "Is a directory".
        // The module and the command must both use exactly this wording.
        const std::string why =
            std::string("cannot ") + c.verb + " " + Registry().string() + ": " + c.reason;

        // Filled beforehand so that a call which writes nothing is noticed.
        char text[512] = "unset";
        EXPECT_EQ(Module::Get().registerServer(), VEXA_SELFREG_E_TYPELIB);
        ASSERT_EQ(explain(text, sizeof text), VEXA_S_OK);
        EXPECT_EQ(text, why);
        EXPECT_EQ(Module::Get().unregisterServer(), VEXA_SELFREG_E_TYPELIB);
        ASSERT_EQ(explain(text, sizeof text), VEXA_S_OK);
        EXPECT_EQ(text, why);

        // The command runs as a separate process and finds the same unusable file through the
        // inherited XDG_DATA_HOME. It must fail with status 1 and print the module's reason up to
        // the end of the line.
        for (const char* command : {"register", "unregister"}) {
            Process vexa({VEXA_COMMAND, command, "--module", VEXA_MODULE_FILE}, output);
            EXPECT_EQ(vexa.Wait(30s), 1) << command;
            EXPECT_NE(ReadAll(output).find(why + "\n"), std::string::npos) << command << ": " << ReadAll(output);
        }
        // symlink_status looks at the entry itself, so just the oversized case counts as regular
        // and is measured at 5242880 bytes. For the link, the folder and the FIFO both sides are
        // 0, and file_size is not asked about things that have no such size.
        EXPECT_EQ(fs::symlink_status(Registry()).type() == fs::file_type::regular ? fs::file_size(Registry()) : 0,
                  std::string_view(c.legend) == "over its size limit" ? size_t{5} << 20 : 0);
    }
    // A success leaves nothing to explain; a short buffer is cut.
    fs::remove_all(Registry().parent_path());
    char text[4] = "xyz";
    ASSERT_EQ(Module::Get().registerServer(), VEXA_S_OK);
    ASSERT_EQ(explain(text, sizeof text), VEXA_S_OK);
    EXPECT_STREQ(text, "");
    setenv("VEXA_TYPELIB", (data_ / "none.json").c_str(), 1);
    EXPECT_EQ(Module::Get().registerServer(), VEXA_SELFREG_E_TYPELIB);
    ASSERT_EQ(explain(text, sizeof text), VEXA_S_OK);
    // The buffer of four takes the first three characters of the reason, "no ", and the
    // terminator.
    EXPECT_STREQ(text, "no ");
    EXPECT_EQ(explain(nullptr, 4), VEXA_E_POINTER);
    unsetenv("VEXA_TYPELIB");
}

// Through the C interface as a host calls it: Start(0) without Init tracks
// from no position at all, and Stop leaves the user's saved start alone, so
// that Start(-1) still accepts the saved settings silently.
TEST_F(EntryPointTest, StopWithoutAPositionKeepsTheSavedStart) {
    Module& m = Module::Get();
    const fs::path config = data_ / "config";
    fs::create_directories(config);
    // COM1 leads to a path that is not created, so no receiver can answer. The position is in
    // degrees and minutes: 42 30 is 42 + 30/60 = 42.5. A save writes decimals, so the file shows
    // whether it was rewritten.
    const std::string saved = "[Ports]\nCOM1=" + (config / "no-port").string() +
                              "\n[Init]\ndevice=7\nport=0\nsettings=4800,8,N,1\nstate=0\n"
                              "lat=42 30\nlon=-71 30\nsystime=1\ntimezone=1\n";
    std::ofstream(config / "vexa32.ini", std::ios::binary) << saved;
    setenv("VEXA_CONFIG_DIR", config.c_str(), 1);

    const VexaGuid control = Guid(VEXA_CLSID_VEXACTRL_TEXT), factoryIid = Guid(VEXA_IID_ICLASSFACTORY_TEXT);
    const VexaGuid dispatchIid = Guid(VEXA_IID_IDISPATCH_TEXT);
    VexaClassFactory* factory = nullptr;
    ASSERT_EQ(m.getClassObject(&control, &factoryIid, reinterpret_cast<void**>(&factory)), VEXA_S_OK);
    VexaDispatch* dispatch = nullptr;
    ASSERT_EQ(factory->vtbl->CreateInstance(factory, nullptr, &dispatchIid, reinterpret_cast<void**>(&dispatch)),
              VEXA_S_OK);
    factory->vtbl->Release(factory);
    // Looks the method up by name, then invokes it by id. strcmp is 0 for "Start", so that call
    // passes its one argument and any other passes none. A result that is not a BOOL counts as
    // false.
    auto call = [&](const char* name, int32_t argument) {
        int32_t id = 0;
        EXPECT_EQ(dispatch->vtbl->GetIDOfName(dispatch, name, &id), VEXA_S_OK) << name;
        VexaVariant arg{};
        arg.vt = VEXA_VT_I4;
        arg.u.lVal = argument;
        VexaVariant result{};
        EXPECT_EQ(dispatch->vtbl->Invoke(dispatch, id, &arg, std::strcmp(name, "Start") ? 0 : 1, &result),
                  VEXA_S_OK)
            << name;
        return result.vt == VEXA_VT_BOOL && result.u.boolVal != 0;
    };
    EXPECT_TRUE(call("Start", 0));
    call("Stop", 0);
    // Checked first: a refused silent start would open the dialog and wait.
    ASSERT_EQ(ReadAll(config / "vexa32.ini"), saved);
    EXPECT_TRUE(call("Start", -1)) << "the saved start is still accepted";
    call("Stop", 0);
    // The saved "42 30" has become "42.500000", the decimal form that only a save by the control
    // writes here.
    EXPECT_NE(ReadAll(config / "vexa32.ini").find("lat=42.500000\n"), std::string::npos)
        << "a configured run saves its position";
    // The C call beside the dispatch interface copies the control's values.
    auto currentFix = reinterpret_cast<VexaCurrentFixFn>(dlsym(m.handle, "VexaCurrentFix"));
    ASSERT_NE(currentFix, nullptr);
    VexaFix fix{};
    // A leftover value to show that the call overwrites the structure: it must come back as 0.
    fix.satelliteCount = 99;
    ASSERT_EQ(currentFix(dispatch, &fix), VEXA_S_OK);
    // The position is the configured start, since no fix has arrived. What was not received is
    // marked by -1 for the quality and by NaN for the separation, which needs isnan because NaN
    // equals nothing, itself included.
    EXPECT_EQ(fix.latitude, 42.5);
    EXPECT_EQ(fix.longitude, -71.5);
    EXPECT_EQ(fix.status, 0) << "no receiver answered";
    EXPECT_STREQ(fix.time, "");
    EXPECT_EQ(fix.fixQuality, -1);
    EXPECT_TRUE(std::isnan(fix.geoidSeparation));
    EXPECT_EQ(fix.satelliteCount, 0);
    EXPECT_EQ(currentFix(dispatch, nullptr), VEXA_E_POINTER);
    EXPECT_EQ(currentFix(nullptr, &fix), VEXA_E_POINTER);
    // A zeroed structure with no function table. The module has to recognise its own controls
    // before it uses the pointer, and tells a foreign one from a null one by the code.
    VexaDispatch stranger{};
    EXPECT_EQ(currentFix(&stranger, &fix), VEXA_E_INVALIDARG) << "not a control of this module";
    dispatch->vtbl->Release(dispatch);
    unsetenv("VEXA_CONFIG_DIR");
}

// A separate process that knows only the ProgID creates the control, starts
// it with the saved settings and prints its ticks; once unregistered, it can
// no longer find it.
TEST_F(EntryPointTest, AnotherProcessCreatesTheControlByProgId) {
    using vexa::sim::test::Process;
    const fs::path config = data_ / "config";
    fs::create_directories(config);
    vexa::sim::Options options;
    options.device = 7;
    options.latitude = 42.5;
    options.longitude = -71.5;
    // The simulator plays the receiver. It has to start before the settings are written, since
    // they name its port, and must live until the host process has ended.
    vexa::sim::Simulator simulator(options);
    std::string error;
    ASSERT_TRUE(simulator.Start(&error)) << error;
    std::ofstream(config / "vexa32.ini") << "[Ports]\nCOM1=" << simulator.SlavePath()
                                         << "\n[Init]\ndevice=7\nport=0\nsettings=4800,8,N,1\nstate=0\n"
                                            "lat=42.5\nlon=-71.5\nsystime=1\ntimezone=1\n";
    // The host inherits this and XDG_DATA_HOME, and so finds both the settings and the
    // registration made below.
    setenv("VEXA_CONFIG_DIR", config.c_str(), 1);

    ASSERT_EQ(Module::Get().registerServer(), VEXA_S_OK);
    const std::string output = (data_ / "host.out").string();
    {
        Process host({VEXA_C_HOST, "--seconds", "6"}, output);
        EXPECT_EQ(host.Wait(60s), 0) << ReadAll(output);
    }
    // Kept as a copy because the second host writes to the same output file.
    const std::string printed = ReadAll(output);
    EXPECT_NE(printed.find("started VEXA32.VEXACtrl.1"), std::string::npos) << printed;
    EXPECT_NE(printed.find("tick status 3 lat 42.5"), std::string::npos) << printed;
    EXPECT_NE(printed.find("module can unload: yes"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("the link ended"), std::string::npos) << "a link its Stop ended was told as ended by itself";

    ASSERT_EQ(Module::Get().unregisterServer(), VEXA_S_OK);
    {
        Process host({VEXA_C_HOST, "--seconds", "1"}, output);
        // The registration is gone while the module file is still in place, so the host must fail
        // at the ProgID lookup and end with status 1.
        EXPECT_EQ(host.Wait(30s), 1);
    }
    EXPECT_NE(ReadAll(output).find("is not registered"), std::string::npos) << ReadAll(output);
    unsetenv("VEXA_CONFIG_DIR");
}

// What a control told its host: the event ids in the order they came, and the reason given when
// the link ended. An empty linkEnd means that no such event has been heard, which a waiting loop
// relies on.
struct HeardEvents {
    std::vector<int32_t> ids;
    std::string linkEnd;
};

// The function given to Advise; context is the HeardEvents passed along with it. Each event is
// noted by id, and the text is read only after its count, type and pointer are checked. It is
// copied into the string, so no pointer into args is kept.
void Hear(void* context, int32_t eventId, const VexaVariant* args, int32_t count) {
    auto* heard = static_cast<HeardEvents*>(context);
    heard->ids.push_back(eventId);
    if (eventId == VEXA_EVENT_LINKENDED && count == 1 && args[0].vt == VEXA_VT_BSTR && args[0].u.strVal)
        heard->linkEnd = args[0].u.strVal;
}

// A control made through the module's class factory, as a C host makes it,
// with `heard` advised and Start(`etime`) called; null when a step failed.
VexaDispatch* StartedControl(HeardEvents& heard, uint32_t& cookie, int32_t etime) {
    // Null comes back when the factory or the control cannot be had. A failing Advise or Start is
    // recorded as a test failure, but the control is still returned and has to be stopped. `heard`
    // must outlive the subscription.
    const VexaGuid control = Guid(VEXA_CLSID_VEXACTRL_TEXT), factoryIid = Guid(VEXA_IID_ICLASSFACTORY_TEXT);
    const VexaGuid dispatchIid = Guid(VEXA_IID_IDISPATCH_TEXT);
    VexaClassFactory* factory = nullptr;
    if (Module::Get().getClassObject(&control, &factoryIid, reinterpret_cast<void**>(&factory)) != VEXA_S_OK)
        return nullptr;
    VexaDispatch* dispatch = nullptr;
    const VexaResult made =
        factory->vtbl->CreateInstance(factory, nullptr, &dispatchIid, reinterpret_cast<void**>(&dispatch));
    // Released before the result is looked at, so the factory is given back on both paths.
    factory->vtbl->Release(factory);
    if (made != VEXA_S_OK) return nullptr;
    // Advised before Start, so that an event raised as soon as tracking begins is not missed.
    EXPECT_EQ(dispatch->vtbl->Advise(dispatch, Hear, &heard, &cookie), VEXA_S_OK);
    VexaVariant tick{};
    tick.vt = VEXA_VT_I4;
    tick.u.lVal = etime;
    VexaVariant result{};
    EXPECT_EQ(dispatch->vtbl->Invoke(dispatch, 11, &tick, 1, &result), VEXA_S_OK);  // Start
    EXPECT_NE(result.u.boolVal, 0);
    return dispatch;
}

// The order matters: tracking ends first, then the subscription, whose context is a local of the
// test, and the reference last. The pointer is not to be used afterwards.
void StopControl(VexaDispatch* dispatch, uint32_t cookie) {
    EXPECT_EQ(dispatch->vtbl->Invoke(dispatch, 1, nullptr, 0, nullptr), VEXA_S_OK);  // Stop
    dispatch->vtbl->Unadvise(dispatch, cookie);
    dispatch->vtbl->Release(dispatch);
}

// A port that cannot be opened: the host is told, in process and in a host
// that knows only the C interface, which then ends with status 1.
TEST_F(EntryPointTest, AHostHearsThatTheLinkEnded) {
    // Without a display or a chosen Qt platform, this process and the host it starts run as on a
    // headless machine, so nothing may depend on a window.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(name);
    const fs::path config = data_ / "config";
    fs::create_directories(config);
    const fs::path missing = data_ / "no-tty";
    std::ofstream(config / "vexa32.ini") << "[Ports]\nCOM1=" << missing.string()
                                         << "\n[Init]\ndevice=7\nport=0\nsettings=4800,8,N,1\nstate=0\n"
                                            "lat=42.5\nlon=-71.5\nsystime=1\ntimezone=1\n";
    setenv("VEXA_CONFIG_DIR", config.c_str(), 1);
    const std::string reason = "Can't open specified COM port. COM1 (" + missing.string() + "): no such device";

    HeardEvents heard;
    uint32_t cookie = 0;
    VexaDispatch* dispatch = StartedControl(heard, cookie, -1);
    ASSERT_NE(dispatch, nullptr);
    // A limit on the waiting, on a clock that a change of system time does not move. The loop
    // keeps calling ProcessEvents so that the control can deliver its events, and stops at the
    // first reason heard.
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (heard.linkEnd.empty() && std::chrono::steady_clock::now() < end) dispatch->vtbl->ProcessEvents(dispatch, 50);
    EXPECT_EQ(heard.linkEnd, reason);
    // The end of a link is told once and not repeated while the events are still being processed.
    EXPECT_EQ(std::count(heard.ids.begin(), heard.ids.end(), VEXA_EVENT_LINKENDED), 1);
    StopControl(dispatch, cookie);

    using vexa::sim::test::Process;
    ASSERT_EQ(Module::Get().registerServer(), VEXA_S_OK);
    const std::string output = (data_ / "host.out").string();
    {
        Process host({VEXA_C_HOST, "--seconds", "60"}, output);
        // The host is asked to run for 60 seconds, which is also the longest the test waits, so
        // status 1 has to come from the ended link and not from the time running out.
        EXPECT_EQ(host.Wait(60s), 1) << ReadAll(output);
    }
    EXPECT_NE(ReadAll(output).find("vexa-c-host: the link ended: " + reason + "\n"), std::string::npos)
        << ReadAll(output);
    ASSERT_EQ(Module::Get().unregisterServer(), VEXA_S_OK);
    unsetenv("VEXA_CONFIG_DIR");
}

// `vexa register` from an installer's point of view: it registers the module
// it is given, and a host whose registered module has gone says so clearly.
// A host that knows only the C interface hears of each new fix, beside Tick.
TEST_F(EntryPointTest, AHostHearsThatTheRecordChanged) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(name);
    const fs::path config = data_ / "config";
    fs::create_directories(config);
    vexa::sim::Options options;
    options.device = 7;
    vexa::sim::Simulator simulator(options);
    std::string error;
    ASSERT_TRUE(simulator.Start(&error)) << error;
    std::ofstream(config / "vexa32.ini") << "[Ports]\nCOM1=" << simulator.SlavePath()
                                         << "\n[Init]\ndevice=7\nport=0\nsettings=4800,8,N,1\nstate=0\n"
                                            "lat=42.5\nlon=-71.5\nsystime=1\ntimezone=1\n";
    setenv("VEXA_CONFIG_DIR", config.c_str(), 1);

    HeardEvents heard;
    uint32_t cookie = 0;
    VexaDispatch* dispatch = StartedControl(heard, cookie, -60);  // a Tick a minute: what comes is the record's
    ASSERT_NE(dispatch, nullptr);
    // Counts afresh on each call, because events are added while the loop below runs.
    const auto changes = [&] { return std::count(heard.ids.begin(), heard.ids.end(), VEXA_EVENT_RECORDCHANGED); };
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (changes() < 2 && std::chrono::steady_clock::now() < end) dispatch->vtbl->ProcessEvents(dispatch, 50);
    // At least two, since one pass may deliver several. Two show that the event repeats with new
    // fixes and is not a single notice at the start.
    EXPECT_GE(changes(), 2);
    // The wait ends after 30 seconds at most and the first Tick is due after 60, so the changes
    // heard were not brought by a Tick.
    EXPECT_EQ(std::count(heard.ids.begin(), heard.ids.end(), VEXA_EVENT_TICK), 0);
    // A headless host tracking a receiver through the module maps no Qt and
    // not the dialogs' library.
    const std::string maps = ReadAll("/proc/self/maps");
    EXPECT_EQ(maps.find("libQt6"), std::string::npos);
    EXPECT_EQ(maps.find("libvexa32-dialogs"), std::string::npos);
    StopControl(dispatch, cookie);
    unsetenv("VEXA_CONFIG_DIR");
}

TEST_F(EntryPointTest, TheCommandsRegisterAModuleAndAHostSaysWhenItHasGone) {
    using vexa::sim::test::Process;
    // The module is registered from a copy, so that it can be deleted later without touching the
    // built one.
    const fs::path copy = data_ / "lib";
    fs::create_directories(copy);
    fs::copy_file(VEXA_MODULE_FILE, copy / "libvexa32.so.1");
    fs::copy_file(fs::path(VEXA_MODULE_FILE).parent_path() / "vexa32.typelib.json", copy / "vexa32.typelib.json");
    const std::string output = (data_ / "out").string();
    {
        Process vexa({VEXA_COMMAND, "register", "--module", (copy / "libvexa32.so.1").string()}, output);
        ASSERT_EQ(vexa.Wait(30s), 0) << ReadAll(output);
    }
    EXPECT_NE(ReadAll(output).find("registered VEXA32.VEXACtrl.1"), std::string::npos) << ReadAll(output);
    auto module = vexa::registry::ReadValue(std::string("CLSID\\") + VEXA_CLSID_VEXACTRL_TEXT + "\\InprocServer32",
                                            "@", Registry());
    ASSERT_TRUE(module);
    // The paths are compared as written: the registration must name the copy it was given and not
    // the built module.
    EXPECT_EQ(fs::path(*module), copy / "libvexa32.so.1");
    {
        Process vexa({VEXA_COMMAND, "typelib", "--module", (copy / "libvexa32.so.1").string()}, output);
        ASSERT_EQ(vexa.Wait(30s), 0);
    }
    EXPECT_NE(ReadAll(output).find("\"name\": \"VEXALib\""), std::string::npos);

    // The registration stays while its file goes. The host must then report a module it cannot
    // load, which is a different message from a class that is not registered.
    fs::remove_all(copy);
    {
        Process host({VEXA_C_HOST, "--seconds", "1"}, output);
        EXPECT_EQ(host.Wait(30s), 1);
    }
    EXPECT_NE(ReadAll(output).find("cannot load the registered module"), std::string::npos) << ReadAll(output);
    {
        Process host({VEXA_C_HOST, "--progid", "VEXA32.Nothing.1"}, output);
        EXPECT_EQ(host.Wait(30s), 1);
    }
    // 0x80040154 is COM's code for a class that is not registered, here for a ProgID that nobody
    // recorded.
    EXPECT_NE(ReadAll(output).find("0x80040154"), std::string::npos) << ReadAll(output);
    {
        // The copy is gone, so the built module does the unregistering. It removes the entries
        // although they name another path.
        Process vexa({VEXA_COMMAND, "unregister", "--module", VEXA_MODULE_FILE}, output);
        EXPECT_EQ(vexa.Wait(30s), 0) << ReadAll(output);
    }
    EXPECT_FALSE(vexa::registry::ReadValue("VEXA32.VEXACtrl.1\\CLSID", "@", Registry()));
}

}  // namespace
