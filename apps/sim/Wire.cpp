/*
 * Converts between values and the line formats of three receiver protocols: NMEA sentences, Garmin
 * packets and Rockwell messages. The builders return complete frames and can spoil a checksum on
 * request while the framing stays well formed. The two scanners look only at the front of a buffer
 * and report how many bytes to drop, so a caller can discard those and scan again. SentenceBody
 * and Fields return views into the caller's text, which must outlive them.
 */
#include "apps/sim/Wire.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/Decimal.h"
#include "protocols/Codec.h"

namespace vexa::sim::wire {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Degrees to whole 1/10000 minutes, rounded, and the printed text.
std::string Coordinate(double degrees, int degreeDigits, char positive, char negative,
                       char* hemisphere, double* printed) {
    double magnitude = std::fabs(degrees);
    // Non-finite or too large input prints as zero, which also keeps llround within its range.
    if (!std::isfinite(magnitude) || magnitude > 180.0) magnitude = 0.0;
    // Rounding before the split lets a carry reach the degrees: 41.99999999 becomes 25200000 units
    // and prints "4200.0000", not "4160.0000".
    long long units = std::llround(magnitude * 600000.0);  // 1e-4 minute units
    long long whole = units / 600000;
    long long rest = units % 600000;
    char text[64];
    // For -71.51 with three degree digits, 42906000 units split into 71 and 306000, giving
    // "07130.6000"; the sign goes only into the hemisphere letter.
    std::snprintf(text, sizeof text, "%0*lld%02lld.%04lld", degreeDigits, whole, rest / 10000,
                  rest % 10000);
    bool south = degrees < 0;
    if (hemisphere) *hemisphere = south ? negative : positive;
    // Computed from the rounded units, so it matches the text and not the unrounded input.
    if (printed) *printed = (south ? -1.0 : 1.0) * static_cast<double>(units) / 600000.0;
    return text;
}

}  // namespace

std::string Sentence(std::string_view body, bool corrupt) {
    uint8_t sum = NmeaChecksum(body);
    // XOR with a nonzero constant changes the sum whatever its value, so the result is wrong for
    // every body.
    if (corrupt) sum ^= 0x5A;
    std::string out;
    out.reserve(body.size() + 6);
    out += '$';
    out += body;
    out += '*';
    out += kHex[sum >> 4];
    out += kHex[sum & 0x0F];
    out += "\r\n";
    return out;
}

std::optional<std::string_view> SentenceBody(std::string_view line) {
    // $GPRMC,...*4B CR LF
    if (line.size() < 6 || line[0] != '$') return std::nullopt;
    size_t star = line.find('*');
    // Exactly two digits, CR and LF must follow the first '*'. This also keeps the indexes up to
    // star + 4 inside the line, and refuses a body that holds a '*' itself.
    if (star == std::string_view::npos || star + 5 != line.size()) return std::nullopt;
    if (line[star + 3] != '\r' || line[star + 4] != '\n') return std::nullopt;
    int high = HexValue(line[star + 1]);
    int low = HexValue(line[star + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    std::string_view body = line.substr(1, star - 1);
    if (NmeaChecksum(body) != static_cast<uint8_t>(high * 16 + low)) return std::nullopt;
    return body;
}

std::string NmeaLatitude(double degrees, char* hemisphere, double* printed) {
    return Coordinate(degrees, 2, 'N', 'S', hemisphere, printed);
}

std::string NmeaLongitude(double degrees, char* hemisphere, double* printed) {
    return Coordinate(degrees, 3, 'E', 'W', hemisphere, printed);
}

std::optional<double> ParseNmeaCoordinate(std::string_view field, std::string_view hemisphere,
                                          int degreeDigits) {
    if (field.size() < static_cast<size_t>(degreeDigits) + 2) return std::nullopt;
    int whole = 0;
    for (int i = 0; i < degreeDigits; ++i) {
        char c = field[static_cast<size_t>(i)];
        if (c < '0' || c > '9') return std::nullopt;
        whole = whole * 10 + (c - '0');
    }
    std::string_view minutesText = field.substr(static_cast<size_t>(degreeDigits));
    // Only digits and points pass, so a sign inside the minutes is refused before the decimal
    // parser sees it.
    for (char c : minutesText)
        if (!(c == '.' || (c >= '0' && c <= '9'))) return std::nullopt;
    std::optional<double> minutes = ParseWholeDecimal(minutesText, Exponent::Refused);
    // Minutes stop short of 60: "4260.0" is refused and not read as 43 degrees.
    if (!minutes || *minutes >= 60.0) return std::nullopt;
    // "07130.6" with three degree digits gives 71 + 30.6 / 60 = 71.51, negated for "W".
    double value = whole + *minutes / 60.0;
    if (hemisphere == "S" || hemisphere == "W") return -value;
    if (hemisphere == "N" || hemisphere == "E") return value;
    return std::nullopt;
}

// Empty fields are kept so that positions stay fixed: "A,,B" gives three fields, a trailing comma
// adds an empty last one, and an empty body gives one empty field.
std::vector<std::string_view> Fields(std::string_view body) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        size_t comma = body.find(',', start);
        if (comma == std::string_view::npos) {
            out.push_back(body.substr(start));
            return out;
        }
        out.push_back(body.substr(start, comma - start));
        start = comma + 1;
    }
}

std::vector<uint8_t> GarminPacket(uint8_t id, const uint8_t* data, size_t size, bool corrupt) {
    // The size travels in one byte, so data past 255 bytes is cut off.
    if (size > 255) size = 255;
    // Six bytes frame the data: DLE, id, size, checksum, DLE, ETX. The buffer is twice the packet
    // because stuffing happens in place and can lengthen it.
    std::vector<uint8_t> packet(2 * (size + 6));
    packet[0] = kDle;
    packet[1] = id;
    packet[2] = static_cast<uint8_t>(size);
    if (size) std::memcpy(&packet[3], data, size);
    size_t length = size + 6;
    packet[length - 2] = kDle;
    packet[length - 1] = kEtx;
    packet[length - 3] = 0;
    uint8_t sum = GarminChecksum(packet.data(), length);
    packet[length - 3] = corrupt ? static_cast<uint8_t>(sum + 1) : sum;
    // Stuffing comes last, since the checksum is taken over the unstuffed packet; the resize then
    // drops the spare room.
    packet.resize(StuffPacket(packet.data(), length));
    return packet;
}

GarminScan ScanGarmin(const uint8_t* bytes, size_t length) {
    GarminScan scan;
    if (length == 0) return scan;
    if (bytes[0] != kDle) {
        scan.kind = GarminScan::Invalid;
        // Dropping a single byte lets the next scan look for a packet start at the following one.
        scan.consumed = 1;
        return scan;
    }
    // Unstuff id, size, data and checksum until the DLE ETX that ends them.
    std::vector<uint8_t> body;
    size_t i = 1;
    bool ended = false;
    while (!ended) {
        // Running out of input returns NeedMore with nothing consumed. The scan keeps no progress,
        // so the caller must pass the same bytes again with more behind them.
        if (i >= length) return scan;
        uint8_t c = bytes[i];
        if (c != kDle) {
            body.push_back(c);
            ++i;
        } else {
            if (i + 1 >= length) return scan;  // need the byte after the DLE
            if (bytes[i + 1] == kDle) {
                body.push_back(kDle);
                i += 2;
            } else if (bytes[i + 1] == kEtx) {
                i += 2;
                ended = true;
            } else {
                scan.kind = GarminScan::Invalid;
                scan.consumed = 1;
                return scan;
            }
        }
        // Longest packet: id, size, 255 data bytes, checksum.
        if (body.size() > 258) {
            // The limit stops a stream without an end mark from asking for more input forever.
            scan.kind = GarminScan::Invalid;
            scan.consumed = 1;
            return scan;
        }
    }
    // The body is id, size, data and checksum, so a size byte of 2 requires five bytes.
    if (body.size() < 3 || body.size() != static_cast<size_t>(body[1]) + 3) {
        scan.kind = GarminScan::Invalid;
        // The end mark has been found here, so the whole frame is dropped, not one byte as for
        // broken framing.
        scan.consumed = i;
        return scan;
    }
    unsigned sum = 0;
    for (uint8_t b : body) sum += b;
    // The checksum brings the total to a multiple of 256: id 6, size 2 and data 1, 2 add up to 11,
    // so it must be 245.
    if ((sum & 0xFF) != 0) {
        scan.kind = GarminScan::Invalid;
        scan.consumed = i;
        return scan;
    }
    scan.kind = GarminScan::Valid;
    scan.consumed = i;
    scan.id = body[0];
    scan.data.assign(body.begin() + 2, body.end() - 1);
    return scan;
}

std::vector<uint8_t> RockwellMessage(uint16_t id, const std::vector<uint16_t>& words, bool corrupt) {
    size_t count = words.size();
    // The header is four words and its checksum, ten bytes. Data brings a second checksum word, so
    // three words make 18 bytes; without data that word is absent.
    std::vector<uint8_t> message(count ? 12 + 2 * count : 10);
    uint16_t header[4] = {0x81FF, id, static_cast<uint16_t>(count), 0};
    uint16_t sum = 0;
    for (int i = 0; i < 4; ++i) {
        WriteWord(&message[2 * static_cast<size_t>(i)], header[i]);
        sum = static_cast<uint16_t>(sum + header[i]);
    }
    // Negating makes the five header words sum to zero modulo 65536: 0x81FF + 0x03E8 + 2 = 0x85E9,
    // so the check is 0x7A17.
    uint16_t headerCheck = static_cast<uint16_t>(-sum);
    if (corrupt && count == 0) headerCheck = static_cast<uint16_t>(headerCheck + 1);
    WriteWord(&message[8], headerCheck);
    if (count) {
        uint16_t dataSum = 0;
        for (size_t i = 0; i < count; ++i) {
            WriteWord(&message[10 + 2 * i], words[i]);
            dataSum = static_cast<uint16_t>(dataSum + words[i]);
        }
        uint16_t dataCheck = static_cast<uint16_t>(-dataSum);
        // The header stays valid here, so a reader gets as far as the data checksum before it
        // finds the error.
        if (corrupt) dataCheck = static_cast<uint16_t>(dataCheck + 1);
        WriteWord(&message[10 + 2 * count], dataCheck);
    }
    return message;
}

RockwellScan ScanRockwell(const uint8_t* bytes, size_t length) {
    RockwellScan scan;
    if (length < 2) return scan;
    if (bytes[0] != 0xFF || bytes[1] != 0x81) {
        scan.kind = RockwellScan::Invalid;
        scan.consumed = 1;
        return scan;
    }
    if (length < 10) return scan;
    uint16_t sum = 0;
    for (size_t i = 0; i < 5; ++i) sum = static_cast<uint16_t>(sum + ReadWord(bytes + 2 * i));
    // The count is used only after the header sum holds, so a chance 0xFF 0x81 costs one byte and
    // not a wait for a made-up length.
    if (sum != 0) {
        scan.kind = RockwellScan::Invalid;
        scan.consumed = 1;
        return scan;
    }
    size_t count = ReadWord(bytes + 4);
    size_t total = count ? 12 + 2 * count : 10;
    if (length < total) return scan;
    if (count) {
        uint16_t dataSum = 0;
        // The bound includes count itself, to take in the checksum word after the data.
        for (size_t i = 0; i <= count; ++i)
            dataSum = static_cast<uint16_t>(dataSum + ReadWord(bytes + 10 + 2 * i));
        if (dataSum != 0) {
            scan.kind = RockwellScan::Invalid;
            scan.consumed = total;
            return scan;
        }
    }
    scan.kind = RockwellScan::Valid;
    scan.consumed = total;
    scan.id = ReadWord(bytes + 2);
    scan.message.assign(bytes, bytes + total);
    return scan;
}

int32_t DegreesToSemicircles(double degrees) {
    if (!std::isfinite(degrees) || std::fabs(degrees) > 360.0) return 0;
    // Values past 180 wrap to the same meridian: 270 degrees is 3221225472, stored as -1073741824,
    // which reads back as -90.
    long long value = std::llround(degrees * (2147483648.0 / 180.0));
    // 180 degrees is 2^31, which wraps to -2^31: the same meridian.
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

double SemicirclesToDegrees(int32_t semicircles) {
    return static_cast<double>(semicircles) * (180.0 / 2147483648.0);
}

void PutLe32(uint8_t* dest, uint32_t value) {
    // Shifts fix the byte order whatever the host's: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) dest[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetLe32(const uint8_t* src) {
    // Each byte is widened first, since shifting a promoted int by 24 could run into its sign bit.
    return static_cast<uint32_t>(src[0]) | (static_cast<uint32_t>(src[1]) << 8) |
           (static_cast<uint32_t>(src[2]) << 16) | (static_cast<uint32_t>(src[3]) << 24);
}

}  // namespace vexa::sim::wire
