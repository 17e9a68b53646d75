#pragma once
// The receivers the system knows, one row each. A row holds the code that
// makes the receiver type what it is: how its input is cut into units, which
// units pass their check, what handles them, which sentences it speaks, what
// the link start-up sends it, and the few facts other code asks about. What
// one type does is read in its row, and a new type is a new row.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "protocols/DecoderState.h"
#include "protocols/Fields.h"
#include "receiver/ReceiverConfig.h"

namespace vexa {

// Index into the device table.
enum DeviceType : int32_t {
    DeviceOmbrix = 0,     // the maker's NMEA model, announces itself
    DeviceKetavo = 1,     // the maker's binary model, announces itself
    DeviceGarmin30 = 2,
    DeviceGarmin45 = 3,
    DeviceRockwell = 4,
    DeviceTrimble = 5,
    DeviceMagellan = 6,
    DeviceGenericNmea = 7,
    DeviceMultiGnss = 8,  // today's NMEA 0183 4.x receivers, every constellation
};
inline constexpr int kDeviceCount = 9;

// How the input stream is cut into units.
struct Framing {
    std::string_view name;
    // Looks for a unit at the start of the `held` bytes of the buffer; may drop
    // bytes in front of it, lowering `held` and `state.inputLength` alike.
    CutUnit (*cut)(DecoderState& state, int& held);
    bool carriesLines;           // NMEA sentences are cut as units
    bool carriesAnnouncements;   // so are the maker's announcement words
    // The same cut at any place of the buffer, for a framing that neither
    // drops bytes nor reads anything but the bytes it is given, and finds a
    // unit in more bytes wherever it finds it in fewer; null otherwise.
    CutUnit (*cutInPlace)(uint8_t* buffer, int held) = nullptr;
};

// One NMEA sentence a receiver speaks. A standard sentence is matched on its
// three-letter type behind the two-letter talker, a proprietary one (talkers
// empty) on its whole address behind the '$'; both as a prefix, as receivers
// have always been read.
struct SentenceRow {
    std::string_view type;        // "RMC", or "PGRMZ" for a proprietary address
    std::string_view talkers;     // two letters each, "GP"; empty when proprietary
    int minFields;                // comma-separated fields, the address counted
    void (*handle)(const Unit& unit, const SentenceFields& fields);

    // The letters FindSentence compares, packed as eight bytes of a sentence
    // read as a little-endian word are (from the '$' on for a proprietary
    // address, from behind the talker otherwise), with the mask of the bytes
    // that count; a type of more than eight letters is compared letter by letter.
    static constexpr uint64_t Packed(std::string_view letters, size_t at) {
        uint64_t word = 0;
        for (size_t i = 0; i < letters.size() && at + i < 8; ++i)
            word |= uint64_t{static_cast<unsigned char>(letters[i])} << (8 * (at + i));
        return word;
    }
    uint64_t packed = type.size() <= 5 || (talkers.empty() && type.size() <= 7)
                          ? Packed(type, talkers.empty() ? 1 : 3) : 0;
    uint64_t packedMask = packed ? Packed(std::string_view("\xFF\xFF\xFF\xFF\xFF\xFF\xFF", type.size()),
                                          talkers.empty() ? 1 : 3) : 0;
};

struct DeviceInfo {
    std::string_view name;             // as the device list shows it
    std::string_view defaultSettings;  // what the settings field receives
    const Framing* framing;
    bool (*check)(const uint8_t* unit, int length);  // a unit of the framing's kinds
    std::span<const std::string_view> announcements;  // words valid as they stand
    void (*handle)(const Unit& unit);                 // a checked unit
    std::span<const SentenceRow> sentences;           // what the common path matches
    // The start-up message built into `out`, its length; null sends none.
    size_t (*startup)(const ReceiverConfig& config, uint8_t* out, size_t capacity);
    bool takesRoutes;                  // route uploads go only to this receiver
    bool silentUntilFix;               // says nothing before it has a fix
    bool reportsChannels;              // the monitor shows its channel counts
    bool findsSpeed;                   // its speed may be "auto": sought on the line
};

// The row for `device`, or null outside the table.
const DeviceInfo* FindDevice(int32_t device);

// The sentence row of `device` that `sentence` ("$GPRMC,...") matches, or
// null; the first that matches, in the row's order.
const SentenceRow* FindSentence(const DeviceInfo& device, std::string_view sentence);

// Longest start-up message of any row.
inline constexpr size_t kStartupCapacity = 128;

}  // namespace vexa
