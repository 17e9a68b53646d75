#pragma once
// Counts the replacements of one file: every rename onto its name in its
// folder, as the kernel reports them (inotify). The events are queued when the
// rename happens, so a count taken after a save returns holds all of its own.

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace vexa::test {

class FileReplacements {
public:
    explicit FileReplacements(const std::filesystem::path& file) : name_(file.filename().string()) {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) ::inotify_add_watch(fd_, file.parent_path().c_str(), IN_MOVED_TO);
    }
    ~FileReplacements() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileReplacements(const FileReplacements&) = delete;
    FileReplacements& operator=(const FileReplacements&) = delete;

    bool Watching() const { return fd_ >= 0; }

    // Replacements since the last call (or since construction).
    int Take() {
        int count = 0;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && name_ == event->name) ++count;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    }

private:
    std::string name_;
    int fd_ = -1;
};

}  // namespace vexa::test
