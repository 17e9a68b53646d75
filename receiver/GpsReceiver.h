#pragma once
// The one record in which everything known about the connected receiver meets.
//
// Threads: the host's thread (control, timers, dialogs) and one worker thread
// (port, link start-up, decoder). `lock` guards the fix values as one unit: the
// decoder holds it while it applies one sentence or message, and every reader
// of a double or a text takes it while a worker may run. The std::atomic words
// are the single flags and counters one thread writes and the other polls.
// `config` and `linkDevice` change only while no worker runs (the worker sets
// `linkDevice` once, before its first read). The decoder's framing state
// (its input buffer, the replies it queues) is not here: it belongs to the
// worker thread that feeds the decoder.

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "receiver/CriticalSection.h"
#include "receiver/Fix.h"
#include "receiver/ReceiverConfig.h"

namespace vexa {

class IPort;

struct Waypoint {
    double latitude = 0.0;   // degrees, north positive
    double longitude = 0.0;  // degrees, east positive
};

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
    std::atomic<int32_t> transferComplete{0};
    std::atomic<int32_t> playingLog{0};
    std::atomic<int32_t> waypointCount{0};
    std::atomic<int32_t> waypointCursor{0};
    std::atomic<int32_t> routeNumber{0};          // -1 the plain waypoint list
    std::atomic<int32_t> receivedRouteNumber{0};
    Waypoint waypoints[kMaxWaypoints] = {};

    // Set by the decoder when the status rises to a fix; the worker then writes
    // "state" = "0" to the settings file after DecodeInput returns, so that the
    // decoder itself never allocates or touches a file.
    std::atomic<int32_t> stateSavePending{0};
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
