#pragma once
// The decoder of receiver input. Runs on the worker thread only.

#include <cstddef>
#include <cstdint>

namespace vexa {

class CGpsReceiver;

// Appends `count` (at least 1) bytes just read from the port to the record's
// input buffer, and cuts, checks and handles every complete unit in it. Replies
// the protocol needs at once are written to `receiver.portHandle`. Allocates
// nothing. Returns the number of units that passed their check.
int DecodeInput(CGpsReceiver& receiver, const uint8_t* bytes, int count);

// The packets the worker sends to open a transfer.
enum PacketKind : int32_t {
    PacketRecords = 0,          // value: number of waypoints that follow
    PacketRouteHeader = 1,      // value: route number
    PacketRequestWaypoints = 2,
    PacketRequestRoutes = 3,
};

// Fills `buffer` (at least 64 bytes) with the stuffed packet; its length, or 0
// for an unknown kind.
size_t BuildGarminPacket(uint8_t* buffer, int32_t kind, int32_t value);

}  // namespace vexa
