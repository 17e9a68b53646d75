#include "platform/PrivateProfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Bytes pass through unconverted: a settings file that is not UTF-8 still loads.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>

namespace vexa::profile {
namespace {

std::mutex& FileLock() {
    static std::mutex lock;
    return lock;
}

bool HasControlCharacter(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// A missing or unreadable file reads as empty: every key then takes its default.
void Load(CSimpleIniA& ini, const std::filesystem::path& file) {
    ini.SetUnicode(false);
    ini.SetMultiKey(true);  // keep duplicates so that the first one is the one read
    ini.SetSpaces(false);
    ini.LoadFile(file.c_str());
}

std::string Trim(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    return std::string(text.substr(b, e - b));
}

}  // namespace

std::filesystem::path SettingsPath() {
    if (const char* dir = std::getenv("VEXA_CONFIG_DIR"); dir && *dir)
        return std::filesystem::path(dir) / "vexa32.ini";
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "vexa" / "vexa32.ini";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / ".config" / "vexa" / "vexa32.ini";
}

std::string GetString(std::string_view section, std::string_view key,
                      std::string_view defaultValue, size_t bufferSize,
                      const std::filesystem::path& file) {
    std::string value;
    {
        std::lock_guard<std::mutex> guard(FileLock());
        CSimpleIniA ini;
        Load(ini, file);
        const char* found = ini.GetValue(std::string(section).c_str(), std::string(key).c_str());
        value = found ? Trim(found) : std::string(defaultValue);
    }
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
                 const std::filesystem::path& file) {
    if (HasControlCharacter(section) || HasControlCharacter(key) || HasControlCharacter(value) ||
        section.empty() || key.empty())
        return false;
    std::lock_guard<std::mutex> guard(FileLock());
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);

    CSimpleIniA ini;
    Load(ini, file);
    std::string s(section), k(key), v(value);
    if (ini.SetValue(s.c_str(), k.c_str(), v.c_str(), nullptr, true) < 0) return false;
    std::string data;
    if (ini.Save(data) < 0) return false;

    std::string temp = file.string() + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = true;
    for (size_t done = 0; ok && done < data.size();) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false; else done += static_cast<size_t>(n);
    }
    struct stat st{};
    ::fchmod(fd, ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), file.c_str()) != 0) ok = false;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

}  // namespace vexa::profile
