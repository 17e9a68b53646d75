/*
 * Presents the control to a Qt host as a QObject. The logic lives in ControlCore; the methods here
 * forward to it and convert texts and variants on the way, while an adapter turns the core's
 * events into signals. Impl holds the loop, the adapter and the core together. The converter
 * depends on the text: Latin-1 for what the receiver sent and for waypoint and route names, the
 * system's encoding for file names and failure reasons, UTF-8 for the device path and Invoke's
 * messages. A wrong choice shows only with characters beyond ASCII.
 */
#include "control/VEXACtrl.h"

#include <QFile>
#include <QPainter>
#include <QTimerEvent>

#include <vector>

#include "control/FaceDialogs.h"
#include "control/core/ControlCore.h"
#include "control/core/ControlCorePrivate.h"
#include "platform/qt/QtEventLoop.h"
#include "settings/InitSettings.h"

namespace vexa {
namespace {

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Each byte becomes one character, so bytes above 127 come through, where reading them as UTF-8
// could replace them.
QString FromLatin1(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string FileName(const QString& name) { return QFile::encodeName(name).toStdString(); }

// A character outside Latin-1 has no byte of its own and is lost here, usually to a question mark.
std::string Latin1(const QString& text) { return text.toLatin1().toStdString(); }

}  // namespace

// The core's events, as the control's signals.
class CVEXACtrlEvents final : public IControlEvents {
public:
    // The control's constructor is still running when this object is made, so the pointer is only
    // stored for later.
    explicit CVEXACtrlEvents(CVEXACtrl* q) : q_(q) {}
    void Tick() override { emit q_->Tick(); }
    void EndOfLog() override { emit q_->EndOfLog(); }
    void EndOfTransfer(bool ok) override { emit q_->EndOfTransfer(ok); }
    void RecordingFailed(const std::string& reason) override { emit q_->RecordingFailed(FromLocal(reason)); }
    void TransferProgress(int done, int total) override { emit q_->TransferProgress(done, total); }
    void LinkEnded(const std::string& reason) override { emit q_->LinkEnded(FromLocal(reason)); }
    void PassthroughReady() override { emit q_->PassthroughReady(); }
    void RecordChanged() override { emit q_->RecordChanged(); }

    // Reasons name files and devices in the system's encoding.
    static QString FromLocal(const std::string& text) {
        return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
    }

private:
    CVEXACtrl* q_;
};

struct CVEXACtrl::Impl {
    explicit Impl(CVEXACtrl* q) : loop(q), events(q), core(loop, events) {
        // A Qt host shows the dialogs on its own application and loop.
        core.SetDialogs(FaceControlDialogs());
    }
    // Declared in this order so that the core, destroyed first, still has its
    // loop and events.
    QtEventLoop loop;
    CVEXACtrlEvents events;
    ControlCore core;
};

// The inner call picks the overload for a ControlCore, so this is no recursion: the control leads
// to its core, and the core to its internals.
CVEXACtrlAccess::Impl& CVEXACtrlAccess::Of(CVEXACtrl& control) { return Of(control.d_->core); }

CVEXACtrl::CVEXACtrl(QObject* parent) : QObject(parent), d_(std::make_unique<Impl>(this)) {}

// Defined here, where Impl is complete, because unique_ptr needs the whole type to delete it.
CVEXACtrl::~CVEXACtrl() = default;

bool CVEXACtrl::Init() { return d_->core.Init(); }

bool CVEXACtrl::Start(int32_t etime) { return d_->core.Start(etime); }
bool CVEXACtrl::StartFrom(const ReceiverConfig& config, int32_t etime) { return d_->core.StartFrom(config, etime); }
void CVEXACtrl::Stop() { d_->core.Stop(); }
void CVEXACtrl::SetPromptReads(bool prompt) { d_->core.SetPromptReads(prompt); }
void CVEXACtrl::SetQuickTransfers(bool quick) { d_->core.SetQuickTransfers(quick); }
bool CVEXACtrl::QuickTransfers() { return d_->core.QuickTransfers(); }

double CVEXACtrl::Latitude() { return d_->core.Latitude(); }
double CVEXACtrl::Longitude() { return d_->core.Longitude(); }
double CVEXACtrl::Elevation() { return d_->core.Elevation(); }
double CVEXACtrl::Speed() { return d_->core.Speed(); }
double CVEXACtrl::Heading() { return d_->core.Heading(); }
QString CVEXACtrl::Time() { return FromLatin1(d_->core.Time()); }
QString CVEXACtrl::Date() { return FromLatin1(d_->core.Date()); }
int32_t CVEXACtrl::Status() { return d_->core.Status(); }
int32_t CVEXACtrl::TotalBytes() { return d_->core.TotalBytes(); }
bool CVEXACtrl::IsGarmin45() { return d_->core.IsGarmin45(); }
QString CVEXACtrl::DeviceName() { return FromLatin1(d_->core.DeviceName()); }
// Read as UTF-8, unlike the device name above, which is receiver text in Latin-1.
QString CVEXACtrl::DevicePath() { return FromUtf8(d_->core.DevicePath()); }
bool CVEXACtrl::ChannelCounts(int32_t* valid, int32_t* ephemeris, int32_t* navigation) {
    return d_->core.ChannelCounts(valid, ephemeris, navigation);
}
Fix CVEXACtrl::CurrentFix() { return d_->core.CurrentFix(); }
QString CVEXACtrl::LinkEndReason() { return CVEXACtrlEvents::FromLocal(d_->core.LinkEndReason()); }
bool CVEXACtrl::LineInUse(int32_t* baud, char* parity, int32_t* stopBits) {
    return d_->core.LineInUse(baud, parity, stopBits);
}

void CVEXACtrl::SetPassthrough(bool on) { d_->core.SetPassthrough(on); }

QList<QByteArray> CVEXACtrl::TakePassthrough() {
    QList<QByteArray> units;
    d_->core.TakePassthrough([&](std::span<const uint8_t> unit) {
        // This QByteArray constructor copies the bytes, so the list does not depend on the core's
        // storage after the call. Each unit gets an array of its own, which keeps the boundaries
        // between units.
        units.append(QByteArray(reinterpret_cast<const char*>(unit.data()), static_cast<qsizetype>(unit.size())));
    });
    return units;
}

void CVEXACtrl::Test() { d_->core.Test(); }
void CVEXACtrl::AboutBox() { d_->core.AboutBox(); }

bool CVEXACtrl::RecordLog(const QString& filename, bool append) {
    return d_->core.RecordLog(FileName(filename), append);
}
bool CVEXACtrl::PlayLog(const QString& filename, int32_t evtime) {
    return d_->core.PlayLog(FileName(filename), evtime);
}
bool CVEXACtrl::AtEndOfLog() { return d_->core.AtEndOfLog(); }
QString CVEXACtrl::LogError() { return CVEXACtrlEvents::FromLocal(d_->core.LogError()); }
int32_t CVEXACtrl::SetLogSpeed(int32_t speed) { return d_->core.SetLogSpeed(speed); }

void CVEXACtrl::ClearWaypoints() { d_->core.ClearWaypoints(); }
bool CVEXACtrl::AddWaypoint(double lat, double lon) { return d_->core.AddWaypoint(lat, lon); }
int32_t CVEXACtrl::GetWaypointCount() { return d_->core.GetWaypointCount(); }
void CVEXACtrl::RestartWaypoints() { d_->core.RestartWaypoints(); }
bool CVEXACtrl::GetNextWaypoint(double* lat, double* lon) { return d_->core.GetNextWaypoint(lat, lon); }

bool CVEXACtrl::AddNamedWaypoint(const NamedWaypoint& point) {
    // Latin-1 keeps one byte a character, so that the cut falls on a character.
    ControlCore::NamedWaypoint entry;
    // The core has a waypoint type of its own with byte strings, so a field added to the public
    // one must be copied here and again in GetNextNamedWaypoint.
    entry.latitude = point.latitude;
    entry.longitude = point.longitude;
    entry.name = Latin1(point.name);
    entry.comment = Latin1(point.comment);
    entry.symbol = point.symbol;
    entry.hasAltitude = point.hasAltitude;
    entry.altitude = point.altitude;
    return d_->core.AddNamedWaypoint(entry);
}

bool CVEXACtrl::GetNextNamedWaypoint(NamedWaypoint* point) {
    ControlCore::NamedWaypoint entry;
    // A null point is passed on as null, so the core still sees the call and its answer is
    // returned. The caller's point is written only when an entry came back; at the end of the list
    // it keeps its old contents.
    const bool more = d_->core.GetNextNamedWaypoint(point ? &entry : nullptr);
    if (more && point) {
        point->latitude = entry.latitude;
        point->longitude = entry.longitude;
        point->name = FromLatin1(entry.name);
        point->comment = FromLatin1(entry.comment);
        point->symbol = entry.symbol;
        point->hasAltitude = entry.hasAltitude;
        point->altitude = entry.altitude;
    }
    return more;
}

void CVEXACtrl::SetRouteName(const QString& name) { d_->core.SetRouteName(Latin1(name)); }
QString CVEXACtrl::RouteName() { return FromLatin1(d_->core.RouteName()); }
bool CVEXACtrl::GetFromDevice(int32_t route) { return d_->core.GetFromDevice(route); }
bool CVEXACtrl::SendToDevice(int32_t route) { return d_->core.SendToDevice(route); }

// --- Dispatch -----------------------------------------------------------------

namespace {

// Turns a host's variant into the core's kind. Texts become UTF-8, and a DoubleRef hands over the
// pointer itself, so a result written through it lands in the caller's own double, which must live
// until the call returns.
CoreVariant ToCore(const Variant& v) {
    switch (v.Type()) {
    case VarType::Empty: return {};
    case VarType::Bool: return CoreVariant(v.Bool());
    case VarType::Int32: return CoreVariant(v.Int32());
    case VarType::Double: return CoreVariant(v.Double());
    case VarType::String: return CoreVariant(v.String().toUtf8().toStdString());
    case VarType::DoubleRef: return CoreVariant(v.DoubleRef());
    }
    // The switch has no default, so a compiler that checks switches over enumerations can point
    // out a type added to VarType but not handled here.
    return {};
}

// The way back from ToCore, for a whole result: the status is copied as it is, and the message and
// a text value are both read as UTF-8. A method without a return value leaves out.value empty.
InvokeResult FromCore(const CoreInvokeResult& r) {
    InvokeResult out;
    out.status = r.status;
    out.message = FromUtf8(r.message);
    switch (r.value.Type()) {
    case VarType::Empty: break;
    case VarType::Bool: out.value = Variant(r.value.Bool()); break;
    case VarType::Int32: out.value = Variant(r.value.Int32()); break;
    case VarType::Double: out.value = Variant(r.value.Double()); break;
    case VarType::String: out.value = Variant(FromUtf8(r.value.String())); break;
    case VarType::DoubleRef: out.value = Variant(r.value.DoubleRef()); break;
    }
    return out;
}

}  // namespace

InvokeResult CVEXACtrl::Invoke(std::string_view name, std::span<const Variant> args) {
    const MethodInfo* method = FindMethod(name);
    // A name the table lacks still goes to the core, without arguments, so the status and message
    // for it come from there as they do for other calls.
    if (!method) return FromCore(d_->core.Invoke(name));
    // From here a call by name is a call by number, so both forms share one conversion of
    // arguments and result.
    return Invoke(method->dispid, args);
}

InvokeResult CVEXACtrl::Invoke(int32_t dispid, std::span<const Variant> args) {
    // The texts the Qt host gave are its own; the file name methods take them
    // in the system's encoding, as RecordLog and PlayLog do.
    std::vector<CoreVariant> converted;
    converted.reserve(args.size());
    for (const Variant& v : args) {
        // A text bypasses ToCore, whose UTF-8 need not be the encoding that file names take on
        // this system.
        if (v.Type() == VarType::String) converted.emplace_back(FileName(v.String()));
        else converted.push_back(ToCore(v));
    }
    // Neither the count nor the types have been checked here; the core's verdict comes back in the
    // status of r.
    CoreInvokeResult r = d_->core.Invoke(dispid, converted);
    // FromCore reads a returned text as UTF-8, under which a lone byte 0xB0, the degree sign in
    // Latin-1, would become a replacement character. The core's result is therefore kept in r, and
    // its bytes are decoded again below.
    InvokeResult out = FromCore(r);
    // The getters' texts are Latin-1 as the receiver sent them.
    if (r.value.Type() == VarType::String) out.value = Variant(FromLatin1(r.value.String()));
    return out;
}

// --- Window -------------------------------------------------------------------

void CVEXACtrl::OnDraw(QPainter& painter, const QRect& bounds, const QRect&) {
    // The whole of bounds is painted on every call; the third rectangle is left unnamed because
    // nothing here depends on it.
    painter.fillRect(bounds, Qt::white);
    painter.drawEllipse(bounds);
}

bool CVEXACtrl::OnHelpInfo() { return d_->core.OnHelpInfo(); }

// Losing the window ends a run just as the host's own Stop does, even if the object lives on.
void CVEXACtrl::OnDestroy() { Stop(); }

// Only QObject gets the event; the core hears of a timer through OnTimer, which takes the bare
// identifier.
void CVEXACtrl::timerEvent(QTimerEvent* event) { QObject::timerEvent(event); }

void CVEXACtrl::OnTimer(int id) { d_->core.OnTimer(id); }

}  // namespace vexa
