#include "platform/UserFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <string_view>
#include <system_error>

namespace vexa::userfile {
namespace {

// Anything larger is not a file of ours, and is not read into memory.
constexpr size_t kMaxFileSize = size_t{4} << 20;
constexpr int kMaxLinkHops = 40;
// A temporary file is ".NAME" + kTempTag + six characters of mkstemp.
constexpr std::string_view kTempTag = ".vexa-tmp.";
// An unlocked temporary file this old belongs to a save that died; a younger one
// may belong to a writer that has created it but not locked it yet.
constexpr time_t kStaleSeconds = 10;

bool IsOurTemporary(std::string_view entry, std::string_view prefix) {
    return entry.size() == prefix.size() + 6 && entry.substr(0, prefix.size()) == prefix;
}

// Removes the temporary files of saves that died before their rename. A live
// writer, in this process or another, holds a lock on its temporary file.
void RemoveStaleTemporaries(const std::filesystem::path& folder, std::string_view prefix) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const int dirFd = ::dirfd(dir);
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsOurTemporary(entry->d_name, prefix)) continue;
        int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) continue;
        struct stat st{}, now_st{};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime >= kStaleSeconds &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dirFd, entry->d_name, &now_st, AT_SYMLINK_NOFOLLOW) == 0 && now_st.st_ino == st.st_ino &&
            now_st.st_dev == st.st_dev)
            ::unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

}  // namespace

std::string Reason(int error) { return std::system_category().message(error); }

FileText ReadAll(const std::filesystem::path& file) {
    FileText result;
    // Non-blocking, so that a FIFO in the file's place cannot hang the caller.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // A missing file, or a folder on its path that is a file, holds no settings.
        if (errno != ENOENT && errno != ENOTDIR) result.reason = Reason(errno);
        return result;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        result.reason = Reason(errno);
    } else if (S_ISDIR(st.st_mode)) {
        result.reason = Reason(EISDIR);
    } else if (!S_ISREG(st.st_mode)) {
        result.reason = "not a regular file";
    } else {
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                result.reason = Reason(errno);
                break;
            }
            if (n == 0) break;
            if (result.bytes.size() + static_cast<size_t>(n) > kMaxFileSize) {
                result.reason = Reason(EFBIG);
                break;
            }
            result.bytes.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    if (result.reason) result.bytes.clear();
    return result;
}

std::filesystem::path FollowLinks(const std::filesystem::path& file, int& error) {
    std::filesystem::path at = file;
    for (int hops = 0;; ++hops) {
        struct stat st{};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        if (hops == kMaxLinkHops) {
            error = ELOOP;
            return at;
        }
        char target[PATH_MAX];
        ssize_t n = ::readlink(at.c_str(), target, sizeof target);
        if (n < 0 || static_cast<size_t>(n) >= sizeof target) {
            error = n < 0 ? errno : ENAMETOOLONG;
            return at;
        }
        std::filesystem::path next(std::string(target, static_cast<size_t>(n)));
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
}

int ReplaceFile(const std::filesystem::path& target, const std::string& data) {
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const std::string prefix = "." + target.filename().string() + std::string(kTempTag);
    RemoveStaleTemporaries(folder, prefix);

    std::string temp = (folder / (prefix + "XXXXXX")).string();
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    // Held until the rename is done: it tells other writers' clean-up this file is live.
    ::flock(fd, LOCK_EX | LOCK_NB);
    int error = 0;
    for (size_t done = 0; !error && done < data.size();) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        else if (n == 0) error = EIO;
        else done += static_cast<size_t>(n);
    }
    struct stat st{};
    ::fchmod(fd, ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
    if (!error && ::fsync(fd) != 0) error = errno;
    if (!error && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
    if (error) ::unlink(temp.c_str());
    if (::close(fd) != 0 && !error) error = errno;
    return error;
}

FolderLock::FolderLock(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    native_ = fd;
    if (fd >= 0)
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
}

FolderLock::~FolderLock() {
    if (native_ >= 0) ::close(static_cast<int>(native_));
}

}  // namespace vexa::userfile
