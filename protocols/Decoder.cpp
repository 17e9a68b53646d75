#include "protocols/Decoder.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "protocols/DeviceTable.h"
#include "protocols/Frame.h"
#include "receiver/GpsReceiver.h"

namespace vexa {

int DecodeInput(CGpsReceiver& receiver, DecoderState& state, const uint8_t* bytes, int count,
                UnitObserver* observer) {
    const DeviceInfo* device = FindDevice(receiver.linkDevice);
    if (!device) {
        state.inputLength = 0;
        return 0;
    }
    if (!bytes || count <= 0) return 0;
    int valid = 0;
    // A state that lost track of its buffer starts over rather than overrun it.
    if (state.inputLength < 0 || state.inputLength > kInputBufferSize) state.inputLength = 0;
    int remaining = count;
    bool found = false;
    while (remaining > 0 || (found && state.inputLength > 0)) {
        int take = std::min(remaining, kInputBufferSize - state.inputLength);
        if (take > 0) {
            std::memcpy(state.inputBuffer + state.inputLength, bytes, static_cast<size_t>(take));
            bytes += take;
            remaining -= take;
            state.inputLength += take;
        }
        int held = state.inputLength;
        found = false;
        CutUnit unit = device->framing->cut(state, held);
        if (unit.found) {
            found = true;
            state.inputLength = unit.length;
            const bool ok = ValidateFrame(*device, state.inputBuffer, unit.length);
            if (ok) {
                ++valid;
                if (receiver.status.load() == 0) {
                    std::lock_guard guard(receiver.lock);
                    if (receiver.status.load() == 0) receiver.status = 1;
                }
                device->handle(Unit{receiver, state, *device, state.inputBuffer, unit.length});
            }
            if (observer) observer->OnUnit({{state.inputBuffer, static_cast<size_t>(unit.length)}, ok});
            int rest = held - unit.wireLength;
            if (rest > 0) std::memmove(state.inputBuffer, state.inputBuffer + unit.wireLength, static_cast<size_t>(rest));
            state.inputLength = rest;
        } else if (state.inputLength == kInputBufferSize) {
            state.inputLength = 0;
        }
    }
    return valid;
}

}  // namespace vexa
