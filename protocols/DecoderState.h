#pragma once
// What the decoder keeps between two reads, apart from the receiver record:
// the reassembly buffer of the unit still incomplete, and the replies the
// decoder wants sent. It belongs to the worker thread that feeds the decoder;
// hosts never read it. Fixed-size: nothing in it is allocated.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "receiver/GpsReceiver.h"

namespace vexa {

class CGpsReceiver;
struct DeviceInfo;

inline constexpr int kInputBufferSize = 512;
// The longest reply of one unit is a stuffed waypoint packet (125 bytes); the
// queue holds several units' replies for a caller that drains it per read.
inline constexpr size_t kReplyCapacity = 4096;

// Replies in the order the decoder made them. The worker writes them to the
// port and clears the queue; a reply that finds no room is dropped, as a
// failed write would be.
class ReplyQueue {
public:
    bool Push(const void* data, size_t length) {
        if (length > kReplyCapacity - length_) {
            ++dropped_;
            return false;
        }
        std::memcpy(bytes_ + length_, data, length);
        length_ += length;
        return true;
    }
    std::span<const uint8_t> Pending() const { return {bytes_, length_}; }
    bool Empty() const { return length_ == 0; }
    void Clear() { length_ = 0; }
    // Replies lost to a full queue since construction.
    unsigned long Dropped() const { return dropped_; }

private:
    uint8_t bytes_[kReplyCapacity] = {};
    size_t length_ = 0;
    unsigned long dropped_ = 0;
};

struct CutUnit {
    bool found = false;
    int wireLength = 0;  // bytes of the buffer the unit took, stuffing included
    int length = 0;      // bytes of the unit as it now lies at the buffer's start
    // For a line the framing read through: 1 when it is a checksummed
    // sentence, 0 when not; -1 when the framing did not find out.
    int8_t sentence = -1;
};

// What a multi-GNSS receiver's sentences of one cycle tell the next ones:
// which fix its GSA last reported, the quality of its last GGA, and the
// satellites each constellation's GSA lists as used.
struct GnssCycle {
    static constexpr int kUsedSlots = 16;
    int gsaFix = 0;            // 0 before the first GSA
    int ggaQuality = -1;       // -1 before the first GGA or GNS
    bool altitudeKnown = false;
    bool positionFresh = false;  // a position was decoded since the last report of no fix
    uint16_t used[kGnssSystems][kUsedSlots] = {};
    uint8_t usedCount[kGnssSystems] = {};
    int16_t clearingSignal[kGnssSystems] = {};  // GSV signal id that starts a constellation's new view
};

struct DecoderState {
    int32_t inputLength = 0;                 // bytes held in inputBuffer
    // From the start of a cache line: every unit is read from here, and where
    // the buffer happened to begin made the binary receivers' decoding a fifth slower.
    alignas(64) uint8_t inputBuffer[kInputBufferSize] = {};
    ReplyQueue replies;
    GnssCycle cycle;

    // A new connection: nothing of the old one's input or replies is kept.
    void Reset() {
        inputLength = 0;
        replies.Clear();
        cycle = GnssCycle{};
    }
};

// One checked unit at the start of the input buffer, as a handler sees it.
struct Unit {
    CGpsReceiver& receiver;
    DecoderState& state;
    const DeviceInfo& device;
    const uint8_t* data;
    int length;

    std::string_view Text() const { return {reinterpret_cast<const char*>(data), static_cast<size_t>(length)}; }
    void Reply(const void* bytes, size_t count) const { state.replies.Push(bytes, count); }
};

}  // namespace vexa
