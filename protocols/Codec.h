#pragma once
// The small encoders and checksums that the decoder, the link start-up and the
// simulator share: NMEA checksums, Garmin packet checksums and DLE stuffing,
// and the little-endian words and binary reals of Rockwell messages.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vexa {

inline constexpr uint8_t kDle = 0x10;
inline constexpr uint8_t kEtx = 0x03;

// The XOR of the characters of `body`: everything between the '$' and the '*'.
constexpr uint8_t NmeaChecksum(std::string_view body) {
    uint8_t sum = 0;
    for (char c : body) sum ^= static_cast<uint8_t>(c);
    return sum;
}

// Completes a sentence that begins with '$' and has two placeholder characters
// after its first '*': they become the checksum in upper-case hexadecimal.
// Returns the length of the text. A text without room for the digits is left
// as it is.
size_t FillChecksum(char* text);

// The checksum byte of an unstuffed packet of `length` bytes (DLE through ETX):
// the two's complement of the sum of id, size and data. 0 below 5 bytes.
uint8_t GarminChecksum(const uint8_t* packet, size_t length);

// Doubles, in place, every DLE among id, size, data and checksum; the buffer
// must hold 2 * length - 3 bytes. Returns the new length.
size_t StuffPacket(uint8_t* packet, size_t length);

// Little-endian 16-bit word: the low 16 bits of `value`.
void WriteWord(uint8_t* dest, int32_t value);
// Inline: the checks of every binary message sum their words one by one.
inline uint16_t ReadWord(const uint8_t* src) { return static_cast<uint16_t>(src[0] | (src[1] << 8)); }

// Rockwell's binary reals. 6 bytes: exponent byte, 39-bit fraction, sign in the
// top bit of the last byte; the writer truncates the fraction. 4 bytes: the
// same with a 23-bit fraction, written from the value rounded to single
// precision.
void WriteReal6(uint8_t* dest, double value);
void WriteReal4(uint8_t* dest, double value);
double ReadReal6(const uint8_t* src);
double ReadReal4(const uint8_t* src);

}  // namespace vexa
