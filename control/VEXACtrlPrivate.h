#pragma once
// The control's state behind its public header, for the control's sources and
// its tests. Hosts never include this.

#include <cstdio>
#include <functional>

#include <QString>

#include "control/LogRecord.h"
#include "control/VEXACtrl.h"
#include "link/LinkRunner.h"
#include "receiver/GpsReceiver.h"

namespace vexa {

// The watchdog's notifications.
enum NotificationKind : int { NotifyNoReceiver = 1, NotifyNoPosition = 2 };
inline constexpr const char* kNotificationCaption = "Varonel GPS Notification";

// Shows one notification to the user and returns when it was closed.
using Notifier = std::function<void(int kind, const QString& text)>;
// Runs the Monitor GPS Connection dialog on the record; 1 Continue, else Stop.
using MonitorRunner = std::function<int(CGpsReceiver* receiver)>;

struct CVEXACtrl::Impl {
    explicit Impl(CVEXACtrl* owner) : q(owner) {}

    CVEXACtrl* q;
    int32_t started = 0;
    int32_t recording = 0;
    int32_t playing = 0;
    int32_t logEnded = 0;
    int32_t tickSeconds = 0;
    int32_t logSpeed = 1;
    // Qt's ids of the running timers, 0 when not running.
    int tickTimerId = 0;
    int logTimerId = 0;
    int watchdogTimerId = 0;
    int32_t watchdogTicks = 0;
    // The playback clock, in Unix seconds. Kept in 64 bits so that no stamp a
    // file can hold and no length of playback overflows it.
    int64_t playStartTime = 0;
    int64_t speedChangeTime = 0;
    int64_t firstRecordTime = 0;
    int64_t nextRecordTime = 0;
    int32_t nextRecordIndex = 0;
    // The record's position is one the user had: a configuration was taken
    // over, a fix received or a log record played. Until then it is the
    // record's zero, which Stop must not save over the user's start.
    int32_t positionKnown = 0;
    std::FILE* logFile = nullptr;
    CGpsReceiver receiver;
    LogRecordBytes lastRecord = {};

    CLinkRunner runner;
    // Null: the default (a message box with a Help button, or standard error
    // for a host without widgets). Tests record instead.
    Notifier notifier;
    MonitorRunner monitor;

    bool AcceptSavedSettings();
    void TakeOver(const ReceiverConfig& config);
    void CloseLog();
    void KillTimer(int& id);
    void WriteLogRecord();
    void PlayDueRecords();
    void Watchdog();
    void Notify(int kind);
    bool WaitForTransfer(bool upload);
    bool Transfer(bool upload, int32_t route);
};

// Test access to the internals.
class CVEXACtrlAccess {
public:
    using Impl = CVEXACtrl::Impl;
    static Impl& Of(CVEXACtrl& control) { return *control.d_; }
};

// The notification texts, with the Magellan hint when `silentUntilFix`.
QString NotificationText(int kind, bool silentUntilFix);

}  // namespace vexa
