// libFuzzer target of the simulator's readers of what a host sends it:
// sentences, coordinates, Garmin packets, Rockwell messages, line settings
// and numbers, with the builders they must agree with.
//
// Input layout:
//   byte 0  the reader: byte % 7
//   rest    its input
//
// Checks: what a reader accepts, the matching builder writes back byte for
// byte (a sentence, a packet, a message); what a builder writes, the reader
// accepts as it was built; accepted values are in range.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/sim/Simulator.h"
#include "apps/sim/Wire.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

namespace wire = vexa::sim::wire;
using vexa::fuzz::Text;

// Reads a line and rebuilds it from its body, so the reader may accept nothing but the exact form
// the builder writes.
void Sentences(std::string_view line) {
    const std::optional<std::string_view> body = wire::SentenceBody(line);
    if (!body) return;
    VEXA_FUZZ_CHECK(wire::Sentence(*body) == line);
    VEXA_FUZZ_CHECK(!wire::SentenceBody(wire::Sentence(*body, true)));
    std::string joined;
    // Each field gets a comma after it, so "a,,b" joins to "a,,b," and the last character is cut
    // before comparing. Empty fields must therefore survive the split.
    for (std::string_view field : wire::Fields(*body)) joined += std::string(field) + ",";
    VEXA_FUZZ_CHECK(joined.substr(0, joined.size() - 1) == *body);
}

void Coordinates(const uint8_t* data, size_t size) {
    // "4230.000,N"; two or three degree digits by the first byte's low bit.
    if (size < 1) return;
    const int digits = data[0] & 1 ? 3 : 2;
    const std::string_view text = Text(data + 1, size - 1);
    const size_t comma = text.find(',');
    const std::optional<double> value =
        wire::ParseNmeaCoordinate(text.substr(0, comma), comma == std::string_view::npos ? "" : text.substr(comma + 1),
                                  digits);
    // Two degree digits can hold 99, so the bound is 100 and not 90: it follows from the field's
    // width, not from the globe.
    if (value) VEXA_FUZZ_CHECK(std::isfinite(*value) && std::fabs(*value) < (digits == 2 ? 100 : 1000));
    // The bytes just read as text now serve as a raw double: one byte for the choice above and
    // eight for the value.
    if (size < 9) return;
    double degrees;
    std::memcpy(&degrees, data + 1, sizeof degrees);
    if (!std::isfinite(degrees) || std::fabs(degrees) > (digits == 2 ? 90 : 180)) return;
    char hemisphere = 0;
    double printed = 0;
    const std::string field = digits == 2 ? wire::NmeaLatitude(degrees, &hemisphere, &printed)
                                          : wire::NmeaLongitude(degrees, &hemisphere, &printed);
    const std::optional<double> read = wire::ParseNmeaCoordinate(field, std::string_view(&hemisphere, 1), digits);
    // The value read is compared with printed, since rounding has already moved that from degrees.
    // The move may be half of 1e-4 minute, 1e-4 / 60 * 0.5 or about 8.3e-7 degrees, with 1e-12
    // spare for floating-point error.
    VEXA_FUZZ_CHECK(read && std::fabs(*read - printed) < 1e-9 && std::fabs(printed - degrees) <= 1e-4 / 60 * 0.5 + 1e-12);
}

void Garmin(const uint8_t* data, size_t size) {
    const wire::GarminScan scan = wire::ScanGarmin(data, size);
    VEXA_FUZZ_CHECK(scan.consumed <= size);
    // A caller that drops the consumed bytes and scans again would never move on if an invalid
    // scan consumed none.
    if (scan.kind == wire::GarminScan::Invalid) VEXA_FUZZ_CHECK(scan.consumed >= 1);
    if (scan.kind == wire::GarminScan::Valid) {
        VEXA_FUZZ_CHECK(scan.data.size() <= 255);
        const std::vector<uint8_t> again = wire::GarminPacket(scan.id, scan.data.data(), scan.data.size());
        VEXA_FUZZ_CHECK(again.size() == scan.consumed && std::memcmp(again.data(), data, again.size()) == 0);
    }
    if (size < 1) return;
    // The first byte is the packet's id and the rest its data, cut to 255 bytes: 300 bytes of
    // input leave 299, of which 255 are used.
    const size_t length = size - 1 > 255 ? 255 : size - 1;
    const std::vector<uint8_t> packet = wire::GarminPacket(data[0], data + 1, length);
    const wire::GarminScan built = wire::ScanGarmin(packet.data(), packet.size());
    VEXA_FUZZ_CHECK(built.kind == wire::GarminScan::Valid && built.consumed == packet.size() && built.id == data[0]);
    VEXA_FUZZ_CHECK(built.data.size() == length);
    VEXA_FUZZ_CHECK(length == 0 || std::memcmp(built.data.data(), data + 1, length) == 0);
    const std::vector<uint8_t> spoilt = wire::GarminPacket(data[0], data + 1, length, true);
    VEXA_FUZZ_CHECK(wire::ScanGarmin(spoilt.data(), spoilt.size()).kind != wire::GarminScan::Valid);
}

void Rockwell(const uint8_t* data, size_t size) {
    // Each scan of raw input starts with these two bytes, so the fuzzer need not find them itself.
    // The bounds below are those of bytes, not of data.
    std::vector<uint8_t> bytes = {0xFF, 0x81};
    bytes.insert(bytes.end(), data, data + size);
    const wire::RockwellScan scan = wire::ScanRockwell(bytes.data(), bytes.size());
    VEXA_FUZZ_CHECK(scan.consumed <= bytes.size());
    if (scan.kind == wire::RockwellScan::Invalid) VEXA_FUZZ_CHECK(scan.consumed >= 1);
    if (scan.kind == wire::RockwellScan::Valid) {
        VEXA_FUZZ_CHECK(scan.message.size() == scan.consumed &&
                        std::memcmp(scan.message.data(), bytes.data(), scan.consumed) == 0);
    }
    if (size < 2) return;
    std::vector<uint16_t> words;
    // Words follow the two id bytes, low byte first, up to 200 of them. An odd last byte is left
    // out: 7 bytes of input give the id, two words and one unused byte.
    for (size_t i = 2; i + 1 < size && words.size() < 200; i += 2) words.push_back(uint16_t(data[i] | data[i + 1] << 8));
    const uint16_t id = static_cast<uint16_t>(data[0] | data[1] << 8);
    const std::vector<uint8_t> message = wire::RockwellMessage(id, words);
    const wire::RockwellScan built = wire::ScanRockwell(message.data(), message.size());
    VEXA_FUZZ_CHECK(built.kind == wire::RockwellScan::Valid && built.id == id && built.consumed == message.size() &&
                    built.message == message);
    const std::vector<uint8_t> spoilt = wire::RockwellMessage(id, words, true);
    VEXA_FUZZ_CHECK(wire::ScanRockwell(spoilt.data(), spoilt.size()).kind != wire::RockwellScan::Valid);
}

void LineSettings(std::string_view text) {
    const std::optional<vexa::sim::Line> line = vexa::sim::ParseLine(text);
    if (!line) return;
    VEXA_FUZZ_CHECK(line->baud > 0 && line->dataBits >= 5 && line->dataBits <= 8);
    // strchr also finds the terminating zero of its string, so a zero parity has to be ruled out
    // first.
    VEXA_FUZZ_CHECK(line->parity != '\0' && std::strchr("NOEMS", line->parity));
    VEXA_FUZZ_CHECK(line->stopBits == 1 || line->stopBits == 2);
}

void Numbers(std::string_view text) {
    double d = 0;
    if (wire::ParseNumber(text, &d)) VEXA_FUZZ_CHECK(std::isfinite(d) && text.find_first_of("eE") == std::string_view::npos);
    int i = 0;
    // Text that reads as an int must read as the same double; a double holds every 32-bit int
    // exactly, so == is enough. The second read fills d before it is compared.
    if (wire::ParseNumber(text, &i)) VEXA_FUZZ_CHECK(!text.empty() && wire::ParseNumber(text, &d) && d == i);
    unsigned u = 0;
    if (wire::ParseNumber(text, &u)) VEXA_FUZZ_CHECK(!text.empty() && text[0] != '-');
}

void Semicircles(const uint8_t* data, size_t size) {
    if (size < 8) return;
    int32_t s;
    std::memcpy(&s, data, sizeof s);
    // INT32_MIN stands for -180 degrees, the same meridian as +180, and is the one value allowed
    // to come back changed.
    VEXA_FUZZ_CHECK(wire::DegreesToSemicircles(wire::SemicirclesToDegrees(s)) == s || s == INT32_MIN);
    VEXA_FUZZ_CHECK(wire::GetLe32(data) == static_cast<uint32_t>(data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24));
    double degrees;
    std::memcpy(&degrees, data, sizeof degrees);
    // Takes any bit pattern, NaN and infinities included. The result is not looked at: the call
    // only has to return.
    wire::DegreesToSemicircles(degrees);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // A first byte of 9 picks reader 2, and only 6 reaches the default. The input may be empty
    // once this byte is taken off, so the readers check the size themselves before they index.
    const int reader = data[0] % 7;
    ++data;
    --size;
    switch (reader) {
        case 0: Sentences(Text(data, size)); break;
        case 1: Coordinates(data, size); break;
        case 2: Garmin(data, size); break;
        case 3: Rockwell(data, size); break;
        case 4: LineSettings(Text(data, size)); break;
        case 5: Numbers(Text(data, size)); break;
        default: Semicircles(data, size); break;
    }
    return 0;
}
