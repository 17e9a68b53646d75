#pragma once
// Sentences the decoder and the link start-up send: the maker's NMEA model's
// initialisation, the waypoint upload by sentence, and the Garmin sensor
// initialisation. All formatting is bounded and independent of the locale.

#include <cstddef>

namespace vexa {

class CGpsReceiver;
struct ReceiverConfig;
struct Unit;
class SentenceFields;

enum SentenceKind : int {
    SentenceWaypoint = 1,  // $PTNLC,WPI,...
    SentenceInit = 4,      // $PRWIINIT,...
};

// Room for every sentence built here, CR LF and the terminating zero included.
inline constexpr size_t kSentenceCapacity = 128;
// "4230.000,N,07130.000,W" and its zero.
inline constexpr size_t kLatLonCapacity = 24;

// ddmm.mmm,h,dddmm.mmm,h with every piece truncated, never rounded. 'N' and 'E'
// only for values above 0. Degrees beyond the two or three digits are cut to
// 99 and 999; a value that is not a number is written as 0. Returns the length.
size_t FormatLatLon(double latitude, double longitude, char* out);

// Builds the sentence of `kind` (for a waypoint, entry `index` of the list) with
// its checksum and CR LF, zero-terminated. Its length, or 0 for any other kind,
// an index outside the list's 1024 entries, or too small a `capacity`.
size_t BuildSentence(const CGpsReceiver& receiver, char* out, size_t capacity, int kind, int index);

// "$PGRMI,4230.500,N,07130.000,W,040798,123000*6F" CR LF from the start
// position, date and time of the configuration.
size_t BuildPgrmiSentence(const ReceiverConfig& config, char* out, size_t capacity);

// The receiver asks for the next waypoint: send it, or end the upload when the
// list is done.
void OnPtnla(const Unit& unit, const SentenceFields& fields);

}  // namespace vexa
