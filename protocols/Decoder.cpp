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
    // One unit at `data` in the buffer: checked, handled, told of.
    auto handleUnit = [&](const uint8_t* data, int length, int sentence) {
        const bool ok = ValidateFrame(*device, data, length, sentence);
        if (ok) {
            ++valid;
            if (receiver.status.load() == 0) {
                std::lock_guard guard(receiver.lock);
                if (receiver.status.load() == 0) receiver.status = 1;
            }
            device->handle(Unit{receiver, state, *device, data, length});
        }
        if (observer) observer->OnUnit({{data, static_cast<size_t>(length)}, ok});
    };
    if (CutUnit (*cutInPlace)(uint8_t*, int) = device->framing->cutInPlace) {
        // The units are cut where they lie, one after the other, and what is
        // left moved to the front once: the cut finds the same units as when
        // each was moved there and more input added behind it.
        for (;;) {
            const int room = std::min(remaining, kInputBufferSize - state.inputLength);
            if (room > 0) {
                std::memcpy(state.inputBuffer + state.inputLength, bytes, static_cast<size_t>(room));
                bytes += room;
                remaining -= room;
                state.inputLength += room;
            }
            int start = 0;
            while (start < state.inputLength) {
                const CutUnit unit = cutInPlace(state.inputBuffer + start, state.inputLength - start);
                if (!unit.found) break;
                handleUnit(state.inputBuffer + start, unit.length, unit.sentence);
                start += unit.wireLength;
            }
            const int rest = state.inputLength - start;
            if (start > 0 && rest > 0) std::memmove(state.inputBuffer, state.inputBuffer + start, static_cast<size_t>(rest));
            // A full buffer without a unit in it starts over.
            state.inputLength = rest == kInputBufferSize ? 0 : rest;
            if (remaining == 0) return valid;
        }
    }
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
            handleUnit(state.inputBuffer, unit.length, unit.sentence);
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
