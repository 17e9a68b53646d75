#pragma once
// Garmin's binary serial protocol: the packets the worker sends to open a
// waypoint or route transfer, and the decoder's side of the four transfers.
//
// Packet: DLE, id, size, data, checksum, DLE ETX; every DLE among id, size,
// data and checksum is sent twice. Multi-byte values are little-endian.

#include <cstddef>
#include <cstdint>

namespace vexa {

class CGpsReceiver;
struct Unit;

enum GarminId : uint8_t {
    GarminAck = 6,
    GarminCommand = 10,
    GarminTransferComplete = 12,
    GarminRecords = 27,
    GarminRouteHeader = 29,
    GarminRouteWaypoint = 30,
    GarminWaypoint = 35,
};
enum GarminCommandCode : uint8_t { CommandRoutes = 4, CommandWaypoints = 7 };

inline constexpr int kWaypointDataSize = 58;
// A packet of the largest data built here, stuffed: 2 * (58 + 6) - 3.
inline constexpr size_t kGarminPacketCapacity = 2 * (kWaypointDataSize + 6) - 3;

// Semicircles: 2^31 of them are 180 degrees. Degrees are truncated toward zero
// and wrap around the circle, so 180 is sent as -2^31, the same meridian as
// -180; a value that is not a finite number gives 0.
int32_t DegreesToSemicircles(double degrees);
double SemicirclesToDegrees(int32_t semicircles);

// Builds the stuffed waypoint packet (id 35 or, for a route, 30) for list
// entry `index`, with its name and comment; an unnamed entry is named VK001
// and on by its place in the list. Its length, 0 outside the list.
size_t BuildWaypointPacket(const CGpsReceiver& receiver, int index, uint8_t* buffer);

// The route header of a route upload: route `routeNumber` with the record's
// `routeName`, or with the fixed comment when it has none. Its length.
size_t BuildRouteHeaderPacket(const CGpsReceiver& receiver, uint8_t* buffer);

// A checked, unstuffed packet; replies are queued on the unit.
void OnGarminPacket(const Unit& unit);

}  // namespace vexa
