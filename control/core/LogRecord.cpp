#include "control/core/LogRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

#include "platform/UserFile.h"

namespace vexa {
namespace {

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutU64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

uint64_t GetU64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

void PutDouble(uint8_t* p, double v) { PutU64(p, std::bit_cast<uint64_t>(v)); }
double GetDouble(const uint8_t* p) { return std::bit_cast<double>(GetU64(p)); }

// Two decimal digits of a value known to be 0 to 99.
char* Digits(char* out, int value) {
    *out++ = static_cast<char>('0' + value / 10 % 10);
    *out++ = static_cast<char>('0' + value % 10);
    return out;
}

std::string Number(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// "2005-03-07 14:05:09 UTC".
std::string StampText(int32_t stamp) {
    using namespace std::chrono;
    const sys_seconds at{seconds(stamp)};
    const sys_days day = floor<days>(at);
    const year_month_day ymd(day);
    const hh_mm_ss<seconds> time(at - day);
    char text[32];
    char* p = std::to_chars(text, text + 8, static_cast<int>(ymd.year())).ptr;
    *p++ = '-';
    p = Digits(p, static_cast<int>(static_cast<unsigned>(ymd.month())));
    *p++ = '-';
    p = Digits(p, static_cast<int>(static_cast<unsigned>(ymd.day())));
    *p++ = ' ';
    p = Digits(p, static_cast<int>(time.hours().count()));
    *p++ = ':';
    p = Digits(p, static_cast<int>(time.minutes().count()));
    *p++ = ':';
    p = Digits(p, static_cast<int>(time.seconds().count()));
    return std::string(text, p) + " UTC";
}

std::string CoordinateFault(const char* name, double value, double limit) {
    if (std::isfinite(value) && std::fabs(value) <= limit) return {};
    return std::string("its ") + name + " is " + Number(value) +
           (std::isfinite(value) ? ", beyond " + Number(limit) + " degrees" : std::string());
}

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
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) return fd;
        reason = userfile::Reason(errno);
    }
    ::close(fd);
    return -1;
}

bool WriteAll(int fd, const uint8_t* data, size_t size, int& error) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Copies the `tail` bytes at `at` to a new file beside the log, named in `kept`.
bool KeepTail(int fd, const std::string& path, off_t at, size_t tail, std::string& kept, std::string& reason) {
    uint8_t bytes[kLogRecordSize];
    ssize_t n;
    do n = ::pread(fd, bytes, tail, at);
    while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(tail)) {
        reason = userfile::Reason(n < 0 ? errno : EIO);
        return false;
    }
    // An earlier copy is never replaced.
    const std::string base = path + ".torn-" + std::to_string(at);
    int copy = -1;
    for (int i = 0; i < 100 && copy < 0; ++i) {
        kept = i == 0 ? base : base + "." + std::to_string(i);
        copy = OpenRetrying(kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY);
        if (copy < 0 && errno != EEXIST) break;
    }
    if (copy < 0) {
        reason = kept + ": " + userfile::Reason(errno);
        return false;
    }
    // On disk before the log is cut.
    int error = 0;
    if (WriteAll(copy, bytes, tail, error) && ::fsync(copy) != 0) error = errno;
    if (::close(copy) != 0 && error == 0) error = errno;
    if (error != 0) {
        ::unlink(kept.c_str());
        reason = kept + ": " + userfile::Reason(error);
        return false;
    }
    return true;
}

}  // namespace

void EncodeLogRecord(const LogRecord& record, LogRecordBytes& out) {
    uint8_t* p = out;
    PutU32(p + 0, static_cast<uint32_t>(record.status));
    PutU32(p + 4, 0);
    PutDouble(p + 8, record.latitude);
    PutDouble(p + 16, record.longitude);
    PutDouble(p + 24, record.elevation);
    PutDouble(p + 32, record.heading);
    PutDouble(p + 40, record.speed);
    PutU32(p + 48, static_cast<uint32_t>(record.timeStamp));
    PutU32(p + 52, 0);
}

LogRecord DecodeLogRecord(const LogRecordBytes& in) {
    const uint8_t* p = in;
    LogRecord r;
    r.status = static_cast<int32_t>(GetU32(p + 0));
    r.latitude = GetDouble(p + 8);
    r.longitude = GetDouble(p + 16);
    r.elevation = GetDouble(p + 24);
    r.heading = GetDouble(p + 32);
    r.speed = GetDouble(p + 40);
    r.timeStamp = static_cast<int32_t>(GetU32(p + 48));
    return r;
}

int32_t LogTimeStamp(int64_t unixSeconds) {
    constexpr int64_t lo = std::numeric_limits<int32_t>::min();
    constexpr int64_t hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(unixSeconds < lo ? lo : unixSeconds > hi ? hi : unixSeconds);
}

void LogStampDate(int32_t stamp, char (&out)[10]) {
    using namespace std::chrono;
    // Floor division, so that a stamp before 1970 falls on the day it belongs to.
    const sys_days day = floor<days>(sys_seconds(seconds(stamp)));
    const year_month_day ymd(day);
    const int year = static_cast<int>(ymd.year());  // 1901 to 2038 for 32 bits
    char* p = Digits(out, static_cast<int>(static_cast<unsigned>(ymd.month())));
    *p++ = '/';
    p = Digits(p, static_cast<int>(static_cast<unsigned>(ymd.day())));
    *p++ = '/';
    p = Digits(p, year % 100);
    *p = '\0';
}

void LogStampTime(int32_t stamp, char (&out)[10]) {
    const int64_t s = stamp;
    int64_t secondOfDay = s % 86400;
    if (secondOfDay < 0) secondOfDay += 86400;
    const int v = static_cast<int>(secondOfDay);
    char* p = Digits(out, v / 3600);
    *p++ = ':';
    p = Digits(p, v / 60 % 60);
    *p++ = ':';
    p = Digits(p, v % 60);
    *p = '\0';
}

bool LogRecordCanBeReal(const LogRecord& record) {
    return record.status >= 0 && record.status <= 3 && std::fabs(record.latitude) <= 90.0 &&
           std::fabs(record.longitude) <= 180.0 && record.timeStamp >= kLogEarliestStamp;
}

std::string LogRecordFault(const LogRecord& record) {
    if (LogRecordCanBeReal(record)) return {};
    if (record.status < 0 || record.status > 3)
        return "its status is " + std::to_string(record.status) + ", not 0 to 3";
    std::string fault = CoordinateFault("latitude", record.latitude, 90.0);
    if (fault.empty()) fault = CoordinateFault("longitude", record.longitude, 180.0);
    if (fault.empty() && record.timeStamp < kLogEarliestStamp)
        fault = "its time stamp " + StampText(record.timeStamp) + " is before 1980";
    return fault;
}

int OpenLogForReading(const std::string& path, std::string& reason) {
    const int fd = OpenRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        reason = userfile::Reason(errno);
        return -1;
    }
    return RegularOnly(fd, reason);
}

int OpenLogForWriting(const std::string& path, bool append, std::string& keptTail, std::string& reason) {
    keptTail.clear();
    // A FIFO without a reader would refuse a non-blocking open for writing
    // with a reason that does not say what is wrong.
    if (struct stat st{}; ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        reason = S_ISDIR(st.st_mode) ? userfile::Reason(EISDIR) : "not a regular file";
        return -1;
    }
    // Emptied only once it is known to be a regular file; an appended one is
    // read for a torn tail.
    const int opened = OpenRetrying(path.c_str(), (append ? O_RDWR | O_APPEND : O_WRONLY) | O_CREAT | O_CLOEXEC |
                                                      O_NOCTTY | O_NONBLOCK);
    if (opened < 0) {
        reason = userfile::Reason(errno);
        return -1;
    }
    const int fd = RegularOnly(opened, reason);
    if (fd < 0) return -1;
    struct stat st{};
    int error = 0;
    if (!append) {
        if (::ftruncate(fd, 0) != 0) error = errno;
    } else if (::fstat(fd, &st) != 0) {
        error = errno;
    } else if (const size_t tail = static_cast<size_t>(st.st_size % static_cast<off_t>(kLogRecordSize)); tail != 0) {
        const off_t whole = st.st_size - static_cast<off_t>(tail);
        if (!KeepTail(fd, path, whole, tail, keptTail, reason)) {
            ::close(fd);
            keptTail.clear();
            reason = "its last record is torn and could not be kept aside: " + reason;
            return -1;
        }
        if (::ftruncate(fd, whole) != 0) error = errno;
    }
    if (error != 0) {
        ::close(fd);
        reason = userfile::Reason(error);
        return -1;
    }
    return fd;
}

bool AppendLogRecord(int fd, const LogRecordBytes& bytes, std::string& reason) {
    struct stat st{};
    const bool sized = ::fstat(fd, &st) == 0;
    int error = 0;
    if (WriteAll(fd, bytes, sizeof bytes, error)) return true;
    // A record the disk took only part of is taken back.
    if (sized) {
        int ignored;
        do ignored = ::ftruncate(fd, st.st_size);
        while (ignored != 0 && errno == EINTR);
    }
    reason = userfile::Reason(error);
    return false;
}

}  // namespace vexa
