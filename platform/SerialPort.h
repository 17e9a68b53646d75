#pragma once
// The serial port, with the behaviour the worker thread relies on: exclusive
// use, a raw line without flow control, reads that return once the buffer is
// full or 100 ms have passed, bounded writes. On POSIX termios
// (SerialPort.cpp), on Windows the communications functions
// (SerialPortWin32.cpp).
//
// Threads: one thread uses a port at a time (the worker, and the decoder on
// it). Open and the free functions may be called from any thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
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

// The device of port index `portIndex` when the settings name none: COM1 is
// /dev/ttyS0 on POSIX and \\.\COM1 on Windows.
std::string DefaultPortPath(int32_t portIndex);

// A character and a half of `settings`: the gap after which a quiet read
// takes the bytes that came as complete.
std::chrono::nanoseconds QuietGapOf(const LineSettings& settings);

class SerialPort final : public IPort {
public:
    // Opens `path` for reading and writing, for our exclusive use. On POSIX
    // TIOCEXCL keeps out other openers, and a non-blocking flock reports one
    // that holds it already (TIOCEXCL does not stop a privileged one); on
    // Windows the port is opened without sharing, and a bare "COMn" is taken
    // as \\.\COMn. The line is left as it was until SetLineSettings. Null on
    // failure, with `error` set when given.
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
    // Drops what is queued in both directions (tcflush TCIOFLUSH, PurgeComm).
    bool Purge() override;
    void SetReadMode(ReadMode mode) override;

    // The open descriptor (POSIX).
    int Descriptor() const { return static_cast<int>(handle_); }

private:
    // The descriptor on POSIX, the HANDLE on Windows.
    explicit SerialPort(std::intptr_t handle) : handle_(handle) {}
    bool SetModemLine(int line, bool raised);

    std::intptr_t handle_;
    bool failed_ = false;  // a hang-up seen after bytes that were returned first
    bool pseudoTerminal_ = false;
    ReadMode mode_ = ReadMode::Window;
    // A character and a half of the applied line settings.
    std::chrono::nanoseconds quietGap_{std::chrono::milliseconds(5)};
};

}  // namespace vexa
