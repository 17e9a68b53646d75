#include "protocols/Garmin.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <string_view>

#include "protocols/Codec.h"
#include "protocols/Decoder.h"
#include "protocols/DecoderState.h"
#include "receiver/GpsReceiver.h"

namespace vexa {
namespace {

constexpr double kSemicirclesPerDegree = 11930464.711111112;  // 2^31 / 180

// The fixed packets, none of which needs stuffing.
constexpr uint8_t kRequestWaypoints[] = {0x10, 0x0A, 0x02, 0x07, 0x00, 0xED, 0x10, 0x03};
constexpr uint8_t kRequestRoutes[] = {0x10, 0x0A, 0x02, 0x04, 0x00, 0xF0, 0x10, 0x03};
constexpr uint8_t kWaypointsComplete[] = {0x10, 0x0C, 0x02, 0x07, 0x00, 0xEB, 0x10, 0x03};
constexpr uint8_t kRouteComplete[] = {0x10, 0x0C, 0x02, 0x04, 0x00, 0xEE, 0x10, 0x03};
constexpr uint8_t kAckRecords[] = {0x10, 0x06, 0x02, 0x1B, 0x00, 0xDD, 0x10, 0x03};
constexpr uint8_t kAckTransferComplete[] = {0x10, 0x06, 0x02, 0x0C, 0x00, 0xEC, 0x10, 0x03};

// The route header's comment: "%16.16s" of the name, a zero byte, three spaces.
constexpr char kRouteComment[20] = {' ', ' ', ' ', 'O', 'K', 'O', ' ', 'T', 'E', 'L',
                                    'B', 'R', 'A', ' ', 'R', 'T', '\0', ' ', ' ', ' '};

void Write(const Unit& unit, const uint8_t* data, size_t length) { unit.Reply(data, length); }

void PutInt32(uint8_t* dest, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) dest[i] = static_cast<uint8_t>(v >> (8 * i));
}

int32_t GetInt32(const uint8_t* src) {
    uint32_t v = uint32_t{src[0]} | uint32_t{src[1]} << 8 | uint32_t{src[2]} << 16 | uint32_t{src[3]} << 24;
    return static_cast<int32_t>(v);
}

// Closes an unstuffed packet of `dataSize` data bytes already in place, then stuffs it.
size_t Seal(uint8_t* packet, size_t dataSize) {
    size_t length = dataSize + 6;
    packet[length - 2] = kDle;
    packet[length - 1] = kEtx;
    packet[length - 3] = GarminChecksum(packet, length);
    return StuffPacket(packet, length);
}

size_t CopyFixed(uint8_t* buffer, const uint8_t (&packet)[8]) {
    std::memcpy(buffer, packet, sizeof packet);
    return sizeof packet;
}

// Sends the next waypoint of an upload, or closes the upload when all are out.
void UploadStep(const Unit& unit) {
    CGpsReceiver& receiver = unit.receiver;
    int cursor = receiver.waypointCursor.load();
    int count = receiver.waypointCount.load();
    if (cursor >= 0 && cursor < count && cursor < kMaxWaypoints) {
        uint8_t packet[kGarminPacketCapacity];
        size_t length = BuildWaypointPacket(receiver, cursor, packet);
        Write(unit, packet, length);
        receiver.waypointCursor = cursor + 1;
        return;
    }
    if (receiver.routeNumber.load() == -1)
        Write(unit, kWaypointsComplete, sizeof kWaypointsComplete);
    else
        Write(unit, kRouteComplete, sizeof kRouteComplete);
    receiver.transferComplete = 1;
}

// A text field of a packet as the receiver pads it: up to a zero byte, without
// the trailing spaces.
std::string_view PaddedText(const uint8_t* field, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(field), size);
    text = text.substr(0, text.find('\0'));
    const size_t end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// A received text into its field, the padding off after control bytes have
// become spaces too.
void StoreText(char* field, size_t size, std::string_view text) {
    CopyWaypointText(field, size, text);
    for (size_t n = std::strlen(field); n > 0 && field[n - 1] == ' '; --n) field[n - 1] = '\0';
}

// Waypoint record (D100): identifier (6), latitude and longitude in semicircles
// (4 + 4), unused (4), comment (40). A shorter record keeps what it has.
void StoreWaypoint(CGpsReceiver& receiver, const uint8_t* data, int size) {
    int count = receiver.waypointCount.load();
    if (count < 0 || count >= kMaxWaypoints) return;
    Waypoint& entry = receiver.waypoints[count];
    entry.latitude = SemicirclesToDegrees(GetInt32(data + 6));
    entry.longitude = SemicirclesToDegrees(GetInt32(data + 10));
    StoreText(entry.name, kWaypointNameSize, PaddedText(data, 6));
    StoreText(entry.comment, kWaypointCommentSize,
                     size >= 18 ? PaddedText(data + 18, std::min<size_t>(40, static_cast<size_t>(size) - 18))
                                : std::string_view());
    entry.symbol = -1;
    entry.hasAltitude = false;
    entry.altitude = 0;
    receiver.waypointCount = count + 1;
}

}  // namespace

int32_t DegreesToSemicircles(double degrees) {
    double scaled = std::trunc(degrees * kSemicirclesPerDegree);
    // Beyond +-2^62 the value says nothing about a place; within, keep it modulo 2^32.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 4611686018427387904.0) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(scaled)));
}

double SemicirclesToDegrees(int32_t semicircles) { return semicircles / kSemicirclesPerDegree; }

size_t BuildGarminPacket(uint8_t* buffer, int32_t kind, int32_t value) {
    switch (kind) {
        case PacketRecords:
            buffer[0] = kDle;
            buffer[1] = GarminRecords;
            buffer[2] = 2;
            buffer[3] = static_cast<uint8_t>(value & 0xFF);
            buffer[4] = static_cast<uint8_t>((value >> 8) & 0xFF);
            return Seal(buffer, 2);
        case PacketRouteHeader:
            buffer[0] = kDle;
            buffer[1] = GarminRouteHeader;
            buffer[2] = 21;
            buffer[3] = static_cast<uint8_t>(value & 0xFF);
            std::memcpy(buffer + 4, kRouteComment, sizeof kRouteComment);
            return Seal(buffer, 21);
        case PacketRequestWaypoints: return CopyFixed(buffer, kRequestWaypoints);
        case PacketRequestRoutes: return CopyFixed(buffer, kRequestRoutes);
        default: return 0;
    }
}

size_t BuildRouteHeaderPacket(const CGpsReceiver& receiver, uint8_t* buffer) {
    if (receiver.routeName[0] == '\0') return BuildGarminPacket(buffer, PacketRouteHeader, receiver.routeNumber.load());
    buffer[0] = kDle;
    buffer[1] = GarminRouteHeader;
    buffer[2] = 21;
    buffer[3] = static_cast<uint8_t>(receiver.routeNumber.load() & 0xFF);
    // A named route: its name, padded with spaces as the receiver shows it.
    std::memset(buffer + 4, ' ', kRouteNameSize);
    for (size_t i = 0; i < kRouteNameSize && receiver.routeName[i] != '\0'; ++i)
        buffer[4 + i] = static_cast<uint8_t>(receiver.routeName[i]);
    return Seal(buffer, 21);
}

size_t BuildWaypointPacket(const CGpsReceiver& receiver, int index, uint8_t* buffer) {
    if (index < 0 || index >= kMaxWaypoints) return 0;
    const Waypoint& entry = receiver.waypoints[index];
    buffer[0] = kDle;
    buffer[1] = receiver.routeNumber.load() == -1 ? GarminWaypoint : GarminRouteWaypoint;
    buffer[2] = kWaypointDataSize;
    uint8_t* data = buffer + 3;
    // A named entry goes by its name, padded with spaces; an unnamed one by the
    // first six characters of "VK%03d ": VK001 and a space, ..., VK1000.
    int n = index + 1;
    char name[6] = {'V', 'K', ' ', ' ', ' ', ' '};
    if (entry.name[0] != '\0') {
        for (size_t i = 0; i < sizeof name; ++i) name[i] = ' ';
        for (size_t i = 0; i < sizeof name && entry.name[i] != '\0'; ++i) name[i] = entry.name[i];
    } else if (n >= 1000) {
        name[2] = static_cast<char>('0' + n / 1000);
        name[3] = static_cast<char>('0' + n / 100 % 10);
        name[4] = static_cast<char>('0' + n / 10 % 10);
        name[5] = static_cast<char>('0' + n % 10);
    } else {
        name[2] = static_cast<char>('0' + n / 100);
        name[3] = static_cast<char>('0' + n / 10 % 10);
        name[4] = static_cast<char>('0' + n % 10);
    }
    std::memcpy(data, name, sizeof name);
    PutInt32(data + 6, DegreesToSemicircles(entry.latitude));
    PutInt32(data + 10, DegreesToSemicircles(entry.longitude));
    PutInt32(data + 14, 0);
    std::memset(data + 18, ' ', 40);
    for (size_t i = 0; i < 40 && entry.comment[i] != '\0'; ++i) data[18 + i] = static_cast<uint8_t>(entry.comment[i]);
    return Seal(buffer, kWaypointDataSize);
}

void OnGarminPacket(const Unit& unit) {
    CGpsReceiver& receiver = unit.receiver;
    const uint8_t* packet = unit.data;
    const uint8_t id = packet[1];
    const int size = packet[2];
    const uint8_t* data = packet + 3;
    bool ackWanted = true;
    switch (id) {
        case GarminRecords:
            if (size >= 2) receiver.recordsAnnounced = data[0] | data[1] << 8;
            receiver.recordsReceived = 0;
            Write(unit, kAckRecords, sizeof kAckRecords);
            ackWanted = false;
            break;
        case GarminRouteHeader:
            // The route number is a byte, 0 to 255, as the request carries it.
            if (size >= 1) receiver.receivedRouteNumber = data[0];
            // The asked route's name (D201: number, then a 20-character comment).
            if (size >= 1 && data[0] == receiver.routeNumber.load())
                StoreText(receiver.routeName, kRouteNameSize,
                                 PaddedText(data + 1, std::min<size_t>(kRouteNameSize, static_cast<size_t>(size) - 1)));
            break;
        case GarminAck:
            if (size >= 1 && data[0] != GarminCommand && data[0] != GarminTransferComplete) UploadStep(unit);
            ackWanted = false;
            break;
        case GarminTransferComplete: {
            // A waypoint list short of its announced count lost a record: the
            // host must not take it for all the receiver holds.
            const int32_t announced = receiver.recordsAnnounced.exchange(-1);
            const bool short_ = receiver.routeNumber.load() == -1 && announced >= 0 &&
                                receiver.recordsReceived.load() != announced;
            receiver.waypointCursor = receiver.waypointCount.load();
            receiver.transferComplete = short_ ? 2 : 1;
            Write(unit, kAckTransferComplete, sizeof kAckTransferComplete);
            break;
        }
        case GarminRouteWaypoint:
            if (size >= 14 && receiver.routeNumber.load() == receiver.receivedRouteNumber.load())
                StoreWaypoint(receiver, data, size);
            break;
        case GarminWaypoint:
            ++receiver.recordsReceived;
            if (size >= 14) StoreWaypoint(receiver, data, size);
            break;
        default:
            break;
    }
    if (ackWanted) receiver.ackPending = 1;
}

}  // namespace vexa
