#pragma once
// The one record in which everything known about the connected receiver meets.
//
// Threads: the host's thread (control, timers, dialogs) and one worker thread
// (port, link start-up, decoder). `lock` guards the fix values as one unit: the
// decoder holds it while it applies one sentence or message, and every reader
// of a double or a text takes it while a worker may run. The std::atomic words
// are the single flags and counters one thread writes and the other polls.
// `config` and `linkDevice` change only while no worker runs (the worker sets
// `linkDevice` once, before its first read, and gives a receiver that comes
// back a start position, date and time of its own in `config`, putting the
// accepted ones back before it ends). The decoder's framing state (its input
// buffer, the replies it queues) is not here: it belongs to the worker thread
// that feeds the decoder. The control posts and withdraws a link command
// under `lock`, and the worker takes it under it.

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "receiver/CriticalSection.h"
#include "receiver/Fix.h"
#include "receiver/ReceiverConfig.h"
#include "receiver/UnitTap.h"

namespace vexa {

class IPort;

inline constexpr int kWaypointNameSize = 16;     // the longest name any receiver type takes
inline constexpr int kWaypointCommentSize = 40;  // Garmin's comment field
inline constexpr int kRouteNameSize = 20;        // Garmin's route header comment

// An entry of the waypoint list. The texts are printable ASCII, zero-terminated;
// an empty name means "unnamed", which uploads name after the entry's number.
struct Waypoint {
    Waypoint() = default;
    Waypoint(double lat, double lon) : latitude(lat), longitude(lon) {}

    double latitude = 0.0;   // degrees, north positive
    double longitude = 0.0;  // degrees, east positive
    char name[kWaypointNameSize + 1] = {};
    char comment[kWaypointCommentSize + 1] = {};
    int32_t symbol = -1;     // the receiver's symbol number, -1 none
    double altitude = 0.0;   // feet, when hasAltitude
    bool hasAltitude = false;
};

// Copies `text` into a fixed field of `size` characters plus the terminator:
// cut at `size`, and any byte that is not printable ASCII becomes a space, so
// that nothing from a file or a receiver reaches a packet or a terminal raw.
void CopyWaypointText(char* field, size_t size, std::string_view text);

// The mailbox word from the control to the worker.
enum LinkCommand : int32_t {
    LinkNone = 0,
    LinkGetWaypoints = 1,
    LinkGetRoute = 2,
    LinkSendWaypoints = 3,
    LinkSendRoute = 4,
};

inline constexpr int kMaxWaypoints = 1024;

class CGpsReceiver {
public:
    CGpsReceiver() = default;
    CGpsReceiver(const CGpsReceiver&) = delete;
    CGpsReceiver& operator=(const CGpsReceiver&) = delete;

    // Clears the fix values and the worker's flags for a new run; the position, configuration and transfer state survive. Only while
    // no worker runs.
    void Reset();

    double latitude = 0.0;            // reported position
    double longitude = 0.0;
    double candidateLatitude = 0.0;   // last plausible decoded position
    double candidateLongitude = 0.0;
    double elevation = 0.0;           // feet
    double heading = 0.0;             // degrees from true north, [0, 360)
    double speed = 0.0;               // miles per hour
    char gpsDate[kTextSize] = {};     // month first, "07/04/98"
    char gpsTime[kTextSize] = {};     // GMT, "12:30:00"
    std::atomic<int32_t> status{0};   // 0 nothing, 1 data without fix, 2 2-D, 3 3-D
    std::atomic<int32_t> totalBytes{0};
    std::atomic<int32_t> positionAcquired{0};
    std::atomic<int32_t> initPending{0};
    int16_t messagesSinceHandshake = 0;
    int32_t satellitesV = 0;
    int32_t satellitesE = 0;
    int32_t satellitesN = 0;
    // From multi-GNSS receivers; 0 where the receiver has not said.
    double timeFraction = 0.0;        // seconds after gpsTime, [0, 1)
    double hdop = 0.0;
    double vdop = 0.0;
    double pdop = 0.0;
    int32_t satellitesInUse = 0;      // as GGA or GNS count them
    int32_t fixQuality = -1;          // GGA's quality; -1 none read
    double geoidSeparation = std::numeric_limits<double>::quiet_NaN();  // metres, NaN unsaid
    double magneticVariation = std::numeric_limits<double>::quiet_NaN();  // degrees east, NaN unsaid
    SkyView sky{};
    ReceiverConfig config{};
    std::atomic<int32_t> threadRunning{0};
    std::atomic<int32_t> stopRequested{0};
    IPort* portHandle = nullptr;      // null is the invalid handle
    CCriticalSection lock;
    std::atomic<int32_t> linkDevice{-1};
    int32_t lineSetting = 0;          // 1 configured settings, 2 transfer settings
    // The speed of the configured line while the worker holds a set-up port:
    // the one of the settings, or the one found for "auto"; 0 otherwise, and
    // while the speed is sought.
    std::atomic<int32_t> lineBaud{0};
    std::atomic<int32_t> linkCommand{LinkNone};
    std::atomic<int32_t> ackPending{0};
    // 1 when a transfer has ended; 2 when a waypoint download ended short of
    // the records its receiver announced (a record lost on the way).
    std::atomic<int32_t> transferComplete{0};
    std::atomic<int32_t> recordsAnnounced{-1};  // by the download's Records packet; -1 none
    std::atomic<int32_t> recordsReceived{0};
    std::atomic<int32_t> playingLog{0};
    std::atomic<int32_t> waypointCount{0};
    std::atomic<int32_t> waypointCursor{0};
    std::atomic<int32_t> routeNumber{0};          // -1 the plain waypoint list
    std::atomic<int32_t> receivedRouteNumber{0};
    Waypoint waypoints[kMaxWaypoints] = {};
    // The route's name: the one an upload sends in its route header (empty: the
    // fixed comment), and the one a route download found on the asked route.
    char routeName[kRouteNameSize + 1] = {};

    // Set by the decoder when the status rises to a fix; the worker then writes
    // "state" = "0" to the settings file after DecodeInput returns, so that the
    // decoder itself never allocates or touches a file.
    std::atomic<int32_t> stateSavePending{0};

    // The units the worker read, for a host that asked for them; Reset
    // leaves it alone, the host turns it on and off.
    CUnitTap tap;
};

// Taking the configuration over, as Init and an accepted Start do: `config`
// copied whole into the record, the reported and the candidate position set to
// its start position, `linkDevice` to its device. Only while no worker runs.
void TakeOverConfiguration(CGpsReceiver& receiver, const ReceiverConfig& config);

// The record ready for a new run on `config`: the configuration taken over,
// then Reset. What every host does before it starts the worker on a new
// configuration. Only while no worker runs.
void PrepareRun(CGpsReceiver& receiver, const ReceiverConfig& config);

// The values a host shows (Fix), copied together under the record's lock, so
// that they belong to one moment; may be taken while the worker runs. Taking
// one allocates nothing.
Fix TakeSnapshot(CGpsReceiver& receiver);

}  // namespace vexa
