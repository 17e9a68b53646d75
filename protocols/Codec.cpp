/*
 * Writes checksums, packet stuffing, words and binary reals straight into the caller's buffers,
 * and reads the reals back; no state is kept between calls. A Garmin packet needs its checksum
 * before it is stuffed, since the sum is taken over undoubled bytes and the checksum byte may
 * itself need doubling. The reals are built from the bits of the IEEE value, with the exponent
 * moved to a bias of 129.
 */
#include "protocols/Codec.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace vexa {
namespace {
constexpr char kHex[] = "0123456789ABCDEF";
}

size_t FillChecksum(char* text) {
    size_t length = std::strlen(text);
    const char* star = length > 0 ? static_cast<const char*>(std::memchr(text, '*', length)) : nullptr;
    // The star and two digits must fit inside the text: "$A*00" has length 5 with the star at 2,
    // so 2 + 3 fits and it becomes "$A*41".
    if (text[0] != '$' || !star || static_cast<size_t>(star - text) + 3 > length) return length;
    uint8_t sum = NmeaChecksum(std::string_view(text + 1, static_cast<size_t>(star - text - 1)));
    char* digits = text + (star - text) + 1;
    digits[0] = kHex[sum >> 4];
    digits[1] = kHex[sum & 0x0F];
    return length;
}

uint8_t GarminChecksum(const uint8_t* packet, size_t length) {
    if (length < 5) return 0;
    // Index of the checksum byte, which DLE and ETX follow; the sum stops before it. Id 0A, size
    // 01 and data 07 add up to 12 hex, which gives EE.
    const size_t stop = length - 3;
    size_t i = 1;
    // Eight bytes at a time, added in four 16-bit lanes: 64 words add at most
    // 64 * 510 to a lane, which it holds, before the lanes are folded.
    uint64_t sum = 0;
    constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
    while (i + 8 <= stop) {
        uint64_t lanes = 0;
        for (int words = 0; words < 64 && i + 8 <= stop; ++words, i += 8) {
            uint64_t word;
            std::memcpy(&word, packet + i, 8);
            // Even and odd bytes are added apart so that no carry crosses a lane; byte order does
            // not matter, as the lanes end in one sum.
            lanes += (word & kLowBytes) + ((word >> 8) & kLowBytes);
        }
        sum += (lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) + (lanes >> 48);
    }
    for (; i < stop; ++i) sum += packet[i];
    return static_cast<uint8_t>((256 - (sum & 0xFF)) & 0xFF);
}

size_t StuffPacket(uint8_t* packet, size_t length) {
    if (length < 3) return length;
    size_t last = length - 3;  // the checksum
    size_t extra = 0;
    // The framing DLEs at index 0 and length - 2 lie outside this range and stay single: 10 0A 01
    // 10 E5 10 03 becomes 10 0A 01 10 10 E5 10 03.
    for (size_t i = 1; i <= last; ++i) extra += packet[i] == kDle;
    if (extra == 0) return length;
    // Move from the end so that nothing is overwritten before it is read.
    size_t out = length + extra;
    for (size_t i = length; i-- > 0;) {
        packet[--out] = packet[i];
        if (i >= 1 && i <= last && packet[i] == kDle) packet[--out] = kDle;
    }
    return length + extra;
}

void WriteWord(uint8_t* dest, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    dest[0] = static_cast<uint8_t>(v & 0xFF);
    dest[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

void WriteReal6(uint8_t* dest, double value) {
    // An exponent byte of 0 means zero; minus zero compares equal and loses its sign here.
    if (value == 0.0) {
        std::memset(dest, 0, 6);
        return;
    }
    uint64_t bits = std::bit_cast<uint64_t>(value);
    unsigned exponent = static_cast<unsigned>((bits >> 52) & 0x7FF);
    uint64_t fraction = (bits & ((uint64_t{1} << 52) - 1)) >> 13;  // top 39 bits
    unsigned sign = static_cast<unsigned>(bits >> 63);
    // Turns bias 1023 into 129 by keeping the top and the low seven exponent bits and adding 2:
    // 1.0 has 3FF, giving 7F + 2 = 81 hex. This holds for magnitudes from 2^-127 to below 2^127.
    dest[0] = static_cast<uint8_t>((((exponent >> 10) << 7) | (exponent & 0x7F)) + 2);
    dest[1] = static_cast<uint8_t>(fraction & 0xFF);
    dest[2] = static_cast<uint8_t>((fraction >> 8) & 0xFF);
    dest[3] = static_cast<uint8_t>((fraction >> 16) & 0xFF);
    dest[4] = static_cast<uint8_t>((fraction >> 24) & 0xFF);
    dest[5] = static_cast<uint8_t>(((fraction >> 32) & 0x7F) | (sign << 7));
}

void WriteReal4(uint8_t* dest, double value) {
    // Out-of-range doubles become infinities rather than undefined conversions.
    float single = std::isfinite(value) && std::fabs(value) > 3.4028234663852886e38
                       ? std::copysign(INFINITY, static_cast<float>(value > 0 ? 1 : -1))
                       : static_cast<float>(value);
    uint32_t bits = std::bit_cast<uint32_t>(single);
    // Zero skips the + 2 on the exponent below, so its exponent byte stays 0; a negative zero
    // keeps its sign bit.
    if (single == 0.0f) {
        std::memcpy(dest, &bits, 4);  // the single's own bytes, little-endian
        if constexpr (std::endian::native == std::endian::big) {
            dest[0] = dest[1] = dest[2] = 0;
            dest[3] = static_cast<uint8_t>(bits >> 24);
        }
        return;
    }
    unsigned exponent = (bits >> 23) & 0xFF;
    uint32_t fraction = bits & 0x7FFFFF;
    dest[0] = static_cast<uint8_t>(exponent + 2);
    dest[1] = static_cast<uint8_t>(fraction & 0xFF);
    dest[2] = static_cast<uint8_t>((fraction >> 8) & 0xFF);
    dest[3] = static_cast<uint8_t>(((fraction >> 16) & 0x7F) | ((bits >> 31) << 7));
}

double ReadReal6(const uint8_t* src) {
    if (src[0] == 0) return 0.0;
    uint64_t fraction = uint64_t{src[1]} | uint64_t{src[2]} << 8 | uint64_t{src[3]} << 16 |
                        uint64_t{src[4]} << 24 | uint64_t{src[5] & 0x7Fu} << 32;
    double value = std::ldexp(1.0 + std::ldexp(static_cast<double>(fraction), -39), src[0] - 129);
    return (src[5] & 0x80) ? -value : value;
}

double ReadReal4(const uint8_t* src) {
    // A byte of 2 is the single's exponent 0, a zero or subnormal, which reads as zero.
    if (src[0] <= 2) return 0.0;
    uint32_t fraction = uint32_t{src[1]} | uint32_t{src[2]} << 8 | uint32_t{src[3] & 0x7Fu} << 16;
    double value = std::ldexp(1.0 + std::ldexp(static_cast<double>(fraction), -23), src[0] - 129);
    return (src[3] & 0x80) ? -value : value;
}

}  // namespace vexa
