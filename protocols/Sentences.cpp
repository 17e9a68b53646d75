/*
 * Composes outgoing NMEA-style sentences in buffers the callers own and answers a receiver's
 * requests for waypoints. The builders append pieces through a TextWriter that remembers the first
 * overflow, so they need no check after each piece; FinishSentence then adds the ending, tests the
 * outcome once and has the checksum filled in. A result of 0 means nothing may be sent. OnPtnla
 * drives the upload, with its progress kept in the receiver's waypointCursor between requests.
 */
#include "protocols/Sentences.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "protocols/Codec.h"
#include "protocols/DecoderState.h"
#include "receiver/GpsReceiver.h"

namespace vexa {
namespace {

// A bounded writer over a caller's buffer; once it runs out of room it keeps
// failing, and the builder reports 0.
class TextWriter {
public:
    TextWriter(char* out, size_t capacity) : out_(out), capacity_(capacity) {}

    void Put(std::string_view text) {
        // A piece goes in whole or not at all, and one byte stays reserved for the final zero. The
        // failure sticks, otherwise a shorter later piece could still fit and leave a sentence
        // with a hole in it.
        if (!ok_ || length_ + text.size() + 1 > capacity_) {
            ok_ = false;
            return;
        }
        // An empty view may carry a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (!text.empty()) std::memcpy(out_ + length_, text.data(), text.size());
        length_ += text.size();
    }
    void Put(char c) { Put(std::string_view(&c, 1)); }
    // At least `width` digits, zero-padded, as "%0*d" for a value >= 0.
    void Number(long value, int width = 0) {
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        int n = static_cast<int>(end - digits);
        for (int i = n; i < width; ++i) Put('0');
        Put(std::string_view(digits, static_cast<size_t>(n)));
    }
    size_t Finish() {
        // The length test matters when nothing was put: a capacity of 0 has no room even for the
        // zero.
        if (!ok_ || length_ + 1 > capacity_) return 0;
        out_[length_] = '\0';
        return length_;
    }

private:
    char* out_;
    size_t capacity_;
    size_t length_ = 0;
    bool ok_ = true;
};

// The configuration texts are fixed arrays, so the size bounds the scan when no zero is found.
std::string_view BoundedText(const char* text, size_t size) { return {text, strnlen(text, size)}; }

// Writes the magnitude only; the caller adds the hemisphere letter from the sign.
void PutAngle(TextWriter& w, double value, int degreeDigits, long maxDegrees) {
    double magnitude = std::fabs(value);
    if (!std::isfinite(magnitude)) magnitude = 0.0;
    // For a limit of 99, 99.5 passes unchanged and 100 becomes 99, so the degrees never outgrow
    // their digits and the conversion to long stays in range.
    if (magnitude >= static_cast<double>(maxDegrees + 1)) magnitude = static_cast<double>(maxDegrees);
    // Thousandths of a minute, truncated. The allowance is far below anything a
    // position means, and keeps 42.3 (42.29999... in binary) at 4218.000.
    long total = static_cast<long>(magnitude * 60000.0 + 1e-6);
    // Splitting one integer keeps the parts consistent, so minutes can never read 60.000: 42.5
    // degrees is 2550000, giving 42, 30 and 000, written as 4230.000.
    w.Number(total / 60000, degreeDigits);
    w.Number(total % 60000 / 1000, 2);
    w.Put('.');
    w.Number(total % 1000, 3);
}

// "CS" holds the place of the two checksum digits. FillChecksum runs last, over the complete text,
// and only if everything fitted.
size_t FinishSentence(TextWriter& w, char* out) {
    w.Put("*CS\r\n");
    size_t length = w.Finish();
    if (length > 0) FillChecksum(out);
    return length;
}

}  // namespace

// The caller's buffer must hold kLatLonCapacity bytes; the longest result is 22 characters and the
// zero.
size_t FormatLatLon(double latitude, double longitude, char* out) {
    TextWriter w(out, kLatLonCapacity);
    PutAngle(w, latitude, 2, 99);
    w.Put(latitude > 0 ? ",N," : ",S,");
    PutAngle(w, longitude, 3, 999);
    w.Put(longitude > 0 ? ",E" : ",W");
    return w.Finish();
}

size_t BuildSentence(const CGpsReceiver& receiver, char* out, size_t capacity, int kind, int index) {
    char position[kLatLonCapacity];
    TextWriter w(out, capacity);
    if (kind == SentenceInit) {
        // $PRWIINIT,V,,,4230.000,N,07130.000,W,100.0,0.0,M,0.0,T,123000,040798*hh
        const ReceiverConfig& c = receiver.config;
        FormatLatLon(c.latitude, c.longitude, position);
        w.Put("$PRWIINIT,V,,,");
        w.Put(position);
        w.Put(",100.0,0.0,M,0.0,T,");
        w.Put(BoundedText(c.timeText, sizeof c.timeText));
        w.Put(',');
        w.Put(BoundedText(c.dateText, sizeof c.dateText));
        return FinishSentence(w, out);
    }
    if (kind == SentenceWaypoint) {
        // $PTNLC,WPI,001,VK1     ,4230.000,N,07130.000,W,1*hh
        if (index < 0 || index >= kMaxWaypoints) return 0;
        const Waypoint& entry = receiver.waypoints[index];
        FormatLatLon(entry.latitude, entry.longitude, position);
        // Entries count from 0 in the list but from 1 in the sentence: index 0 is sent as 001.
        long n = index + 1;
        w.Put("$PTNLC,WPI,");
        w.Number(n, 3);
        w.Put(',');
        int used = 0;
        if (entry.name[0] != '\0') {
            // A named entry keeps its name; what would end or break the field goes.
            for (; used < 8 && used < kWaypointNameSize && entry.name[used] != '\0'; ++used) {
                const char c = entry.name[used];
                // Replaced by a space, not dropped, so the characters after it keep their columns.
                w.Put(c == ',' || c == '*' || c == '$' ? ' ' : c);
            }
        } else {
            w.Put("VK");
            w.Number(n);
            // Counts "VK" and the digits of n: entry 12 gives "VK12", 4 used, and the loop below
            // adds four spaces to fill the eight columns.
            used = 2 + (n >= 1000 ? 4 : n >= 100 ? 3 : n >= 10 ? 2 : 1);
        }
        for (; used < 8; ++used) w.Put(' ');
        w.Put(',');
        w.Put(position);
        w.Put(",1");
        return FinishSentence(w, out);
    }
    return 0;
}

// The configured texts are copied as they stand, without conversion, and the date goes before the
// time, unlike in the $PRWIINIT sentence.
size_t BuildPgrmiSentence(const ReceiverConfig& config, char* out, size_t capacity) {
    TextWriter w(out, capacity);
    w.Put("$PGRMI,");
    w.Put(BoundedText(config.latitudeText, sizeof config.latitudeText));
    w.Put(',');
    // An unset hemisphere is an empty field, never a zero byte in the sentence.
    if (config.latitudeHemisphere) w.Put(config.latitudeHemisphere);
    w.Put(',');
    w.Put(BoundedText(config.longitudeText, sizeof config.longitudeText));
    w.Put(',');
    if (config.longitudeHemisphere) w.Put(config.longitudeHemisphere);
    w.Put(',');
    w.Put(BoundedText(config.dateText, sizeof config.dateText));
    w.Put(',');
    w.Put(BoundedText(config.timeText, sizeof config.timeText));
    return FinishSentence(w, out);
}

// $PTNLA,WPI,...*hh: the receiver took the last waypoint and wants the next.
void OnPtnla(const Unit& unit, const SentenceFields&) {
    CGpsReceiver& receiver = unit.receiver;
    int cursor = receiver.waypointCursor.load();
    int count = receiver.waypointCount.load();
    // The cursor is held against both the announced count and the list's fixed size, so a count
    // that is too large cannot lead past the last entry.
    if (cursor >= 0 && cursor < count && cursor < kMaxWaypoints) {
        char sentence[kSentenceCapacity];
        size_t length = BuildSentence(receiver, sentence, sizeof sentence, SentenceWaypoint, cursor);
        if (length > 0) unit.Reply(sentence, length);
        // One step per request: with two waypoints and a cursor starting at 0, the third request
        // finds 2 and sets transferComplete.
        receiver.waypointCursor = cursor + 1;
    } else {
        receiver.transferComplete = 1;
    }
}

}  // namespace vexa
