#pragma once
// The control's logic without Qt: it chooses the receiver settings, starts
// and stops tracking, polls the fix values, runs the Tick and the watchdog,
// records fixes to a log file or plays one back in place of a receiver, and
// moves a list of up to 1024 waypoints to and from the receiver. Every face of
// the control (the Qt control CVEXACtrl, the C interface of the module, the
// commands) is this object with the host's loop and events around it.
//
// Thread contract: every member, including the destructor, is called on the
// thread of `loop`, which must be served (PollLoop::ProcessFor or Run, or
// Qt's loop through QtEventLoop) for the timers and events. Every event is
// told on that thread, from within a timer or a call the host made. One
// worker thread per tracking run reads the port; the host never sees it.
//
// The members mean what those of CVEXACtrl (control/VEXACtrl.h) say; texts
// are UTF-8, file names bytes as the file system takes them. A C++ host
// without Qt includes <vexa/ControlCore.h>, links Vexa::vexa32_module and
// serves a PollLoop (<vexa/EventLoop.h>).

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Installed, the headers sit side by side; in the source, in their folders.
#if __has_include("Fix.h")
#include "Dispatch.h"
#include "EventLoop.h"
#include "Fix.h"
#else
#include "control/core/Dispatch.h"
#include "platform/EventLoop.h"
#include "receiver/Fix.h"
#endif

namespace vexa {

class IEventLoop;
class CGpsReceiver;
struct ReceiverConfig;

// What the control tells its host, on the host's thread.
class IControlEvents {
public:
    virtual ~IControlEvents() = default;
    virtual void Tick() {}
    virtual void EndOfLog() {}
    virtual void EndOfTransfer(bool /*ok*/) {}
    virtual void RecordingFailed(const std::string& /*reason*/) {}
    virtual void TransferProgress(int /*done*/, int /*total*/) {}
    virtual void LinkEnded(const std::string& /*reason*/) {}
    virtual void PassthroughReady() {}
    virtual void RecordChanged() {}
};

// How the control shows its dialogs. A member left empty, or one that says
// it could not show, gives way to the dialogs' library (control/core/Dialogs.h)
// where a display is configured; without one the control says through the
// user interface what it could not show, as a host without widgets expects.
struct ControlDialogs {
    // The Initialize GPS dialog; `silent` accepts the saved settings without
    // showing them when they pass. 1 accepted, with the configuration in
    // `accepted`; 0 cancelled; -1 not shown.
    std::function<int(bool silent, ReceiverConfig& accepted)> init;
    // Monitor GPS Connection on the record: 1 Continue, 2 Stop, -1 not shown.
    std::function<int(CGpsReceiver* receiver)> monitor;
    // A watchdog notification; returns when the user closed it, false when
    // it could not show.
    std::function<bool(int kind, const std::string& text)> notify;
    std::function<bool()> about;
    // False for a host that shows its own dialogs or none (a Qt host without
    // widgets): the library is never loaded.
    bool useLibrary = true;
};

class ControlCore {
public:
    ControlCore(IEventLoop& loop, IControlEvents& events);
    // Stops as Stop does, but returns at once: the worker's end, the 500 ms
    // wait and the position's last save go on beside those of other controls
    // destroyed meanwhile. A Start, StartFrom or PlayLog of any control waits
    // for such stops to end first.
    ~ControlCore();
    ControlCore(const ControlCore&) = delete;
    ControlCore& operator=(const ControlCore&) = delete;

    void SetDialogs(ControlDialogs dialogs);

    // --- Tracking -----------------------------------------------------------
    bool Init();
    bool Start(int32_t etime);
    bool StartFrom(const ReceiverConfig& config, int32_t etime);
    void Stop();
    void SetPromptReads(bool prompt);
    void SetQuickTransfers(bool quick);
    bool QuickTransfers();

    double Latitude();
    double Longitude();
    double Elevation();
    double Speed();
    double Heading();
    std::string Time();
    std::string Date();
    int32_t Status();
    int32_t TotalBytes();
    bool IsGarmin45();
    std::string DeviceName();
    std::string DevicePath();
    bool ChannelCounts(int32_t* valid, int32_t* ephemeris, int32_t* navigation);
    Fix CurrentFix();
    std::string LinkEndReason();
    bool LineInUse(int32_t* baud, char* parity, int32_t* stopBits);

    void SetPassthrough(bool on);
    // Calls `unit` with each unit waiting, oldest first.
    void TakePassthrough(const std::function<void(std::span<const uint8_t> unit)>& unit);

    void Test();
    void AboutBox();

    // --- Log files ----------------------------------------------------------
    bool RecordLog(const std::string& filename, bool append);
    bool PlayLog(const std::string& filename, int32_t evtime);
    bool AtEndOfLog();
    std::string LogError();
    int32_t SetLogSpeed(int32_t speed);

    // --- Waypoints ----------------------------------------------------------
    struct NamedWaypoint {
        double latitude = 0.0;
        double longitude = 0.0;
        std::string name;  // Latin-1 bytes as the receiver takes them
        std::string comment;
        int32_t symbol = -1;
        bool hasAltitude = false;
        double altitude = 0.0;  // feet
    };
    void ClearWaypoints();
    bool AddWaypoint(double lat, double lon);
    int32_t GetWaypointCount();
    void RestartWaypoints();
    bool GetNextWaypoint(double* lat = nullptr, double* lon = nullptr);
    bool AddNamedWaypoint(const NamedWaypoint& point);
    bool GetNextNamedWaypoint(NamedWaypoint* point);
    void SetRouteName(std::string_view name);
    std::string RouteName();
    bool GetFromDevice(int32_t route);
    bool SendToDevice(int32_t route);

    // --- Dispatch -----------------------------------------------------------
    CoreInvokeResult Invoke(std::string_view name, std::span<const CoreVariant> args = {});
    CoreInvokeResult Invoke(int32_t dispid, std::span<const CoreVariant> args = {});

    // --- Window -------------------------------------------------------------
    bool OnHelpInfo();
    static constexpr int kTickTimer = 1;      // every Tick period: playback step, Tick
    static constexpr int kLogTimer = 2;       // every second: record or playback step
    static constexpr int kWatchdogTimer = 5;  // every 30 s after Start: notifications
    void OnTimer(int id);

    struct Impl;

private:
    friend class CVEXACtrlAccess;
    friend class CStopper;
    std::unique_ptr<Impl> d_;
};

// The notification texts, with the hint for receivers silent until a fix
// when `silentUntilFix`.
std::string NotificationText(int kind, bool silentUntilFix);

}  // namespace vexa
