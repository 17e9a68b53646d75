#pragma once
// The control's state behind its public header, for the control's sources and
// its tests. Hosts never include this.

#include <cstdio>
#include <functional>
#include <string>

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

// Records one playback step reads at most; a step that has more due leaves
// the rest to a zero-time timer, so the host's loop runs in between.
inline constexpr int64_t kPlaybackSliceRecords = 8192;
// Messages one playback gives about records it skips or does not wait for.
inline constexpr int32_t kMaxLogMessages = 10;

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
    int64_t nextRecordIndex = 0;
    // The latest stamp played, for a jump of more than a day; none before the
    // first record played.
    int64_t latestRecordTime = 0;
    bool recordPlayed = false;
    // First record of the run of skipped records being read; -1 outside one.
    int64_t skippedFrom = -1;
    // Messages about this log so far: bounded, so a damaged log cannot flood.
    int32_t logMessages = 0;
    // The rest of a playback step whose slice was used up; 0 when none waits.
    int sliceTimerId = 0;
    std::FILE* logFile = nullptr;
    QString logPath;
    QString logError;
    CGpsReceiver receiver;
    LogRecordBytes lastRecord = {};

    CLinkRunner runner;
    // Null: the default (a message box with a Help button, or standard error
    // for a host without widgets). Tests record instead.
    Notifier notifier;
    MonitorRunner monitor;

    bool AcceptSavedSettings();
    void CloseLog();
    void KillTimer(int& id);
    void WriteLogRecord();
    void PlayDueRecords();
    void ContinuePlayback();
    void NoteLogRecord(std::string& notes, int64_t index, const std::string& what);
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
