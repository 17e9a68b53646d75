// The serial port on the Windows communications functions: the same contract
// as SerialPort.cpp, with the read rule of each ReadMode expressed as
// COMMTIMEOUTS, so that ReadFile itself returns when the rule says.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/CommSettings.h"
#include "platform/SerialPort.h"

namespace vexa {
namespace {

constexpr DWORD kReadTimeoutMs = 100;
constexpr DWORD kWritePerByteMs = 10;
constexpr DWORD kWriteConstantMs = 1000;

HANDLE Native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

PortError ErrorOfOpen(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_UNIT:
        case ERROR_DEV_NOT_EXIST: return PortError::NotFound;
        // A port opened without sharing refuses the next opener so.
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY: return PortError::Busy;
        default: return PortError::Failed;
    }
}

// "COM12" is only found in the device namespace; a path is taken as it is.
std::string DevicePath(const char* path) {
    const std::string name(path);
    const bool bareComName = name.size() > 3 && (name[0] == 'C' || name[0] == 'c') &&
                             (name[1] == 'O' || name[1] == 'o') && (name[2] == 'M' || name[2] == 'm') &&
                             std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
    return bareComName ? "\\\\.\\" + name : name;
}

// The read rule of `mode` in the line's own terms: a total time-out of 100 ms
// from the call; for Quiet also an end once the gap between two bytes exceeds
// `quietGap`; for Arrival the documented combination that returns as soon as
// bytes are there.
COMMTIMEOUTS TimeoutsOf(ReadMode mode, std::chrono::nanoseconds quietGap) {
    COMMTIMEOUTS t{};
    t.ReadTotalTimeoutConstant = kReadTimeoutMs;
    switch (mode) {
        case ReadMode::Window: break;
        case ReadMode::Quiet:
            t.ReadIntervalTimeout = static_cast<DWORD>(
                std::max<int64_t>(1, std::chrono::ceil<std::chrono::milliseconds>(quietGap).count()));
            break;
        case ReadMode::Arrival:
            t.ReadIntervalTimeout = MAXDWORD;
            t.ReadTotalTimeoutMultiplier = MAXDWORD;
            break;
    }
    t.WriteTotalTimeoutMultiplier = kWritePerByteMs;
    t.WriteTotalTimeoutConstant = kWriteConstantMs;
    return t;
}

}  // namespace

std::string DefaultPortPath(int32_t portIndex) { return "\\\\.\\COM" + std::to_string(portIndex + 1); }

std::unique_ptr<SerialPort> SerialPort::Open(const char* path, PortError* error) {
    auto fail = [error](PortError e) {
        if (error) *error = e;
        return std::unique_ptr<SerialPort>();
    };
    if (path == nullptr || *path == '\0') return fail(PortError::NoPath);
    const std::string device = DevicePath(path);
    const DWORD attributes = ::GetFileAttributesA(device.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return fail(PortError::Directory);
    HANDLE handle = ::CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return fail(ErrorOfOpen(::GetLastError()));
    DCB state{};
    state.DCBlength = sizeof state;
    if (::GetFileType(handle) != FILE_TYPE_CHAR || !::GetCommState(handle, &state)) {
        ::CloseHandle(handle);
        return fail(PortError::NotATerminal);
    }
    if (error) *error = PortError::None;
    return std::unique_ptr<SerialPort>(new SerialPort(reinterpret_cast<std::intptr_t>(handle)));
}

SerialPort::~SerialPort() { ::CloseHandle(Native(handle_)); }

long SerialPort::Read(uint8_t* buffer, size_t capacity) {
    if (failed_) {
        failed_ = false;
        return -1;
    }
    const DWORD want = capacity > MAXDWORD ? MAXDWORD : static_cast<DWORD>(capacity);
    DWORD got = 0;
    if (!::ReadFile(Native(handle_), buffer, want, &got, nullptr)) {
        // What came before the failure first; the next call reports it.
        if (got == 0) return -1;
        failed_ = true;
    }
    return static_cast<long>(got);
}

long SerialPort::Write(const uint8_t* data, size_t length) {
    if (length == 0) return 0;
    const DWORD want = length > MAXDWORD ? MAXDWORD : static_cast<DWORD>(length);
    DWORD written = 0;
    // The write time-outs bound it; a time-out returns what went out.
    ::WriteFile(Native(handle_), data, want, &written, nullptr);
    if (written == 0) return -1;
    // As on POSIX, the call ends once its bytes have left the queue.
    ::FlushFileBuffers(Native(handle_));
    return static_cast<long>(written);
}

bool SerialPort::SetTimeouts() {
    COMMTIMEOUTS t = TimeoutsOf(mode_, quietGap_);
    return ::SetCommTimeouts(Native(handle_), &t) != 0;
}

void SerialPort::SetReadMode(ReadMode mode) {
    mode_ = mode;
    SetTimeouts();
}

bool SerialPort::SetLineSettings(const LineSettings& settings) {
    if (BaudConstant(settings.baud) == 0 || settings.stopBits < 1 || settings.stopBits > 3) return false;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(Native(handle_), &dcb)) return false;
    // The platform's own builder reads the line text the settings make.
    char text[64];
    std::snprintf(text, sizeof text, "baud=%u parity=%c data=%u stop=%s", static_cast<unsigned>(settings.baud),
                  settings.parity, static_cast<unsigned>(settings.dataBits),
                  std::string(StopBitsText(settings.stopBits)).c_str());
    if (!::BuildCommDCBA(text, &dcb)) return false;
    // Raw: bytes handed on as they came, parity errors and all, no flow
    // control either way, and DTR and RTS low until raised explicitly.
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = FALSE;
    if (!::SetCommState(Native(handle_), &dcb)) return false;
    quietGap_ = QuietGapOf(settings);
    // The quiet rule follows the new pace.
    if (mode_ == ReadMode::Quiet) SetTimeouts();
    return true;
}

bool SerialPort::SetDtr(bool raised) { return ::EscapeCommFunction(Native(handle_), raised ? SETDTR : CLRDTR) != 0; }

bool SerialPort::SetRts(bool raised) { return ::EscapeCommFunction(Native(handle_), raised ? SETRTS : CLRRTS) != 0; }

bool SerialPort::Purge() {
    return ::PurgeComm(Native(handle_), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR) != 0;
}

}  // namespace vexa
