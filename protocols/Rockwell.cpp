/*
 * Translates between Rockwell word messages and the shared receiver record. Incoming fields are
 * picked out by word number or byte offset, converted from radians and metres to degrees, feet and
 * miles per hour, and stored under the receiver's lock, which OnMessage103 takes itself and
 * OnKetavoMessageLocked expects to be held. Outgoing messages start as a zeroed buffer, then get a
 * sealed header, their fields and last the data checksum, since a later write would spoil the sum.
 * Incoming checksums are not tested here, so callers must pass checked messages.
 */
#include "protocols/Rockwell.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>

#include "protocols/Codec.h"
#include "protocols/DecoderState.h"
#include "receiver/GpsReceiver.h"

namespace vexa {
namespace {

constexpr double kPi = 3.141592653589793;
// Messages 1000 and 1200 convert with this value, 103 and 201 with kPi; swapping them shifts an
// angle by about 3 parts in 100 million.
constexpr double kPiSingle = 3.1415927410125732;  // pi rounded to single precision
constexpr double kMetresToFeet = 3.28083989502;
constexpr double kMetresPerSecondToMph = 2.2369356;

// Word n (from 1) of a message.
uint16_t Word(const uint8_t* message, int n) { return ReadWord(message + 2 * (n - 1)); }

// The low word comes first: words 0x5678, 0x1234 give 0x12345678. Joining them unsigned keeps the
// shift clear of the sign bit.
int32_t Int32At(const uint8_t* message, int n) {
    uint32_t v = uint32_t{Word(message, n)} | uint32_t{Word(message, n + 1)} << 16;
    return static_cast<int32_t>(v);
}

// Whether word `n` is one of the message's data words (the last word of a
// message is its data checksum).
bool HasWord(int length, int n) { return 2 * n <= length - 2; }

long Clamp(long value, long low, long high) { return value < low ? low : value > high ? high : value; }

// Bounded "%2d", "%02d" and friends: the value is cut to what `width` digits
// can show, so the record's ten-character texts can never overrun.
class TextWriter {
public:
    explicit TextWriter(char (&out)[kTextSize]) : out_(out) {}
    void Number(long value, int width, char pad, long max) {
        value = Clamp(value, 0, max);
        char digits[8];
        int n = static_cast<int>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
        // The width is a minimum, not a limit: year 101 at width 2 still prints three digits.
        for (int i = n; i < width; ++i) Put(pad);
        for (int i = 0; i < n; ++i) Put(digits[i]);
    }
    void Put(char c) {
        if (length_ + 1 < kTextSize) out_[length_++] = c;
    }
    // The zero is written only here, so a text is complete once its writer leaves scope; the
    // lambdas and inner blocks below end that scope early.
    ~TextWriter() { out_[length_] = '\0'; }

private:
    char (&out_)[kTextSize];
    size_t length_ = 0;
};

// Sums words [first, last] of `buffer` (numbered from 1) and stores at `into`
// the word that brings the sum to zero modulo 65536.
void SealWords(uint8_t* buffer, int first, int last, int into) {
    unsigned sum = 0;
    for (int n = first; n <= last; ++n) sum += ReadWord(buffer + 2 * (n - 1));
    // For the header words 0x81FF, 1200, 21 and 0 the sum is 34500, so 31036 is stored. The outer
    // mask turns 0x10000 into 0 when the sum is already zero.
    WriteWord(buffer + 2 * (into - 1), static_cast<int32_t>((0x10000u - (sum & 0xFFFF)) & 0xFFFF));
}

// The century turns at 80: 79 gives 2079, 80 gives 1980.
int FullYear(int twoDigits) { return twoDigits < 80 ? 2000 + twoDigits : 1900 + twoDigits; }

// Units of 1e-8 radian, truncated: 42.5 degrees gives 74176495. The negated range test also
// catches NaN, so whatever an int32_t cannot hold becomes 0 before the cast.
int32_t ScaledRadians(double degrees) {
    double value = std::trunc(degrees * kPiSingle / 180.0 * 1e8);
    if (!(value > -2147483648.0 && value < 2147483647.0)) return 0;
    return static_cast<int32_t>(value);
}

}  // namespace

// In "040798" index 4 gives 98. A lone digit counts by itself, and strnlen keeps the reads inside
// a text that lacks its zero.
int TextPiece(const char* text, size_t size, size_t index) {
    size_t length = strnlen(text, size);
    auto digit = [&](size_t i) { return i < length && text[i] >= '0' && text[i] <= '9'; };
    if (!digit(index)) return 0;
    int value = text[index] - '0';
    if (digit(index + 1)) value = value * 10 + (text[index + 1] - '0');
    return value;
}

void OnMessage103(const Unit& unit) {
    CGpsReceiver& receiver = unit.receiver;
    const uint8_t* m = unit.data;
    const int length = unit.length;
    // Word 63 is the highest one read below, so this single length test covers the fixed byte
    // offsets too; byte 2 * (n - 1) is where word n starts.
    if (Word(m, 2) != 103 || !HasWord(length, 63)) return;
    // Seconds of the day; a value no clock shows is cut to what the text can hold.
    double timeOfDay = ReadReal6(m + 20);
    // 45296 becomes 12:34:56. NaN fails both comparisons and ends as 359999, shown as 99:59:59, so
    // the cast never sees a value out of range.
    long seconds = timeOfDay >= 0.0 && timeOfDay < 360000.0 ? static_cast<long>(timeOfDay) : timeOfDay < 0.0 ? 0 : 359999;
    long hours = seconds / 3600, minutes = seconds % 3600 / 60, secs = seconds % 60;
    long day = Word(m, 14), month = Word(m, 15), year = Word(m, 16);
    double east = ReadReal4(m + 54), north = ReadReal4(m + 58);
    double latitude = ReadReal6(m + 66) * 180.0 / kPi;
    double longitude = ReadReal6(m + 72) * 180.0 / kPi;
    double altitude = ReadReal4(m + 78) * kMetresToFeet;
    unsigned solution = Word(m, 63);

    // Decoding is finished by now, so the lock covers just the updates and readers holding it see
    // one consistent moment.
    std::lock_guard guard(receiver.lock);
    auto writeTexts = [&] {
        TextWriter date(receiver.gpsDate);  // "%2d/%02d/%02d", year - 1900: 98, 101
        date.Number(month, 2, ' ', 99);
        date.Put('/');
        date.Number(day, 2, '0', 99);
        date.Put('/');
        date.Number(year - 1900, 2, '0', 999);
    };
    auto writeTime = [&] {
        TextWriter time(receiver.gpsTime);  // "%2d:%02d:%02d"
        time.Number(hours, 2, ' ', 99);
        time.Put(':');
        time.Number(minutes, 2, '0', 99);
        time.Put(':');
        time.Number(secs, 2, '0', 99);
    };
    // With bit 3 clear only the status, date and time change; the last position, speed and heading
    // stay in the record.
    if (!(solution & 0x08)) {
        receiver.status = 1;
        writeTexts();
        writeTime();
        return;
    }
    // Bits 4 to 6 hold the mode: 0x48 has bit 3 set and mode 4, which gives status 3.
    unsigned mode = (solution >> 4) & 0x07;
    int fix = mode <= 2 ? 1 : mode == 3 ? 2 : 3;
    int before = receiver.status.load();
    receiver.status = fix;
    if (fix >= 2) {
        receiver.positionAcquired = 1;
        // Requested only on the step from no fix to a fix, not on every message that has one; the
        // old status must therefore be read before it is overwritten.
        if (before < 2) receiver.stateSavePending = 1;
    }
    writeTexts();
    writeTime();
    receiver.latitude = latitude;
    receiver.longitude = longitude;
    receiver.elevation = altitude;
    receiver.speed = std::sqrt(east * east + north * north) * kMetresPerSecondToMph;
    double heading = 0.0;
    // Below 0.1 m/s on both axes the direction is mostly noise, so heading stays 0. Otherwise
    // atan2 counts anticlockwise from east, and subtracting from 90 turns that into clockwise from
    // north: due west gives 90 - 180 = -90, then 270.
    if (!(std::fabs(north) < 0.1 && std::fabs(east) < 0.1)) {
        heading = 90.0 - std::atan2(north, east) * 180.0 / kPi;
        if (heading < 0.0) heading += 360.0;
        // A tiny negative heading plus 360 can round to exactly 360.0; this keeps the range at 0
        // up to but not including 360.
        if (heading >= 360.0) heading -= 360.0;
    }
    receiver.heading = heading;
}

void OnKetavoMessageLocked(CGpsReceiver& receiver, const uint8_t* m, int length) {
    const unsigned id = Word(m, 2);
    if (id == 1000 && HasWord(length, 36)) {
        // Any of bits 2 to 4 in word 10 means no fix and outranks the 2-D flag in word 11.
        int fix = (Word(m, 10) & 0x1C) ? 1 : (Word(m, 11) & 0x02) ? 2 : 3;
        receiver.status = fix;
        {
            TextWriter date(receiver.gpsDate);  // "%02d/%02d/%2d"
            date.Number(Word(m, 20), 2, '0', 99);
            date.Put('/');
            date.Number(Word(m, 19), 2, '0', 99);
            date.Put('/');
            // The full year is cut to two digits: 1998 gives "98", while 2004 gives " 4" because
            // the pad is a space.
            date.Number(Word(m, 21) % 100, 2, ' ', 99);
        }
        {
            TextWriter time(receiver.gpsTime);  // "%02d:%02d:%02d"
            time.Number(Word(m, 22), 2, '0', 99);
            time.Put(':');
            time.Number(Word(m, 23), 2, '0', 99);
            time.Put(':');
            time.Number(Word(m, 24), 2, '0', 99);
        }
        double lat = Int32At(m, 27) / 1e8 * 180.0 / kPiSingle;
        double lon = Int32At(m, 29) / 1e8 * 180.0 / kPiSingle;
        // The candidate position follows every message 1000; the reported one below moves only
        // with a 2-D or 3-D fix.
        receiver.candidateLatitude = lat;
        receiver.candidateLongitude = lon;
        if (fix >= 2) {
            receiver.latitude = lat;
            receiver.longitude = lon;
            receiver.positionAcquired = 1;
        }
        receiver.elevation = Int32At(m, 31) / 100.0 * kMetresToFeet;
        // Back to unsigned, so a value with its top bit set does not turn into a negative speed.
        // The unit is 0.01 m/s: 1000 gives about 22.37 mph.
        uint32_t groundSpeed = static_cast<uint32_t>(Int32At(m, 34));
        receiver.speed = groundSpeed / 100.0 * kMetresPerSecondToMph;
        // Thousandths of a radian: 1571 gives about 90.01 degrees.
        receiver.heading = Word(m, 36) / 1000.0 * 180.0 / kPiSingle;
    } else if (id == 1002 && HasWord(length, 15 + 3 * 11)) {
        int n = 0, e = 0, v = 0;
        for (int k = 0; k < 12; ++k) {
            // Twelve channels, three words apart, have their flags in words 15, 18 and so on to
            // 48, the word the length test asks for. Flags of 7 raise all three counts, 4 only the
            // last.
            unsigned flags = Word(m, 15 + 3 * k);
            n += flags & 1;
            e += (flags >> 1) & 1;
            v += (flags >> 2) & 1;
        }
        receiver.satellitesN = n;
        receiver.satellitesE = e;
        receiver.satellitesV = v;
    }
}

size_t BuildInitMessage(const ReceiverConfig& config, uint8_t* buffer) {
    // The buffer must hold the full 54 bytes; words not written below go out as zero.
    std::memset(buffer, 0, kInitMessageLength);
    WriteWord(buffer + 0, 0x81FF);
    WriteWord(buffer + 2, 1200);
    // Data words 6 to 26 make 21; this count, the final SealWords range and kInitMessageLength
    // must change together.
    WriteWord(buffer + 4, 21);
    SealWords(buffer, 1, 4, 5);
    WriteWord(buffer + 2 * 6, 12);  // word 7
    const size_t d = sizeof config.dateText, t = sizeof config.timeText;
    WriteWord(buffer + 2 * 10, TextPiece(config.dateText, d, 0));
    WriteWord(buffer + 2 * 11, TextPiece(config.dateText, d, 2));
    WriteWord(buffer + 2 * 12, FullYear(TextPiece(config.dateText, d, 4)));
    WriteWord(buffer + 2 * 13, TextPiece(config.timeText, t, 0));
    WriteWord(buffer + 2 * 14, TextPiece(config.timeText, t, 2));
    WriteWord(buffer + 2 * 15, TextPiece(config.timeText, t, 4));
    // Unsigned before splitting, so a southern or western angle yields its two's complement halves
    // without a sign-extending shift.
    uint32_t lat = static_cast<uint32_t>(ScaledRadians(config.latitude));
    uint32_t lon = static_cast<uint32_t>(ScaledRadians(config.longitude));
    WriteWord(buffer + 2 * 16, static_cast<int32_t>(lat & 0xFFFF));  // words 17-18, low word first
    WriteWord(buffer + 2 * 17, static_cast<int32_t>(lat >> 16));
    WriteWord(buffer + 2 * 18, static_cast<int32_t>(lon & 0xFFFF));
    WriteWord(buffer + 2 * 19, static_cast<int32_t>(lon >> 16));
    SealWords(buffer, 6, 26, 27);
    return kInitMessageLength;
}

size_t BuildStartupMessage201(const ReceiverConfig& config, uint8_t* buffer) {
    std::memset(buffer, 0, kStartupMessageLength);
    WriteWord(buffer + 0, 0x81FF);
    WriteWord(buffer + 2, 201);
    // Data words 6 to 35 make 30, with their checksum in word 36, the end of the 72 bytes.
    WriteWord(buffer + 4, 30);
    SealWords(buffer, 1, 4, 5);
    WriteWord(buffer + 10, 44);
    WriteReal6(buffer + 30, config.latitude * kPi / 180.0);
    WriteReal6(buffer + 36, config.longitude * kPi / 180.0);
    WriteReal4(buffer + 42, 0.0);
    const size_t d = sizeof config.dateText, t = sizeof config.timeText;
    // Here the time (words 30 to 32) precedes the date (words 33 to 35), the reverse of message
    // 1200.
    WriteWord(buffer + 58, TextPiece(config.timeText, t, 0));
    WriteWord(buffer + 60, TextPiece(config.timeText, t, 2));
    WriteWord(buffer + 62, TextPiece(config.timeText, t, 4));
    WriteWord(buffer + 64, TextPiece(config.dateText, d, 0));
    WriteWord(buffer + 66, TextPiece(config.dateText, d, 2));
    WriteWord(buffer + 68, FullYear(TextPiece(config.dateText, d, 4)));
    SealWords(buffer, 6, 35, 36);
    return kStartupMessageLength;
}

}  // namespace vexa
