#pragma once
// The decoder of receiver input. Runs on the worker thread only.

#include <cstddef>
#include <cstdint>
#include <span>

#include "protocols/DecoderState.h"

namespace vexa {

class CGpsReceiver;

// One unit the decoder cut from the input, after it was handled.
struct DecodedUnit {
    std::span<const uint8_t> bytes;  // as handled: a Garmin packet unstuffed
    bool valid = false;              // passed its check and went to its handler
};

// Told of each unit as soon as it has been handled, while the decoder runs:
// the place to write the replies it queued, or to look at the record.
class UnitObserver {
public:
    virtual void OnUnit(const DecodedUnit& unit) = 0;

protected:
    ~UnitObserver() = default;
};

// Appends `count` bytes just read from the port to the state's input buffer,
// and cuts, checks and handles every complete unit in it, for the device of
// `receiver.linkDevice`. Replies the protocol needs at once are queued in
// `state.replies` for the caller to write; the decoder never writes to the
// port. Allocates nothing. Returns the number of units that passed their
// check.
int DecodeInput(CGpsReceiver& receiver, DecoderState& state, const uint8_t* bytes, int count,
                UnitObserver* observer = nullptr);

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
