#pragma once
// The control's automation interface as data: every method with its dispatch
// id, parameters and result, and every event. Every face of the control
// dispatches through this table, and the type library is generated from it,
// so they can never disagree. Only the standard library is needed to read it;
// a face picks the text type of its arguments (std::string here, QString for
// the Qt control).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace vexa {

// The types an argument or a result can have. DoubleRef is a double passed by
// reference: the callee writes through the pointer.
enum class VarType : uint8_t { Empty, Bool, Int32, Double, String, DoubleRef };

constexpr std::string_view VarTypeName(VarType type) {
    switch (type) {
    case VarType::Empty: return "empty";
    case VarType::Bool: return "bool";
    case VarType::Int32: return "int32";
    case VarType::Double: return "double";
    case VarType::String: return "string";
    case VarType::DoubleRef: return "double by reference";
    }
    return "unknown";
}

// A text of the face's type from UTF-8; each text type a face uses has one.
template <typename Text> Text TextFromUtf8(std::string_view utf8);
template <> inline std::string TextFromUtf8<std::string>(std::string_view utf8) { return std::string(utf8); }

// One argument or result of a dispatched call, its texts of type `Text`.
// Construction is explicit about its type: a `long`, a `float` or a pointer
// other than double* do not convert.
template <typename Text> class BasicVariant {
public:
    BasicVariant() = default;
    BasicVariant(bool value) : value_(value) {}
    BasicVariant(int32_t value) : value_(value) {}
    BasicVariant(double value) : value_(value) {}
    BasicVariant(Text value) : value_(std::move(value)) {}
    BasicVariant(const char* utf8) : value_(TextFromUtf8<Text>(utf8 ? utf8 : "")) {}
    // A by-reference double; null stands for an argument the caller left out.
    BasicVariant(double* ref) : value_(ref) {}
    template <typename T> BasicVariant(T) = delete;

    VarType Type() const { return static_cast<VarType>(value_.index()); }
    bool IsEmpty() const { return Type() == VarType::Empty; }
    // The value when it has that type, otherwise the type's zero.
    bool Bool() const { return Get<bool>(false); }
    int32_t Int32() const { return Get<int32_t>(0); }
    double Double() const { return Get<double>(0.0); }
    Text String() const { return Get<Text>(Text()); }
    double* DoubleRef() const { return Get<double*>(nullptr); }

    bool operator==(const BasicVariant&) const = default;

private:
    template <typename T> T Get(T fallback) const {
        const T* p = std::get_if<T>(&value_);
        return p ? *p : fallback;
    }
    // The order matches VarType.
    std::variant<std::monostate, bool, int32_t, double, Text, double*> value_;
};

struct ParamInfo {
    std::string_view name;
    VarType type = VarType::Empty;
    // May be left out: given as an Empty argument, a null DoubleRef, or not
    // given at all when every later parameter is left out too.
    bool optional = false;
};

inline constexpr int kMaxParams = 2;

struct MethodInfo {
    int32_t dispid = 0;
    std::string_view name;
    VarType result = VarType::Empty;  // Empty: no result
    std::array<ParamInfo, kMaxParams> params{};
    int32_t paramCount = 0;
    std::string_view help;            // the type library's help string
};

struct EventInfo {
    int32_t id = 0;
    std::string_view name;
    std::array<ParamInfo, 1> params{};
    int32_t paramCount = 0;
    std::string_view help;
};

inline constexpr std::string_view kDispatchInterfaceName = "_DVEXA";
inline constexpr std::string_view kEventInterfaceName = "_DVEXAEvents";
inline constexpr std::string_view kTypeLibraryName = "VEXALib";
inline constexpr int kTypeLibraryMajor = 1;
inline constexpr int kTypeLibraryMinor = 0;

// The standard dispatch id of an About box.
inline constexpr int32_t kDispidAboutBox = -552;

namespace dispatch_detail {
using P = ParamInfo;
using T = VarType;
inline constexpr std::array<ParamInfo, kMaxParams> kNone{};
}  // namespace dispatch_detail

// Dispatch ids 1 to 25 in order, then the About box.
inline constexpr std::array<MethodInfo, 26> kMethods = [] {
    using namespace dispatch_detail;
    return std::array<MethodInfo, 26>{{
        {1, "Stop", T::Empty, kNone, 0, "Ends tracking, recording and playback; saves the position"},
        {2, "Latitude", T::Double, kNone, 0, "Reported latitude, decimal degrees, north positive"},
        {3, "Longitude", T::Double, kNone, 0, "Reported longitude, decimal degrees, east positive"},
        {4, "TotalBytes", T::Int32, kNone, 0, "Bytes read from the port since Start"},
        {5, "Status", T::Int32, kNone, 0, "0 nothing received, 1 data without fix, 2 2-D fix, 3 3-D fix"},
        {6, "Time", T::String, kNone, 0, "Receiver time, GMT; empty when none received"},
        {7, "Elevation", T::Double, kNone, 0, "Elevation in feet"},
        {8, "Speed", T::Double, kNone, 0, "Speed over ground in miles per hour"},
        {9, "Heading", T::Double, kNone, 0, "Course in degrees from true north"},
        {10, "Init", T::Bool, kNone, 0, "Lets the user edit the receiver settings"},
        {11, "Start", T::Bool, {{P{"etime", T::Int32}}}, 1,
         "Starts tracking; etime is the Tick period, negative also loads the saved settings"},
        {12, "RecordLog", T::Bool, {{P{"filename", T::String}, P{"append", T::Bool}}}, 2,
         "Records the fixes to a log file while tracking"},
        {13, "PlayLog", T::Bool, {{P{"filename", T::String}, P{"evtime", T::Int32}}}, 2,
         "Plays a log file back in place of a receiver"},
        {14, "AtEndOfLog", T::Bool, kNone, 0, "Playback has reached the end of the log"},
        {15, "SetLogSpeed", T::Int32, {{P{"Speed", T::Int32}}}, 1,
         "Sets the playback speed factor, 1 to 60; returns the previous one"},
        {16, "Test", T::Empty, kNone, 0, "Shows the Monitor GPS Connection dialog"},
        {17, "Date", T::String, kNone, 0, "Receiver date, month first, GMT; empty when none received"},
        {18, "ClearWaypoints", T::Empty, kNone, 0, "Empties the waypoint list"},
        {19, "AddWaypoint", T::Bool, {{P{"lat", T::Double}, P{"lon", T::Double}}}, 2,
         "Appends a waypoint; false when the list holds 1024"},
        {20, "GetWaypointCount", T::Int32, kNone, 0, "Waypoints in the list"},
        {21, "RestartWaypoints", T::Empty, kNone, 0, "Reads the list from its first entry again"},
        {22, "GetNextWaypoint", T::Bool,
         {{P{"lat", T::DoubleRef, true}, P{"lon", T::DoubleRef, true}}}, 2,
         "Hands out the next waypoint; false, emptying the list, past its end"},
        {23, "GetFromDevice", T::Bool, {{P{"route", T::Int32}}}, 1,
         "Downloads the waypoints (-1) or one route from the receiver"},
        {24, "SendToDevice", T::Bool, {{P{"route", T::Int32}}}, 1,
         "Uploads the list as waypoints (-1) or as a route"},
        {25, "IsGarmin45", T::Bool, kNone, 0, "The configured receiver takes routes"},
        {kDispidAboutBox, "AboutBox", T::Empty, kNone, 0, "Shows the About box"},
    }};
}();

inline constexpr std::array<EventInfo, 3> kEvents = [] {
    using namespace dispatch_detail;
    return std::array<EventInfo, 3>{{
        {1, "Tick", {}, 0, "Fired every Tick period while tracking or playing"},
        {2, "EndOfLog", {}, 0, "Fired once when playback reaches the end of the log"},
        {3, "EndOfTransfer", {{P{"ok", T::Bool}}}, 1, "Fired when a waypoint transfer has ended"},
    }};
}();

namespace dispatch_detail {
// A host's copy of this header includes nothing else of ours, so it carries
// its own case-blind match.
constexpr bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}
}  // namespace dispatch_detail

// Null when no method has that id.
constexpr const MethodInfo* FindMethod(int32_t dispid) {
    for (const MethodInfo& m : kMethods)
        if (m.dispid == dispid) return &m;
    return nullptr;
}

// Names are matched ignoring ASCII case, as automation does. Null when none.
constexpr const MethodInfo* FindMethod(std::string_view name) {
    for (const MethodInfo& m : kMethods)
        if (dispatch_detail::SameName(m.name, name)) return &m;
    return nullptr;
}

constexpr const EventInfo* FindEvent(int32_t id) {
    for (const EventInfo& e : kEvents)
        if (e.id == id) return &e;
    return nullptr;
}

enum class InvokeStatus : int32_t {
    Ok = 0,
    UnknownMember = 1,       // no method of that name or id
    WrongArgumentCount = 2,
    WrongArgumentType = 3,
};

// What Invoke hands back: the status, the method's result (Empty for a method
// without one, and on failure) and, on failure, a message naming the method,
// the parameter and what was expected.
template <typename Text> struct BasicInvokeResult {
    InvokeStatus status = InvokeStatus::Ok;
    BasicVariant<Text> value;
    Text message;
    bool Ok() const { return status == InvokeStatus::Ok; }
};

// What the check needs of one argument.
struct ArgumentShape {
    VarType type = VarType::Empty;
    bool nullReference = false;
};

// Checks `given` arguments, the first of them described by `shapes` (as many
// as the method has parameters, or fewer), against `method`: the count
// (optional trailing parameters may be left out) and each type. An Int32 is
// accepted for a Double parameter, an Empty argument or a null DoubleRef for
// an optional one; nothing else is converted. Ok, or the failing status with
// its message in `*message`.
InvokeStatus CheckArgumentShapes(const MethodInfo& method, size_t given, std::span<const ArgumentShape> shapes,
                                 std::string* message);

template <typename Text>
InvokeStatus CheckArguments(const MethodInfo& method, std::span<const BasicVariant<Text>> args, Text* message) {
    std::array<ArgumentShape, kMaxParams> shapes{};
    const size_t described = args.size() < shapes.size() ? args.size() : shapes.size();
    for (size_t i = 0; i < described; ++i) shapes[i] = {args[i].Type(), args[i].Type() == VarType::DoubleRef && !args[i].DoubleRef()};
    std::string text;
    const InvokeStatus status =
        CheckArgumentShapes(method, args.size(), std::span(shapes.data(), described), message ? &text : nullptr);
    if (message && status != InvokeStatus::Ok) *message = TextFromUtf8<Text>(text);
    return status;
}

// The Qt-free faces' types.
using CoreVariant = BasicVariant<std::string>;
using CoreInvokeResult = BasicInvokeResult<std::string>;

}  // namespace vexa
