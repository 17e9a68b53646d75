#include "control/VEXACtrl.h"

#include <QFile>
#include <QPainter>
#include <QTimerEvent>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

#include "control/DialogSeams.h"
#include "control/VEXACtrlPrivate.h"
#include "platform/Clock.h"
#include "platform/Decimal.h"
#include "platform/PrivateProfile.h"
#include "platform/UserInterface.h"
#include "receiver/DeviceTable.h"
#include "settings/EntryCheck.h"
#include "ui/InitDlg.h"
#include "settings/InitOpening.h"
#include "settings/InitSettings.h"

namespace vexa {
namespace {

using namespace std::chrono_literals;

int32_t ClampPeriod(int32_t seconds) { return seconds < 1 ? 0 : seconds > 60 ? 60 : seconds; }


const DeviceInfo* LinkRow(const CGpsReceiver& receiver) { return FindDevice(receiver.linkDevice); }

}  // namespace

QString NotificationText(int kind, bool silentUntilFix) {
    if (kind == NotifyNoPosition) {
        return QStringLiteral(
            "GPS has not acquired a position in 3 minutes.\n\n"
            "1. Check batteries (if applicable).\n"
            "2. Make sure the GPS receiver has a full view of the sky.\n"
            "3. Make sure init date/time are correct.\n"
            "4. Make sure init latitude/longitude are correct.");
    }
    QString text = QStringLiteral(
        "No GPS receiver has been detected.\n\n"
        "1. Check batteries (if applicable).\n"
        "2. Make sure the cables are securely connected.\n"
        "3. Make sure com port and settings are correct.\n"
        "4. Make sure the GPS receiver is ON (if applicable).\n"
        "5. Make sure the GPS receiver is in the correct mode.");
    if (silentUntilFix) text += QStringLiteral("\n6. GPS Receiver may not communicate until it has a fix.");
    return text;
}

// --- Construction -----------------------------------------------------------

CVEXACtrl::CVEXACtrl(QObject* parent) : QObject(parent), d_(std::make_unique<Impl>(this)) {}

CVEXACtrl::~CVEXACtrl() { Stop(); }

bool CVEXACtrl::Init() {
    if (d_->started) return true;
    if (!DialogsCanShow()) {
        UserInterface().ShowMessage("The Initialize GPS dialog needs a graphical host.",
                                    MessageIcon::Warning, nullptr);
        return false;
    }
    CInitDlg dialog(false);
    if (dialog.exec() != QDialog::Accepted) return false;
    TakeOverConfiguration(d_->receiver, *dialog.GetConfig());
    return true;
}

bool CVEXACtrl::Impl::AcceptSavedSettings() {
    if (DialogsCanShow()) {
        CInitDlg dialog(true);
        if (dialog.exec() != QDialog::Accepted) return false;
        TakeOverConfiguration(receiver, *dialog.GetConfig());
        return true;
    }
    // A host without widgets takes the dialog's own steps without the dialog.
    ReceiverConfig config{};
    const AcceptResult result = vexa::AcceptSavedSettings(config);
    if (!result.accepted) {
        UserInterface().ShowMessage(result.message, MessageIcon::Warning, nullptr);
        return false;
    }
    TakeOverConfiguration(receiver, config);
    return true;
}

bool CVEXACtrl::Start(int32_t etime) {
    Impl& d = *d_;
    if (d.started) return true;
    if (etime < 0) {
        if (!d.AcceptSavedSettings()) return false;
        etime = etime == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max()
                                                             : -etime;
    }
    etime = ClampPeriod(etime);
    d.receiver.Reset();
    d.tickSeconds = etime;
    if (d.tickSeconds != 0) d.tickTimerId = startTimer(d.tickSeconds * 1000);
    d.watchdogTimerId = startTimer(30000);
    d.watchdogTicks = 0;
    d.receiver.positionAcquired = 0;
    d.runner.Start(d.receiver);  // clears threadRunning again when the thread cannot start
    d.started = 1;
    return true;
}

void CVEXACtrl::Impl::KillTimer(int& id) {
    if (id == 0) return;
    q->killTimer(id);
    id = 0;
}

void CVEXACtrl::Impl::CloseLog() {
    if (logFile) std::fclose(logFile);
    logFile = nullptr;
}

void CVEXACtrl::Stop() {
    Impl& d = *d_;
    if (!d.started) return;
    d.KillTimer(d.watchdogTimerId);
    if (d.recording) {
        d.CloseLog();
        d.recording = 0;
    }
    if (d.playing) {
        d.CloseLog();
        d.playing = 0;
        d.receiver.playingLog = 0;
    }
    d.KillTimer(d.tickTimerId);
    d.KillTimer(d.logTimerId);

    d.receiver.stopRequested = 1;
    d.runner.Stop();  // returns once the worker has closed the port and ended
    const IClock& clock = Clock();
    const uint32_t from = clock.TickMilliseconds();
    while (static_cast<uint32_t>(clock.TickMilliseconds() - from) < 500) std::this_thread::sleep_for(10ms);

    double latitude, longitude;
    {
        std::lock_guard guard(d.receiver.lock);
        latitude = d.receiver.latitude;
        longitude = d.receiver.longitude;
    }
    // A position played from a damaged log may be NaN or infinite; saved, it
    // would be refused by the next start's check of the saved settings.
    if (std::isfinite(latitude) && std::isfinite(longitude)) {
        profile::WriteString("Init", "lat", FormatFixed6(latitude));
        profile::WriteString("Init", "lon", FormatFixed6(longitude));
    }
    d.started = 0;
}

// --- Getters ----------------------------------------------------------------

double CVEXACtrl::Latitude() {
    std::lock_guard guard(d_->receiver.lock);
    return d_->receiver.latitude;
}

double CVEXACtrl::Longitude() {
    std::lock_guard guard(d_->receiver.lock);
    return d_->receiver.longitude;
}

double CVEXACtrl::Elevation() {
    std::lock_guard guard(d_->receiver.lock);
    return d_->receiver.elevation;
}

double CVEXACtrl::Speed() {
    std::lock_guard guard(d_->receiver.lock);
    return d_->receiver.speed;
}

double CVEXACtrl::Heading() {
    std::lock_guard guard(d_->receiver.lock);
    return d_->receiver.heading;
}

QString CVEXACtrl::Time() { return QString::fromLatin1(TakeSnapshot(d_->receiver).Time()); }

QString CVEXACtrl::Date() { return QString::fromLatin1(TakeSnapshot(d_->receiver).Date()); }

int32_t CVEXACtrl::Status() { return d_->receiver.status.load(); }

int32_t CVEXACtrl::TotalBytes() { return d_->receiver.totalBytes.load(); }

bool CVEXACtrl::IsGarmin45() {
    const DeviceInfo* row = LinkRow(d_->receiver);
    return row && row->takesRoutes;
}

QString CVEXACtrl::DeviceName() {
    const DeviceInfo* row = FindDevice(d_->receiver.config.deviceIndex);
    if (!row || d_->receiver.linkDevice.load() < 0) return {};
    return QString::fromLatin1(row->name.data(), static_cast<qsizetype>(row->name.size()));
}

QString CVEXACtrl::DevicePath() {
    if (d_->receiver.linkDevice.load() < 0) return {};
    return QString::fromStdString(ConfiguredPortPath(d_->receiver.config.portIndex));
}

bool CVEXACtrl::ChannelCounts(int32_t* valid, int32_t* ephemeris, int32_t* navigation) {
    const Impl& d = *d_;
    const DeviceInfo* row = LinkRow(d.receiver);
    if (!d.started || d.playing || !row || !row->reportsChannels) return false;
    std::lock_guard guard(d_->receiver.lock);
    if (valid) *valid = d.receiver.satellitesV;
    if (ephemeris) *ephemeris = d.receiver.satellitesE;
    if (navigation) *navigation = d.receiver.satellitesN;
    return true;
}

void CVEXACtrl::Test() {
    Impl& d = *d_;
    int result = 1;
    if (d.monitor) {
        result = d.monitor(&d.receiver);
    } else if (DialogsCanShow()) {
        result = RunMonitorDialog(&d.receiver);
    } else {
        UserInterface().ShowMessage("The Monitor GPS Connection dialog needs a graphical host.",
                                    MessageIcon::Warning, nullptr);
    }
    if (result != 1) {
        Stop();
        emit EndOfTransfer(false);
    }
}

void CVEXACtrl::AboutBox() {
    if (DialogsCanShow()) RunAboutDialog();
    else UserInterface().ShowMessage("The About box needs a graphical host.", MessageIcon::Information, nullptr);
}

// --- Window -------------------------------------------------------------------

void CVEXACtrl::OnDraw(QPainter& painter, const QRect& bounds, const QRect&) {
    painter.fillRect(bounds, Qt::white);
    painter.drawEllipse(bounds);
}

bool CVEXACtrl::OnHelpInfo() {
    UserInterface().ShowHelp("vexa32.hlp", 0);
    return true;
}

void CVEXACtrl::OnDestroy() { Stop(); }

void CVEXACtrl::timerEvent(QTimerEvent* event) {
    const int id = event->timerId();
    const Impl& d = *d_;
    if (id == d.tickTimerId) OnTimer(kTickTimer);
    else if (id == d.logTimerId) OnTimer(kLogTimer);
    else if (id == d.watchdogTimerId) OnTimer(kWatchdogTimer);
    else QObject::timerEvent(event);
}

void CVEXACtrl::OnTimer(int id) {
    Impl& d = *d_;
    if (id == kTickTimer && d.tickTimerId != 0) {
        if (d.started && d.playing) d.PlayDueRecords();
        // A host that stopped from its EndOfLog handler gets no Tick after it.
        if (d.tickTimerId != 0) emit Tick();
    } else if (id == kLogTimer && d.logTimerId != 0) {
        if (d.recording) d.WriteLogRecord();
        else if (d.started && d.playing) d.PlayDueRecords();
    } else if (id == kWatchdogTimer && d.watchdogTimerId != 0) {
        d.Watchdog();
    }
}

// --- Watchdog -----------------------------------------------------------------

void CVEXACtrl::Impl::Watchdog() {
    ++watchdogTicks;
    if (receiver.status.load() == 0) {
        KillTimer(watchdogTimerId);
        Notify(NotifyNoReceiver);
    } else if (watchdogTicks >= 6) {
        KillTimer(watchdogTimerId);
        if (receiver.positionAcquired.load() == 0) Notify(NotifyNoPosition);
    }
}

void CVEXACtrl::Impl::Notify(int kind) {
    const DeviceInfo* row = LinkRow(receiver);
    const QString text = NotificationText(kind, row && row->silentUntilFix);
    if (notifier) notifier(kind, text);
    else if (DialogsCanShow()) ShowNotificationBox(kind, text);
    else UserInterface().ShowMessage(text.toStdString(), MessageIcon::Warning, nullptr);
}

// --- Log files ----------------------------------------------------------------

bool CVEXACtrl::RecordLog(const QString& filename, bool append) {
    Impl& d = *d_;
    if (!d.started || d.recording || d.playing) return d.recording != 0;
    std::FILE* file = std::fopen(QFile::encodeName(filename).constData(), append ? "a+b" : "wb");
    if (!file) return false;
    d.logFile = file;
    d.logTimerId = startTimer(1000);
    std::memset(d.lastRecord, 0, sizeof d.lastRecord);
    d.recording = 1;
    return true;
}

void CVEXACtrl::Impl::WriteLogRecord() {
    if (!recording || !logFile) return;
    const int64_t now = Clock().UnixSeconds();
    LogRecord record;
    {
        std::lock_guard guard(receiver.lock);
        record.status = receiver.status.load();
        record.latitude = receiver.latitude;
        record.longitude = receiver.longitude;
        record.elevation = receiver.elevation;
        record.heading = receiver.heading;
        record.speed = receiver.speed;
    }
    record.timeStamp = LogTimeStamp(now);
    LogRecordBytes bytes;
    EncodeLogRecord(record, bytes);
    if (std::memcmp(bytes, lastRecord, kLogRecordValueBytes) == 0) return;
    std::memcpy(lastRecord, bytes, sizeof lastRecord);
    // Each record reaches the file at once, so a host that crashes loses at
    // most the second it was in.
    std::fwrite(bytes, 1, sizeof bytes, logFile);
    std::fflush(logFile);
}

bool CVEXACtrl::PlayLog(const QString& filename, int32_t evtime) {
    Impl& d = *d_;
    Stop();
    evtime = ClampPeriod(evtime);
    d.receiver.Reset();
    d.tickSeconds = evtime;
    std::FILE* file = std::fopen(QFile::encodeName(filename).constData(), "rb");
    if (!file) return false;
    d.nextRecordIndex = 0;
    LogRecordBytes bytes;
    if (std::fread(bytes, 1, sizeof bytes, file) != sizeof bytes) {
        std::fclose(file);
        return false;
    }
    d.logFile = file;
    d.firstRecordTime = d.nextRecordTime = DecodeLogRecord(bytes).timeStamp;
    d.playStartTime = d.speedChangeTime = Clock().UnixSeconds();
    d.logSpeed = 1;
    d.started = 1;
    d.playing = 1;
    d.receiver.playingLog = 1;
    d.logEnded = 0;
    d.PlayDueRecords();
    // The host may have stopped from its EndOfLog handler: then no timer.
    if (!d.playing) return true;
    if (d.tickSeconds != 0) d.tickTimerId = startTimer(d.tickSeconds * 1000);
    else d.logTimerId = startTimer(1000);
    return true;
}

void CVEXACtrl::Impl::PlayDueRecords() {
    const bool endedBefore = logEnded != 0;
    if (started && playing && logFile) {
        const int64_t now = Clock().UnixSeconds();
        const int64_t elapsed = (now - speedChangeTime) * logSpeed + (speedChangeTime - playStartTime);
        LogRecordBytes bytes;
        while (nextRecordTime - firstRecordTime <= elapsed) {
            const off_t at = static_cast<off_t>(kLogRecordSize) * nextRecordIndex;
            if (fseeko(logFile, at, SEEK_SET) != 0 ||
                std::fread(bytes, 1, sizeof bytes, logFile) != sizeof bytes) {
                logEnded = 1;
                break;
            }
            const LogRecord r = DecodeLogRecord(bytes);
            {
                std::lock_guard guard(receiver.lock);
                receiver.latitude = r.latitude;
                receiver.longitude = r.longitude;
                receiver.elevation = r.elevation;
                receiver.heading = r.heading;
                receiver.speed = r.speed;
                // The record's status is the file's word; the record holds 0 to 3.
                receiver.status = r.status < 0 ? 0 : r.status > 3 ? 3 : r.status;
                LogStampDate(r.timeStamp, receiver.gpsDate);
                LogStampTime(r.timeStamp, receiver.gpsTime);
            }
            ++nextRecordIndex;
            if (std::fread(bytes, 1, sizeof bytes, logFile) != sizeof bytes) {
                logEnded = 1;
                break;
            }
            nextRecordTime = DecodeLogRecord(bytes).timeStamp;
        }
    }
    if (!endedBefore && logEnded) emit q->EndOfLog();
}

bool CVEXACtrl::AtEndOfLog() { return d_->started && d_->playing && d_->logEnded; }

int32_t CVEXACtrl::SetLogSpeed(int32_t speed) {
    Impl& d = *d_;
    if (!(d.started && d.playing)) return 1;
    const int32_t previous = d.logSpeed;
    speed = speed < 1 ? 1 : speed > 60 ? 60 : speed;
    if (speed != d.logSpeed) {
        const int64_t now = Clock().UnixSeconds();
        d.playStartTime -= (now - d.speedChangeTime) * (d.logSpeed - 1);
        d.speedChangeTime = now;
    }
    d.logSpeed = speed;
    return previous;
}

// --- Waypoints ----------------------------------------------------------------

void CVEXACtrl::ClearWaypoints() { d_->receiver.waypointCount = 0; }

bool CVEXACtrl::AddWaypoint(double lat, double lon) {
    CGpsReceiver& r = d_->receiver;
    const int32_t count = r.waypointCount.load();
    if (count >= kMaxWaypoints || count < 0) return false;
    r.waypoints[count] = Waypoint{lat, lon};
    r.waypointCount = count + 1;
    return true;
}

int32_t CVEXACtrl::GetWaypointCount() { return d_->receiver.waypointCount.load(); }

void CVEXACtrl::RestartWaypoints() { d_->receiver.waypointCursor = 0; }

bool CVEXACtrl::GetNextWaypoint(double* lat, double* lon) {
    CGpsReceiver& r = d_->receiver;
    const int32_t cursor = r.waypointCursor.load();
    const int32_t count = r.waypointCount.load();
    if (cursor >= 0 && cursor < count && count <= kMaxWaypoints) {
        if (lat) *lat = r.waypoints[cursor].latitude;
        if (lon) *lon = r.waypoints[cursor].longitude;
        r.waypointCursor = cursor + 1;
        return true;
    }
    r.waypointCount = 0;
    return false;
}

bool CVEXACtrl::Impl::WaitForTransfer(bool upload) {
    const auto progress = [&] {
        return upload ? receiver.waypointCursor.load() : receiver.waypointCount.load();
    };
    // Each value of the counter is reported once, the last one too.
    int32_t reported = progress();
    const auto report = [&](int32_t now) {
        if (now == reported) return;
        reported = now;
        emit q->TransferProgress(now, upload ? receiver.waypointCount.load() : -1);
    };
    const IClock& clock = Clock();
    for (;;) {
        if (receiver.transferComplete.load()) {
            report(progress());
            return true;
        }
        const int32_t noted = progress();
        report(noted);
        const int64_t notedSecond = clock.UnixSeconds();
        while (!receiver.transferComplete.load() && progress() == noted &&
               clock.UnixSeconds() - notedSecond < 10) {
            std::this_thread::sleep_for(5ms);
        }
        if (!receiver.transferComplete.load() && progress() == noted) return false;
    }
}

bool CVEXACtrl::Impl::Transfer(bool upload, int32_t route) {
    {
        std::lock_guard guard(receiver.lock);
        receiver.transferComplete = 0;
        receiver.waypointCursor = 0;
        receiver.routeNumber = route;
        if (!upload) receiver.waypointCount = 0;
        receiver.linkCommand = upload ? (route == -1 ? LinkSendWaypoints : LinkSendRoute)
                                      : (route == -1 ? LinkGetWaypoints : LinkGetRoute);
    }
    const bool ok = WaitForTransfer(upload);
    {
        // A command nobody took is withdrawn, so that no worker serves it
        // later (a receiver plugged back in would empty the list the host has
        // filled since, or switch the line unasked).
        std::lock_guard guard(receiver.lock);
        receiver.linkCommand = LinkNone;
    }
    // Ends a stalled transfer: the worker returns the line to its settings.
    receiver.transferComplete = 1;
    emit q->EndOfTransfer(ok);
    return ok;
}

bool CVEXACtrl::GetFromDevice(int32_t route) { return d_->Transfer(false, route); }

bool CVEXACtrl::SendToDevice(int32_t route) { return d_->Transfer(true, route); }

// --- Dispatch -----------------------------------------------------------------

namespace {

InvokeResult Result(Variant value = {}) {
    InvokeResult r;
    r.value = std::move(value);
    return r;
}

}  // namespace

InvokeResult CVEXACtrl::Invoke(std::string_view name, std::span<const Variant> args) {
    const MethodInfo* method = FindMethod(name);
    if (!method) {
        InvokeResult r;
        r.status = InvokeStatus::UnknownMember;
        r.message = QStringLiteral("no method named \"%1\"")
                        .arg(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
        return r;
    }
    return Invoke(method->dispid, args);
}

InvokeResult CVEXACtrl::Invoke(int32_t dispid, std::span<const Variant> args) {
    const MethodInfo* method = FindMethod(dispid);
    InvokeResult failed;
    if (!method) {
        failed.status = InvokeStatus::UnknownMember;
        failed.message = QStringLiteral("no method with dispatch id %1").arg(dispid);
        return failed;
    }
    failed.status = CheckArguments(*method, args, &failed.message);
    if (failed.status != InvokeStatus::Ok) return failed;

    const auto arg = [&](size_t i) { return i < args.size() ? args[i] : Variant(); };
    const auto real = [&](size_t i) {
        const Variant v = arg(i);
        return v.Type() == VarType::Int32 ? static_cast<double>(v.Int32()) : v.Double();
    };
    switch (dispid) {
    case 1: Stop(); return Result();
    case 2: return Result(Latitude());
    case 3: return Result(Longitude());
    case 4: return Result(TotalBytes());
    case 5: return Result(Status());
    case 6: return Result(Time());
    case 7: return Result(Elevation());
    case 8: return Result(Speed());
    case 9: return Result(Heading());
    case 10: return Result(Init());
    case 11: return Result(Start(arg(0).Int32()));
    case 12: return Result(RecordLog(arg(0).String(), arg(1).Bool()));
    case 13: return Result(PlayLog(arg(0).String(), arg(1).Int32()));
    case 14: return Result(AtEndOfLog());
    case 15: return Result(SetLogSpeed(arg(0).Int32()));
    case 16: Test(); return Result();
    case 17: return Result(Date());
    case 18: ClearWaypoints(); return Result();
    case 19: return Result(AddWaypoint(real(0), real(1)));
    case 20: return Result(GetWaypointCount());
    case 21: RestartWaypoints(); return Result();
    case 22: return Result(GetNextWaypoint(arg(0).DoubleRef(), arg(1).DoubleRef()));
    case 23: return Result(GetFromDevice(arg(0).Int32()));
    case 24: return Result(SendToDevice(arg(0).Int32()));
    case 25: return Result(IsGarmin45());
    case kDispidAboutBox: AboutBox(); return Result();
    }
    failed.status = InvokeStatus::UnknownMember;
    failed.message = QStringLiteral("no method with dispatch id %1").arg(dispid);
    return failed;
}

}  // namespace vexa
