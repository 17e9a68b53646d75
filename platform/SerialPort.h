#pragma once
// The serial port on POSIX termios, with the behaviour the worker thread
// relies on: exclusive use, a raw line without flow control, reads that return
// once the buffer is full or 100 ms have passed, bounded writes.
//
// Threads: one thread uses a port at a time (the worker, and the decoder on
// it). Open and the free functions may be called from any thread.

#include <termios.h>

#include <chrono>
#include <memory>
#include <string_view>

#include "platform/Port.h"

namespace vexa {

// Why a port could not be opened, for the messages of a command-line host.
enum class PortError {
    None,
    NotFound,     // no such device
    Busy,         // already in use, by this or another program
    Permission,   // not allowed to open it
    NotATerminal, // the path is not a serial line
    Directory,    // the path is a directory
    NoPath,       // no path was given (an empty port mapping)
    Failed,       // anything else
};

// "no such device", "in use by another program", ...
std::string_view DescribePortError(PortError error);

// Turns `t` into the raw line of `settings`: receiver on, modem status
// ignored, no flow control, no parity check on input, DTR and RTS left alone
// on close, reads that never block. False for settings termios cannot express.
bool MakeTermios(const LineSettings& settings, termios& t);

class SerialPort final : public IPort {
public:
    // Opens `path` for reading and writing, for our exclusive use: TIOCEXCL
    // keeps out other openers, and a non-blocking flock reports one that
    // holds it already (TIOCEXCL does not stop a privileged one). The line is
    // left as it was until SetLineSettings. Null on failure, with `error` set
    // when given.
    static std::unique_ptr<SerialPort> Open(const char* path, PortError* error = nullptr);

    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Returns once `capacity` bytes have arrived or 100 ms have passed since
    // the call, with what came; in ReadMode::Quiet also once bytes have come
    // and then nothing for a character and a half of the line's settings, in
    // ReadMode::Arrival once bytes have come and no more wait.
    // -1 on a failure or a hang-up (the device went away, the far end of a
    // pseudo-terminal closed); bytes that arrived before it are returned
    // first, and the next call reports it.
    long Read(uint8_t* buffer, size_t capacity) override;
    // Returns once the bytes are on the line, giving up after 10 ms a byte
    // plus 1 s: the count written, or -1 when nothing could be written.
    long Write(const uint8_t* data, size_t length) override;
    bool SetTimeouts() override;
    // Raw mode, receiver on, modem lines ignored, no hardware or software flow
    // control; speed, character size, parity and stop bits from `settings`.
    bool SetLineSettings(const LineSettings& settings) override;
    bool SetDtr(bool raised) override;
    bool SetRts(bool raised) override;
    // Drops what is queued in both directions (tcflush TCIOFLUSH).
    bool Purge() override;
    void SetReadMode(ReadMode mode) override { mode_ = mode; }

    int Descriptor() const { return fd_; }

private:
    explicit SerialPort(int fd) : fd_(fd) {}
    bool SetModemLine(int line, bool raised);

    int fd_;
    bool failed_ = false;  // a hang-up seen after bytes that were returned first
    bool pseudoTerminal_ = false;
    ReadMode mode_ = ReadMode::Window;
    // A character and a half of the applied line settings.
    std::chrono::nanoseconds quietGap_{std::chrono::milliseconds(5)};
};

}  // namespace vexa
