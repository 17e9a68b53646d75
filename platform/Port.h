#pragma once
// The serial port as the worker thread and the decoder see it. The worker owns
// the port; the decoder and the link start-up write replies through it on the
// worker thread. Nothing here is shared between threads.

#include <cstddef>
#include <cstdint>

namespace vexa {

// A line description, our stand-in for the platform's DCB. Fields that a
// settings text does not name stay at their zero value: no flow control, and
// DTR and RTS are driven only explicitly.
struct LineSettings {
    uint32_t baud = 0;
    uint8_t dataBits = 0;
    char parity = 0;   // 'N', 'O', 'E', 'M' or 'S'
    uint8_t stopBits = 0;  // index: 0 "0", 1 "1", 2 "2", 3 "1.5"
};

// When a read that has brought bytes ends.
enum class ReadMode {
    // Once the buffer is full or the read time-out has run out: the rule the
    // receivers' protocols were paced for.
    Window,
    // Also once the line has gone quiet for a character and a half after the
    // last byte, so that a sentence reaches the decoder as soon as it has
    // arrived. A read that brings nothing still waits out the time-out.
    Quiet,
    // Also as soon as bytes have come and no more wait: for an exchange in
    // which each side waits for the other's answer, which the decoder puts
    // together across reads.
    Arrival,
};

class IPort {
public:
    virtual ~IPort() = default;

    // Returns once `capacity` bytes have arrived or the read time-out has run
    // out: the count read (0 when nothing came), or -1 when the read failed.
    virtual long Read(uint8_t* buffer, size_t capacity) = 0;
    // Writes `length` bytes within the write time-out; the count written, or -1.
    virtual long Write(const uint8_t* data, size_t length) = 0;
    // Read returns after 100 ms at most; writes give up after 10 ms a byte plus 1 s.
    virtual bool SetTimeouts() = 0;
    virtual bool SetLineSettings(const LineSettings& settings) = 0;
    virtual bool SetDtr(bool raised) = 0;
    virtual bool SetRts(bool raised) = 0;
    // Drops what is queued in both directions.
    virtual bool Purge() = 0;
    // Ports without a notion of the line's pace read as they always do.
    virtual void SetReadMode(ReadMode) {}
};

}  // namespace vexa
