// The user's record files on Windows: the same contract as RecordFile.cpp, on
// the Win32 file functions.
#include <windows.h>

#include <utility>

#include "platform/RecordFile.h"
#include "platform/UserFile.h"
#include "platform/WideText.h"

namespace vexa {
namespace {

HANDLE Handle(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

// The Win32 calls take a 64-bit position as two 32-bit halves: offset 0x100000005 becomes Offset 5
// and OffsetHigh 1. The handle is opened without FILE_FLAG_OVERLAPPED, so a call given this
// structure still finishes before it returns, and it starts at this position instead of the
// current file pointer.
OVERLAPPED At(uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

// The most one ReadFile or WriteFile moves.
constexpr size_t kChunk = size_t{1} << 30;

}  // namespace

bool RecordFile::Open(const std::string& path, Mode mode, std::string& reason, bool* existed) {
    // A file this object already holds is given up first, so after a false return the object is
    // closed, whatever it held before.
    Close();
    if (existed) *existed = false;
    const std::wstring name = WideFromUtf8(path);
    // A folder cannot be opened as a file; say what it is rather than that
    // access was denied.
    if (const DWORD attributes = ::GetFileAttributesW(name.c_str());
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // For CreateNew a directory counts as a name already taken; the other modes leave the flag
        // false.
        if (existed) *existed = mode == Mode::CreateNew;
        reason = "is a directory";
        return false;
    }
    DWORD access = GENERIC_READ, disposition = OPEN_EXISTING;
    switch (mode) {
    case Mode::Read: break;
    // OPEN_ALWAYS keeps the old contents, where CREATE_ALWAYS would empty the file before its type
    // is known. The Truncate below does the emptying once the type check has passed.
    case Mode::Replace: access = GENERIC_WRITE; disposition = OPEN_ALWAYS; break;
    case Mode::Append: access = GENERIC_READ | GENERIC_WRITE; disposition = OPEN_ALWAYS; break;
    case Mode::CreateNew: access = GENERIC_WRITE; disposition = CREATE_NEW; break;
    }
    // Shared, so that a log being recorded can be played at the same time.
    HANDLE file = ::CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (existed) *existed = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        reason = userfile::Reason(static_cast<int>(error));
        return false;
    }
    // A device or a pipe is not a log.
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        reason = "not a regular file";
        return false;
    }
    // Stored before the Replace step because Truncate works on native_; from here Close owns the
    // handle.
    native_ = reinterpret_cast<std::intptr_t>(file);
    if (mode == Mode::Replace) {
        int error = 0;
        if (!Truncate(0, error)) {
            Close();
            reason = userfile::Reason(error);
            return false;
        }
    }
    return true;
}

// Loops because one ReadFile takes only a DWORD count. With full reads, 2.5 GiB goes as 1, 1 and
// 0.5 GiB, each at `offset` plus what is done. A failure part way returns -1, not the count so
// far.
int64_t RecordFile::ReadAt(int64_t offset, void* data, size_t size, int& error) {
    auto* bytes = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        OVERLAPPED at = At(static_cast<uint64_t>(offset) + done);
        const DWORD chunk = static_cast<DWORD>(size - done < kChunk ? size - done : kChunk);
        DWORD n = 0;
        if (!::ReadFile(Handle(native_), bytes + done, chunk, &n, &at)) {
            const DWORD failed = ::GetLastError();
            // A read positioned at or past the end fails with this code instead of giving zero
            // bytes; it ends the loop like n == 0.
            if (failed == ERROR_HANDLE_EOF) break;
            error = static_cast<int>(failed);
            return -1;
        }
        if (n == 0) break;
        done += n;
    }
    return static_cast<int64_t>(done);
}

bool RecordFile::ReadWholeAt(int64_t offset, void* data, size_t size, int& error) {
    const int64_t n = ReadAt(offset, data, size, error);
    if (n == static_cast<int64_t>(size)) return true;
    // A short count is no error to ReadAt, which leaves `error` alone, so the code is supplied
    // here. On -1 ReadAt has already set it.
    if (n >= 0) error = ERROR_HANDLE_EOF;
    return false;
}

bool RecordFile::Append(const void* data, size_t size, int& error) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // Both offsets all ones: at the end of the file, wherever that is now.
        OVERLAPPED atEnd{};
        atEnd.Offset = atEnd.OffsetHigh = 0xFFFFFFFFu;
        const DWORD chunk = static_cast<DWORD>(size < kChunk ? size : kChunk);
        DWORD n = 0;
        if (!::WriteFile(Handle(native_), bytes, chunk, &n, &atEnd)) {
            error = static_cast<int>(::GetLastError());
            return false;
        }
        // A write that succeeds without moving a byte would repeat forever, so it is turned into
        // an error.
        if (n == 0) {
            error = ERROR_WRITE_FAULT;
            return false;
        }
        // Advances by what was really written, so a short write goes on with the remainder.
        bytes += n;
        size -= n;
    }
    return true;
}

int64_t RecordFile::Size(int& error) {
    LARGE_INTEGER size;
    if (::GetFileSizeEx(Handle(native_), &size)) return size.QuadPart;
    error = static_cast<int>(::GetLastError());
    return -1;
}

// Sets the end of the file through the handle, without moving the file pointer.
bool RecordFile::Truncate(int64_t size, int& error) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    if (::SetFileInformationByHandle(Handle(native_), FileEndOfFileInfo, &end, sizeof end)) return true;
    error = static_cast<int>(::GetLastError());
    return false;
}

bool RecordFile::Sync(int& error) {
    if (::FlushFileBuffers(Handle(native_))) return true;
    error = static_cast<int>(::GetLastError());
    return false;
}

// The member becomes -1 before CloseHandle runs, so a second call, or the destructor after an
// explicit Close, returns 0 and never closes the handle twice, even when closing failed.
int RecordFile::Close() {
    if (native_ == -1) return 0;
    const HANDLE file = Handle(std::exchange(native_, -1));
    return ::CloseHandle(file) ? 0 : static_cast<int>(::GetLastError());
}

bool RemoveFile(const std::string& path) { return ::DeleteFileW(WideFromUtf8(path).c_str()) != 0; }

}  // namespace vexa
