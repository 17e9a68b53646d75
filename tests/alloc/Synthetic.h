#pragma once
// Streams of receiver input made up for the allocation checks: every kind of
// unit the decoder meets, valid and damaged, for every receiver family.
// Built independently of the decoder's own encoders.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "protocols/Announcement.h"

namespace vexa::synthetic {

using Bytes = std::vector<uint8_t>;

inline void Append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
inline void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// "$" body "*hh" CR LF; `lower` writes the digits in lower case.
inline std::string Sentence(std::string_view body, bool lower = false) {
    uint8_t sum = 0;
    for (char c : body) sum ^= static_cast<uint8_t>(c);
    const char* digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string s = "$";
    s += body;
    s += '*';
    s += digits[sum >> 4];
    s += digits[sum & 15];
    s += "\r\n";
    return s;
}

// A Garmin packet on the wire: DLE id size data checksum DLE ETX, with every
// DLE among id, size, data and checksum doubled.
inline Bytes GarminPacket(uint8_t id, const Bytes& data) {
    Bytes body = {id, static_cast<uint8_t>(data.size())};
    body.insert(body.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (uint8_t b : body) sum += b;
    body.push_back(static_cast<uint8_t>(-static_cast<int>(sum & 0xFF)));
    Bytes wire = {0x10};
    for (uint8_t b : body) {
        wire.push_back(b);
        if (b == 0x10) wire.push_back(0x10);
    }
    wire.push_back(0x10);
    wire.push_back(0x03);
    return wire;
}

inline void PutWord(Bytes& m, size_t word, uint16_t value) {  // words numbered from 1
    m[2 * (word - 1)] = static_cast<uint8_t>(value & 0xFF);
    m[2 * (word - 1) + 1] = static_cast<uint8_t>(value >> 8);
}

// A Rockwell message with `count` data words; `fill` sets the data words
// (numbered from 6) before the checksums are computed.
template <class Fill>
Bytes RockwellMessage(uint16_t id, uint16_t count, Fill fill) {
    Bytes m(count == 0 ? 10 : 12 + 2 * static_cast<size_t>(count), 0);
    PutWord(m, 1, 0x81FF);
    PutWord(m, 2, id);
    PutWord(m, 3, count);
    PutWord(m, 4, 0);
    uint16_t head = static_cast<uint16_t>(0x81FF + id + count);
    PutWord(m, 5, static_cast<uint16_t>(-head));
    if (count > 0) {
        fill(m);
        uint16_t sum = 0;
        for (size_t w = 6; w < 6u + count; ++w) sum = static_cast<uint16_t>(sum + (m[2 * (w - 1)] | m[2 * (w - 1) + 1] << 8));
        PutWord(m, 6u + count, static_cast<uint16_t>(-sum));
    }
    return m;
}

inline Bytes RockwellMessage(uint16_t id, uint16_t count) {
    return RockwellMessage(id, count, [](Bytes&) {});
}

inline Bytes Semicircles(double degrees) {
    int32_t v = static_cast<int32_t>(degrees * 11930464.711111112);
    uint32_t u = static_cast<uint32_t>(v);
    return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
            static_cast<uint8_t>(u >> 24)};
}

inline Bytes WaypointRecord(double lat, double lon) {
    Bytes d = {'W', 'P', 'T', '0', '0', '1'};
    Append(d, Semicircles(lat));
    Append(d, Semicircles(lon));
    d.resize(58, ' ');
    return d;
}

// Rockwell's 6-byte real: exponent byte (unbiased + 129), then the top 39
// fraction bits little-endian with the sign in bit 7 of the last byte.
inline void PutReal6(Bytes& m, size_t offset, double value) {
    if (value == 0) {
        std::memset(&m[offset], 0, 6);
        return;
    }
    int exponent = 0;
    double fraction = std::frexp(std::fabs(value), &exponent);  // [0.5, 1)
    uint64_t bits = static_cast<uint64_t>((fraction * 2 - 1) * 549755813888.0);  // 2^39
    if (value < 0) bits |= uint64_t{1} << 39;
    m[offset] = static_cast<uint8_t>(exponent - 1 + 129);
    for (int i = 0; i < 5; ++i) m[offset + 1 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

// The 4-byte form: exponent byte, 23 fraction bits, sign in bit 7 of byte 3.
inline void PutReal4(Bytes& m, size_t offset, double value) {
    if (value == 0) {
        std::memset(&m[offset], 0, 4);
        return;
    }
    int exponent = 0;
    double fraction = std::frexp(std::fabs(value), &exponent);
    uint32_t bits = static_cast<uint32_t>((fraction * 2 - 1) * 8388608.0);  // 2^23
    if (value < 0) bits |= uint32_t{1} << 23;
    m[offset] = static_cast<uint8_t>(exponent - 1 + 129);
    for (int i = 0; i < 3; ++i) m[offset + 1 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

// A valid navigation message 103 with a 3-D solution.
inline Bytes Message103(double secondsOfDay, double latRadians, double lonRadians, double altitude,
                        double east, double north) {
    return RockwellMessage(103, 58, [&](Bytes& m) {
        PutReal6(m, 20, secondsOfDay);
        PutWord(m, 14, 4);
        PutWord(m, 15, 7);
        PutWord(m, 16, 1998);
        PutReal4(m, 54, east);
        PutReal4(m, 58, north);
        PutReal6(m, 66, latRadians);
        PutReal6(m, 72, lonRadians);
        PutReal4(m, 78, altitude);
        PutWord(m, 63, 0x0048);
    });
}

// Every NMEA sentence the common path knows, plus those it must drop.
inline Bytes NmeaStream() {
    Bytes s;
    Append(s, Sentence("GPRMC,123519,A,4230.1234,N,07130.5678,W,022.4,084.4,230394,003.1,W"));
    Append(s, Sentence("GPGGA,123519,4230.1234,N,07130.5678,W,1,08,0.9,545.4,M,46.9,M,,"));
    Append(s, Sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1"));
    Append(s, Sentence("GPGSA,A,1,,,,,,,,,,,,,,,"));
    Append(s, Sentence("GPGSA,A,2,04,05,,09,12,,,24,,,,,2.5,1.3,2.1"));
    Append(s, Sentence("PGRMZ,1494,f,3"));
    Append(s, Sentence("PGRMZ,455,m,3"));
    Append(s, Sentence("PGRMZ,,f,1"));
    Append(s, Sentence("PRWIZCH,01,7,02,F,03,A,00,F,05,1,06,2,07,4,08,x,09,,10,9,11,C,12,3"));
    Append(s, Sentence("PTNLA,WPI"));
    Append(s, Sentence("PTNLA,WPI"));
    Append(s, Sentence("PGRMI,4230.000,N,07130.000,W,010199,120000,A,A,A"));
    Append(s, Sentence("GPRMC,123519.25,A,4230.1234,N,07130.5678,W,,,,003.1,W"));
    Append(s, Sentence("GPRMC,,V,,,,,,,,,"));
    Append(s, Sentence("GPRMC,999999,A,9999.9999,S,99999.9999,E,99999999999999999999999.9,-1e308,999999,,"));
    Append(s, Sentence("GPGGA,1,0000.0000,N,00000.0000,E,1,08,0.9,-99999999999999999999.9,M,,M,,"));
    Append(s, Sentence("GPGGA,123519,4230.1234,N,07130.5678,W,1,08,0.9,nan,M,,M,,"));
    Append(s, Sentence("GNGGA,123519,4230.1234,N,07130.5678,W,1,08,0.9,545.4,M,46.9,M,,"));
    Append(s, Sentence("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K"));
    Append(s, Sentence("GPRMC,123520,A,4230.1234,N,07130.5678,W,022.4,084.4,230394,003.1,W", true));
    Append(s, "$GPGGA,123519,4230.1234,N,07130.5678,W,1,08,0.9,545.4,M,46.9,M,,*4F \r\n");
    Append(s, "$GPGGA,no checksum\r\n");
    Append(s, "x$GPGSA,A,3*00\r\n");
    Append(s, "\r\r\n");
    // A field longer than any text of the record.
    Append(s, Sentence("GPRMC," + std::string(300, '7') + ",A,4230.1,N,07130.5,W,1,2," + std::string(100, '1')));
    return s;
}

// Garmin packets of every id the handler knows, stuffed and not, damaged.
inline Bytes GarminStream() {
    Bytes s;
    Append(s, GarminPacket(27, {3, 0}));                        // records
    Append(s, GarminPacket(29, {200, 'R', 'T'}));               // route header 200
    Append(s, GarminPacket(30, WaypointRecord(42.5, -71.5)));  // route waypoint
    Append(s, GarminPacket(35, WaypointRecord(42.5, -71.5)));
    Append(s, GarminPacket(35, WaypointRecord(0.0000107, 16.0 / 11930464.7)));  // DLEs in data
    Append(s, GarminPacket(6, {35, 0}));                        // acknowledge: upload step
    Append(s, GarminPacket(6, {35, 0}));
    Append(s, GarminPacket(6, {10, 0}));
    Append(s, GarminPacket(12, {7, 0}));                        // transfer complete
    Append(s, GarminPacket(0x10, Bytes(16, 0x10)));             // id, size and data all DLE
    Append(s, GarminPacket(0x33, Bytes(64, 0x03)));
    Append(s, GarminPacket(21, {}));
    Bytes bad = GarminPacket(35, WaypointRecord(1, 1));
    bad[10] ^= 0x55;                                            // checksum fails
    Append(s, bad);
    Append(s, Bytes{0x10, 0x23, 0xFF, 0x00, 0x10, 0x03});       // size beyond the unit
    Append(s, Bytes{0x10, 0x10, 0x10, 0x03});
    Append(s, Bytes{0x10, 0x03});
    return s;
}

// Rockwell messages 103, 1000, 1002 and others, announcement words, text.
inline Bytes RockwellStream() {
    Bytes s;
    Append(s, vexa::AnnounceWord1);
    Append(s, vexa::AnnounceWord2);
    Append(s, RockwellMessage(103, 58, [](Bytes& m) {
        m[20] = 0x90; m[21] = 0x12; m[25] = 0x40;   // a time of day
        PutWord(m, 14, 23); PutWord(m, 15, 3); PutWord(m, 16, 1994);
        m[54] = 0x83; m[58] = 0x82; m[60] = 0x80;   // velocities
        m[66] = 0x80; m[67] = 0x12;                 // latitude, radians
        m[72] = 0x80; m[77] = 0x80;                 // longitude
        m[78] = 0x88;                               // altitude
        PutWord(m, 63, 0x0048);                     // valid, mode 4
    }));
    Append(s, RockwellMessage(103, 58, [](Bytes& m) {
        for (size_t i = 10; i + 2 < m.size(); ++i) m[i] = 0xFE;  // extreme reals and dates
        PutWord(m, 63, 0x0078);
    }));
    Append(s, RockwellMessage(103, 58, [](Bytes& m) { PutWord(m, 63, 0x0000); }));
    Append(s, RockwellMessage(1000, 31, [](Bytes& m) {
        PutWord(m, 19, 4); PutWord(m, 20, 7); PutWord(m, 21, 1998);
        PutWord(m, 22, 12); PutWord(m, 23, 30); PutWord(m, 24, 5);
        PutWord(m, 27, 0x2000); PutWord(m, 28, 0x0480);  // about 0.74 rad
        PutWord(m, 29, 0x0000); PutWord(m, 30, 0xF900);  // negative longitude
        PutWord(m, 31, 12345); PutWord(m, 34, 999); PutWord(m, 36, 3000);
    }));
    Append(s, RockwellMessage(1000, 31, [](Bytes& m) {
        for (size_t w = 6; w <= 36; ++w) PutWord(m, w, 0xFFFF);  // every value out of range
    }));
    Append(s, RockwellMessage(1000, 31, [](Bytes& m) { PutWord(m, 10, 0x0004); }));
    Append(s, RockwellMessage(1002, 45, [](Bytes& m) {
        for (size_t k = 0; k < 12; ++k) PutWord(m, 15 + 3 * k, static_cast<uint16_t>(k));
    }));
    Append(s, RockwellMessage(1000, 2));                        // too short for its fields
    Append(s, RockwellMessage(103, 1));
    Append(s, RockwellMessage(1002, 0));
    Append(s, RockwellMessage(77, 0));
    for (int i = 0; i < 6; ++i) Append(s, RockwellMessage(1002, 45));  // counts to the init message
    Bytes bad = RockwellMessage(1000, 31);
    bad[30] ^= 1;                                               // data checksum fails
    Append(s, bad);
    Append(s, Bytes{0xFF, 0x81, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0});  // huge count
    Append(s, "$GPGGA,text among messages\r\n");
    Append(s, Bytes{0xFF, 0x00, 0xFF, 0x81});
    return s;
}

// Everything, for every device type: what one family frames the other drops.
inline Bytes MixedStream() {
    Bytes s = NmeaStream();
    Append(s, GarminStream());
    Append(s, RockwellStream());
    Append(s, NmeaStream());
    Append(s, Bytes(600, 'A'));                                  // fills the buffer without a unit
    Append(s, GarminStream());
    Append(s, Bytes(600, 0xFF));
    Append(s, RockwellStream());
    Append(s, vexa::AnnounceWord1);
    Append(s, NmeaStream());
    return s;
}

}  // namespace vexa::synthetic
