/*
 * Runs one GPS session at a time for a host: a live link, where a worker thread fills the shared
 * receiver record, or a log file played back into that same record. Start, StartFrom and PlayLog
 * set a session up, timers on the host's loop drive ticks, recording, playback and the watchdog,
 * and Stop or the destructor ends it. The worker's callbacks only set flags and post a wake; the
 * host's loop then compares snapshots and raises the events. Waypoint transfers put a command in
 * the record and block the caller until the worker finishes or progress stalls. Invoke maps
 * dispatch ids onto the same public methods.
 */
#include "control/core/ControlCore.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <list>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "control/core/ControlCorePrivate.h"
#include "control/core/Dialogs.h"
#include "platform/Clock.h"
#include "platform/CommSettings.h"
#include "platform/Decimal.h"
#include "platform/EventLoop.h"
#include "platform/PrivateProfile.h"
#include "platform/UserFile.h"
#include "platform/UserInterface.h"
#include "protocols/DeviceTable.h"
#include "settings/EntryCheck.h"
#include "settings/InitOpening.h"
#include "settings/InitSettings.h"

namespace vexa {
namespace {

using namespace std::chrono_literals;

// Zero means "no tick timer" to the callers, so anything below 1 becomes 0. The upper bound keeps
// seconds * 1000 far from overflow: -5 gives 0, 7 stays 7, 90 gives 60.
int32_t ClampPeriod(int32_t seconds) { return seconds < 1 ? 0 : seconds > 60 ? 60 : seconds; }


// Goes by the device of the link, not by the configured index. The result may be null, so callers
// test it before reading a column.
const DeviceInfo* LinkRow(const CGpsReceiver& receiver) { return FindDevice(receiver.linkDevice); }

}  // namespace

// Any kind other than NotifyNoPosition gets the no-receiver text, and silentUntilFix matters for
// that text alone.
std::string NotificationText(int kind, bool silentUntilFix) {
    if (kind == NotifyNoPosition) {
        return std::string(
            "GPS has not acquired a position in 3 minutes.\n\n"
            "1. Check batteries (if applicable).\n"
            "2. Make sure the GPS receiver has a full view of the sky.\n"
            "3. Make sure init date/time are correct.\n"
            "4. Make sure init latitude/longitude are correct.");
    }
    std::string text = std::string(
        "No GPS receiver has been detected.\n\n"
        "1. Check batteries (if applicable).\n"
        "2. Make sure the cables are securely connected.\n"
        "3. Make sure com port and settings are correct.\n"
        "4. Make sure the GPS receiver is ON (if applicable).\n"
        "5. Make sure the GPS receiver is in the correct mode.");
    if (silentUntilFix) text += std::string("\n6. GPS Receiver may not communicate until it has a fix.");
    return text;
}

// --- Construction -----------------------------------------------------------

ControlCore::Impl::Impl(IEventLoop& hostLoop, IControlEvents& hostEvents) : loop(&hostLoop), events(&hostEvents) {
    // Runs in the host's event loop. Each flag is cleared before it is acted on, so a change that
    // comes in while a handler runs sets the flag again and is not lost.
    endWake = std::make_unique<LoopWake>(*loop, [this] {
        // The values first: a link that ended after a last fix tells it.
        if (changePending.exchange(false)) NoteRecordChanged();
        if (linkEndPending.exchange(false)) LinkEndedByItself(endedRun.load());
    });
    // The tap may have been switched off between the post and this call, and events is null once
    // the destructor has let the host go; in both cases the wake is dropped.
    unitsWake = std::make_unique<LoopWake>(*loop, [this] {
        if (receiver.tap.Enabled() && events) events->PassthroughReady();
    });
    // Told on the worker's thread; heard on the host's, in its event loop.
    runner.OnEndedByItself([this] { TellLinkEnded(runNumber.load()); });
    runner.OnDecoded([this] { TellDecoded(); });
    receiver.tap.SetWake([this] { unitsWake->Post(); });
}

// The worker's callbacks post through both wakes, so the worker must have ended before they are
// freed. For a control destroyed while started this may run on the stopper's thread.
ControlCore::Impl::~Impl() {
    runner.Stop();  // no worker is left to write to the descriptors
    endWake.reset();
    unitsWake.reset();
}

void ControlCore::Impl::Wake() { endWake->Post(); }

// The run number is stored before the flag, so whoever sees the flag reads the run it belongs to.
// StartTracking also calls this when no worker could be started, so the host hears of that through
// its loop as well.
void ControlCore::Impl::TellLinkEnded(uint32_t run) {
    endedRun = run;
    linkEndPending = true;
    Wake();
}

void ControlCore::Impl::TellDecoded() {
    // One wake-up until the host has looked: the count on the descriptor
    // would say nothing more.
    if (!changePending.exchange(true)) Wake();
}

namespace {

// Compares bit patterns, not numbers: an unchanged NaN counts as equal and raises no endless
// events, while 0.0 and -0.0 count as different.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The values a host is told of; the byte count is not one of them.
bool SameValues(const Fix& a, const Fix& b) {
    return a.status == b.status && SameBits(a.latitude, b.latitude) && SameBits(a.longitude, b.longitude) &&
           SameBits(a.elevation, b.elevation) && SameBits(a.speed, b.speed) && SameBits(a.heading, b.heading) &&
           std::memcmp(a.gpsDate, b.gpsDate, sizeof a.gpsDate) == 0 &&
           std::memcmp(a.gpsTime, b.gpsTime, sizeof a.gpsTime) == 0 && a.satellitesV == b.satellitesV &&
           a.satellitesE == b.satellitesE && a.satellitesN == b.satellitesN;
}

}  // namespace

// Live fixes and played records both come through here. told is replaced before the event is
// raised, so a handler that leads back here finds nothing new and the same values are not reported
// twice.
void ControlCore::Impl::NoteRecordChanged() {
    if (!started) return;
    const Fix now = TakeSnapshot(receiver);
    if (SameValues(now, told)) return;
    told = now;
    events->RecordChanged();
}

ControlCore::ControlCore(IEventLoop& loop, IControlEvents& events) : d_(std::make_unique<Impl>(loop, events)) {}

void ControlCore::SetDialogs(ControlDialogs dialogs) { d_->dialogs = std::move(dialogs); }

// run shows whether the news is still current: if the worker of run 3 ended but a new Start has
// made it run 4 meanwhile, the message is dropped. started stays set, so timers and an open log
// remain until the session is stopped.
void ControlCore::Impl::LinkEndedByItself(uint32_t run) {
    if (run != runNumber.load() || !started || playing) return;
    const std::string why = runner.LastFailure();
    linkEnd = why.empty() ? std::string("The link to the receiver ended.") : why;
    events->LinkEnded(linkEnd);
}

// A running session keeps its configuration: while started this answers true without showing a
// dialog.
bool ControlCore::Init() {
    if (d_->started) return true;
    ReceiverConfig config{};
    if (!d_->RunInit(false, config)) return false;
    d_->TakeOver(config);
    return true;
}

// Asks in turn the host's own dialog, the dialog library if it is allowed, and, only when silent,
// the saved settings. shown is -1 while nobody has answered, 1 for accepted and another value from
// 0 up for refused. The caller takes config over only when this returns true.
bool ControlCore::Impl::RunInit(bool silent, ReceiverConfig& config) {
    int shown = dialogs.init ? dialogs.init(silent, config) : -1;
    if (shown < 0) {
        if (const DialogTable* table = dialogs.useLibrary ? Dialogs() : nullptr) shown = table->runInit(silent, &config) ? 1 : 0;
    }
    if (shown >= 0) return shown == 1;
    if (!silent) {
        UserInterface().ShowMessage("The Initialize GPS dialog needs a graphical host.", MessageIcon::Warning,
                                    nullptr);
        return false;
    }
    // A host without widgets takes the dialog's own steps without the dialog.
    const AcceptResult result = vexa::AcceptSavedSettings(config);
    if (!result.accepted) {
        UserInterface().ShowMessage(result.message, MessageIcon::Warning, nullptr);
        return false;
    }
    return true;
}

// Once positionKnown is set, SavePosition may write the record's position even if no fix ever
// arrives, as long as its other tests pass.
void ControlCore::Impl::TakeOver(const ReceiverConfig& config) {
    TakeOverConfiguration(receiver, config);
    positionKnown = 1;
}

bool ControlCore::Impl::AcceptSavedSettings() {
    ReceiverConfig config{};
    if (!RunInit(true, config)) return false;
    TakeOver(config);
    return true;
}

// The sign of etime picks the source of the configuration, its size the tick period. Start(-5)
// accepts the saved settings silently and then ticks every 5 seconds; Start(5) goes on with the
// configuration already in the receiver.
bool ControlCore::Start(int32_t etime) {
    Impl& d = *d_;
    if (d.started) return true;
    // Controls destroyed earlier may still be closing their port and saving a position. Waiting
    // for them first lets this session open the same port and read the position they leave.
    FinishPendingStops();
    if (etime < 0) {
        if (!d.AcceptSavedSettings()) return false;
        // The smallest int32_t has no positive counterpart, so negating it would overflow. The
        // largest value stands in for it, and ClampPeriod brings that down to 60.
        etime = etime == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max()
                                                             : -etime;
    }
    d.StartTracking(etime, true);
    return true;
}

// Takes the caller's configuration instead of the saved one and passes false for saving, so the
// position of this session is not written to the settings. A negative etime has no special meaning
// here: it clamps to 0, which means no ticks.
bool ControlCore::StartFrom(const ReceiverConfig& config, int32_t etime) {
    Impl& d = *d_;
    if (d.started) return true;
    FinishPendingStops();
    d.TakeOver(config);
    d.StartTracking(etime, false);
    return true;
}

// The worker is started last, when the record, the timers and the run number are ready for it. The
// snapshot taken right after the reset is the baseline for NoteRecordChanged, so the first value
// that differs from an empty record raises an event.
void ControlCore::Impl::StartTracking(int32_t etime, bool saveToSettings) {
    receiver.Reset();
    told = TakeSnapshot(receiver);
    // The settings entry can switch quick transfers on but cannot switch off what the host asked
    // for. Both choices are read once here, so a later change waits for the next start.
    runner.SetReads(promptReads ? ReadMode::Quiet : ReadMode::Window,
                    quickTransfers || profile::GetInt("Transfers", "quick", 0) == 1);
    savesSettings = saveToSettings;
    tickSeconds = ClampPeriod(etime);
    if (tickSeconds != 0) tickTimerId = StartTimer(tickSeconds * 1000, kTickTimer);
    watchdogTimerId = StartTimer(30000, kWatchdogTimer);
    watchdogTicks = 0;
    receiver.positionAcquired = 0;
    linkEnd.clear();
    // Raised before the worker can run, so its end is reported under the new number and late news
    // of an earlier run no longer matches.
    ++runNumber;
    // A thread that cannot start is a link that ended at once.
    if (!runner.Start(receiver, savesSettings)) TellLinkEnded(runNumber.load());
    started = 1;
}

// Zero means "no timer" throughout. Since the id is cleared, a second call does nothing and
// OnTimer ignores a tick that comes late.
void ControlCore::Impl::KillTimer(int& id) {
    if (id == 0) return;
    if (loop) loop->RemoveTimer(id);
    id = 0;
}

// The callback holds a plain pointer to this object, so every timer has to be removed before the
// object is freed or handed to another thread; BeginStop does that.
int ControlCore::Impl::StartTimer(int milliseconds, int which) {
    return loop->AddTimer(milliseconds, [this, which] { OnTimer(which); });
}

void ControlCore::Impl::CloseLog() {
    logFile.Close();
}

// The half of a stop that needs the host's thread: it removes timers, closes the log and asks the
// worker to end without waiting for it. FinishStop does the waiting and must come after it.
void ControlCore::Impl::BeginStop() {
    // Has to come before playing is cleared below. Once playback has moved past a record, the
    // position in the receiver may be saved like a live one.
    if (playing && nextRecordIndex > 0) positionKnown = 1;
    KillTimer(watchdogTimerId);
    if (recording) {
        CloseLog();
        recording = 0;
    }
    if (playing) {
        CloseLog();
        playing = 0;
        receiver.playingLog = 0;
    }
    KillTimer(tickTimerId);
    KillTimer(logTimerId);
    KillTimer(sliceTimerId);
    receiver.stopRequested = 1;
    runner.RequestStop();
    // Fixed here because FinishStop may run later on another thread; the position then goes to the
    // settings file that was in use when the stop began.
    savePath = profile::SettingsPath();
}

// Returns true when the position is in the file, whether written now or already there, and false
// when there is nothing that may be saved. The destructor calls it with false and FinishStop then
// calls it with true, so the file is written a second time only if the last reads moved the
// position.
bool ControlCore::Impl::SavePosition(bool onlyWhenChanged) {
    if (receiver.positionAcquired.load()) positionKnown = 1;
    double latitude, longitude;
    {
        // Both coordinates are copied under one lock so that they belong to the same fix; the file
        // is written after the lock is released.
        std::lock_guard guard(receiver.lock);
        latitude = receiver.latitude;
        longitude = receiver.longitude;
    }
    // A position the next start's check would refuse (a damaged log's NaN, the
    // record's zero) is not saved over the user's start; both keys in one
    // replacement of the file.
    if (!savesSettings || !positionKnown || !IsAcceptedStartPosition(latitude, longitude)) return false;
    // Compares the full doubles, not the six-decimal text, so a change too small to show in the
    // file still rewrites it.
    if (onlyWhenChanged && SameBits(latitude, savedLatitude) && SameBits(longitude, savedLongitude)) return true;
    profile::WriteStrings("Init", {{"lat", FormatFixed6(latitude)}, {"lon", FormatFixed6(longitude)}}, savePath);
    savedLatitude = latitude;
    savedLongitude = longitude;
    return true;
}

// Touches neither the loop nor the events, which is what lets the stopper run it on its own thread
// after the control is gone. started is cleared last, when the port is closed and the position
// dealt with.
void ControlCore::Impl::FinishStop(bool saveOnlyWhenChanged) {
    runner.Stop();  // returns once the worker has closed the port and ended
    const IClock& clock = Clock();
    // At least half a second passes after the worker has ended. The unsigned difference survives a
    // wrap of the tick counter: from 0xFFFFFF00 to 0x00000100 it is 512, and the wait is over.
    const uint32_t from = clock.TickMilliseconds();
    while (static_cast<uint32_t>(clock.TickMilliseconds() - from) < 500) std::this_thread::sleep_for(10ms);
    SavePosition(saveOnlyWhenChanged);
    started = 0;
}

// Blocks the calling thread until the worker has ended and the half second in FinishStop has
// passed. Without a session it returns at once.
void ControlCore::Stop() {
    Impl& d = *d_;
    if (!d.started) return;
    d.BeginStop();
    d.FinishStop(false);
}

// --- Stops that overlap -------------------------------------------------------

// A control destroyed while started finishes its stop here, on a thread of its
// own: a window that closes with many controls, or a module unloaded with
// them, waits for them together rather than one after another.
class CStopper {
public:
    // Built on first use, so its constructor has run before any stop is handed over. Its
    // destructor joins whatever is still pending at exit.
    static CStopper& Instance() {
        static CStopper stopper;
        return stopper;
    }
    ~CStopper() { FinishAll(); }

    // Takes ownership of a control on which BeginStop has already run. The pointer is shared
    // because both the thread and the fallback need it: if the thread cannot be created, its copy
    // is lost and this one still holds the object.
    void HandOver(std::unique_ptr<ControlCore::Impl> d) {
        std::shared_ptr<ControlCore::Impl> shared(std::move(d));
        std::lock_guard hold(lock_);
        // The stops that have ended are joined here, so that a host that only
        // ever destroys controls keeps no ended thread.
        for (auto it = stops_.begin(); it != stops_.end();) {
            // The flag is set after FinishStop has returned, so the join below waits only for the
            // little the thread does afterwards, although the lock is held.
            if (!it->ended->load()) {
                ++it;
                continue;
            }
            it->thread.join();
            it = stops_.erase(it);
        }
        auto ended = std::make_shared<std::atomic<bool>>(false);
        try {
            stops_.push_back({std::thread([shared, ended] {
                                  shared->FinishStop(true);
                                  *ended = true;
                              }),
                              ended});
        } catch (const std::system_error&) {
            // No thread to spare: this one stops where it is.
            shared->FinishStop(true);
        }
    }

    // The list is moved out under the lock and joined outside it, so another thread can hand over
    // a control meanwhile. A stop handed over after the swap is not waited for here.
    void FinishAll() {
        std::list<Pending> stops;
        {
            std::lock_guard hold(lock_);
            stops.swap(stops_);
        }
        for (Pending& p : stops) p.thread.join();
    }

private:
    // A std::thread that is destroyed while joinable ends the program, so an entry has to be
    // joined before it leaves the list.
    struct Pending {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    CStopper() {
        // Made before the stopper, so they outlive what it finishes at exit.
        Clock();
        profile::SettingsPath();
    }
    std::mutex lock_;
    std::list<Pending> stops_;
};

// Waits for the stops of all destroyed controls, not only those that used the same port. It
// returns at once when none are pending.
void FinishPendingStops() { CStopper::Instance().FinishAll(); }

// A control that is not started is simply freed here. A started one is split: this thread does
// what needs the host's loop, and the stopper waits for the worker.
ControlCore::~ControlCore() {
    Impl& d = *d_;
    if (!d.started) return;
    // What needs this thread now; the file has the position at once, as after
    // a Stop, and again when the worker's last read changed it.
    d.BeginStop();
    d.SavePosition(false);
    // The watches belong to this thread's loop; the descriptors stay for a
    // worker still telling of its last reads.
    d.endWake->Detach();
    d.unitsWake->Detach();
    // Must follow BeginStop, whose KillTimer needs the loop to remove the timers. From here on
    // nothing that runs for this object can reach the host.
    d.loop = nullptr;
    d.events = nullptr;
    // d_ is empty after this and the object may already be freed on the other thread, so d must
    // not be used any more.
    CStopper::Instance().HandOver(std::move(d_));
}

// Takes effect at the next start, because StartTracking hands the read mode to the runner once.
// The same goes for SetQuickTransfers.
void ControlCore::SetPromptReads(bool prompt) { d_->promptReads = prompt; }

void ControlCore::SetQuickTransfers(bool quick) { d_->quickTransfers = quick; }

// Makes the same test as StartTracking, so it tells what a start now would use; a session already
// running keeps what it began with.
bool ControlCore::QuickTransfers() {
    return d_->quickTransfers || profile::GetInt("Transfers", "quick", 0) == 1;
}

// --- Getters ----------------------------------------------------------------

double ControlCore::Latitude() {
    // Each of these getters locks for itself, so a latitude and a longitude read one after the
    // other may come from two fixes. CurrentFix copies them in one snapshot.
    std::lock_guard guard(d_->receiver.lock);
    return d_->receiver.latitude;
}

double ControlCore::Longitude() {
    std::lock_guard guard(d_->receiver.lock);
    return d_->receiver.longitude;
}

double ControlCore::Elevation() {
    std::lock_guard guard(d_->receiver.lock);
    return d_->receiver.elevation;
}

double ControlCore::Speed() {
    std::lock_guard guard(d_->receiver.lock);
    return d_->receiver.speed;
}

double ControlCore::Heading() {
    std::lock_guard guard(d_->receiver.lock);
    return d_->receiver.heading;
}

std::string ControlCore::Time() { return std::string(TakeSnapshot(d_->receiver).Time()); }

std::string ControlCore::Date() { return std::string(TakeSnapshot(d_->receiver).Date()); }

int32_t ControlCore::Status() { return d_->receiver.status.load(); }

int32_t ControlCore::TotalBytes() { return d_->receiver.totalBytes.load(); }

// Judged by whether the linked device takes routes, not by its name; without a known device the
// answer is false.
bool ControlCore::IsGarmin45() {
    const DeviceInfo* row = LinkRow(d_->receiver);
    return row && row->takesRoutes;
}

std::string ControlCore::DeviceName() {
    // The name comes from the configured index. linkDevice only decides whether there is a link to
    // name: below 0 the answer is empty.
    const DeviceInfo* row = FindDevice(d_->receiver.config.deviceIndex);
    if (!row || d_->receiver.linkDevice.load() < 0) return {};
    return std::string(row->name);
}

std::string ControlCore::DevicePath() {
    if (d_->receiver.linkDevice.load() < 0) return {};
    // strnlen bounds the read to the array, so a path that fills it without a terminator is still
    // handled.
    return std::string(d_->receiver.config.portPath, strnlen(d_->receiver.config.portPath, sizeof d_->receiver.config.portPath));
}

std::string ControlCore::LinkEndReason() { return d_->linkEnd; }

// The speed is the one the line runs at now, while parity and stop bits come from the settings
// text. Each output pointer may be null, and on false none of them is written.
bool ControlCore::LineInUse(int32_t* baud, char* parity, int32_t* stopBits) {
    const Impl& d = *d_;
    const int32_t speed = d.receiver.lineBaud.load();
    if (!d.started || d.playing || speed <= 0) return false;
    const SettingsFields fields = ParseSettingsText(
        std::string_view(d.receiver.config.settings, strnlen(d.receiver.config.settings, sizeof d.receiver.config.settings)));
    if (baud) *baud = speed;
    if (parity) *parity = fields.parity;
    // The line has one stop bit or two: "1.5" and "2" both set the second.
    if (stopBits) *stopBits = fields.stopIndex == 1 ? 1 : 2;
    return true;
}

void ControlCore::SetPassthrough(bool on) { d_->receiver.tap.Enable(on); }

void ControlCore::TakePassthrough(const std::function<void(std::span<const uint8_t>)>& unit) {
    d_->receiver.tap.Drain(unit);
}

Fix ControlCore::CurrentFix() {
    const Impl& d = *d_;
    Fix fix = TakeSnapshot(d_->receiver);
    const DeviceInfo* row = LinkRow(d.receiver);
    // Only a live link to a device that reports channels makes the satellite counts meaningful.
    // During playback or after a stop this is 0, even if the record still holds numbers.
    fix.channelsReported = d.started && !d.playing && row && row->reportsChannels ? 1 : 0;
    return fix;
}

// Applies the same condition as CurrentFix. The three counts are copied under one lock so that
// they belong together, and on false the outputs stay as they were.
bool ControlCore::ChannelCounts(int32_t* valid, int32_t* ephemeris, int32_t* navigation) {
    const Impl& d = *d_;
    const DeviceInfo* row = LinkRow(d.receiver);
    if (!d.started || d.playing || !row || !row->reportsChannels) return false;
    std::lock_guard guard(d_->receiver.lock);
    if (valid) *valid = d.receiver.satellitesV;
    if (ephemeris) *ephemeris = d.receiver.satellitesE;
    if (navigation) *navigation = d.receiver.satellitesN;
    return true;
}

void ControlCore::Test() {
    Impl& d = *d_;
    int result = 1;
    // The first one able to show the monitor decides result. A negative answer from the host's
    // dialog passes the question on to the library; the branch for that dialog is empty because
    // its condition has already stored the result.
    if (d.monitor) {
        result = d.monitor(&d.receiver);
    } else if (d.dialogs.monitor && (result = d.dialogs.monitor(&d.receiver)) >= 0) {
    } else if (const DialogTable* table = d.dialogs.useLibrary ? Dialogs() : nullptr) {
        result = table->runMonitor(&d.receiver);
    } else {
        result = 1;
        UserInterface().ShowMessage("The Monitor GPS Connection dialog needs a graphical host.",
                                    MessageIcon::Warning, nullptr);
    }
    // Only 1 leaves the session running. Any other result ends it, and the host is told through
    // EndOfTransfer(false) once the stop is complete.
    if (result != 1) {
        Stop();
        d_->events->EndOfTransfer(false);
    }
}

void ControlCore::AboutBox() {
    if (d_->dialogs.about && d_->dialogs.about()) return;
    if (const DialogTable* table = d_->dialogs.useLibrary ? Dialogs() : nullptr) table->runAbout();
    else UserInterface().ShowMessage("The About box needs a graphical host.", MessageIcon::Information, nullptr);
}

// --- Window -------------------------------------------------------------------

bool ControlCore::OnHelpInfo() {
    UserInterface().ShowHelp("vexa32.hlp", 0);
    return true;
}

void ControlCore::OnTimer(int id) { d_->OnTimer(id); }

// The test of each id drops ticks of timers already removed. Playback runs on the tick timer when
// the host asked for a period and on the one-second log timer otherwise.
void ControlCore::Impl::OnTimer(int id) {
    if (id == kTickTimer && tickTimerId != 0) {
        // Due records are applied before Tick is raised, so a handler that reads the position gets
        // the values of this tick.
        if (started && playing) PlayDueRecords();
        // A host that stopped from its EndOfLog handler gets no Tick after it.
        if (tickTimerId != 0) events->Tick();
    } else if (id == kLogTimer && logTimerId != 0) {
        if (recording) WriteLogRecord();
        else if (started && playing) PlayDueRecords();
    } else if (id == kWatchdogTimer && watchdogTimerId != 0) {
        Watchdog();
    }
}

// --- Watchdog -----------------------------------------------------------------

void ControlCore::Impl::Watchdog() {
    // Called every 30 seconds. Status 0 at any of these checks brings the no-receiver notice;
    // otherwise the sixth check, at 6 * 30 = 180 seconds, asks whether a position was acquired,
    // which matches the 3 minutes in the text. The timer is removed before the notice, since a
    // message box can run the loop, so a session gets at most one notice.
    ++watchdogTicks;
    if (receiver.status.load() == 0) {
        KillTimer(watchdogTimerId);
        Notify(NotifyNoReceiver);
    } else if (watchdogTicks >= 6) {
        KillTimer(watchdogTimerId);
        if (receiver.positionAcquired.load() == 0) Notify(NotifyNoPosition);
    }
}

// The first taker gets the notice: the notifier, the host's dialog, the library, then a plain
// message box. A false from the host's dialog passes it on.
void ControlCore::Impl::Notify(int kind) {
    const DeviceInfo* row = LinkRow(receiver);
    const std::string text = NotificationText(kind, row && row->silentUntilFix);
    if (notifier) notifier(kind, text);
    else if (dialogs.notify && dialogs.notify(kind, text)) return;
    else if (const DialogTable* table = dialogs.useLibrary ? Dialogs() : nullptr) table->showNotification(kind, text.c_str());
    else UserInterface().ShowMessage(text, MessageIcon::Warning, nullptr);
}

// --- Log files ----------------------------------------------------------------

bool ControlCore::RecordLog(const std::string& filename, bool append) {
    Impl& d = *d_;
    // While a recording runs this answers true and ignores the new filename. Without a session or
    // during playback it answers false and leaves LogError as it was.
    if (!d.started || d.recording || d.playing) return d.recording != 0;
    const std::string& path = filename;
    std::string keptTail, reason;
    // Opened into a local first, so a failure leaves the log state of the session alone and only
    // sets the reason.
    RecordFile file = OpenLogForWriting(path, append, keptTail, reason);
    if (!file.IsOpen()) {
        d.logError = reason;
        return false;
    }
    d.logFile = std::move(file);
    d.logPath = filename;
    d.logError.clear();
    d.logTimerId = d.StartTimer(1000, kLogTimer);
    // Zeros stand for "nothing written yet". Values that themselves encode to zero bytes are
    // therefore not written until something changes.
    std::memset(d.lastRecord, 0, sizeof d.lastRecord);
    d.recording = 1;
    if (!keptTail.empty()) {
        UserInterface().ShowMessage(path + " ended in a torn record; its bytes were moved to " + keptTail +
                                        ", and recording goes on after the last whole record.",
                                    MessageIcon::Information, nullptr);
    }
    return true;
}

// Called once a second by the log timer. The values are copied under the lock, but encoding and
// writing happen after it is released, so a slow disk does not hold up the worker.
void ControlCore::Impl::WriteLogRecord() {
    if (!recording || !logFile.IsOpen()) return;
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
    // Only the leading value bytes are compared, not the whole record. When they repeat, nothing
    // is written, so a log can have gaps between its time stamps.
    if (std::memcmp(bytes, lastRecord, kLogRecordValueBytes) == 0) return;
    std::memcpy(lastRecord, bytes, sizeof lastRecord);
    // Each record reaches the file at once, so a host that crashes loses at
    // most the second it was in.
    std::string reason;
    if (AppendLogRecord(logFile, bytes, reason)) return;

    // A full disk: the fixes from now on would be lost unseen, so recording
    // ends and says why; the file keeps its whole records.
    CloseLog();
    recording = 0;
    KillTimer(logTimerId);
    logError = "Recording to " + logPath + " stopped: " + reason +
               ". The records written before are kept; tracking goes on.";
    // A copy, because the handler may call RecordLog, which changes logError, and the message box
    // below still needs this text. Recording is already closed by now, so such a call can succeed.
    const std::string told = logError;
    events->RecordingFailed(told);
    UserInterface().ShowMessage(told, MessageIcon::Warning, nullptr);
}

// The running session ends first, even if the new log then turns out to be unusable. In that case
// the result is false, LogError has the reason and the control stays stopped.
bool ControlCore::PlayLog(const std::string& filename, int32_t evtime) {
    Impl& d = *d_;
    Stop();
    FinishPendingStops();
    d.linkEnd.clear();
    evtime = ClampPeriod(evtime);
    d.receiver.Reset();
    d.told = TakeSnapshot(d.receiver);
    d.tickSeconds = evtime;
    std::string reason;
    RecordFile file = OpenLogForReading(filename, reason);
    LogRecordBytes bytes;
    if (file.IsOpen()) {
        // One whole record must be readable before playback is set up: a file of 40 bytes is
        // refused. Closing the file below turns a failed and a short read into the one IsOpen test
        // that follows.
        int error = 0;
        const int64_t n = file.ReadAt(0, bytes, sizeof bytes, error);
        if (n < 0) reason = userfile::Reason(error);
        else if (n != static_cast<int64_t>(sizeof bytes)) reason = "it holds no whole 56-byte log record";
        if (n != static_cast<int64_t>(sizeof bytes)) file.Close();
    }
    if (!file.IsOpen()) {
        d.logError = reason;
        return false;
    }
    d.logFile = std::move(file);
    d.logPath = filename;
    d.logError.clear();
    d.nextRecordIndex = 0;
    // The first record that can be played sets the log's start.
    d.firstRecordTime = d.nextRecordTime = d.latestRecordTime = DecodeLogRecord(bytes).timeStamp;
    d.recordPlayed = false;
    d.skippedFrom = -1;
    d.logMessages = 0;
    // With both times equal and speed 1, the elapsed log time starts at zero.
    d.playStartTime = d.speedChangeTime = Clock().UnixSeconds();
    d.logSpeed = 1;
    d.started = 1;
    // Lets the stop save the position the playback reached, as after a live session.
    d.savesSettings = true;
    d.playing = 1;
    d.receiver.playingLog = 1;
    d.logEnded = 0;
    // The first step runs before any timer exists, so a playable record at the start of the log is
    // applied before PlayLog returns. It needs started and playing to be set already.
    d.PlayDueRecords();
    // The host may have stopped from its EndOfLog handler: then no timer.
    if (!d.playing) return true;
    if (d.tickSeconds != 0) d.tickTimerId = d.StartTimer(d.tickSeconds * 1000, kTickTimer);
    else d.logTimerId = d.StartTimer(1000, kLogTimer);
    return true;
}

// The zero-delay timer is removed first; that also clears its id, so PlayDueRecords can arm it
// again if this slice is used up too.
void ControlCore::Impl::ContinuePlayback() {
    KillTimer(sliceTimerId);
    if (started && playing) PlayDueRecords();
}

// Collects text instead of showing it, so one step brings at most one message box. The count runs
// per log, and the last note allowed says that no more will follow.
void ControlCore::Impl::NoteLogRecord(std::string& notes, int64_t index, const std::string& what) {
    if (logMessages >= kMaxLogMessages) return;
    if (!notes.empty()) notes += '\n';
    notes += "Log " + logPath + ": record " + std::to_string(index) + " " + what;
    if (++logMessages == kMaxLogMessages) notes += " No more is said about this log.";
}

// Brings playback up to the present: it reads blocks from nextRecordIndex, decodes records until
// one is not due yet, and applies only the last due one to the receiver. It can be called at any
// time; without an open log it only reports changes.
void ControlCore::Impl::PlayDueRecords() {
    const bool endedBefore = logEnded != 0;
    std::string notes;
    bool sliceUsedUp = false;
    if (started && playing && logFile.IsOpen()) {
        const int64_t now = Clock().UnixSeconds();
        // Real seconds since the last change of speed, times the speed, plus the log time covered
        // before it. If playback began at 1000 and went to speed 5 at 1010, then at 1012 this is 2
        // * 5 + 10 = 20.
        const int64_t elapsed = (now - speedChangeTime) * logSpeed + (speedChangeTime - playStartTime);
        constexpr size_t kBlockRecords = 256;
        uint8_t block[kBlockRecords * kLogRecordSize];
        // Limits the records handled in one step, skipped ones included. A long backlog is thus
        // split into slices with the host's loop running in between.
        int64_t budget = kPlaybackSliceRecords;
        bool due = true, applied = false, atEnd = false;
        LogRecord last;
        while (due && !atEnd) {
            if (budget == 0) {
                sliceUsedUp = true;
                break;
            }
            const size_t want = static_cast<size_t>(std::min<int64_t>(budget, kBlockRecords)) * kLogRecordSize;
            int error = 0;
            const int64_t n = logFile.ReadAt(static_cast<int64_t>(kLogRecordSize) * nextRecordIndex, block, want, error);
            // A read that fails or brings less than a record is the end for now;
            // a later step reads here again, for records appended meanwhile.
            const size_t count = n < 0 ? 0 : static_cast<size_t>(n) / kLogRecordSize;
            // Division drops a partial record: with 56-byte records, 130 bytes give 2, and the 18
            // left over are read again at the next step because nextRecordIndex counts whole
            // records only.
            if (count == 0) atEnd = true;
            for (size_t i = 0; i < count && due; ++i, --budget) {
                LogRecordBytes bytes;
                std::memcpy(bytes, block + i * kLogRecordSize, sizeof bytes);
                const LogRecord r = DecodeLogRecord(bytes);
                if (!LogRecordCanBeReal(r)) {
                    // skippedFrom marks a run of unusable records. Only the first of a run is
                    // noted, and the next usable record resets the mark to -1.
                    if (skippedFrom < 0) {
                        skippedFrom = nextRecordIndex;
                        NoteLogRecord(notes, nextRecordIndex,
                                      "cannot be real (" + LogRecordFault(r) +
                                          "); it is skipped, and so are such records right after it.");
                    }
                    ++nextRecordIndex;
                    continue;
                }
                skippedFrom = -1;
                // Log time is counted from the first usable record, not from the first in the
                // file, so a damaged start does not delay playback.
                if (!recordPlayed) {
                    firstRecordTime = latestRecordTime = r.timeStamp;
                } else if (r.timeStamp - latestRecordTime > kLogLongestWait) {
                    // An overlong gap is cut by moving the log's start forward by the gap. With a
                    // start of 100, a latest record at 200 and the next at 1000000, the gap is
                    // 999800 seconds, told as 11 days; the start becomes 999900, and the record
                    // falls due at offset 100, just where the latest one was.
                    const int64_t days = (r.timeStamp - latestRecordTime) / 86400;
                    NoteLogRecord(notes, nextRecordIndex,
                                  "is stamped " + std::to_string(days) + (days == 1 ? " day" : " days") +
                                      " after the latest one played; it is played without that wait.");
                    // The records after it keep their pace from it.
                    firstRecordTime += r.timeStamp - latestRecordTime;
                }
                recordPlayed = true;
                nextRecordTime = r.timeStamp;
                // A stamp earlier than the log's start gives a negative offset and is due at once.
                // A record not yet due leaves nextRecordIndex in place, so the next step decodes
                // it again.
                due = nextRecordTime - firstRecordTime <= elapsed;
                if (!due) break;
                last = r;
                applied = true;
                // The maximum keeps a stamp that jumps back from lowering the mark, so the next
                // gap is not measured from a time long past.
                latestRecordTime = std::max<int64_t>(latestRecordTime, r.timeStamp);
                ++nextRecordIndex;
            }
        }
        // The host sees only the last record of a step, so only it is applied.
        if (applied) {
            std::lock_guard guard(receiver.lock);
            receiver.latitude = last.latitude;
            receiver.longitude = last.longitude;
            receiver.elevation = last.elevation;
            receiver.heading = last.heading;
            receiver.speed = last.speed;
            receiver.status = last.status;
            LogStampDate(last.timeStamp, receiver.gpsDate);
            LogStampTime(last.timeStamp, receiver.gpsTime);
        }
        if (atEnd) logEnded = 1;
        // The id is tested because the regular timer may also use up a slice while one of these is
        // pending; only one is armed at a time.
        if (sliceUsedUp && sliceTimerId == 0) sliceTimerId = loop->AddTimer(0, [this] { ContinuePlayback(); });
    }
    // Everything is in place before the host hears of it: its handler may
    // stop, and a message box runs the loop, timers included.
    NoteRecordChanged();
    // Raised at most once per PlayLog, since nothing but PlayLog clears logEnded. Records appended
    // to the file later are still played, without a second event.
    if (!endedBefore && logEnded) events->EndOfLog();
    if (!notes.empty()) UserInterface().ShowMessage(notes, MessageIcon::Warning, nullptr);
}

bool ControlCore::AtEndOfLog() { return d_->started && d_->playing && d_->logEnded; }

std::string ControlCore::LogError() { return d_->logError; }

// Returns the speed in force before the call, or 1 when no log is playing. The new speed is held
// to 1 through 60.
int32_t ControlCore::SetLogSpeed(int32_t speed) {
    Impl& d = *d_;
    if (!(d.started && d.playing)) return 1;
    const int32_t previous = d.logSpeed;
    speed = speed < 1 ? 1 : speed > 60 ? 60 : speed;
    if (speed != d.logSpeed) {
        const int64_t now = Clock().UnixSeconds();
        // Moves the start back by the extra log time the old speed gained, so the position in the
        // log does not jump. With a start at 1000, speed 5 since 1010 and a change at 1012, it
        // moves back 2 * 4 = 8 to 992; the elapsed time is then 1012 - 992 = 20, as before.
        d.playStartTime -= (now - d.speedChangeTime) * (d.logSpeed - 1);
        d.speedChangeTime = now;
    }
    d.logSpeed = speed;
    return previous;
}

// --- Waypoints ----------------------------------------------------------------

void ControlCore::ClearWaypoints() {
    d_->receiver.waypointCount = 0;
    d_->receiver.routeName[0] = '\0';
}

namespace {

// The text may fill its field without a terminator, so the length is bounded by the size of the
// field.
std::string FieldText(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

}  // namespace

bool ControlCore::AddNamedWaypoint(const NamedWaypoint& point) {
    CGpsReceiver& r = d_->receiver;
    const int32_t count = r.waypointCount.load();
    // A full list refuses the point and stays unchanged.
    if (count >= kMaxWaypoints || count < 0) return false;
    Waypoint entry{point.latitude, point.longitude};
    // Latin-1 keeps one byte a character, so that the cut falls on a character.
    CopyWaypointText(entry.name, kWaypointNameSize, point.name);
    CopyWaypointText(entry.comment, kWaypointCommentSize, point.comment);
    entry.symbol = point.symbol;
    // An altitude that is NaN or infinite counts as none and is stored as 0.
    entry.hasAltitude = point.hasAltitude && std::isfinite(point.altitude);
    entry.altitude = entry.hasAltitude ? point.altitude : 0.0;
    // The entry is stored before the count is raised, so a reader that goes by the count does not
    // reach a slot still being filled. AddWaypoint keeps the same order.
    r.waypoints[count] = entry;
    r.waypointCount = count + 1;
    return true;
}

// Copies the entry at the cursor but leaves moving the cursor to GetNextWaypoint, so both ways of
// reading share one cursor and one end. A null point just skips the entry.
bool ControlCore::GetNextNamedWaypoint(NamedWaypoint* point) {
    CGpsReceiver& r = d_->receiver;
    const int32_t cursor = r.waypointCursor.load();
    if (cursor >= 0 && cursor < r.waypointCount.load() && cursor < kMaxWaypoints && point) {
        const Waypoint& entry = r.waypoints[cursor];
        point->latitude = entry.latitude;
        point->longitude = entry.longitude;
        point->name = FieldText(entry.name, sizeof entry.name);
        point->comment = FieldText(entry.comment, sizeof entry.comment);
        point->symbol = entry.symbol;
        point->hasAltitude = entry.hasAltitude;
        point->altitude = entry.altitude;
    }
    return GetNextWaypoint();
}

void ControlCore::SetRouteName(std::string_view name) {
    CopyWaypointText(d_->receiver.routeName, kRouteNameSize, name);
}

std::string ControlCore::RouteName() { return FieldText(d_->receiver.routeName, sizeof d_->receiver.routeName); }

bool ControlCore::AddWaypoint(double lat, double lon) {
    CGpsReceiver& r = d_->receiver;
    const int32_t count = r.waypointCount.load();
    if (count >= kMaxWaypoints || count < 0) return false;
    r.waypoints[count] = Waypoint{lat, lon};
    r.waypointCount = count + 1;
    return true;
}

int32_t ControlCore::GetWaypointCount() { return d_->receiver.waypointCount.load(); }

void ControlCore::RestartWaypoints() { d_->receiver.waypointCursor = 0; }

bool ControlCore::GetNextWaypoint(double* lat, double* lon) {
    CGpsReceiver& r = d_->receiver;
    const int32_t cursor = r.waypointCursor.load();
    const int32_t count = r.waypointCount.load();
    // Either output pointer may be null; the cursor moves on all the same.
    if (cursor >= 0 && cursor < count && count <= kMaxWaypoints) {
        if (lat) *lat = r.waypoints[cursor].latitude;
        if (lon) *lon = r.waypoints[cursor].longitude;
        r.waypointCursor = cursor + 1;
        return true;
    }
    // Reading past the end empties the list. With two points the calls give true, true, false, and
    // after that RestartWaypoints has nothing left to go back to; a caller that wants to read
    // again must restart before the false.
    r.waypointCount = 0;
    return false;
}

// Polls on the caller's thread. An upload is measured by the cursor, a download by the count. It
// returns true only when the worker reports 1, and false on another result or when the counter
// stands still for about 10 seconds; each step forward starts that wait anew.
bool ControlCore::Impl::WaitForTransfer(bool upload) {
    const auto progress = [&] {
        return upload ? receiver.waypointCursor.load() : receiver.waypointCount.load();
    };
    // Each value of the counter is reported once, the last one too.
    int32_t reported = progress();
    const auto report = [&](int32_t now) {
        if (now == reported) return;
        reported = now;
        // The total is known only for an upload, where it is the length of the list; a download
        // passes -1.
        events->TransferProgress(now, upload ? receiver.waypointCount.load() : -1);
    };
    const IClock& clock = Clock();
    for (;;) {
        if (const int32_t ended = receiver.transferComplete.load()) {
            report(progress());
            return ended == 1;
        }
        const int32_t noted = progress();
        report(noted);
        const int64_t notedSecond = clock.UnixSeconds();
        // Whole seconds are compared, so the real limit lies between 9 and 10 seconds: noted at
        // 100.9, it runs out at 110.0.
        while (!receiver.transferComplete.load() && progress() == noted &&
               clock.UnixSeconds() - notedSecond < 10) {
            std::this_thread::sleep_for(5ms);
        }
        // Looks once more, since the worker may have moved on or finished just as the time ran
        // out; then the loop goes round again.
        if (!receiver.transferComplete.load() && progress() == noted) return false;
    }
}

// Route -1 means the waypoint list, any other value the route of that number. Without a worker to
// take the command it returns false after about 10 seconds, so the caller should expect to be
// blocked.
bool ControlCore::Impl::Transfer(bool upload, int32_t route) {
    {
        // The marks of the last transfer are cleared before linkCommand is set, or an old
        // completion would end the new wait at once. A download also empties the list; an upload
        // keeps it, since it is what gets sent. The lock is released before the wait so that
        // getters and worker can go on.
        std::lock_guard guard(receiver.lock);
        receiver.transferComplete = 0;
        receiver.recordsAnnounced = -1;
        receiver.recordsReceived = 0;
        receiver.waypointCursor = 0;
        receiver.routeNumber = route;
        if (!upload) {
            receiver.waypointCount = 0;
            receiver.routeName[0] = '\0';
        }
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
    events->EndOfTransfer(ok);
    return ok;
}

bool ControlCore::GetFromDevice(int32_t route) { return d_->Transfer(false, route); }

bool ControlCore::SendToDevice(int32_t route) { return d_->Transfer(true, route); }

// --- Dispatch -----------------------------------------------------------------

namespace {

CoreInvokeResult Result(CoreVariant value = {}) {
    CoreInvokeResult r;
    r.value = std::move(value);
    return r;
}

}  // namespace

// Only translates the name; the checks and the call are left to the version that takes a dispatch
// id.
CoreInvokeResult ControlCore::Invoke(std::string_view name, std::span<const CoreVariant> args) {
    const MethodInfo* method = FindMethod(name);
    if (!method) {
        CoreInvokeResult r;
        r.status = InvokeStatus::UnknownMember;
        r.message = "no method named \"" + std::string(name) + "\"";
        return r;
    }
    return Invoke(method->dispid, args);
}

// The arguments are checked against the method's entry before anything runs, so a failed call has
// no effect on the session. The cases below rely on that check for the types they read.
CoreInvokeResult ControlCore::Invoke(int32_t dispid, std::span<const CoreVariant> args) {
    const MethodInfo* method = FindMethod(dispid);
    CoreInvokeResult failed;
    if (!method) {
        failed.status = InvokeStatus::UnknownMember;
        failed.message = "no method with dispatch id " + std::to_string(dispid);
        return failed;
    }
    failed.status = CheckArguments(*method, args, &failed.message);
    if (failed.status != InvokeStatus::Ok) return failed;

    // An optional argument that was left out reads as an empty CoreVariant instead of running past
    // the end of the span.
    const auto arg = [&](size_t i) { return i < args.size() ? args[i] : CoreVariant(); };
    // Lets coordinates be given as whole numbers: an Int32 of 48 becomes 48.0.
    const auto real = [&](size_t i) {
        const CoreVariant v = arg(i);
        return v.Type() == VarType::Int32 ? static_cast<double>(v.Int32()) : v.Double();
    };
    // These numbers have to match the dispatch ids in the method table, so a new method needs both
    // an entry there and a case here.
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
    // Reached when the table lists an id that has no case above; the caller gets the same answer
    // as for an unknown id.
    failed.status = InvokeStatus::UnknownMember;
    failed.message = "no method with dispatch id " + std::to_string(dispid);
    return failed;
}

}  // namespace vexa
