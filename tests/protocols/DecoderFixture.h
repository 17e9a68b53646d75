#pragma once
// A receiver record on a recording port, and ways to feed it bytes as the
// worker's reads would hand them over.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/RecordingPort.h"
#include "protocols/Decoder.h"
#include "protocols/DecoderState.h"
#include "protocols/DeviceTable.h"
#include "receiver/GpsReceiver.h"
#include "receiver/ReceiverConfig.h"

namespace vexa::test {

using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// "GPGGA,..." becomes "$GPGGA,...*hh\r\n", the checksum worked out here.
inline std::string Nmea(std::string_view body) {
    unsigned sum = 0;
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + std::string(body) + tail;
}

// An unstuffed Garmin packet with its checksum, and the same stuffed for the wire.
inline Bytes GarminPacket(uint8_t id, const Bytes& data) {
    Bytes p{0x10, id, static_cast<uint8_t>(data.size())};
    p.insert(p.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (size_t i = 1; i < p.size(); ++i) sum += p[i];
    p.push_back(static_cast<uint8_t>(-sum & 0xFF));
    p.push_back(0x10);
    p.push_back(0x03);
    return p;
}
inline Bytes Stuffed(const Bytes& packet) {
    Bytes out{packet[0]};
    for (size_t i = 1; i + 2 < packet.size(); ++i) {
        out.push_back(packet[i]);
        if (packet[i] == 0x10) out.push_back(0x10);
    }
    out.push_back(0x10);
    out.push_back(0x03);
    return out;
}

// A Rockwell message of `words` data words (indexed from word 6 on) with both checksums.
inline Bytes RockwellMessage(uint16_t id, std::vector<uint16_t> data) {
    std::vector<uint16_t> w{0x81FF, id, static_cast<uint16_t>(data.size()), 0};
    w.push_back(static_cast<uint16_t>(-(w[0] + w[1] + w[2] + w[3]) & 0xFFFF));
    unsigned sum = 0;
    for (uint16_t d : data) sum += d, w.push_back(d);
    if (!data.empty()) w.push_back(static_cast<uint16_t>(-sum & 0xFFFF));
    Bytes out;
    for (uint16_t v : w) out.push_back(static_cast<uint8_t>(v & 0xFF)), out.push_back(static_cast<uint8_t>(v >> 8));
    return out;
}

// Writes the decoder's replies to a port as the worker does: after each unit.
class ReplyWriter final : public UnitObserver {
public:
    ReplyWriter(DecoderState& state, IPort& port) : state_(state), port_(port) {}
    void OnUnit(const DecodedUnit&) override { Flush(); }
    void Flush() {
        std::span<const uint8_t> pending = state_.replies.Pending();
        if (!pending.empty()) port_.Write(pending.data(), pending.size());
        state_.replies.Clear();
    }

private:
    DecoderState& state_;
    IPort& port_;
};

// One read handed to the decoder, its replies written to `port` (none when null).
inline int Decode(CGpsReceiver& rx, DecoderState& st, IPort* port, const uint8_t* bytes, int count) {
    if (!port) {
        int valid = DecodeInput(rx, st, bytes, count);
        st.replies.Clear();
        return valid;
    }
    ReplyWriter writer(st, *port);
    int valid = DecodeInput(rx, st, bytes, count, &writer);
    writer.Flush();
    return valid;
}

class DecoderTest : public ::testing::Test {
protected:
    void Use(int device, double startLat = 42.5, double startLon = -71.5) {
        rx.linkDevice = device;
        rx.config.deviceIndex = device;
        SetStartPosition(rx.config, startLat, startLon);
        rx.latitude = rx.candidateLatitude = startLat;
        rx.longitude = rx.candidateLongitude = startLon;
        rx.portHandle = &port;
    }
    // Hands `bytes` over in reads of at most `chunk` bytes.
    void Feed(const Bytes& bytes, size_t chunk = 256) {
        for (size_t at = 0; at < bytes.size(); at += chunk) {
            size_t n = std::min(chunk, bytes.size() - at);
            Decode(rx, st, rx.portHandle, bytes.data() + at, static_cast<int>(n));
        }
    }
    void Feed(std::string_view text, size_t chunk = 256) { Feed(ToBytes(text), chunk); }

    CGpsReceiver rx;
    DecoderState st;
    RecordingPort port;
};

}  // namespace vexa::test
