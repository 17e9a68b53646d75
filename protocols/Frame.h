#pragma once
// Cutting units out of the decoder's input buffer, and checking them.
//
// A unit always starts at the first byte of the buffer once framing is done
// (framing may first drop bytes in front of a binary message header). Garmin
// packets are unstuffed here, once, while they are framed: the unit handed on
// is the packet as it was before stuffing, and the bytes held after it are
// untouched.

#include <cstddef>
#include <cstdint>

#include "protocols/DecoderState.h"

namespace vexa {

struct DeviceInfo;
struct Framing;

// A Garmin packet at the start of `held` bytes: it ends at the first DLE ETX
// whose DLE is not the second of a stuffed DLE DLE pair. When complete, the
// packet is unstuffed in place. A DLE followed by anything else cannot be
// inside a packet: the broken unit is cut in front of it so that framing
// picks up again at that DLE. Nor can more bytes than the size byte allows:
// the broken unit then runs through the first line end behind it.
CutUnit FindPacketEnd(uint8_t* buffer, int held);

// NMEA lines and Garmin packets (the common path and the maker's NMEA model).
CutUnit FrameLinesAndPackets(uint8_t* buffer, int held);

// Rockwell messages, and with `words` the announcement words in front of them.
// May drop bytes in front of a header or a word, or an unfinished header when
// the buffer is full; `held` and `inputLength` shrink by what is dropped.
CutUnit FrameMessages(DecoderState& state, int& held, bool words);

// The three framings the device table's rows name.
extern const Framing kLinesAndPackets;    // lines, packets, and so announcement lines
extern const Framing kMessagesAndWords;   // binary messages and announcement words
extern const Framing kMessages;           // binary messages only

// Checks of one unit of `length` bytes.
bool IsChecksummedSentence(const uint8_t* unit, int length);
bool IsGarminPacket(const uint8_t* unit, int length);  // unstuffed
bool IsRockwellMessage(const uint8_t* unit, int length);
bool BeginsWithWord(const uint8_t* unit, int length, const char* word, size_t wordLength);
bool IsAnnounceWord1(const uint8_t* unit, int length);  // CR LF included
bool IsAnnounceWord2(const uint8_t* unit, int length);
// A checksummed sentence or, when it begins with DLE, a Garmin packet.
bool IsSentenceOrPacket(const uint8_t* unit, int length);

// Whether a unit of `length` bytes is valid for `device`: one of its
// announcement words, or a unit that passes the row's check. `sentence` is
// what the framing found out of a line (CutUnit::sentence), which stands for
// the check of a row that checks lines as sentences.
bool ValidateFrame(const DeviceInfo& device, const uint8_t* unit, int length, int sentence = -1);

}  // namespace vexa
