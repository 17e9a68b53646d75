#pragma once
// Rockwell's binary messages: 16-bit little-endian words, numbered from 1,
// behind the header FF 81, id, data word count, flags and header checksum.
// Decoded here: navigation message 103 (the Rockwell receiver in binary mode)
// and messages 1000 and 1002 (the maker's binary model). Built here: the
// initialisation messages 1200 and 201.

#include <cstddef>
#include <cstdint>

namespace vexa {

class CGpsReceiver;
struct ReceiverConfig;
struct Unit;

inline constexpr size_t kInitMessageLength = 54;     // message 1200
inline constexpr size_t kStartupMessageLength = 72;  // message 201

// Message 103, checked. Takes the lock.
void OnMessage103(const Unit& unit);

// A checked message of the maker's binary model; the caller holds the lock.
void OnKetavoMessageLocked(CGpsReceiver& receiver, const uint8_t* message, int length);

// Message 1200: the configured start position, date and time. Returns 54.
size_t BuildInitMessage(const ReceiverConfig& config, uint8_t* buffer);

// Message 201 for the Rockwell receiver in binary mode. Returns 72.
size_t BuildStartupMessage201(const ReceiverConfig& config, uint8_t* buffer);

// The two decimal digits at `index` of a date or time text, as the start-up
// messages read them: 0 when the piece does not begin with a digit.
int TextPiece(const char* text, size_t size, size_t index);

}  // namespace vexa
