#pragma once
// The user's own files (settings, registration): read whole, and replaced
// atomically, so that none is ever lost. A file that exists but cannot be read
// is reported, not taken for an empty one; a symbolic link is followed and its
// target replaced in the target's own folder; a temporary file left by a write
// that died is removed by the next write beside it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vexa::userfile {

// The system's text for an error code of the functions below: an errno value
// on POSIX, a Win32 error code on Windows.
std::string Reason(int error);

struct FileText {
    std::string bytes;                  // empty when the file is missing or unreadable
    std::optional<std::string> reason;  // why a file that exists could not be read
};

// The whole file. A missing file reads as empty, with no reason; a directory, a
// device, a FIFO or a file larger than 4 MB has one. Never blocks.
FileText ReadAll(const std::filesystem::path& file);

// The file a write replaces: `file`, or the end of the chain of links it starts.
// `error` is set (ELOOP, or what reading a link gave) when the chain is broken.
std::filesystem::path FollowLinks(const std::filesystem::path& file, int& error);

// Writes `data` to a new temporary file ".NAME.vexa-tmp.XXXXXX" beside `target`
// and renames it over `target`, keeping its permissions; 0, or the error code
// of the step that failed (the target is then unchanged).
int ReplaceFile(const std::filesystem::path& target, const std::string& data);

// Serialises read, edit and replacement of the files in `folder` across
// threads and processes: an exclusive flock on the folder itself (on Windows,
// which cannot lock a folder, a mutex named after it), so that no lock file is
// left beside the user's. Held until destroyed; a folder that cannot be opened
// is not locked (the replacement then fails on its own).
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    std::intptr_t native_ = -1;  // the folder's descriptor, or the mutex's HANDLE
};

}  // namespace vexa::userfile
