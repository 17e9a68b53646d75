#include "protocols/DeviceTable.h"

#include <array>
#include <bit>
#include <cstring>
#include <mutex>

#include "protocols/Announcement.h"
#include "protocols/Codec.h"
#include "protocols/Frame.h"
#include "protocols/Garmin.h"
#include "protocols/MultiGnss.h"
#include "protocols/Nmea.h"
#include "protocols/Rockwell.h"
#include "protocols/Sentences.h"
#include "receiver/GpsReceiver.h"

namespace vexa {
namespace {

// "$PGRMI": our own start-up sentence, echoed; recognised and ignored.
void Ignore(const Unit&, const SentenceFields&) {}

// Garmin packets, and the sentences of the row, matched in its order.
void CommonPath(const Unit& unit) {
    if (unit.data[0] == kDle) {
        OnGarminPacket(unit);
        return;
    }
    const SentenceRow* row = FindSentence(unit.device, unit.Text());
    if (!row) return;
    SentenceFields fields(unit.data, static_cast<size_t>(unit.length));
    // A sentence cut short is no sentence of its type, rather than one of
    // empty fields: a GGA without its altitude is not at 0 ft.
    if (fields.Count() < row->minFields) return;
    row->handle(unit, fields);
}

// The maker's NMEA model: its announcement is answered at once, and the next
// RMC sends the initialisation sentence (the model's RMC row).
void AnnouncingNmea(const Unit& unit) {
    if (IsAnnounceWord1(unit.data, unit.length)) {
        unit.receiver.initPending = 1;
        unit.Reply(AnnounceReply.data(), AnnounceReply.size());
        return;
    }
    CommonPath(unit);
}

// The maker's binary model, all of it under the lock; its initialisation
// follows the fifth message after the announcement.
void AnnouncingBinary(const Unit& unit) {
    CGpsReceiver& receiver = unit.receiver;
    std::lock_guard guard(receiver.lock);
    bool word1 = BeginsWithWord(unit.data, unit.length, kAnnounceLetters1.data(), kAnnounceLetters1.size());
    bool word2 = !word1 && BeginsWithWord(unit.data, unit.length, kAnnounceLetters2.data(), kAnnounceLetters2.size());
    if (word1 || word2) {
        if (word1)
            unit.Reply(AnnounceReply.data(), AnnounceReply.size());
        else
            unit.Reply(kAnnounceLetters2.data(), kAnnounceLetters2.size());
        receiver.initPending = 1;
        receiver.messagesSinceHandshake = 0;
        return;
    }
    OnKetavoMessageLocked(receiver, unit.data, unit.length);
    if (receiver.initPending && receiver.messagesSinceHandshake > 3) {
        receiver.initPending = 0;
        uint8_t message[kInitMessageLength];
        size_t built = BuildInitMessage(receiver.config, message);
        unit.Reply(message, built);
    } else if (receiver.initPending && receiver.messagesSinceHandshake <= 5) {
        ++receiver.messagesSinceHandshake;
    }
}

bool IsMessage(const uint8_t* unit, int length) { return IsRockwellMessage(unit, length); }

size_t StartupPgrmi(const ReceiverConfig& config, uint8_t* out, size_t capacity) {
    return BuildPgrmiSentence(config, reinterpret_cast<char*>(out), capacity);
}

size_t StartupMessage201(const ReceiverConfig& config, uint8_t* out, size_t capacity) {
    return capacity >= kStartupMessageLength ? BuildStartupMessage201(config, out) : 0;
}

constexpr std::string_view kGp = "GP";

// The sentences of the NMEA receivers, matched in this order. The RMC row is
// where the receivers differ.
constexpr std::array<SentenceRow, 7> NmeaSentences(void (*rmc)(const Unit&, const SentenceFields&)) {
    return {{
        {"PTNLA", {}, 1, OnPtnla},
        {"PGRMI", {}, 1, Ignore},
        {"PGRMZ", {}, 1, OnPgrmz},
        {"RMC", kGp, 10, rmc},
        {"GSA", kGp, 3, OnGsa},
        {"GGA", kGp, 10, OnGga},
        {"PRWIZCH", {}, 1, OnPrwizch},
    }};
}
constexpr auto kNmeaSentences = NmeaSentences(OnRmc);
constexpr auto kAnnouncingSentences = NmeaSentences(OnRmcAfterAnnouncement);
constexpr auto kSilentSentences = NmeaSentences(OnRmcSilentUntilFix);

// Today's receivers: every constellation's talker, and GN for the combined solution.
constexpr std::string_view kGnssTalkers = "GNGPGLGAGBBDGQGI";
constexpr SentenceRow kMultiGnssSentences[] = {
    {"RMC", kGnssTalkers, 10, OnMultiGnssRmc},
    {"GGA", kGnssTalkers, 10, OnMultiGnssGga},
    {"GNS", kGnssTalkers, 10, OnMultiGnssGns},
    {"GSA", kGnssTalkers, 18, OnMultiGnssGsa},
    {"GSV", kGnssTalkers, 4, OnMultiGnssGsv},
    {"VTG", kGnssTalkers, 9, OnMultiGnssVtg},
    {"ZDA", kGnssTalkers, 5, OnMultiGnssZda},
    {"GST", kGnssTalkers, 9, OnMultiGnssGst},
};

// Sentences alone: a receiver of this kind sends no Garmin packets.
void SentencesOnly(const Unit& unit) {
    if (const SentenceRow* row = FindSentence(unit.device, unit.Text())) {
        SentenceFields fields(unit.data, static_cast<size_t>(unit.length));
        if (fields.Count() >= row->minFields) row->handle(unit, fields);
    }
}

constexpr std::string_view kWord1[] = {AnnounceWord1};
constexpr std::string_view kBothWords[] = {AnnounceWord1, AnnounceWord2};

const DeviceInfo kDevices[kDeviceCount] = {
    // name, settings, framing, check, announcements, handler, sentences, startup, routes, silent, channels, speed
    {"Varonel Ombrix", "4800,8,N,1", &kLinesAndPackets, IsSentenceOrPacket, kWord1, AnnouncingNmea,
     kAnnouncingSentences, nullptr, false, false, true, false},
    {"Varonel Ketavo", "9600,8,N,1", &kMessagesAndWords, IsMessage, kBothWords, AnnouncingBinary, {}, nullptr,
     false, false, true, false},
    {"Garmin GPS 30", "4800,8,N,1", &kLinesAndPackets, IsSentenceOrPacket, {}, CommonPath, kNmeaSentences,
     StartupPgrmi, false, false, false, false},
    {"Garmin GPS 45", "4800,8,N,1", &kLinesAndPackets, IsSentenceOrPacket, {}, CommonPath, kNmeaSentences, nullptr,
     true, false, false, false},
    {"Rockwell (binary mode)", "9600,8,O,1", &kMessages, IsMessage, {}, OnMessage103, {}, StartupMessage201, false,
     false, false, false},
    {"Trimble (NMEA mode)", "4800,8,N,1", &kLinesAndPackets, IsSentenceOrPacket, {}, CommonPath, kNmeaSentences,
     nullptr, false, false, false, false},
    {"Magellan", "4800,8,N,1", &kLinesAndPackets, IsSentenceOrPacket, {}, CommonPath, kSilentSentences, nullptr,
     false, true, false, false},
    {"generic NMEA", "4800,8,N,1", &kLinesAndPackets, IsSentenceOrPacket, {}, CommonPath, kNmeaSentences, nullptr,
     false, false, false, false},
    {"NMEA 0183 (multi-GNSS)", "auto,8,N,1", &kLinesAndPackets, IsChecksummedSentence, {}, SentencesOnly,
     kMultiGnssSentences, nullptr, false, false, false, true},
};

// Byte by byte: the names are a few letters, shorter than a call to memcmp.
bool SameLetters(const char* text, std::string_view name) {
    for (size_t i = 0; i < name.size(); ++i)
        if (text[i] != name[i]) return false;
    return true;
}

bool HasTalker(std::string_view talkers, std::string_view sentence) {
    for (size_t t = 0; t + 1 < talkers.size(); t += 2)
        if (sentence[1] == talkers[t] && sentence[2] == talkers[t + 1]) return true;
    return false;
}

// `sentence` begins with '$'.
bool Matches(const SentenceRow& row, std::string_view sentence) {
    if (row.talkers.empty())
        return sentence.size() > row.type.size() && SameLetters(sentence.data() + 1, row.type);
    if (sentence.size() < 3 + row.type.size() || !SameLetters(sentence.data() + 3, row.type)) return false;
    return HasTalker(row.talkers, sentence);
}

// The first eight bytes of `text`, the first the lowest.
uint64_t LittleWord(const char* text) {
    uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&word, text, sizeof word);
    } else {
        for (size_t i = 0; i < sizeof word; ++i) word |= uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
    }
    return word;
}

}  // namespace

const DeviceInfo* FindDevice(int32_t device) {
    return device >= 0 && device < kDeviceCount ? &kDevices[device] : nullptr;
}

const SentenceRow* FindSentence(const DeviceInfo& device, std::string_view sentence) {
    if (sentence.size() < 2 || sentence[0] != '$') return nullptr;
    if (sentence.size() < 8) {
        for (const SentenceRow& row : device.sentences)
            if (Matches(row, sentence)) return &row;
        return nullptr;
    }
    // A row's letters are one compare of the sentence's first eight bytes (a
    // row without them, of a longer type, always passes it).
    const uint64_t word = LittleWord(sentence.data());
    for (const SentenceRow& row : device.sentences) {
        if ((word & row.packedMask) != row.packed) continue;
        if (row.packed ? row.talkers.empty() || HasTalker(row.talkers, sentence) : Matches(row, sentence))
            return &row;
    }
    return nullptr;
}

}  // namespace vexa
