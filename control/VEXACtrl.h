#pragma once
// CVEXACtrl, the control a host drives: it chooses the receiver settings,
// starts and stops tracking, polls the fix values, gets a periodic Tick,
// records fixes to a log file or plays one back in place of a receiver, and
// moves a list of up to 1024 waypoints to and from the receiver.
//
// Thread contract: every member, including the destructor, is called on the
// thread that created the control (the host's thread), which must run a Qt
// event loop for the timers. Every signal is emitted on that thread, from
// within a timer or a call the host made. One worker thread per tracking run
// reads the port; the host never sees it.
//
// This header is the host's whole interface; it needs only Qt and the
// standard library. The settings file is the one of platform/PrivateProfile.h
// ($VEXA_CONFIG_DIR/vexa32.ini, ...), port names COM1 to COM4 map to devices
// through its section "Ports". Messages and help go through
// platform/UserInterface.h: standard error unless a host installs another.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "DispatchTable.h"
// Fix.h sits beside this header once installed, in receiver/ in the source.
#if __has_include("Fix.h")
#include "Fix.h"
#else
#include "receiver/Fix.h"
#endif

class QPainter;
class QTimerEvent;

namespace vexa {

struct ReceiverConfig;

class CVEXACtrl : public QObject {
    Q_OBJECT

public:
    // A control parented to a widget stops (and saves the position) when the
    // widget is destroyed, as when its window goes away.
    explicit CVEXACtrl(QObject* parent = nullptr);
    // Stops as Stop does, but returns at once: the worker's end, the 500 ms
    // wait and the position's last save go on beside those of other controls
    // destroyed meanwhile (a window closing with many). The position is
    // saved before it returns too. A Start, StartFrom or PlayLog of any
    // control waits for such stops to end first.
    ~CVEXACtrl() override;
    CVEXACtrl(const CVEXACtrl&) = delete;
    CVEXACtrl& operator=(const CVEXACtrl&) = delete;

    // --- Tracking -----------------------------------------------------------

    // Runs the Initialize GPS dialog and takes over the accepted settings.
    // True at once, showing nothing, while tracking or playing; false when the
    // user cancels. Needs a QApplication.
    bool Init();

    // Starts live tracking; `etime` is the Tick period in seconds (below 1: no
    // Tick, above 60: 60). A negative `etime` first accepts the saved settings
    // (the dialog shows only when they fail its checks; a host without widgets
    // gets the failing check's message through the user interface) and then
    // ticks every |etime| seconds. True at once while already started; false
    // only when the saved settings were not accepted. Never waits for the port:
    // a missing receiver shows later, through Status() and a notification.
    bool Start(int32_t etime);

    // Beyond the automation interface, for hosts that choose the receiver
    // themselves (the positioning plugin): takes `config` over as Init would
    // and starts as Start(etime) then does, without the dialog and leaving the
    // settings file alone: `config` is not saved, and neither this run nor its
    // Stop write the position or the starting location. A host makes `config`
    // with AcceptSavedSettings(..., SaveAccepted::No) of settings/InitOpening.h,
    // which also resolves its port. True at once, taking nothing over, while
    // already started.
    bool StartFrom(const ReceiverConfig& config, int32_t etime);

    // Ends tracking, recording and playback: stops the worker, waits for it,
    // and saves the reported position as "lat" and "lon" of section "Init"
    // when there is one: a configuration taken over, a fix received or a log
    // record played (a start without any keeps the saved start). Does
    // nothing, writing nothing, when not started.
    void Stop();

    // Beyond the automation interface, for the runs started from now on.
    // Prompt reads: a read of the port ends once the line has been quiet for
    // a character and a half, not after its 100 ms window, so RecordChanged
    // follows a unit's last byte within milliseconds. For hosts that publish
    // each fix as it comes (a position server, a positioning plugin).
    void SetPromptReads(bool prompt);
    // Quick transfers: during a waypoint or route transfer each answer of the
    // receiver is read as soon as it has arrived, so transfers run at the
    // line's pace. Also on when key "quick" of section "Transfers" of the
    // settings file is 1. Off by default.
    void SetQuickTransfers(bool quick);
    bool QuickTransfers();

    // The receiver's current values, at any time; after Stop the last ones.
    double Latitude();    // decimal degrees, north positive
    double Longitude();   // decimal degrees, east positive
    double Elevation();   // feet
    double Speed();       // miles per hour
    double Heading();     // degrees from true north, [0, 360)
    QString Time();       // GMT "HH:MM:SS"; empty when none received
    QString Date();       // month first "MM/DD/YY"; empty when none received
    int32_t Status();     // 0 nothing, 1 data without a fix, 2 2-D fix, 3 3-D fix
    int32_t TotalBytes(); // bytes read from the port since Start

    // The configured receiver is the one that takes routes (Garmin GPS 45).
    bool IsGarmin45();

    // Beyond the automation interface, for hosts that republish the fixes
    // (a position server, a positioning plugin): the receiver type's name and
    // the device path of its port, as taken over by the last Start or Init;
    // empty before any.
    QString DeviceName();
    QString DevicePath();
    // The channel counts where the receiver type reports them: channels with
    // a valid measurement, with ephemeris, and used in the navigation
    // solution. False, writing nothing, for other types, before Start and
    // while a log plays. Any pointer may be null.
    bool ChannelCounts(int32_t* valid, int32_t* ephemeris, int32_t* navigation);
    // Beyond the automation interface: every value a host shows, copied in
    // one hold of the record's lock, so that they belong to one moment. The
    // getters above return the same fields one at a time; channelsReported is
    // set where ChannelCounts would report the counts.
    Fix CurrentFix();
    // Why the link of the last Start ended by itself, as LinkEnded told it;
    // empty while it runs, when Stop ended it, and before any. Kept after Stop
    // until the next Start or PlayLog.
    QString LinkEndReason();
    // The serial line the worker has set up: its speed (the one found for
    // "auto"), parity character and stop bits (1 or 2). False, writing
    // nothing, while no port is set up (before it opens, while its speed is
    // sought, after a hang-up) and while a log plays. Any pointer may be null.
    bool LineInUse(int32_t* baud, char* parity, int32_t* stopBits);

    // Beyond the automation interface, for hosts that pass the receiver's own
    // data on (a position server's raw clients). While on, every unit that
    // passed its check is kept as it came over the line (one sentence with its
    // CR LF, one Garmin packet stuffed as sent, one binary message) until
    // TakePassthrough, and PassthroughReady tells that some wait. Off, the
    // default, nothing is kept; turning it either way drops what waits. Units
    // beyond what 32 KB hold between two takes are dropped whole.
    void SetPassthrough(bool on);
    // The units waiting, oldest first.
    QList<QByteArray> TakePassthrough();

    // Shows the Monitor GPS Connection dialog modally; when the user ends it
    // with Stop, stops tracking and emits EndOfTransfer(false).
    void Test();
    void AboutBox();

    // --- Log files ----------------------------------------------------------

    // Only regular files are logs; they are opened without blocking.

    // Records a 56-byte record each second a value changed, while tracking.
    // True while a recording runs (the first file is kept); false before
    // Start, during playback, or when the file cannot be opened. Appending to
    // a file that ends in a torn record first moves the torn bytes to a file
    // beside it ("NAME.torn-OFFSET"), and says so through the user interface.
    // A write that fails (a full disk) ends the recording, tracking going on:
    // the user interface says so, and RecordingFailed is emitted.
    bool RecordLog(const QString& filename, bool append);

    // Stops whatever runs, then plays the file at its recorded pace; `evtime`
    // is the Tick period as for Start (0: no Tick). False when the file cannot
    // be opened or holds less than one record. The first record is applied,
    // and EndOfLog emitted for a one-record file, before it returns. Records
    // no recorder writes (a status beyond 0 to 3, a latitude or longitude
    // out of range or not a number, a stamp before 1980) are skipped, and a
    // record stamped more than a day after the latest one played is played
    // without that wait; the user interface names each such record. Records
    // that are due are applied a bounded number per timer call, the rest
    // soon after, so the host's loop keeps running through a huge log.
    bool PlayLog(const QString& filename, int32_t evtime);
    bool AtEndOfLog();

    // Why the last RecordLog or PlayLog failed, or why a recording ended by
    // itself; empty after one that succeeded.
    QString LogError();

    // Playback speed factor, clamped to 1 to 60; returns the previous one, or
    // 1 without effect when not playing.
    int32_t SetLogSpeed(int32_t speed);

    // --- Waypoints ----------------------------------------------------------

    void ClearWaypoints();
    bool AddWaypoint(double lat, double lon);  // false when 1024 are held
    int32_t GetWaypointCount();
    void RestartWaypoints();
    // Copies the next entry to the given pointers (either may be null); false,
    // emptying the list, once past its end.
    bool GetNextWaypoint(double* lat = nullptr, double* lon = nullptr);

    // Named entries, beyond the dispatch table: the list the plain methods
    // fill, with what a receiver keeps beside a position. A point added by
    // AddWaypoint is unnamed (uploads name it VK001 and on by its place); one
    // added here goes by its name. Texts are cut to the record's fields (name
    // 16, comment 40, route name 20 characters) and any character that is not
    // printable ASCII becomes a space; a receiver takes what it can of them
    // (a Garmin GPS 45: six characters of the name, the comment, no symbol or
    // altitude). The cursor is the one of GetNextWaypoint.
    struct NamedWaypoint {
        double latitude = 0.0;   // degrees, north positive
        double longitude = 0.0;  // degrees, east positive
        QString name;            // empty: unnamed
        QString comment;
        int32_t symbol = -1;     // the receiver's symbol number, -1 none
        bool hasAltitude = false;
        double altitude = 0.0;   // feet
    };
    bool AddNamedWaypoint(const NamedWaypoint& point);  // false when 1024 are held
    // As GetNextWaypoint: false, emptying the list, once past its end.
    bool GetNextNamedWaypoint(NamedWaypoint* point);
    // The route's name: sent in the header of a route upload (empty: the fixed
    // comment), and after a route download the name of the route received.
    // ClearWaypoints and GetFromDevice empty it.
    void SetRouteName(const QString& name);
    QString RouteName();

    // Transfers with the receiver; `route` -1 means the plain waypoint list.
    // Block the calling thread until the worker reports the end (true) or 10 s
    // pass without progress (false); emit TransferProgress while they wait and
    // EndOfTransfer(result) just before they return. Timers are not served
    // meanwhile. Without a running worker they fail after about 10 s.
    bool GetFromDevice(int32_t route);
    bool SendToDevice(int32_t route);

    // --- Dispatch -----------------------------------------------------------

    // Calls a method of kMethods by name (ignoring case) or dispatch id. The
    // arguments are checked against the table first; a failure changes nothing
    // and is reported in the result, never thrown.
    InvokeResult Invoke(std::string_view name, std::span<const Variant> args = {});
    InvokeResult Invoke(int32_t dispid, std::span<const Variant> args = {});

    // --- Window -------------------------------------------------------------

    // Paints the design-time face on any painter: white fill of `bounds`, then
    // an ellipse inscribed in it with the painter's pen and brush. `invalid`
    // is not used.
    void OnDraw(QPainter& painter, const QRect& bounds, const QRect& invalid);
    // Opens help context 0 of "vexa32.hlp"; returns true.
    bool OnHelpInfo();
    // The host's window is going away: stops, as the destructor does.
    void OnDestroy();
    // The control's timers by their fixed ids.
    static constexpr int kTickTimer = 1;      // every Tick period: playback step, Tick
    static constexpr int kLogTimer = 2;       // every second: record or playback step
    static constexpr int kWatchdogTimer = 5;  // every 30 s after Start: notifications
    // Runs the work of timer `id` (one of the ids above) when that timer is
    // running; any other id is ignored. The timers call it; a test may.
    void OnTimer(int id);

signals:
    void Tick();
    void EndOfLog();
    void EndOfTransfer(bool ok);
    // A write to the log failed and recording stopped; tracking goes on.
    // `reason` is the text the user interface was given.
    void RecordingFailed(const QString& reason);
    // Emitted by a transfer's wait each time its counter moves: waypoints sent
    // of `total` for an upload; waypoints received for a download, `total` -1.
    void TransferProgress(int done, int total);
    // Beyond the event interface: the link of a Start ended by itself, once
    // its message was shown, and no receiver will be read until the next
    // Start. `reason` names the step that failed and, for a port that would
    // not open, the port, its path and why: "Can't open specified COM port.
    // COM1 (/dev/ttyUSB0): no such device". Not emitted for a link that Stop
    // ends; the control stays started until the host calls Stop.
    void LinkEnded(const QString& reason);
    // Units wait for TakePassthrough; emitted once until it has taken them.
    void PassthroughReady();
    // Beyond the event interface: the receiver's values (status, position,
    // elevation, speed, heading, date, time, channel counts) have changed,
    // once for each read or played step that changed them. Emitted from the
    // host's event loop, never from within a call the host made (PlayLog
    // excepted, as for EndOfLog), and only while started. Tick keeps its
    // period.
    void RecordChanged();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    friend class CVEXACtrlAccess;  // the module's own tests
    friend class CStopper;
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace vexa
