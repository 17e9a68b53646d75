/*
 * Keeps one descriptor to a regular file in native_, where -1 means closed. Open settles the
 * file's type before it stores the descriptor or empties the file, so the other methods do not
 * check it again. Reads name their own offset and leave the file position alone, while Append
 * writes wherever the open mode puts it. Methods with an error parameter set it only on failure.
 */
#include "platform/RecordFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/UserFile.h"

namespace vexa {
namespace {

// open(2) that a signal cannot cut short.
int OpenRetrying(const char* path, int flags) {
    int fd;
    do fd = ::open(path, flags, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// `fd` is a regular file, made blocking again; otherwise closed, with the reason.
int RegularOnly(int fd, std::string& reason) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        reason = userfile::Reason(errno);
    } else if (S_ISDIR(st.st_mode)) {
        reason = userfile::Reason(EISDIR);
    } else if (!S_ISREG(st.st_mode)) {
        reason = "not a regular file";
    } else {
        // O_NONBLOCK was wanted only for the open itself; the other status flags, O_APPEND among
        // them, are kept.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) return fd;
        reason = userfile::Reason(errno);
    }
    ::close(fd);
    return -1;
}

}  // namespace

bool RecordFile::Open(const std::string& path, Mode mode, std::string& reason, bool* existed) {
    Close();
    if (existed) *existed = false;
    // O_NONBLOCK keeps the open from hanging on a FIFO with no peer, and O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    // O_TRUNC is left out: the content goes only after the opened descriptor has proved to be a
    // regular file.
    case Mode::Replace: flags |= O_WRONLY | O_CREAT; break;
    // Opened for reading too, so ReadAt works on a file being appended to.
    case Mode::Append: flags |= O_RDWR | O_APPEND | O_CREAT; break;
    case Mode::CreateNew: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
    }
    // A FIFO without a reader would refuse a non-blocking open for writing
    // with a reason that does not say what is wrong.
    if (struct stat st{}; mode != Mode::Read && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        reason = S_ISDIR(st.st_mode) ? userfile::Reason(EISDIR) : "not a regular file";
        return false;
    }
    const int opened = OpenRetrying(path.c_str(), flags);
    if (opened < 0) {
        if (existed) *existed = errno == EEXIST;
        reason = userfile::Reason(errno);
        return false;
    }
    const int fd = RegularOnly(opened, reason);
    if (fd < 0) return false;
    native_ = fd;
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

int64_t RecordFile::ReadAt(int64_t offset, void* data, size_t size, int& error) {
    ssize_t n;
    do n = ::pread(static_cast<int>(native_), data, size, static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    if (n < 0) error = errno;
    return n;
}

bool RecordFile::ReadWholeAt(int64_t offset, void* data, size_t size, int& error) {
    const int64_t n = ReadAt(offset, data, size, error);
    // A read cut short by the end of the file counts as a failure: 10 bytes got of 16 asked gives
    // EIO.
    if (n == static_cast<int64_t>(size)) return true;
    if (n >= 0) error = EIO;
    return false;
}

bool RecordFile::Append(const void* data, size_t size, int& error) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // One write may take only part: after 60 of 100 bytes the loop goes on with the other 40.
        // On failure, the bytes already written stay in the file.
        const ssize_t n = ::write(static_cast<int>(native_), bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int64_t RecordFile::Size(int& error) {
    struct stat st{};
    if (::fstat(static_cast<int>(native_), &st) == 0) return st.st_size;
    error = errno;
    return -1;
}

bool RecordFile::Truncate(int64_t size, int& error) {
    int result;
    do result = ::ftruncate(static_cast<int>(native_), static_cast<off_t>(size));
    while (result != 0 && errno == EINTR);
    if (result != 0) error = errno;
    return result == 0;
}

bool RecordFile::Sync(int& error) {
    if (::fsync(static_cast<int>(native_)) == 0) return true;
    error = errno;
    return false;
}

int RecordFile::Close() {
    if (native_ == -1) return 0;
    // native_ is cleared before the close, so a second Close returns 0 and cannot hit a descriptor
    // number that has been reused.
    const int fd = static_cast<int>(std::exchange(native_, -1));
    return ::close(fd) == 0 ? 0 : errno;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

}  // namespace vexa
