// The module's entry points, class factories and the C face of the control.

#include "control/module/Module.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "control/core/ControlCore.h"
#include "control/core/Dialogs.h"
#include "control/core/Dispatch.h"
#include "control/module/vexa32.h"
#include "platform/EventLoop.h"
#include "platform/Process.h"
#include "platform/UserInterface.h"

namespace vexa {
namespace {

VexaGuid Guid(const char* text) {
    VexaGuid guid{};
    vexa_guid_parse(text, &guid);
    return guid;
}

// A null id matches nothing, so the QueryInterface functions answer it with VEXA_E_NOINTERFACE
// instead of reading through it.
bool Same(const VexaGuid* a, const char* text) {
    if (!a) return false;
    VexaGuid b = Guid(text);
    return std::memcmp(a, &b, sizeof b) == 0;
}



// The loop of the host's thread that the controls made on it run on; the
// host serves it through ProcessEvents.
PollLoop& ThreadLoop() {
    // One loop for each thread, made at first use and destroyed when the thread ends, so the
    // controls made on a thread have to be released before it finishes.
    static thread_local PollLoop loop;
    return loop;
}

// Where a display is configured, the control's messages are message boxes of
// the dialogs' library, as they were for a host with widgets; its events run
// from ProcessEvents, and ProcessEvents' timers run while a dialog is up.
// Once, on the thread of the first control; a headless host loads nothing.
void ShowMessagesInBoxes() {
    static bool done = false;
    if (done) return;
    // Set before the attempt, so the display is looked for once: one configured after the first
    // control was made goes unnoticed.
    done = true;
    if (DisplayConfigured()) ShowMessagesInDialogBoxes(ThreadLoop(), nullptr);
}

// --- The control's C face ----------------------------------------------------

struct DispatchObject;
void Fire(DispatchObject* object, int32_t eventId, const VexaVariant* args, int32_t count);

// The core's events, to the sinks.
class SinkEvents final : public IControlEvents {
public:
    // Keeps a plain pointer back to the DispatchObject that contains it, so the two share one
    // lifetime and the pointer needs no reference count.
    explicit SinkEvents(DispatchObject* object) : object_(object) {}
    void Tick() override { Fire(object_, VEXA_EVENT_TICK, nullptr, 0); }
    void EndOfLog() override { Fire(object_, VEXA_EVENT_ENDOFLOG, nullptr, 0); }
    void EndOfTransfer(bool ok) override {
        // The argument lives on this stack frame; a sink that wants the value later has to copy
        // it.
        VexaVariant arg{};
        arg.vt = VEXA_VT_BOOL;
        arg.u.boolVal = ok ? 1 : 0;
        Fire(object_, VEXA_EVENT_ENDOFTRANSFER, &arg, 1);
    }
    void LinkEnded(const std::string& reason) override {
        // The variant takes a mutable char pointer, which a const string does not give, hence the
        // copy. It is gone when Fire returns, so a sink must neither keep nor free the pointer.
        std::string text = reason;
        VexaVariant arg{};
        arg.vt = VEXA_VT_BSTR;
        arg.u.strVal = text.data();
        Fire(object_, VEXA_EVENT_LINKENDED, &arg, 1);
    }
    void RecordChanged() override { Fire(object_, VEXA_EVENT_RECORDCHANGED, nullptr, 0); }

private:
    DispatchObject* object_;
};

// One control as the host sees it: the C face, its reference count, the core that does the work
// and the sinks its events go to. `events` is declared before `control` because the core's
// constructor is given a reference to it, and it is therefore also destroyed after the core.
struct DispatchObject {
    DispatchObject() : events(this), control(std::make_unique<ControlCore>(ThreadLoop(), events)) {}
    VexaDispatch face{};
    // Starts at one, the reference that CreateControl hands to the host without calling
    // DispatchAddRef.
    std::atomic<uint32_t> references{1};
    SinkEvents events;
    std::unique_ptr<ControlCore> control;
    struct Sink {
        VexaEventSink call;
        void* context;
    };
    std::map<uint32_t, Sink> sinks;
    // Cookies count up from 1, and one that has been unadvised is not reused until the 32-bit
    // counter wraps.
    uint32_t nextCookie = 1;
};

// The host's pointer is the address of `face`. The cast holds only while `face` is the first
// member and DispatchObject has no virtual functions of its own, which would put a table pointer
// ahead of it.
DispatchObject* Self(VexaDispatch* face) { return reinterpret_cast<DispatchObject*>(face); }

void Fire(DispatchObject* object, int32_t eventId, const VexaVariant* args, int32_t count) {
    // A sink may unadvise itself, or others, while it runs.
    std::vector<std::pair<uint32_t, DispatchObject::Sink>> sinks(object->sinks.begin(),
                                                                  object->sinks.end());
    // Walks the copy but asks the live map before each call. If sinks 1, 2 and 3 are advised and
    // sink 1 removes 2, then 3 is still called and 2 is not. A sink added during the event is
    // first called for the next one.
    for (const auto& [cookie, sink] : sinks)
        if (object->sinks.count(cookie)) sink.call(sink.context, eventId, args, count);
}

VexaResult DispatchQueryInterface(VexaDispatch* self, const VexaGuid* iid, void** out);

uint32_t DispatchAddRef(VexaDispatch* self) { return ++Self(self)->references; }

uint32_t DispatchRelease(VexaDispatch* self) {
    DispatchObject* object = Self(self);
    // The decremented value is read once, so of several threads releasing together only one sees
    // zero and deletes the object.
    uint32_t left = --object->references;
    if (left == 0) {
        delete object;  // the control's destructor stops it
        // Reported after the delete, so that the module does not count as unloadable while the
        // destructor is still running its code.
        TheApp().ObjectDestroyed();
    }
    return left;
}

// An unknown name leaves `*dispid` as it was.
VexaResult DispatchGetIDOfName(VexaDispatch*, const char* name, int32_t* dispid) {
    if (!name || !dispid) return VEXA_E_POINTER;
    const MethodInfo* method = FindMethod(std::string_view(name));
    if (!method) return VEXA_DISP_E_UNKNOWNNAME;
    *dispid = method->dispid;
    return VEXA_S_OK;
}

// A C argument as the parameter's type; integers and booleans convert into
// each other and into doubles, as automation coerces them.
bool ToVariant(const VexaVariant& in, VarType wanted, CoreVariant& out) {
    // `wanted` steers only integers and booleans; the other kinds keep their own type, and whether
    // that fits the method is left to Invoke. A variant type not listed here is refused.
    switch (in.vt) {
    case VEXA_VT_EMPTY: out = CoreVariant(); return true;
    case VEXA_VT_I4:
    case VEXA_VT_BOOL: {
        int32_t value = in.vt == VEXA_VT_I4 ? in.u.lVal : in.u.boolVal;
        // An I4 of 5 becomes true for a Bool parameter and 5.0 for a Double. A boolean turns into
        // a number only where an Int32 or a Double is wanted, and stays a boolean elsewhere.
        if (wanted == VarType::Bool) out = CoreVariant(value != 0);
        else if (wanted == VarType::Double) out = CoreVariant(static_cast<double>(value));
        else if (in.vt == VEXA_VT_BOOL && wanted != VarType::Int32) out = CoreVariant(value != 0);
        else out = CoreVariant(value);
        return true;
    }
    case VEXA_VT_R8: out = CoreVariant(in.u.dblVal); return true;
    // A null string pointer counts as an empty text.
    case VEXA_VT_BSTR: out = CoreVariant(in.u.strVal ? in.u.strVal : ""); return true;
    // The address itself is passed on, not the number behind it, so the host's variable must stay
    // valid throughout the call.
    case VEXA_VT_BYREF_R8: out = CoreVariant(in.u.pdblVal); return true;
    default: return false;
    }
}

// The getters' texts are Latin-1 as the receiver sent them; the host gets
// UTF-8.
char* CopyText(const std::string& latin1) {
    std::string utf8;
    for (const char c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            // Every Latin-1 character from 0x80 up takes exactly two bytes in UTF-8: 0xE9 becomes
            // 0xC3 0xA9, its top two bits going into the first byte and its low six into the
            // second.
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    // The copy comes from malloc, with room for the terminator, and belongs to the caller. Null
    // means that memory ran out, which FromVariant turns into VEXA_E_OUTOFMEMORY.
    char* copy = static_cast<char*>(std::malloc(utf8.size() + 1));
    if (copy) std::memcpy(copy, utf8.c_str(), utf8.size() + 1);
    return copy;
}

VexaResult FromVariant(const CoreVariant& in, VexaVariant& out) {
    out = VexaVariant{};
    switch (in.Type()) {
    case VarType::Empty: out.vt = VEXA_VT_EMPTY; return VEXA_S_OK;
    case VarType::Bool: out.vt = VEXA_VT_BOOL; out.u.boolVal = in.Bool() ? 1 : 0; return VEXA_S_OK;
    case VarType::Int32: out.vt = VEXA_VT_I4; out.u.lVal = in.Int32(); return VEXA_S_OK;
    case VarType::Double: out.vt = VEXA_VT_R8; out.u.dblVal = in.Double(); return VEXA_S_OK;
    case VarType::String:
        out.vt = VEXA_VT_BSTR;
        out.u.strVal = CopyText(in.String());
        return out.u.strVal ? VEXA_S_OK : VEXA_E_OUTOFMEMORY;
    case VarType::DoubleRef: out.vt = VEXA_VT_BYREF_R8; out.u.pdblVal = in.DoubleRef(); return VEXA_S_OK;
    }
    // Reached only by a type the switch does not name; a new VarType needs its own case above.
    return VEXA_E_FAIL;
}

VexaResult DispatchInvoke(VexaDispatch* self, int32_t dispid, const VexaVariant* args,
                          int32_t count, VexaVariant* result) {
    // Cleared before anything can fail, so that the host never reads a leftover value, or frees a
    // leftover string, after an error.
    if (result) *result = VexaVariant{};
    if (count < 0 || (count > 0 && !args)) return VEXA_E_INVALIDARG;
    const MethodInfo* method = FindMethod(dispid);
    if (!method) return VEXA_DISP_E_MEMBERNOTFOUND;
    // Checked before the vector is sized, which bounds the allocation whatever count the host
    // passes.
    if (count > kMaxParams) return VEXA_DISP_E_BADPARAMCOUNT;
    std::vector<CoreVariant> converted(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        // An argument beyond the method's parameters has no type to aim for and must not index
        // `params`; it is converted by its own type, and Invoke judges the count.
        VarType wanted = i < method->paramCount ? method->params[static_cast<size_t>(i)].type
                                                : VarType::Empty;
        // All the arguments are converted before the control is called, so a mismatch in the last
        // one leaves the control untouched.
        if (!ToVariant(args[i], wanted, converted[static_cast<size_t>(i)]))
            return VEXA_DISP_E_TYPEMISMATCH;
    }
    CoreInvokeResult outcome = Self(self)->control->Invoke(dispid, converted);
    switch (outcome.status) {
    case InvokeStatus::Ok: break;
    case InvokeStatus::UnknownMember: return VEXA_DISP_E_MEMBERNOTFOUND;
    case InvokeStatus::WrongArgumentCount: return VEXA_DISP_E_BADPARAMCOUNT;
    case InvokeStatus::WrongArgumentType: return VEXA_DISP_E_TYPEMISMATCH;
    default: return VEXA_DISP_E_EXCEPTION;
    }
    // The method has run by now. Without a place for the result the value is dropped before any
    // string is allocated for it.
    if (!result) return VEXA_S_OK;
    return FromVariant(outcome.value, *result);
}

VexaResult DispatchAdvise(VexaDispatch* self, VexaEventSink sink, void* context, uint32_t* cookie) {
    if (!sink || !cookie) return VEXA_E_POINTER;
    DispatchObject* object = Self(self);
    *cookie = object->nextCookie++;
    // Each call makes an entry of its own: the same function advised twice gets two cookies and is
    // called twice for each event.
    object->sinks[*cookie] = DispatchObject::Sink{sink, context};
    return VEXA_S_OK;
}

VexaResult DispatchUnadvise(VexaDispatch* self, uint32_t cookie) {
    // An unknown cookie, or one already removed, erases nothing and is reported as an invalid
    // argument.
    return Self(self)->sinks.erase(cookie) ? VEXA_S_OK : VEXA_E_INVALIDARG;
}

VexaResult DispatchProcessEvents(VexaDispatch*, int32_t milliseconds) {
    // Serves the loop of the calling thread, whichever control the call came through, so a host
    // has to call it on the thread where it made the control.
    ThreadLoop().ProcessFor(milliseconds);
    return VEXA_S_OK;
}

// A C text field read up to its terminator or its size, whichever comes first.
std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

void PutText(const std::string& text, char* buffer, size_t size) {
    // Without this check `size - 1` would wrap round to a huge length.
    if (size == 0) return;
    // One byte is held back for the terminator: a 12-byte text in a 10-byte buffer keeps its first
    // 9. The cut counts bytes, not characters.
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// VEXA_S_FALSE means the control did not take the point, as distinct from a bad pointer. The texts
// need no terminator when they fill their fields.
VexaResult DispatchAddNamedWaypoint(VexaDispatch* self, const VexaWaypoint* point) {
    if (!point) return VEXA_E_POINTER;
    ControlCore::NamedWaypoint p;
    p.latitude = point->latitude;
    p.longitude = point->longitude;
    p.name = FieldText(point->name, sizeof point->name);
    p.comment = FieldText(point->comment, sizeof point->comment);
    p.symbol = point->symbol;
    p.hasAltitude = point->hasAltitude != 0;
    p.altitude = point->altitude;
    return Self(self)->control->AddNamedWaypoint(p) ? VEXA_S_OK : VEXA_S_FALSE;
}

VexaResult DispatchGetNextNamedWaypoint(VexaDispatch* self, VexaWaypoint* point) {
    if (!point) return VEXA_E_POINTER;
    ControlCore::NamedWaypoint p;
    // When there is no further point the host's structure is left as it was.
    if (!Self(self)->control->GetNextNamedWaypoint(&p)) return VEXA_S_FALSE;
    *point = VexaWaypoint{};
    point->latitude = p.latitude;
    point->longitude = p.longitude;
    PutText(p.name, point->name, sizeof point->name);
    PutText(p.comment, point->comment, sizeof point->comment);
    point->symbol = p.symbol;
    point->hasAltitude = p.hasAltitude ? 1 : 0;
    point->altitude = p.altitude;
    return VEXA_S_OK;
}

VexaResult DispatchSetRouteName(VexaDispatch* self, const char* name) {
    // At most VEXA_ROUTE_NAME_SIZE bytes are read, so a longer name is shortened; a null name sets
    // an empty one.
    Self(self)->control->SetRouteName(name ? FieldText(name, VEXA_ROUTE_NAME_SIZE) : std::string());
    return VEXA_S_OK;
}

VexaResult DispatchGetRouteName(VexaDispatch* self, char* buffer, int32_t size) {
    if (!buffer) return VEXA_E_POINTER;
    if (size <= 0) return VEXA_E_INVALIDARG;
    PutText(Self(self)->control->RouteName(), buffer, static_cast<size_t>(size));
    return VEXA_S_OK;
}

// Filled by position, so the order must be that of the members of VexaDispatchVtbl. The table's
// address also serves VexaCurrentFix as the mark of a control made here.
const VexaDispatchVtbl kDispatchVtbl = {
    DispatchQueryInterface,   DispatchAddRef,   DispatchRelease,       DispatchGetIDOfName,
    DispatchInvoke,           DispatchAdvise,   DispatchUnadvise,      DispatchProcessEvents,
    DispatchAddNamedWaypoint, DispatchGetNextNamedWaypoint,            DispatchSetRouteName,
    DispatchGetRouteName,
};

VexaResult DispatchQueryInterface(VexaDispatch* self, const VexaGuid* iid, void** out) {
    if (!out) return VEXA_E_POINTER;
    *out = nullptr;
    // One face answers for all three interfaces, so each request returns the same pointer with one
    // more reference.
    if (!Same(iid, VEXA_IID_IUNKNOWN_TEXT) && !Same(iid, VEXA_IID_IDISPATCH_TEXT) &&
        !Same(iid, VEXA_IID_DVEXA_TEXT))
        return VEXA_E_NOINTERFACE;
    DispatchAddRef(self);
    *out = self;
    return VEXA_S_OK;
}

VexaResult CreateControl(const VexaGuid* iid, void** out) {
    // An interface the control lacks is refused before the dialogs are set up or an object is
    // made. `out` needs no check here, as FactoryCreateInstance has tested and cleared it.
    if (!Same(iid, VEXA_IID_IUNKNOWN_TEXT) && !Same(iid, VEXA_IID_IDISPATCH_TEXT) &&
        !Same(iid, VEXA_IID_DVEXA_TEXT))
        return VEXA_E_NOINTERFACE;
    ShowMessagesInBoxes();
    auto* object = new (std::nothrow) DispatchObject;
    if (!object) return VEXA_E_OUTOFMEMORY;
    object->face.vtbl = &kDispatchVtbl;
    // Counted only once the object exists; the matching ObjectDestroyed is in DispatchRelease.
    TheApp().ObjectCreated();
    *out = &object->face;
    return VEXA_S_OK;
}

// --- The property page's C face ----------------------------------------------

struct PageObject {
    // Must stay the first member, because Self casts the host's pointer straight back to the
    // PageObject.
    VexaPropertyPage face;
    std::atomic<uint32_t> references{1};
};

PageObject* Self(VexaPropertyPage* face) { return reinterpret_cast<PageObject*>(face); }

VexaResult PageQueryInterface(VexaPropertyPage* self, const VexaGuid* iid, void** out);
uint32_t PageAddRef(VexaPropertyPage* self) { return ++Self(self)->references; }
// Follows DispatchRelease: the last reference deletes the page and then takes it off the module's
// count.
uint32_t PageRelease(VexaPropertyPage* self) {
    PageObject* object = Self(self);
    uint32_t left = --object->references;
    if (left == 0) {
        delete object;
        TheApp().ObjectDestroyed();
    }
    return left;
}

VexaResult PageGetTitle(VexaPropertyPage*, char* buffer, int32_t size) {
    if (!buffer || size <= 0) return VEXA_E_POINTER;
    std::string title(kStringGeneral);
    // The check above guarantees a size of at least 1, so the subtraction cannot wrap; a small
    // buffer gets a shortened title.
    size_t n = std::min(title.size(), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, title.data(), n);
    buffer[n] = '\0';
    return VEXA_S_OK;
}

VexaResult PageShow(VexaPropertyPage*) {
    const DialogTable* dialogs = Dialogs();
    // Fails where the dialogs cannot be had at all as well as where the page could not be shown.
    return dialogs && dialogs->runPropertyPage() ? VEXA_S_OK : VEXA_E_FAIL;
}

const VexaPropertyPageVtbl kPageVtbl = {PageQueryInterface, PageAddRef, PageRelease, PageGetTitle,
                                        PageShow};

VexaResult PageQueryInterface(VexaPropertyPage* self, const VexaGuid* iid, void** out) {
    if (!out) return VEXA_E_POINTER;
    *out = nullptr;
    if (!Same(iid, VEXA_IID_IUNKNOWN_TEXT) && !Same(iid, VEXA_IID_IPROPERTYPAGE_TEXT))
        return VEXA_E_NOINTERFACE;
    PageAddRef(self);
    *out = self;
    return VEXA_S_OK;
}

VexaResult CreatePage(const VexaGuid* iid, void** out) {
    if (!Same(iid, VEXA_IID_IUNKNOWN_TEXT) && !Same(iid, VEXA_IID_IPROPERTYPAGE_TEXT))
        return VEXA_E_NOINTERFACE;
    auto* object = new (std::nothrow) PageObject{};
    if (!object) return VEXA_E_OUTOFMEMORY;
    object->face.vtbl = &kPageVtbl;
    TheApp().ObjectCreated();
    *out = &object->face;
    return VEXA_S_OK;
}

// --- Class factories -----------------------------------------------------------

struct Factory {
    VexaClassFactory face;
    // Makes the object for the class this factory stands for; it is the only thing in which the
    // two factories differ.
    VexaResult (*create)(const VexaGuid* iid, void** out);
};

Factory* Self(VexaClassFactory* face) { return reinterpret_cast<Factory*>(face); }

VexaResult FactoryQueryInterface(VexaClassFactory* self, const VexaGuid* iid, void** out);
// A factory handed out keeps the module loaded, as a live object does.
uint32_t FactoryAddRef(VexaClassFactory*) {
    TheApp().ObjectCreated();
    // The factories are static objects with no count of their own, so 2 here and 1 in
    // FactoryRelease are fixed answers, not real counts. The references show up only in the
    // module's object count, and a factory is never deleted.
    return 2;
}
uint32_t FactoryRelease(VexaClassFactory*) {
    TheApp().ObjectDestroyed();
    return 1;
}

VexaResult FactoryCreateInstance(VexaClassFactory* self, void* outer, const VexaGuid* iid,
                                 void** out) {
    if (!out) return VEXA_E_POINTER;
    *out = nullptr;
    // Neither class can be made as part of an outer object.
    if (outer) return VEXA_CLASS_E_NOAGGREGATION;
    if (!iid) return VEXA_E_INVALIDARG;
    return Self(self)->create(iid, out);
}

VexaResult FactoryLockServer(VexaClassFactory*, int32_t lock) {
    TheApp().Lock(lock != 0);
    return VEXA_S_OK;
}

const VexaClassFactoryVtbl kFactoryVtbl = {FactoryQueryInterface, FactoryAddRef, FactoryRelease,
                                           FactoryCreateInstance, FactoryLockServer};

Factory g_controlFactory{{&kFactoryVtbl}, CreateControl};
Factory g_pageFactory{{&kFactoryVtbl}, CreatePage};

VexaResult FactoryQueryInterface(VexaClassFactory* self, const VexaGuid* iid, void** out) {
    if (!out) return VEXA_E_POINTER;
    *out = nullptr;
    if (!Same(iid, VEXA_IID_IUNKNOWN_TEXT) && !Same(iid, VEXA_IID_ICLASSFACTORY_TEXT))
        return VEXA_E_NOINTERFACE;
    FactoryAddRef(self);
    *out = self;
    return VEXA_S_OK;
}

// Why this thread's last registration failed.
std::string& RegistrationError() {
    // Held for each thread, so the reason must be asked for on the thread whose registration
    // failed.
    static thread_local std::string text;
    return text;
}

// Lets a failing step record its reason and return its code in one statement.
VexaResult Failed(VexaResult code, const std::string& why) {
    RegistrationError() = why;
    return code;
}

}  // namespace

CVEXAApp& TheApp() {
    // Made when the module is loaded, as the platform's module object is.
    static CVEXAApp app;
    return app;
}

// The address of a function in this module tells ModuleFile which loaded file to look up, rather
// than the host's program.
std::filesystem::path ModulePath() { return ModuleFile(reinterpret_cast<const void*>(&DllGetClassObject)); }

std::filesystem::path TypeLibraryPath() {
    // VEXA_TYPELIB overrides the place beside the module; set but empty, it counts as not set.
    if (const char* given = std::getenv("VEXA_TYPELIB"); given && *given) return given;
    return ModulePath().parent_path() / "vexa32.typelib.json";
}

}  // namespace vexa

using namespace vexa;

extern "C" {

VexaResult DllRegisterServer(void) {
    RegistrationError().clear();
    // The type library is the file beside the module; without it nothing of
    // the classes is registered.
    const std::filesystem::path library = TypeLibraryPath();
    std::error_code ec;
    // The error_code overload keeps a file system error from being thrown through a C entry point;
    // it simply counts as no type library.
    if (library.empty() || !std::filesystem::is_regular_file(library, ec))
        return Failed(VEXA_SELFREG_E_TYPELIB, "no type library at " + library.string());
    if (registry::Outcome o = registry::ReplaceKeys(registry::TypeLibraryRoots(),
                                                          registry::TypeLibraryKeys(library.string(), library.parent_path().string())); !o.ok)
        return Failed(VEXA_SELFREG_E_TYPELIB, o.error);
    const std::filesystem::path module = ModulePath();
    if (module.empty()) return Failed(VEXA_SELFREG_E_CLASS, "the module's own file is not known");
    // Comes after the type library's keys, which stay in place if this step fails.
    if (registry::Outcome o = registry::ReplaceKeys(registry::ClassRoots(), registry::ClassKeys(module.string())); !o.ok)
        return Failed(VEXA_SELFREG_E_CLASS, o.error);
    return VEXA_S_OK;
}

VexaResult DllUnregisterServer(void) {
    RegistrationError().clear();
    // A failure here ends the call before the class keys are touched.
    if (registry::Outcome o = registry::RemoveKeys(registry::TypeLibraryRoots()); !o.ok)
        return Failed(VEXA_SELFREG_E_TYPELIB, o.error);
    if (registry::Outcome o = registry::RemoveKeys(registry::ClassRoots()); !o.ok) return Failed(VEXA_SELFREG_E_CLASS, o.error);
    return VEXA_S_OK;
}

VexaResult VexaRegistrationError(char* buffer, int32_t size) {
    if (!buffer || size <= 0) return VEXA_E_POINTER;
    // Empty when this thread's last registration or unregistration succeeded, since both clear it
    // at the start.
    const std::string& text = RegistrationError();
    const size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return VEXA_S_OK;
}

VexaResult VexaCurrentFix(VexaDispatch* control, VexaFix* out) {
    if (!control || !out) return VEXA_E_POINTER;
    // The cast in Self is valid only for an object made by CreateControl, and the table pointer
    // tells those from another implementation of the interface.
    if (control->vtbl != &kDispatchVtbl) return VEXA_E_INVALIDARG;
    // Held as a local copy, so that every field below comes from the same fix.
    const Fix fix = Self(control)->control->CurrentFix();
    *out = VexaFix{};
    out->status = fix.status;
    out->latitude = fix.latitude;
    out->longitude = fix.longitude;
    out->elevation = fix.elevation;
    out->speed = fix.speed;
    out->heading = fix.heading;
    // The texts are copied whole by memcpy, so a size that differs between the two structures has
    // to stop the build.
    static_assert(sizeof out->date == sizeof fix.gpsDate && sizeof out->time == sizeof fix.gpsTime);
    std::memcpy(out->date, fix.gpsDate, sizeof out->date);
    std::memcpy(out->time, fix.gpsTime, sizeof out->time);
    out->timeFraction = fix.timeFraction;
    out->totalBytes = fix.totalBytes;
    out->hdop = fix.hdop;
    out->vdop = fix.vdop;
    out->pdop = fix.pdop;
    out->satellitesInUse = fix.satellitesInUse;
    out->fixQuality = fix.fixQuality;
    out->geoidSeparation = fix.geoidSeparation;
    out->magneticVariation = fix.magneticVariation;
    out->channelsReported = fix.channelsReported;
    out->channelsValid = fix.satellitesV;
    out->channelsEphemeris = fix.satellitesE;
    out->channelsUsed = fix.satellitesN;
    static_assert(VEXA_MAX_SATELLITES == kMaxSatellites);
    // Keeps the loop inside both arrays: a negative count becomes 0 and one too large becomes
    // kMaxSatellites, and the host sees the corrected number.
    out->satelliteCount = std::clamp(fix.sky.count, 0, kMaxSatellites);
    for (int i = 0; i < out->satelliteCount; ++i) {
        const SatelliteInfo& s = fix.sky.satellites[i];
        // Initialised by position, so the order follows the members of VexaSatellite.
        out->satellites[i] = VexaSatellite{s.prn, s.system, s.used, s.elevation, s.azimuth, s.snr};
    }
    return VEXA_S_OK;
}

VexaResult DllGetClassObject(const VexaGuid* clsid, const VexaGuid* iid, void** object) {
    if (!object) return VEXA_E_POINTER;
    *object = nullptr;
    if (!clsid || !iid) return VEXA_E_INVALIDARG;
    Factory* factory = Same(clsid, VEXA_CLSID_VEXACTRL_TEXT)     ? &g_controlFactory
                       : Same(clsid, VEXA_CLSID_VEXAPROPPAGE_TEXT) ? &g_pageFactory
                                                                   : nullptr;
    if (!factory) return VEXA_CLASS_E_CLASSNOTAVAILABLE;
    // On success this adds the reference that the host gives back through FactoryRelease; until
    // then the factory counts as a live object of the module.
    return FactoryQueryInterface(&factory->face, iid, object);
}

VexaResult DllCanUnloadNow(void) { return TheApp().CanUnload() ? VEXA_S_OK : VEXA_S_FALSE; }

}  // extern "C"
