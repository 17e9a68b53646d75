/*
 * Takes the place of a real line: successful writes and control calls are appended to one event
 * list in call order, while reads are served from a separate queue and leave no event. The query
 * methods rebuild their answers from the event list each time, so clearing it resets them but
 * keeps the queued reads.
 */
#include "platform/RecordingPort.h"

#include <algorithm>
#include <cstring>

namespace vexa {

// Takes from the front chunk only: 10 queued bytes read with capacity 4 come as 4, 4 and 2, never
// joined with the next chunk. An empty queue gives 0, not -1.
long RecordingPort::Read(uint8_t* buffer, size_t capacity) {
    if (reads_.empty()) return 0;
    std::vector<uint8_t>& front = reads_.front();
    size_t n = std::min(capacity, front.size());
    if (n > 0) std::memcpy(buffer, front.data(), n);
    front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(n));
    if (front.empty()) reads_.pop_front();
    return static_cast<long>(n);
}

long RecordingPort::Write(const uint8_t* data, size_t length) {
    if (failWrites) return -1;
    // With recording off the full length is still reported, but the bytes are not kept.
    if (recordWrites) events.push_back({Event::Write, std::vector<uint8_t>(data, data + length)});
    return static_cast<long>(length);
}

bool RecordingPort::SetTimeouts() {
    events.push_back({Event::Timeouts, {}});
    return true;
}

bool RecordingPort::SetLineSettings(const LineSettings& settings) {
    // Refused settings leave no event.
    if (failSettings) return false;
    Event e{Event::Settings, {}};
    e.settings = settings;
    events.push_back(e);
    return true;
}

bool RecordingPort::SetDtr(bool raised) {
    Event e{Event::Dtr, {}};
    e.raised = raised;
    events.push_back(e);
    return true;
}

bool RecordingPort::SetRts(bool raised) {
    Event e{Event::Rts, {}};
    e.raised = raised;
    events.push_back(e);
    return true;
}

bool RecordingPort::Purge() {
    events.push_back({Event::Purge, {}});
    return true;
}

std::vector<uint8_t> RecordingPort::Written() const {
    std::vector<uint8_t> all;
    for (const Event& e : events)
        if (e.kind == Event::Write) all.insert(all.end(), e.bytes.begin(), e.bytes.end());
    return all;
}

// Keeps call boundaries: writes of 2 and 3 bytes give two vectors here, but one of 5 bytes from
// Written.
std::vector<std::vector<uint8_t>> RecordingPort::Writes() const {
    std::vector<std::vector<uint8_t>> all;
    for (const Event& e : events)
        if (e.kind == Event::Write) all.push_back(e.bytes);
    return all;
}

std::string RecordingPort::ControlSequence() const {
    std::string text;
    for (const Event& e : events) {
        const char* word = nullptr;
        switch (e.kind) {
            case Event::Dtr: word = e.raised ? "DTR+" : "DTR-"; break;
            case Event::Rts: word = e.raised ? "RTS+" : "RTS-"; break;
            case Event::Purge: word = "PURGE"; break;
            case Event::Settings: word = "SET"; break;
            case Event::Write: word = "WRITE"; break;
            case Event::Timeouts: word = "TIMEOUTS"; break;
        }
        if (!text.empty()) text += ' ';
        text += word;
    }
    return text;
}

}  // namespace vexa
