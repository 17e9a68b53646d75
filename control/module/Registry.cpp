/*
 * Edits and queries an INI-style file by cutting it into blocks of raw text, one per section.
 * Replacing and removing keys share one path through Edit: check the arguments, follow links, take
 * the lock, read, split, swap out the matching blocks, then write back if the text changed.
 * Lookups parse with the same splitter but work on a private copy, so the process-wide mutex is
 * held just for the read. The argument checks exist because keys are rendered without any
 * escaping.
 */
#include "control/module/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "platform/AsciiCase.h"
#include "platform/UserFile.h"

namespace vexa::registry {
namespace {

// Shared by FileLock and ReadValue. It is not recursive, so ReadValue must not be called by a
// thread that holds a FileLock.
std::mutex& ProcessLock() {
    static std::mutex lock;
    return lock;
}

// `path` is `root` or lies below it.
bool Under(std::string_view path, std::string_view root) {
    if (path.size() < root.size() || !EqualIgnoringAsciiCase(path.substr(0, root.size()), root)) return false;
    // The separator test stops a root from claiming a sibling with the same prefix: root "A\B"
    // covers "A\B\C" but not "A\BC".
    return path.size() == root.size() || path[root.size()] == '\\';
}

// The result is a view into the argument's characters and must not outlive them.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// A line break inside a name or value would start a new line in the file and could read back as
// another entry or header. The unsigned type keeps bytes from 0x80 up, as in UTF-8 text, from
// comparing as negative and being refused.
bool HasControlCharacter(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// The file as blocks: the lines before the first section, then one block per
// section (its header line and the lines up to the next header). Lines keep
// their endings, so writing the blocks back reproduces the file exactly.
struct Block {
    std::string name;  // empty for the lines before the first section
    std::string text;
};

std::vector<Block> Split(const std::string& data) {
    // Block 0 exists even for empty data, so back() is valid below and ReadValue can start at
    // block 1.
    std::vector<Block> blocks(1);
    size_t at = 0;
    while (at < data.size()) {
        size_t end = data.find('\n', at);
        // One past the newline, so the line keeps its ending; a last line without one runs to the
        // end of the data.
        end = end == std::string::npos ? data.size() : end + 1;
        std::string_view line(data.data() + at, end - at);
        std::string_view trimmed = Trim(line);
        size_t close = trimmed.find(']');
        // Text after the first ']' is ignored for the name but stays in the block: "[ K ] x" has
        // the name "K". The new block is pushed before the append below, so a header line belongs
        // to its own section.
        if (!trimmed.empty() && trimmed.front() == '[' && close != std::string_view::npos)
            blocks.push_back(Block{std::string(Trim(trimmed.substr(1, close - 1))), {}});
        blocks.back().text.append(line);
        at = end;
    }
    return blocks;
}

std::string Render(const Key& key) {
    std::string text = "[" + key.path + "]\n";
    for (const auto& [name, value] : key.values) text += name + "=" + value + "\n";
    return text;
}

// Serialises every change to the file, within this process and across processes.
class FileLock {
public:
    // The mutex is taken first, because hold_ is declared before fd_. The lock sits on a separate
    // ".lock" file since the data file itself gets replaced, and a lock on it would stay with the
    // old one.
    explicit FileLock(const std::filesystem::path& file) : hold_(ProcessLock()) {
        std::string name = file.string() + ".lock";
        fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        // A signal can interrupt the wait, in which case it is tried again.
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FileLock() {
        // Closing the descriptor drops the flock; the mutex is released afterwards, when the
        // members are destroyed.
        if (fd_ >= 0) ::close(fd_);
    }

private:
    std::lock_guard<std::mutex> hold_;
    int fd_ = -1;
};

// Null `keys` means remove. All checks on roots and keys come before the file system is touched,
// so a refused call changes nothing.
Outcome Edit(const std::vector<std::string>& roots, const std::vector<Key>* keys,
             const std::filesystem::path& given) {
    Outcome outcome;
    for (const std::string& root : roots)
        if (root.empty() || HasControlCharacter(root)) {
            outcome.error = "invalid registry key '" + root + "'";
            return outcome;
        }
    if (keys)
        for (const Key& key : *keys) {
            bool inside = false;
            for (const std::string& root : roots) inside = inside || Under(key.path, root);
            // A ']' would cut the header short when read back, and '=' in a name would move the
            // split: name "a=b" with value "c" would read as "a" and "b=c". Values may contain
            // '='.
            bool clean = !HasControlCharacter(key.path) && key.path.find(']') == std::string::npos;
            for (const auto& [name, value] : key.values)
                clean = clean && !name.empty() && !HasControlCharacter(name) &&
                        name.find('=') == std::string::npos && !HasControlCharacter(value);
            if (!inside || !clean) {
                outcome.error = "invalid registry entry under '" + key.path + "'";
                return outcome;
            }
        }

    // A registry kept elsewhere through a link stays the one in use.
    int linkError = 0;
    const std::filesystem::path file = userfile::FollowLinks(given, linkError);
    if (linkError) {
        outcome.error = "cannot write " + given.string() + ": " + userfile::Reason(linkError);
        return outcome;
    }
    std::error_code ec;
    // The lock file is created in this directory, so the directory has to come first.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    // Held from the read through the replacement; otherwise a change another writer made in
    // between would be overwritten.
    FileLock lock(file);
    userfile::FileText read = userfile::ReadAll(file);
    // What could not be read would be lost.
    if (read.reason) {
        outcome.error = "cannot read " + file.string() + ": " + *read.reason;
        return outcome;
    }
    const std::string& data = read.bytes;

    std::vector<Block> blocks = Split(data);
    std::string result;
    bool placed = false;
    // Writes the new keys at most once, where the first replaced block stood: sections X, root,
    // root\Sub, Y become X, new keys, Y. Without a match, the call after the loop appends them.
    auto place = [&] {
        if (placed || !keys) return;
        // Keys follow a line of their own, even after a last line without its end.
        if (!result.empty() && result.back() != '\n') result += '\n';
        for (const Key& key : *keys) result += Render(key);
        placed = true;
    };
    for (const Block& block : blocks) {
        bool ours = false;
        if (!block.name.empty() || &block != &blocks.front())
            for (const std::string& root : roots) ours = ours || Under(block.name, root);
        if (ours) {
            place();
            continue;
        }
        result += block.text;
    }
    place();
    // Repeating a registration, or removing keys that are absent, ends here without a write.
    if (result == data) {
        outcome.ok = true;
        return outcome;
    }
    if (int error = userfile::ReplaceFile(file, result))
        outcome.error = "cannot write " + file.string() + ": " + userfile::Reason(error);
    else
        outcome.ok = true;
    return outcome;
}

}  // namespace

std::filesystem::path RegistryPath() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "vexa" / "registry.ini";
    // Without a usable HOME the path is relative to the current directory.
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / ".local" / "share" / "vexa" /
           "registry.ini";
}

Outcome ReplaceKeys(const std::vector<std::string>& roots, const std::vector<Key>& keys,
                    const std::filesystem::path& file) {
    return Edit(roots, &keys, file);
}

Outcome RemoveKeys(const std::vector<std::string>& roots, const std::filesystem::path& file) {
    return Edit(roots, nullptr, file);
}

std::optional<std::string> ReadValue(std::string_view path, std::string_view name,
                                     const std::filesystem::path& file) {
    std::string data;
    {
        // The cross-process lock is not needed for reading, since writers replace the file as a
        // whole.
        std::lock_guard<std::mutex> hold(ProcessLock());
        int linkError = 0;
        userfile::FileText read = userfile::ReadAll(userfile::FollowLinks(file, linkError));
        if (linkError || read.reason) return std::nullopt;
        data = std::move(read.bytes);
    }
    std::vector<Block> blocks = Split(data);
    for (size_t b = 1; b < blocks.size(); ++b) {
        if (!EqualIgnoringAsciiCase(blocks[b].name, path)) continue;
        std::string_view text = blocks[b].text;
        // Starts at the newline that ends the header line. A header with nothing after it leaves
        // the loop unentered or finished at once.
        size_t at = text.find('\n');
        while (at != std::string_view::npos && at + 1 < text.size()) {
            size_t end = text.find('\n', at + 1);
            // For "[K]\n@=x\n", at is 3 and end is 7, so the line is the 3 characters "@=x".
            std::string_view line =
                text.substr(at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1);
            size_t equals = line.find('=');
            // Splits at the first '='. Blanks around the name and value are dropped, so spaces at
            // the ends of a stored value do not survive a read.
            if (equals != std::string_view::npos && EqualIgnoringAsciiCase(Trim(line.substr(0, equals)), name))
                return std::string(Trim(line.substr(equals + 1)));
            at = end;
        }
        return std::nullopt;  // the first of duplicate keys is the one read
    }
    return std::nullopt;
}

}  // namespace vexa::registry
