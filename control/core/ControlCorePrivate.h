#pragma once
// The control's state behind its header, for the control's faces and its
// tests. Hosts never include this.

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "control/core/ControlCore.h"
#include "control/core/LogRecord.h"
#include "link/LinkRunner.h"
#include "platform/EventLoop.h"
#include "receiver/GpsReceiver.h"

namespace vexa {

// The watchdog's notifications.
enum NotificationKind : int { NotifyNoReceiver = 1, NotifyNoPosition = 2 };
inline constexpr const char* kNotificationCaption = "Varonel GPS Notification";

// Shows one notification to the user and returns when it was closed.
using Notifier = std::function<void(int kind, const std::string& text)>;
// Runs the Monitor GPS Connection dialog on the record; 1 Continue, else Stop.
using MonitorRunner = std::function<int(CGpsReceiver* receiver)>;

// Records one playback step reads at most; a step that has more due leaves
// the rest to a zero-time timer, so the host's loop runs in between.
inline constexpr int64_t kPlaybackSliceRecords = 8192;
// Messages one playback gives about records it skips or does not wait for.
inline constexpr int32_t kMaxLogMessages = 10;

struct ControlCore::Impl {
    Impl(IEventLoop& loop, IControlEvents& events);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // The host's loop and events; null once a destroyed control's stop was
    // handed over.
    IEventLoop* loop;
    IControlEvents* events;
    ControlDialogs dialogs;
    int32_t started = 0;
    int32_t recording = 0;
    int32_t playing = 0;
    int32_t logEnded = 0;
    int32_t tickSeconds = 0;
    int32_t logSpeed = 1;
    // The run writes the last position and location to the settings file:
    // not for one a host started on its own configuration.
    bool savesSettings = true;
    // The loop's ids of the running timers, 0 when not running.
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
    // The record's position is one the user had: a configuration was taken
    // over, a fix received or a log record played. Until then it is the
    // record's zero, which Stop must not save over the user's start.
    int32_t positionKnown = 0;
    RecordFile logFile;
    std::string logPath;
    std::string logError;
    CGpsReceiver receiver;
    LogRecordBytes lastRecord = {};

    // Counts the Starts, so that the end of an earlier run's link, heard late,
    // is not taken for the end of this one's. Read by the worker: declared
    // before the runner, which outlives no worker.
    std::atomic<uint32_t> runNumber{0};
    std::string linkEnd;
    // The end of a link by itself, from the worker to the host's loop: the run
    // it ended, then a count on an eventfd whose notifier wakes the loop. A
    // write and a read of one descriptor order the two threads.
    std::atomic<uint32_t> endedRun{0};
    std::unique_ptr<LoopWake> endWake;
    // The worker's units for a host that asked, the same way.
    std::unique_ptr<LoopWake> unitsWake;
    std::atomic<bool> linkEndPending{false};
    // The worker decoded something since the host last looked; endWake wakes
    // the loop for it too.
    std::atomic<bool> changePending{false};
    CLinkRunner runner;
    bool promptReads = false;
    bool quickTransfers = false;
    // The values RecordChanged last told of.
    Fix told;
    // Where this run saves its position, fixed when the stop begins: a stop
    // that ends later saves where the host's settings were.
    std::filesystem::path savePath;
    double savedLatitude = 0.0, savedLongitude = 0.0;
    // Null: the dialogs' (a message box with a Help button, or standard
    // error for a host without widgets). Tests record instead.
    Notifier notifier;
    MonitorRunner monitor;

    bool AcceptSavedSettings();
    // The Initialize GPS dialog, or its checks alone where none can show.
    bool RunInit(bool silent, ReceiverConfig& config);
    void OnTimer(int id);
    // The common part of Start and StartFrom, on the configuration taken over.
    void StartTracking(int32_t etime, bool saveToSettings);
    void TakeOver(const ReceiverConfig& config);
    void CloseLog();
    void KillTimer(int& id);
    int StartTimer(int milliseconds, int which);
    void WriteLogRecord();
    void PlayDueRecords();
    void ContinuePlayback();
    void NoteLogRecord(std::string& notes, int64_t index, const std::string& what);
    void Watchdog();
    void Notify(int kind);
    bool WaitForTransfer(bool upload);
    bool Transfer(bool upload, int32_t route);
    void LinkEndedByItself(uint32_t run);
    // Any thread: run `run`'s link has ended by itself.
    void TellLinkEnded(uint32_t run);
    // Any thread: the worker decoded units, the record may have changed.
    void TellDecoded();
    void Wake();
    // Emits RecordChanged when the values differ from those last told.
    void NoteRecordChanged();
    // Stop in two halves: what needs the host's thread (timers, logs, raising
    // the stop), and the waits with the position's save, which may run on
    // another thread.
    void BeginStop();
    // `saveOnlyWhenChanged`: the position was saved when the stop began.
    void FinishStop(bool saveOnlyWhenChanged);
    // The position as the settings file receives it; false when not finite.
    bool SavePosition(bool onlyWhenChanged);
};

// Stops that the destructors of controls handed over and that still wait;
// a new start waits for them first, so the port and the saved position are
// as the stopped control left them.
void FinishPendingStops();

class CVEXACtrl;

// Test access to the internals.
class CVEXACtrlAccess {
public:
    using Impl = ControlCore::Impl;
    static Impl& Of(ControlCore& control) { return *control.d_; }
    // Defined by the Qt control.
    static Impl& Of(CVEXACtrl& control);
};

}  // namespace vexa
