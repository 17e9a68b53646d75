#pragma once
// Builders and readers for what the simulated receivers put on the line and
// take from it. Pure functions: no I/O, no state, so each is tested alone.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/Decimal.h"

namespace vexa::sim::wire {

// The whole of `text` as a T: a plain decimal without exponent for floating
// point, digits with an optional '-' otherwise; false on anything else.
template <typename T>
bool ParseNumber(std::string_view text, T* out) {
    if constexpr (std::is_floating_point_v<T>) {
        std::optional<double> read = ParseWholeDecimal(text, Exponent::Refused);
        if (read) *out = static_cast<T>(*read);
        return read.has_value();
    } else {
        const char* end = text.data() + text.size();
        std::from_chars_result r = std::from_chars(text.data(), end, *out);
        return !text.empty() && r.ec == std::errc{} && r.ptr == end;
    }
}

// "$BODY*hh\r\n" with the checksum of BODY; `corrupt` writes a wrong one.
std::string Sentence(std::string_view body, bool corrupt = false);

// Checks "$...*hh\r\n" (upper-case digits, nothing between them and CR LF) and
// gives the body between '$' and '*'.
std::optional<std::string_view> SentenceBody(std::string_view line);

// A coordinate as NMEA prints it, rounded to 1/10000 of a minute:
// 42.5 -> "4230.0000", 'N'. Gives the value the text stands for in `printed`.
std::string NmeaLatitude(double degrees, char* hemisphere, double* printed);
std::string NmeaLongitude(double degrees, char* hemisphere, double* printed);

// "4230.000" + "N" -> 42.5; nothing on a malformed field.
std::optional<double> ParseNmeaCoordinate(std::string_view field, std::string_view hemisphere,
                                          int degreeDigits);

// Fields of a sentence body split at commas ("GPRMC,1,2" -> {"GPRMC","1","2"}).
std::vector<std::string_view> Fields(std::string_view body);

// A Garmin packet, stuffed, ready for the line. `corrupt` spoils the checksum.
std::vector<uint8_t> GarminPacket(uint8_t id, const uint8_t* data, size_t size,
                                  bool corrupt = false);

// Result of looking for one Garmin packet at the start of a stuffed stream.
struct GarminScan {
    enum Kind { NeedMore, Invalid, Valid } kind = NeedMore;
    size_t consumed = 0;         // bytes of the stream the unit took (Invalid: 1)
    uint8_t id = 0;
    std::vector<uint8_t> data;   // unstuffed data
};
GarminScan ScanGarmin(const uint8_t* bytes, size_t length);

// A Rockwell message with `words` data words (may be 0), header and checksums
// filled in. `corrupt` spoils the data checksum (the header's when no data).
std::vector<uint8_t> RockwellMessage(uint16_t id, const std::vector<uint16_t>& words,
                                     bool corrupt = false);

struct RockwellScan {
    enum Kind { NeedMore, Invalid, Valid } kind = NeedMore;
    size_t consumed = 0;
    uint16_t id = 0;
    std::vector<uint8_t> message;  // the whole message, header included
};
// Expects 0xFF 0x81 at the start of `bytes`.
RockwellScan ScanRockwell(const uint8_t* bytes, size_t length);

// Semicircles as Garmin's position records carry them.
int32_t DegreesToSemicircles(double degrees);
double SemicirclesToDegrees(int32_t semicircles);

void PutLe32(uint8_t* dest, uint32_t value);
uint32_t GetLe32(const uint8_t* src);

}  // namespace vexa::sim::wire
