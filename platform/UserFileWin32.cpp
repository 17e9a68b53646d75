// The user's files on Windows: the same contract as UserFile.cpp, on the
// Win32 file functions.
#include <windows.h>
// Ours, not the Win32 function of that name that windows.h maps to ReplaceFileW.
#undef ReplaceFile

#include <cwctype>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/UserFile.h"

namespace vexa::userfile {
namespace {

// Comes to 4194304 bytes; a file of exactly that size is still read, one byte more is refused. As
// a DWORD it compares directly with the low half of a file's size.
constexpr DWORD kMaxFileSize = DWORD{4} << 20;
constexpr int kMaxLinkHops = 40;
constexpr std::wstring_view kTempTag = L".vexa-tmp.";
// An older temporary file belongs to a save that died; a live writer's cannot
// be deleted anyway, as it holds it open without sharing.
constexpr ULONGLONG kStaleSeconds = 10;

// True for the prefix followed by exactly six more characters. For a target "a.ini" the prefix is
// ".a.ini.vexa-tmp.", 16 characters long, so just names of 22 characters match. The wildcard
// search before it also finds longer and shorter names, which must not be deleted.
bool IsOurTemporary(std::wstring_view entry, std::wstring_view prefix) {
    return entry.size() == prefix.size() + 6 && entry.substr(0, prefix.size()) == prefix;
}

// A FILETIME counts ticks of 100 nanoseconds, so 10000000 of them make one second; the remainder
// is dropped. The two halves are joined through ULARGE_INTEGER because FILETIME is aligned for 32
// bits only.
ULONGLONG FileTimeSeconds(const FILETIME& time) {
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return value.QuadPart / 10000000u;
}

// Deletion is a best effort: a file that cannot be deleted stays, and the save that called this
// goes on regardless. A folder with no match, or one that cannot be searched, ends the work at
// once.
void RemoveStaleTemporaries(const std::filesystem::path& folder, const std::wstring& prefix) {
    WIN32_FIND_DATAW entry;
    const std::wstring pattern = (folder / (prefix + L"*")).wstring();
    HANDLE find = ::FindFirstFileW(pattern.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    do {
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !IsOurTemporary(entry.cFileName, prefix)) continue;
        // Both times are whole seconds: a difference of 9 keeps the file, 10 lets it be deleted.
        if (FileTimeSeconds(now) - FileTimeSeconds(entry.ftLastWriteTime) < kStaleSeconds) continue;
        ::DeleteFileW((folder / entry.cFileName).c_str());
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
}

// Six characters for a temporary file's name; CREATE_NEW refuses a clash.
std::wstring RandomTag() {
    static constexpr wchar_t kChars[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::wstring tag(6, L'A');
    // The -1 leaves out the terminating null of kChars, so the index runs from 0 to 61 and a null
    // can never get into the name.
    for (wchar_t& c : tag) c = kChars[random() % (sizeof kChars / sizeof kChars[0] - 1)];
    return tag;
}

// On false the cause is left in GetLastError, so ReplaceFile must read it before it makes another
// Win32 call. Empty data succeeds without a write.
bool WriteWhole(HANDLE file, const std::string& data) {
    for (size_t done = 0; done < data.size();) {
        const size_t left = data.size() - done;
        // WriteFile takes a 32-bit count, so larger data goes in pieces of at most 1 GiB: 2.5 GiB
        // becomes 1, 1 and 0.5 when each piece is written whole.
        const DWORD chunk = left > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!::WriteFile(file, data.data() + done, chunk, &written, nullptr)) return false;
        // A write that succeeds with no bytes would repeat forever, as `done` would not move. It
        // also sets no error of its own, so one is supplied for the caller to report.
        if (written == 0) {
            ::SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        done += written;
    }
    return true;
}

}  // namespace

// The system allocates the text, which LocalFree must give back after it has been copied. A code
// the system has no text for becomes "error" and its number.
std::string Reason(int error) {
    char* text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason = length && text ? std::string(text, length) : "error " + std::to_string(error);
    if (text) ::LocalFree(text);
    // System messages end in a full stop and a line break; these are stripped so that the text can
    // stand inside a longer line.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' ||
                               reason.back() == '.'))
        reason.pop_back();
    return reason;
}

FileText ReadAll(const std::filesystem::path& file) {
    FileText result;
    // Backup semantics open a folder too, so that it is told apart from a
    // file that cannot be read.
    HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // A missing file, or a folder on its path that is a file, holds no settings.
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_DIRECTORY)
            result.reason = Reason(static_cast<int>(error));
        return result;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info)) {
        result.reason = Reason(static_cast<int>(::GetLastError()));
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        result.reason = "is a directory";
    } else if (::GetFileType(handle) != FILE_TYPE_DISK) {
        result.reason = "not a regular file";
    } else if (info.nFileSizeHigh != 0 || info.nFileSizeLow > kMaxFileSize) {
        result.reason = Reason(ERROR_FILE_TOO_LARGE);
    } else {
        char buffer[65536];
        // Ends at the first successful read of no bytes, which is how a file on disk reports its
        // end.
        for (;;) {
            DWORD n = 0;
            if (!::ReadFile(handle, buffer, sizeof buffer, &n, nullptr)) {
                result.reason = Reason(static_cast<int>(::GetLastError()));
                break;
            }
            if (n == 0) break;
            // The file may grow while it is read.
            if (result.bytes.size() + n > kMaxFileSize) {
                result.reason = Reason(ERROR_FILE_TOO_LARGE);
                break;
            }
            result.bytes.append(buffer, n);
        }
    }
    ::CloseHandle(handle);
    // A read that fails half way leaves part of the file behind; dropping it means a result with a
    // reason never carries bytes.
    if (result.reason) result.bytes.clear();
    return result;
}

// `error` is written on failure only, so the caller must set it to 0 first.
std::filesystem::path FollowLinks(const std::filesystem::path& file, int& error) {
    std::filesystem::path at = file;
    for (int hops = 0;; ++hops) {
        std::error_code ec;
        // Whatever is not a link ends the chain, and so does a path that cannot be queried. A link
        // to a file that does not exist yet therefore gives that file's path, with no error, and a
        // save can create it there.
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(at, ec)) || ec) return at;
        // Up to 40 links are followed; a 41st is taken for a loop.
        if (hops == kMaxLinkHops) {
            error = ERROR_CANT_RESOLVE_FILENAME;
            return at;
        }
        std::filesystem::path next = std::filesystem::read_symlink(at, ec);
        if (ec) {
            error = ERROR_CANT_RESOLVE_FILENAME;
            return at;
        }
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
}

// The order matters: the data is written and flushed, the handle closed, and only then is the file
// moved over the target, so a failure before the move leaves the old contents in place. The
// temporary file lies in the target's folder, hence on the same volume, where a move is a rename.
int ReplaceFile(const std::filesystem::path& target, const std::string& data) {
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const std::wstring prefix = L"." + target.filename().wstring() + std::wstring(kTempTag);
    RemoveStaleTemporaries(folder, prefix);

    std::filesystem::path temp;
    HANDLE handle = INVALID_HANDLE_VALUE;
    // Just a name clash is worth another attempt with a new tag; any other failure would repeat
    // and is returned at once.
    for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        temp = folder / (prefix + RandomTag());
        // No sharing: while it is open no clean-up can delete it.
        handle = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS)
            return static_cast<int>(::GetLastError());
    }
    if (handle == INVALID_HANDLE_VALUE) return ERROR_FILE_EXISTS;
    DWORD error = 0;
    if (!WriteWhole(handle, data) || !::FlushFileBuffers(handle)) error = ::GetLastError();
    // Closed before the move, since a handle opened without sharing would make the move fail. An
    // earlier error is kept, being the one that explains the failure.
    if (!::CloseHandle(handle) && !error) error = ::GetLastError();
    if (!error && !::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = ::GetLastError();
    if (error) ::DeleteFileW(temp.c_str());
    return static_cast<int>(error);
}

// Waits without limit for a named mutex that every process derives from the folder's path in the
// same way. Where a step fails, native_ stays -1 and the folder is not locked.
FolderLock::FolderLock(const std::filesystem::path& folder) {
    std::error_code ec;
    // Made absolute and normal first, so that different spellings meet in one mutex: "C:\Data\",
    // "c:/data" and "C:\x\..\Data" all give the same name.
    std::wstring name = std::filesystem::absolute(folder.empty() ? "." : folder, ec).lexically_normal().wstring();
    if (ec) return;
    while (!name.empty() && (name.back() == L'\\' || name.back() == L'/')) name.pop_back();
    // Folder names ignore case; a hash keeps the mutex's name short.
    uint64_t hash = 14695981039346656037ull;
    for (wchar_t c : name) {
        hash ^= static_cast<uint64_t>(std::towlower(c == L'/' ? L'\\' : c));
        hash *= 1099511628211ull;
    }
    wchar_t mutexName[64];
    // The fixed part has 18 characters and the hash 16, which with the terminator is 35 of the 64
    // available.
    swprintf(mutexName, sizeof mutexName / sizeof mutexName[0], L"Local\\vexa-folder-%016llx",
             static_cast<unsigned long long>(hash));
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, mutexName);
    if (!mutex) return;
    // An abandoned mutex, of a process that died holding it, is ours now.
    const DWORD waited = ::WaitForSingleObject(mutex, INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        ::CloseHandle(mutex);
        return;
    }
    // Stored only once the wait has succeeded, so the destructor never releases a mutex this
    // object does not own.
    native_ = reinterpret_cast<std::intptr_t>(mutex);
}

// Windows lets only the thread that acquired a mutex release it, so the lock must be destroyed on
// the thread that made it.
FolderLock::~FolderLock() {
    if (native_ == -1) return;
    HANDLE mutex = reinterpret_cast<HANDLE>(native_);
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
}

}  // namespace vexa::userfile
