// The dispatch table as data, and Invoke over it: by name and by id, with the
// argument count and types checked before anything runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>

#include "control/DispatchTable.h"
#include "control/core/LogRecord.h"
#include "tests/control/ControlFixture.h"

namespace vexa::test {
namespace {

// Checks the method and event tables first as plain data, then through Invoke on a live control.
// The table tests fix ids, names, parameter slots and result types; the Invoke tests depend on
// those rows for lookup, argument checks and the expected type of each result. The control keeps
// its waypoint list and playback state from one call to the next, so the order of calls within a
// test matters. Refused calls come from a parameter table and must leave the control as it was.
TEST(DispatchTableTest, IdsRunInOrderThenTheAboutBox) {
    for (size_t i = 0; i < 25; ++i) EXPECT_EQ(kMethods[i].dispid, int32_t(i + 1));
    EXPECT_EQ(kMethods[25].dispid, -552);
    EXPECT_EQ(kMethods[25].name, "AboutBox");
    // These lookups run at compile time, so a wrong row stops the build. Name lookup ignores case.
    // Id 26 finds nothing although the table has a 26th row, because that row carries -552: an id
    // is not a row position.
    static_assert(FindMethod(22)->name == "GetNextWaypoint");
    static_assert(FindMethod("getnextWAYPOINT")->dispid == 22);
    static_assert(FindMethod("NoSuch") == nullptr && FindMethod(26) == nullptr);
}

TEST(DispatchTableTest, RowsAreComplete) {
    std::set<std::string> names;
    for (const MethodInfo& m : kMethods) {
        SCOPED_TRACE(std::string(m.name));
        EXPECT_TRUE(names.insert(std::string(m.name)).second) << "duplicate name";
        EXPECT_FALSE(m.help.empty());
        // ASSERT leaves the test here if the count is too large, so the loops below never index
        // params with a count above kMaxParams.
        ASSERT_LE(m.paramCount, kMaxParams);
        for (int i = 0; i < m.paramCount; ++i) {
            EXPECT_FALSE(m.params[size_t(i)].name.empty());
            EXPECT_NE(m.params[size_t(i)].type, VarType::Empty);
        }
        // Slots past paramCount must stay unnamed, so a parameter added to a row without raising
        // its count is caught here.
        for (int i = m.paramCount; i < kMaxParams; ++i) EXPECT_TRUE(m.params[size_t(i)].name.empty());
    }
    // The pointer can be dereferenced unchecked because the static_assert in the test above
    // already proves that id 22 exists.
    const MethodInfo& next = *FindMethod(22);
    EXPECT_EQ(next.params[0].type, VarType::DoubleRef);
    EXPECT_EQ(next.params[1].type, VarType::DoubleRef);
    EXPECT_EQ(FindMethod("Start")->params[0].name, "etime");
    EXPECT_EQ(FindMethod("SetLogSpeed")->params[0].name, "Speed");
    EXPECT_EQ(FindMethod("RecordLog")->result, VarType::Bool);
    EXPECT_EQ(FindMethod("Time")->result, VarType::String);
    // Empty as a result type marks a method that returns nothing; Invoke then succeeds with an
    // empty value.
    EXPECT_EQ(FindMethod("Test")->result, VarType::Empty);

    ASSERT_EQ(kEvents.size(), 3u);
    EXPECT_EQ(FindEvent(1)->name, "Tick");
    EXPECT_EQ(FindEvent(2)->name, "EndOfLog");
    EXPECT_EQ(FindEvent(3)->name, "EndOfTransfer");
    EXPECT_EQ(FindEvent(3)->params[0].type, VarType::Bool);
    EXPECT_EQ(FindEvent(3)->params[0].name, "ok");
}

using InvokeTest = ControlTest;

// The calls build on each other: two waypoints are added, (42.5, -71.25) and (10, -20), then read
// back in that order. A third read finds none left, returns false and clears the list, so the
// count goes from 2 to 0.
TEST_F(InvokeTest, CallsByNameAndById) {
    const Variant add[] = {Variant(42.5), Variant(-71.25)};
    InvokeResult r = Control().Invoke("AddWaypoint", add);
    ASSERT_TRUE(r.Ok()) << r.message.toStdString();
    EXPECT_EQ(r.value, Variant(true));
    // An int32 stands for a double.
    const Variant addInts[] = {Variant(int32_t{10}), Variant(int32_t{-20})};
    EXPECT_TRUE(Control().Invoke(19, addInts).Ok());
    r = Control().Invoke(20);
    EXPECT_EQ(r.value, Variant(int32_t{2}));
    EXPECT_EQ(Control().Invoke("getwaypointcount").value, Variant(int32_t{2}));

    double lat = 0, lon = 0;
    // A Variant made from a pointer is an out parameter: Invoke writes through it, so lat and lon
    // must outlive the call.
    const Variant refs[] = {Variant(&lat), Variant(&lon)};
    r = Control().Invoke("GetNextWaypoint", refs);
    EXPECT_EQ(r.value, Variant(true));
    EXPECT_EQ(lat, 42.5);
    EXPECT_EQ(lon, -71.25);
    // Either reference may be left out.
    lat = lon = 0;
    // The empty Variant holds the first place so that lon stays the second argument. The waypoint
    // is still consumed, and its latitude of 10 is not delivered.
    const Variant onlyLon[] = {Variant(), Variant(&lon)};
    EXPECT_EQ(Control().Invoke(22, onlyLon).value, Variant(true));
    EXPECT_EQ(lon, -20.0);
    EXPECT_EQ(Control().Invoke(22).value, Variant(false));  // past the end: empties the list
    EXPECT_EQ(Control().Invoke("GetWaypointCount").value, Variant(int32_t{0}));

    // Success has to be read from Ok(), not from the value, since a method without a result leaves
    // the value empty.
    r = Control().Invoke("Stop");
    EXPECT_TRUE(r.Ok());
    EXPECT_TRUE(r.value.IsEmpty());
    EXPECT_EQ(Control().Invoke("Status").value, Variant(int32_t{0}));
    EXPECT_EQ(Control().Invoke("Time").value, Variant(QString()));
    EXPECT_EQ(Control().Invoke("IsGarmin45").value, Variant(false));
    // The result is the speed before the call. With no playback running the 5 is not taken up, so
    // 1 is still the speed afterwards.
    EXPECT_EQ(Control().Invoke("SetLogSpeed", std::array{Variant(int32_t{5})}).value,
              Variant(int32_t{1}));
}

// Every member of the table, called through Invoke in a host's order: the
// list, a start, a recording, the monitor, a playback, and the two transfers
// that stall without a worker (on a clock that runs fast).
TEST_F(InvokeTest, EveryMethodOfTheTableRuns) {
    // The broken-down reading and the Unix seconds set below name the same instant, 7 March 2005
    // 14:05:09 UTC.
    FixedClock clock{ClockReading{2005, 3, 7, 14, 5, 9, 0, false}};
    clock.SetUnixSeconds(1110204309);
    SetClock(&clock);
    // Replaces the monitor with a function that returns at once, so its step in the list needs no
    // real monitor.
    D().monitor = [](CGpsReceiver*) { return 1; };
    const std::string log = (config_.Path() / "one.log").string();
    {
        // A log of one record reaches its end inside PlayLog, which is why AtEndOfLog can be true
        // on the very next call. Fields not set here are expected back as 0.0.
        LogRecord record;
        record.status = 2;
        record.latitude = 42.5;
        record.longitude = -71.25;  // a start the next silent start accepts
        record.timeStamp = 1110204309;
        LogRecordBytes bytes;
        EncodeLogRecord(record, bytes);
        // The stream is a temporary, so the file is flushed and closed when this statement ends,
        // before PlayLog opens it.
        std::ofstream(log, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    const std::string recorded = (config_.Path() / "rec.log").string();
    double lat = 0, lon = 0;
    std::vector<bool> ends;
    QObject::connect(control_.get(), &CVEXACtrl::EndOfTransfer, [&](bool ok) { ends.push_back(ok); });

    struct Call {
        const char* name;
        std::vector<Variant> args;
        Variant result;
    };
    // Order matters, as each result depends on the calls before it. Time and Date are empty while
    // no position has come in, and after PlayLog they give the record's stamp. The live session is
    // stopped before the playback begins, and the last Stop saves the played position. The 29
    // calls cover 26 names, with Time, Date and Stop called twice.
    const std::vector<Call> calls = {
        {"AddWaypoint", {Variant(1.5), Variant(2.5)}, Variant(true)},
        {"GetWaypointCount", {}, Variant(int32_t{1})},
        {"GetNextWaypoint", {Variant(&lat), Variant(&lon)}, Variant(true)},
        {"RestartWaypoints", {}, Variant()},
        {"IsGarmin45", {}, Variant(false)},
        {"Init", {}, Variant(false)},  // no widgets: a message instead of the dialog
        {"AboutBox", {}, Variant()},
        {"Start", {Variant(int32_t{0})}, Variant(true)},
        {"RecordLog", {Variant(QString::fromStdString(recorded)), Variant(false)}, Variant(true)},
        {"Test", {}, Variant()},
        {"Status", {}, Variant(int32_t{0})},
        {"TotalBytes", {}, Variant(int32_t{0})},
        {"Time", {}, Variant(QString())},
        {"Date", {}, Variant(QString())},
        {"Stop", {}, Variant()},
        {"PlayLog", {Variant(QString::fromStdString(log)), Variant(int32_t{0})}, Variant(true)},
        {"AtEndOfLog", {}, Variant(true)},
        {"SetLogSpeed", {Variant(int32_t{5})}, Variant(int32_t{1})},
        {"Latitude", {}, Variant(42.5)},
        {"Longitude", {}, Variant(-71.25)},
        {"Elevation", {}, Variant(0.0)},
        {"Speed", {}, Variant(0.0)},
        {"Heading", {}, Variant(0.0)},
        {"Time", {}, Variant("14:05:09")},
        {"Date", {}, Variant("03/07/05")},
        {"Stop", {}, Variant()},
        {"ClearWaypoints", {}, Variant()},
        {"SendToDevice", {Variant(int32_t{-1})}, Variant(false)},
        {"GetFromDevice", {Variant(int32_t{-1})}, Variant(false)},
    };
    // A set counts a name as 0 or 1, so the first call of a method goes by id and a repeat goes by
    // name. The same set later shows that the table was covered.
    std::set<std::string> called;
    {
        // The two transfers give up only as time passes, so the clock must advance by itself
        // during the loop. The inner scope ends this before the clock is taken out again.
        RunningClock running(clock);
        for (const Call& c : calls) {
            SCOPED_TRACE(c.name);
            const MethodInfo* method = FindMethod(c.name);
            ASSERT_NE(method, nullptr);
            // By id and by name alike.
            const InvokeResult r = called.count(c.name) % 2 ? Control().Invoke(c.name, c.args)
                                                             : Control().Invoke(method->dispid, c.args);
            ASSERT_TRUE(r.Ok()) << r.message.toStdString();
            EXPECT_EQ(r.value.Type(), method->result);
            EXPECT_EQ(r.value, c.result);
            called.insert(c.name);
        }
    }
    // Each name in the set was found in the table, so equal sizes mean that no row was left out.
    EXPECT_EQ(called.size(), kMethods.size());
    EXPECT_EQ(lat, 1.5);
    EXPECT_EQ(lon, 2.5);
    // This is the latitude of the played record, not the 1.5 of the waypoint, written with six
    // decimals.
    EXPECT_EQ(Saved("lat"), "42.500000");
    EXPECT_EQ(ends, (std::vector<bool>{false, false}));
    // Init and AboutBox told the headless host why nothing showed (beside the
    // worker's word on the missing port).
    const std::vector<std::string> messages = ui_.Messages();
    for (const char* text : {"The Initialize GPS dialog needs a graphical host.",
                             "The About box needs a graphical host."}) {
        // Other messages may stand between these two, so each text is counted rather than the
        // whole list compared.
        EXPECT_EQ(std::count(messages.begin(), messages.end(), text), 1) << Messages();
    }
    // The clock is a local of this test, so the pointer to it is withdrawn before it goes out of
    // scope.
    SetClock(nullptr);
}

// One refused call and the exact outcome expected. A null name selects the call by dispid; rows
// with a name leave dispid at 0, and it is not read.
struct BadCall {
    const char* label;
    const char* name;
    int32_t dispid;  // used when name is null
    std::vector<Variant> args;
    InvokeStatus status;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BadCall.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const BadCall& c, std::ostream* os) { *os << c.label; }

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second Test base
// beside the one from ControlTest.
class BadInvokeTest : public ControlTest, public ::testing::WithParamInterface<BadCall> {};

TEST_P(BadInvokeTest, FailsClearlyAndChangesNothing) {
    const BadCall& c = GetParam();
    const InvokeResult r =
        c.name ? Control().Invoke(c.name, c.args) : Control().Invoke(c.dispid, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_FALSE(r.Ok());
    EXPECT_TRUE(r.value.IsEmpty());
    EXPECT_EQ(r.message.toStdString(), c.message);
    // Asked directly, not through Invoke. A valid first argument followed by a bad second one, as
    // in StringForDouble, must not have added a waypoint.
    EXPECT_EQ(Control().GetWaypointCount(), 0);
    EXPECT_FALSE(D().started);
}

// The suite's values are built outside any test body, so the reference needs a target with static
// lifetime.
double gRef = 0;

// Arguments are numbered from 1 in the messages, so the string at index 1 is argument 2. An int32
// passes for a double, but a double is refused for an int32. An empty Variant may stand for an
// optional reference, yet is refused where a value is required. Methods with optional parameters
// report a range, such as 0 to 2. The labels become test names and must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Calls, BadInvokeTest,
    ::testing::Values(
        BadCall{"UnknownName", "Launch", 0, {}, InvokeStatus::UnknownMember, "no method named \"Launch\""},
        BadCall{"UnknownId", nullptr, 26, {}, InvokeStatus::UnknownMember, "no method with dispatch id 26"},
        BadCall{"TooFew", "AddWaypoint", 0, {Variant(1.0)}, InvokeStatus::WrongArgumentCount,
                "AddWaypoint takes 2 argument(s), 1 given"},
        BadCall{"TooMany", nullptr, 2, {Variant(1.0)}, InvokeStatus::WrongArgumentCount,
                "Latitude takes 0 argument(s), 1 given"},
        BadCall{"StartWithout", "Start", 0, {}, InvokeStatus::WrongArgumentCount,
                "Start takes 1 argument(s), 0 given"},
        BadCall{"OptionalTooMany", "GetNextWaypoint", 0, {Variant(), Variant(), Variant()},
                InvokeStatus::WrongArgumentCount, "GetNextWaypoint takes 0 to 2 argument(s), 3 given"},
        BadCall{"DoubleForInt", "Start", 0, {Variant(1.0)}, InvokeStatus::WrongArgumentType,
                "Start: argument 1 (etime) must be int32, not double"},
        BadCall{"StringForDouble", nullptr, 19, {Variant(1.0), Variant("2")},
                InvokeStatus::WrongArgumentType, "AddWaypoint: argument 2 (lon) must be double, not string"},
        BadCall{"IntForBool", "RecordLog", 0, {Variant("x.log"), Variant(int32_t{1})},
                InvokeStatus::WrongArgumentType, "RecordLog: argument 2 (append) must be bool, not int32"},
        BadCall{"ValueForReference", "GetNextWaypoint", 0, {Variant(1.0)},
                InvokeStatus::WrongArgumentType,
                "GetNextWaypoint: argument 1 (lat) must be double by reference, not double"},
        BadCall{"ReferenceForValue", "AddWaypoint", 0, {Variant(&gRef), Variant(1.0)},
                InvokeStatus::WrongArgumentType,
                "AddWaypoint: argument 1 (lat) must be double, not double by reference"},
        BadCall{"EmptyForRequired", "SendToDevice", 0, {Variant()}, InvokeStatus::WrongArgumentType,
                "SendToDevice: argument 1 (route) must be int32, not empty"}),
    [](const ::testing::TestParamInfo<BadCall>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace vexa::test
