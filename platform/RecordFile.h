#pragma once
// A file of records the user names (a log): only a regular file is one, and it
// is opened without blocking, so that a FIFO or a device named as one cannot
// hang the host. Error codes are errno values on POSIX and Win32 codes on
// Windows; userfile::Reason gives their text. One thread at a time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace vexa {

class RecordFile {
public:
    enum class Mode {
        Read,       // read only
        Replace,    // created when absent, emptied once known to be a regular file
        Append,     // created when absent, read anywhere and written at the end
        CreateNew,  // written; refused when a file of that name exists
    };

    RecordFile() = default;
    ~RecordFile() { Close(); }
    RecordFile(RecordFile&& other) noexcept : native_(std::exchange(other.native_, -1)) {}
    RecordFile& operator=(RecordFile&& other) noexcept {
        if (this != &other) {
            Close();
            native_ = std::exchange(other.native_, -1);
        }
        return *this;
    }
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // False, with `reason` (a text for the user), when `path` (UTF-8) is not a
    // regular file or cannot be opened as asked; `existed` is set when
    // CreateNew found a file there.
    bool Open(const std::string& path, Mode mode, std::string& reason, bool* existed = nullptr);
    bool IsOpen() const { return native_ != -1; }

    // The bytes read at `offset`, fewer at the end of the file; -1 with `error`.
    int64_t ReadAt(int64_t offset, void* data, size_t size, int& error);
    // Exactly `size` bytes at `offset`; a file that ends before is an error.
    bool ReadWholeAt(int64_t offset, void* data, size_t size, int& error);
    // All of `data` at the end of the file; on failure a part may be there.
    bool Append(const void* data, size_t size, int& error);
    // -1 with `error`.
    int64_t Size(int& error);
    bool Truncate(int64_t size, int& error);
    // What was written is on the disk.
    bool Sync(int& error);
    // 0, or the error closing gave (a write the system had deferred).
    int Close();

private:
    std::intptr_t native_ = -1;  // the descriptor, or the HANDLE
};

// Removes a file; false when it could not be removed.
bool RemoveFile(const std::string& path);

}  // namespace vexa
