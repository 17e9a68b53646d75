// libFuzzer target over the whole path a received byte takes: framing,
// validation, dispatch, the handlers and their replies, for every receiver
// type and one outside the table.
//
// Input layout:
//   byte 0  receiver type: byte % 9 (8 is outside the table)
//   byte 1  read sizes: 0 reads of 256 bytes, 1-127 reads of that size,
//           128-255 pseudo-random sizes from 1 to 8 * (byte - 127)
//   byte 2  set-up: bits 0-2 waypoints ready to upload (7: a full list),
//           bit 3 route 200 instead of the plain list, bit 4 an
//           initialisation already due, bits 5-6 start quadrant, bit 7 no port
//   rest    the bytes the receiver sent

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "platform/RecordingPort.h"
#include "protocols/Decoder.h"
#include "protocols/DeviceTable.h"
#include "receiver/GpsReceiver.h"
#include "receiver/ReceiverConfig.h"

namespace {

using vexa::CGpsReceiver;

// Faults that stay inside the record, where the address sanitizer cannot see
// them: a text without its terminator, a count beyond its array.
void CheckRecord(const CGpsReceiver& r, const vexa::DecoderState& d, int device) {
    bool ok = std::memchr(r.gpsDate, '\0', sizeof r.gpsDate) && std::memchr(r.gpsTime, '\0', sizeof r.gpsTime) &&
              d.inputLength >= 0 && d.inputLength <= vexa::kInputBufferSize && r.status >= 0 && r.status <= 3 &&
              r.waypointCount >= 0 && r.waypointCount <= vexa::kMaxWaypoints && r.satellitesN >= 0 &&
              r.satellitesN <= 12 && r.satellitesE >= 0 && r.satellitesE <= 12 && r.satellitesV >= 0 &&
              r.satellitesV <= 12;
    if (!vexa::FindDevice(device)) ok = ok && d.inputLength == 0 && r.status == 0;
    if (!ok) std::abort();
}

class ReadSizes {
public:
    explicit ReadSizes(uint8_t mode) : mode_(mode), state_(0x9E3779B9u ^ mode) {}
    size_t Next() {
        if (mode_ == 0) return 256;
        if (mode_ < 128) return mode_;
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return 1 + state_ % (8u * (mode_ - 127u));
    }

private:
    uint8_t mode_;
    uint32_t state_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int device = data[0] % (vexa::kDeviceCount + 1);
    ReadSizes sizes(data[1]);
    const uint8_t setup = data[2];
    data += 3;
    size -= 3;

    static vexa::RecordingPort port;
    port.recordWrites = false;

    auto receiver = std::make_unique<CGpsReceiver>();
    auto state = std::make_unique<vexa::DecoderState>();
    const double latitude = setup & 0x20 ? -33.25 : 42.5;
    const double longitude = setup & 0x40 ? 151.2 : -71.5;
    receiver->config.deviceIndex = device;
    vexa::SetStartPosition(receiver->config, latitude, longitude);
    std::memcpy(receiver->config.dateText, "311299", 7);
    std::memcpy(receiver->config.timeText, "235959", 7);
    receiver->latitude = receiver->candidateLatitude = latitude;
    receiver->longitude = receiver->candidateLongitude = longitude;
    receiver->linkDevice = device;
    receiver->portHandle = setup & 0x80 ? nullptr : &port;
    int waypoints = setup & 7;
    if (waypoints == 7) waypoints = vexa::kMaxWaypoints;
    for (int i = 0; i < waypoints; ++i)
        receiver->waypoints[i] = {latitude + i * 1e-3, i % 2 ? 180.0 : longitude - i * 1e-3};
    receiver->waypointCount = waypoints;
    receiver->routeNumber = setup & 8 ? 200 : -1;
    receiver->initPending = setup & 0x10 ? 1 : 0;

    size_t offset = 0;
    while (offset < size) {
        size_t n = sizes.Next();
        if (n > size - offset) n = size - offset;
        vexa::DecodeInput(*receiver, *state, data + offset, static_cast<int>(n));
        offset += n;
        // The worker serves these after each read.
        std::span<const uint8_t> replies = state->replies.Pending();
        if (receiver->portHandle && !replies.empty()) receiver->portHandle->Write(replies.data(), replies.size());
        state->replies.Clear();
        receiver->ackPending = 0;
        receiver->stateSavePending = 0;
        CheckRecord(*receiver, *state, device);
    }
    return 0;
}
