#include "protocols/Decoder.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>

#include "platform/Port.h"
#include "protocols/Announcement.h"
#include "protocols/Codec.h"
#include "protocols/Frame.h"
#include "protocols/Garmin.h"
#include "protocols/Nmea.h"
#include "protocols/Rockwell.h"
#include "protocols/Sentences.h"
#include "receiver/DeviceTable.h"
#include "receiver/GpsReceiver.h"

namespace vexa {
namespace {

using UnitFn = void (*)(CGpsReceiver&);

// The sentences of the common path, matched in this order on their leading
// characters. A null handler is recognised and ignored.
struct SentenceRow {
    std::string_view name;
    UnitFn handler;
};
constexpr SentenceRow kSentences[] = {
    {"$PTNLA", OnPtnla},
    {"$PGRMI", nullptr},  // our own start-up sentence, echoed
    {"$PGRMZ", OnPgrmz},
    {"$GPRMC", OnGprmc},
    {"$GPGSA", OnGpgsa},
    {"$GPGGA", OnGpgga},
    {"$PRWIZCH", OnPrwizch},
};

void WriteReply(CGpsReceiver& receiver, const void* data, size_t length) {
    if (receiver.portHandle) receiver.portHandle->Write(static_cast<const uint8_t*>(data), length);
}

void CommonPath(CGpsReceiver& receiver) {
    const uint8_t* unit = receiver.inputBuffer;
    const size_t length = static_cast<size_t>(receiver.inputLength);
    if (unit[0] == kDle) {
        OnGarminPacket(receiver);
        return;
    }
    std::string_view text(reinterpret_cast<const char*>(unit), length);
    for (const SentenceRow& row : kSentences) {
        // The fourth character tells most names apart before a full compare.
        if (text.size() > 3 && text[3] == row.name[3] && text.starts_with(row.name)) {
            if (row.handler) row.handler(receiver);
            return;
        }
    }
}

// The maker's NMEA model: its announcement is answered at once, and the next
// "$GPRMC" sends the initialisation sentence.
void AnnouncingNmea(CGpsReceiver& receiver) {
    if (IsAnnounceWord1(receiver.inputBuffer, receiver.inputLength)) {
        receiver.initPending = 1;
        WriteReply(receiver, AnnounceReply.data(), AnnounceReply.size());
        return;
    }
    CommonPath(receiver);
}

// The maker's binary model, all of it under the lock, replies included.
void AnnouncingBinary(CGpsReceiver& receiver) {
    std::lock_guard guard(receiver.lock);
    const uint8_t* unit = receiver.inputBuffer;
    const int length = receiver.inputLength;
    bool word1 = BeginsWithWord(unit, length, kAnnounceLetters1.data(), kAnnounceLetters1.size());
    bool word2 = !word1 && BeginsWithWord(unit, length, kAnnounceLetters2.data(), kAnnounceLetters2.size());
    if (word1 || word2) {
        if (word1)
            WriteReply(receiver, AnnounceReply.data(), AnnounceReply.size());
        else
            WriteReply(receiver, kAnnounceLetters2.data(), kAnnounceLetters2.size());
        receiver.initPending = 1;
        receiver.messagesSinceHandshake = 0;
        return;
    }
    OnKetavoMessageLocked(receiver);
    if (receiver.initPending && receiver.messagesSinceHandshake > 3) {
        receiver.initPending = 0;
        uint8_t message[kInitMessageLength];
        size_t built = BuildInitMessage(receiver.config, message);
        WriteReply(receiver, message, built);
    } else if (receiver.initPending && receiver.messagesSinceHandshake <= 5) {
        ++receiver.messagesSinceHandshake;
    }
}

struct HandlerRow {
    UnitHandler kind;
    UnitFn handle;
};
constexpr HandlerRow kHandlers[] = {
    {UnitHandler::CommonPath, CommonPath},
    {UnitHandler::AnnouncingNmea, AnnouncingNmea},
    {UnitHandler::AnnouncingBinary, AnnouncingBinary},
    {UnitHandler::Message103, OnMessage103},
};

UnitFn HandlerFor(UnitHandler kind) {
    for (const HandlerRow& row : kHandlers)
        if (row.kind == kind) return row.handle;
    return nullptr;
}

CutUnit Frame(CGpsReceiver& receiver, Framing framing, int& held) {
    switch (framing) {
        case Framing::LinesAndPackets: return FrameLinesAndPackets(receiver.inputBuffer, held);
        case Framing::MessagesAndWords: return FrameMessages(receiver, held, true);
        case Framing::Messages: return FrameMessages(receiver, held, false);
    }
    return {};
}

}  // namespace

int DecodeInput(CGpsReceiver& receiver, const uint8_t* bytes, int count) {
    const DeviceInfo* device = FindDevice(receiver.linkDevice);
    if (!device) {
        receiver.inputLength = 0;
        return 0;
    }
    if (!bytes || count <= 0) return 0;
    int valid = 0;
    // A record that lost track of its buffer starts over rather than overrun it.
    if (receiver.inputLength < 0 || receiver.inputLength > kInputBufferSize) receiver.inputLength = 0;
    const UnitFn handle = HandlerFor(device->handler);
    int remaining = count;
    bool found = false;
    while (remaining > 0 || (found && receiver.inputLength > 0)) {
        int take = std::min(remaining, kInputBufferSize - receiver.inputLength);
        if (take > 0) {
            std::memcpy(receiver.inputBuffer + receiver.inputLength, bytes, static_cast<size_t>(take));
            bytes += take;
            remaining -= take;
            receiver.inputLength += take;
        }
        int held = receiver.inputLength;
        found = false;
        CutUnit unit = Frame(receiver, device->framing, held);
        if (unit.found) {
            found = true;
            receiver.inputLength = unit.length;
            if (ValidateFrame(receiver)) {
                ++valid;
                if (receiver.status.load() == 0) {
                    std::lock_guard guard(receiver.lock);
                    if (receiver.status.load() == 0) receiver.status = 1;
                }
                if (handle) handle(receiver);
            }
            int rest = held - unit.wireLength;
            if (rest > 0) std::memmove(receiver.inputBuffer, receiver.inputBuffer + unit.wireLength, static_cast<size_t>(rest));
            receiver.inputLength = rest;
        } else if (receiver.inputLength == kInputBufferSize) {
            receiver.inputLength = 0;
        }
    }
    return valid;
}

}  // namespace vexa
