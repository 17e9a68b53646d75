#pragma once
// A port that keeps every call made on it, in order, and serves reads from a
// script. Tests and the fuzz target use it to see each byte the decoder writes
// and each DTR and RTS change the worker makes.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/Port.h"

namespace vexa {

class RecordingPort final : public IPort {
public:
    struct Event {
        enum Kind { Write, Dtr, Rts, Purge, Settings, Timeouts } kind;
        std::vector<uint8_t> bytes;  // for Write
        bool raised = false;         // for Dtr and Rts
        LineSettings settings{};     // for Settings
    };

    long Read(uint8_t* buffer, size_t capacity) override;
    long Write(const uint8_t* data, size_t length) override;
    bool SetTimeouts() override;
    bool SetLineSettings(const LineSettings& settings) override;
    bool SetDtr(bool raised) override;
    bool SetRts(bool raised) override;
    bool Purge() override;

    // Queues bytes that later reads hand out, at most one chunk per read.
    void QueueRead(std::vector<uint8_t> chunk) { reads_.push_back(std::move(chunk)); }
    void Clear() { events.clear(); }

    // All bytes written, concatenated.
    std::vector<uint8_t> Written() const;
    std::vector<std::vector<uint8_t>> Writes() const;
    // The DTR, RTS, purge and settings calls as a text such as "RTS+ RTS- DTR+".
    std::string ControlSequence() const;

    std::vector<Event> events;
    bool failWrites = false;
    bool failSettings = false;
    bool recordWrites = true;  // off in the fuzz target, which writes a lot

private:
    std::deque<std::vector<uint8_t>> reads_;
};

}  // namespace vexa
