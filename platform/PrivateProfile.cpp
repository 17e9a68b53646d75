#include "platform/PrivateProfile.h"

#include <climits>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/AsciiCase.h"
#include "platform/UserFile.h"

namespace vexa::profile {
namespace {

using userfile::FileText;
using userfile::FollowLinks;
using userfile::ReadAll;
using userfile::Reason;
using userfile::ReplaceFile;

std::mutex& FileLock() {
    static std::mutex lock;
    return lock;
}

bool HasControlCharacter(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The file's bytes; empty when it does not exist. `reason` says why a file that
// exists could not be read.
// One line of the file: [begin, end) is its text, `next` where the next begins.
// CR, LF and CR LF all end a line.
struct Line {
    size_t begin, end, next;
};

std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) {
            lines.push_back({at, text.size(), text.size()});
            break;
        }
        size_t next = end + 1;
        if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
        lines.push_back({at, end, next});
        at = next;
    }
    return lines;
}

// What a line means; lines that are neither a section header nor a key are kept
// as they stand and otherwise ignored (comments, blank lines, anything else).
struct Parsed {
    enum Kind { Other, Section, Key } kind = Other;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // key value, trimmed, without enclosing quotes
};

Parsed ParseLine(std::string_view line, bool first) {
    if (first && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    line = Trim(line);
    Parsed p;
    if (line.empty() || line.front() == ';' || line.front() == '#') return p;
    if (line.front() == '[') {
        size_t close = line.find(']');
        if (close == std::string_view::npos) return p;
        p.kind = Parsed::Section;
        p.name = Trim(line.substr(1, close - 1));
        return p;
    }
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) return p;
    p.name = Trim(line.substr(0, equals));
    if (p.name.empty()) return p;
    p.kind = Parsed::Key;
    std::string_view value = line.substr(equals + 1);
    // A C caller's buffer ends at a NUL.
    if (size_t nul = value.find('\0'); nul != std::string_view::npos) value = value.substr(0, nul);
    value = Trim(value);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    p.value = value;
    return p;
}

// Where `key` of `section` stands. Sections of the same name count as one.
struct KeyPlace {
    std::vector<size_t> keyLines;  // every line holding the key, first one first
    std::optional<size_t> sectionEnd;  // after the last key or header of the first such section
};

KeyPlace Find(std::string_view text, const std::vector<Line>& lines, std::string_view section,
              std::string_view key) {
    KeyPlace place;
    bool inSection = false, inFirstSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        Parsed p = ParseLine(text.substr(lines[i].begin, lines[i].end - lines[i].begin), i == 0);
        if (p.kind == Parsed::Section) {
            inSection = EqualIgnoringAsciiCase(p.name, section);
            inFirstSection = inSection && !place.sectionEnd;
            if (inFirstSection) place.sectionEnd = lines[i].next;
        } else if (p.kind == Parsed::Key && inSection) {
            if (EqualIgnoringAsciiCase(p.name, key)) place.keyLines.push_back(i);
            if (inFirstSection) place.sectionEnd = lines[i].next;
        }
    }
    return place;
}

std::optional<std::string> Lookup(std::string_view text, std::string_view section, std::string_view key) {
    std::vector<Line> lines = SplitLines(text);
    KeyPlace place = Find(text, lines, section, key);
    if (place.keyLines.empty()) return std::nullopt;
    const Line& line = lines[place.keyLines.front()];
    return std::string(ParseLine(text.substr(line.begin, line.end - line.begin), place.keyLines.front() == 0).value);
}

// The file with `key` set: its first line rewritten in place, later duplicates
// dropped, or a new line at the end of the section (or a new section at the end).
std::string Edit(std::string_view text, std::string_view section, std::string_view key, std::string_view value) {
    std::vector<Line> lines = SplitLines(text);
    KeyPlace place = Find(text, lines, section, key);
    std::string_view eol = "\n";
    if (!lines.empty() && lines.front().end < lines.front().next)
        eol = text.substr(lines.front().end, lines.front().next - lines.front().end);

    std::string out;
    out.reserve(text.size() + section.size() + key.size() + value.size() + 8);
    if (!place.keyLines.empty()) {
        size_t k = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            const Line& line = lines[i];
            if (k < place.keyLines.size() && place.keyLines[k] == i) {
                if (k++ == 0) {
                    std::string_view content = text.substr(line.begin, line.end - line.begin);
                    if (i == 0 && content.substr(0, 3) == "\xEF\xBB\xBF") out += "\xEF\xBB\xBF";
                    out += ParseLine(content, i == 0).name;
                    out += '=';
                    out += value;
                    out += text.substr(line.end, line.next - line.end);
                }
                continue;
            }
            out += text.substr(line.begin, line.next - line.begin);
        }
        return out;
    }
    std::string entry = std::string(key) + "=" + std::string(value) + std::string(eol);
    if (place.sectionEnd) {
        size_t at = *place.sectionEnd;
        out.append(text.substr(0, at));
        if (at > 0 && text[at - 1] != '\n' && text[at - 1] != '\r') out += eol;
        out += entry;
        out.append(text.substr(at));
        return out;
    }
    out.append(text);
    if (!out.empty() && out.back() != '\n' && out.back() != '\r') out += eol;
    if (!out.empty()) out += eol;
    out += "[";
    out += section;
    out += "]";
    out += eol;
    out += entry;
    return out;
}

}  // namespace

std::string ReadError(const std::filesystem::path& file) {
    FileText text;
    {
        std::lock_guard<std::mutex> guard(FileLock());
        text = ReadAll(file);
    }
    return text.reason ? "cannot read " + file.string() + ": " + *text.reason : std::string();
}

std::string GetString(std::string_view section, std::string_view key,
                      std::string_view defaultValue, size_t bufferSize,
                      const std::filesystem::path& file) {
    std::optional<std::string> found;
    {
        std::lock_guard<std::mutex> guard(FileLock());
        FileText text = ReadAll(file);
        found = Lookup(text.bytes, section, key);
    }
    std::string value = found ? std::move(*found) : std::string(defaultValue);
    if (bufferSize == 0) return {};
    if (value.size() > bufferSize - 1) value.resize(bufferSize - 1);
    return value;
}

int GetInt(std::string_view section, std::string_view key, int defaultValue,
           const std::filesystem::path& file) {
    // A sentinel that no caller uses as a default tells a missing key apart.
    static constexpr std::string_view kMissing = "\x01missing";
    std::string text = GetString(section, key, kMissing, 256, file);
    if (text == kMissing) return defaultValue;
    const char* p = text.c_str();
    bool negative = false;
    if (*p == '-' || *p == '+') negative = (*p++ == '-');
    long long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    return static_cast<int>(value);
}

bool WriteString(std::string_view section, std::string_view key, std::string_view value,
                 const std::filesystem::path& file, std::string* error) {
    return WriteStrings(section, {{std::string(key), std::string(value)}}, file, error);
}

bool WriteStrings(std::string_view section, const KeyValues& entries, const std::filesystem::path& file,
                  std::string* error) {
    auto fail = [&](const std::string& reason) {
        if (error) *error = "cannot save " + file.string() + ": " + reason;
        return false;
    };
    if (section.empty()) return fail("no section or key name");
    if (HasControlCharacter(section)) return fail("the text holds a line break or another control character");
    for (const auto& [key, value] : entries) {
        if (key.empty()) return fail("no section or key name");
        if (HasControlCharacter(key) || HasControlCharacter(value))
            return fail("the text holds a line break or another control character");
    }
    std::lock_guard<std::mutex> guard(FileLock());
    std::error_code ignored;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ignored);

    int linkError = 0;
    const std::filesystem::path target = FollowLinks(file, linkError);
    if (linkError) return fail(Reason(linkError));
    // Read under the lock: what another process saved a moment ago is kept.
    userfile::FolderLock folderLock(target.has_parent_path() ? target.parent_path() : std::filesystem::path("."));
    FileText text = ReadAll(target);
    // What could not be read would be lost.
    if (text.reason) return fail("the file cannot be read: " + *text.reason);

    std::string edited = text.bytes;
    for (const auto& [key, value] : entries) edited = Edit(edited, section, key, value);
    if (int e = ReplaceFile(target, edited)) return fail(Reason(e));
    if (error) error->clear();
    return true;
}

}  // namespace vexa::profile
