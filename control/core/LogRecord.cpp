/*
 * Turns a fix into a fixed-size log record and back, judges whether a decoded record is plausible,
 * and opens, repairs and extends log files. Integers and doubles alike pass through the
 * little-endian Put and Get helpers, so the field offsets in EncodeLogRecord and DecodeLogRecord
 * have to stay in step. OpenLogForWriting brings the file to a whole number of records before the
 * first append, and AppendLogRecord keeps it so by cutting back a failed write. Failures come back
 * as a text in `reason`, and a failed open also as a closed file.
 */
#include "control/core/LogRecord.h"

#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

#include "platform/RecordFile.h"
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
    // The cast comes before the shift: a bare uint8_t is promoted to int, and shifting 0x80 or
    // more by 24 would run into its sign bit.
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

uint64_t GetU64(const uint8_t* p) {
    uint64_t v = 0;
    // Widened to 64 bits first, since shifts of 32 and more are undefined on an int.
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
    // The shortest text that reads back as the same double takes at most 24 characters, so
    // to_chars cannot run out of room.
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
    // A NaN or an infinity is caught by isfinite and reported without the "beyond" part, as a
    // limit says nothing about it.
    if (std::isfinite(value) && std::fabs(value) <= limit) return {};
    return std::string("its ") + name + " is " + Number(value) +
           (std::isfinite(value) ? ", beyond " + Number(limit) + " degrees" : std::string());
}

// Copies the `tail` bytes at `at` to a new file beside the log, named in `kept`.
bool KeepTail(RecordFile& log, const std::string& path, int64_t at, size_t tail, std::string& kept,
              std::string& reason) {
    // Large enough because `tail` is a remainder of division by kLogRecordSize, so at most 55.
    uint8_t bytes[kLogRecordSize];
    int error = 0;
    if (!log.ReadWholeAt(at, bytes, tail, error)) {
        reason = userfile::Reason(error);
        return false;
    }
    // An earlier copy is never replaced.
    const std::string base = path + ".torn-" + std::to_string(at);
    RecordFile copy;
    bool existed = true;
    // Tries the base name, then ".1" to ".99". CreateNew refuses a name already taken and sets
    // `existed`; any other failure leaves it false and ends the loop, since another name would not
    // help.
    for (int i = 0; i < 100 && !copy.IsOpen() && existed; ++i) {
        kept = i == 0 ? base : base + "." + std::to_string(i);
        copy.Open(kept, RecordFile::Mode::CreateNew, reason, &existed);
    }
    if (!copy.IsOpen()) {
        reason = kept + ": " + reason;
        return false;
    }
    // On disk before the log is cut.
    if (copy.Append(bytes, tail, error)) copy.Sync(error);
    // Closing can report a write error too, but the first error is the one kept for the message.
    if (const int closing = copy.Close(); closing != 0 && error == 0) error = closing;
    if (error != 0) {
        // An incomplete copy is removed; the log itself has not been cut yet, so nothing is lost.
        RemoveFile(kept);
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
    // The remainder takes the sign of the stamp, so a day is added below zero: -1 gives -1, then
    // 86399, which prints as 23:59:59.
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

// A NaN coordinate fails too, because every comparison with NaN is false; the limits must
// therefore stay written as "within", not as a negated "beyond".
bool LogRecordCanBeReal(const LogRecord& record) {
    return record.status >= 0 && record.status <= 3 && std::fabs(record.latitude) <= 90.0 &&
           std::fabs(record.longitude) <= 180.0 && record.timeStamp >= kLogEarliestStamp;
}

std::string LogRecordFault(const LogRecord& record) {
    if (LogRecordCanBeReal(record)) return {};
    if (record.status < 0 || record.status > 3)
        return "its status is " + std::to_string(record.status) + ", not 0 to 3";
    // Only the first fault found is reported, in the order status, latitude, longitude, stamp.
    std::string fault = CoordinateFault("latitude", record.latitude, 90.0);
    if (fault.empty()) fault = CoordinateFault("longitude", record.longitude, 180.0);
    if (fault.empty() && record.timeStamp < kLogEarliestStamp)
        fault = "its time stamp " + StampText(record.timeStamp) + " is before 1980";
    return fault;
}

RecordFile OpenLogForReading(const std::string& path, std::string& reason) {
    RecordFile log;
    log.Open(path, RecordFile::Mode::Read, reason);
    return log;
}

RecordFile OpenLogForWriting(const std::string& path, bool append, std::string& keptTail, std::string& reason) {
    keptTail.clear();
    // Emptied only once it is known to be a regular file; an appended one is
    // read for a torn tail.
    RecordFile log;
    if (!log.Open(path, append ? RecordFile::Mode::Append : RecordFile::Mode::Replace, reason)) return log;
    if (!append) return log;
    int error = 0;
    const int64_t size = log.Size(error);
    if (size >= 0) {
        // With 56-byte records, a size of 130 gives a tail of 18 and `whole` 112: two records
        // stay, and the 18 bytes go to a file whose name ends in ".torn-112".
        const size_t tail = static_cast<size_t>(size % static_cast<int64_t>(kLogRecordSize));
        if (tail == 0) return log;
        const int64_t whole = size - static_cast<int64_t>(tail);
        if (!KeepTail(log, path, whole, tail, keptTail, reason)) {
            log.Close();
            keptTail.clear();
            reason = "its last record is torn and could not be kept aside: " + reason;
            return log;
        }
        if (log.Truncate(whole, error)) return log;
    }
    // Reached when the size could not be read or the cut failed; `error` holds the cause of
    // either. After a failed cut `keptTail` still names the copy, which stays on disk.
    log.Close();
    reason = userfile::Reason(error);
    return log;
}

bool AppendLogRecord(RecordFile& log, const LogRecordBytes& bytes, std::string& reason) {
    int error = 0;
    // Taken before the write, as it is the length to return to if the append fails part way.
    const int64_t size = log.Size(error);
    if (log.Append(bytes, sizeof bytes, error)) return true;
    // A record the disk took only part of is taken back.
    if (size >= 0) {
        // Kept apart from `error`, so that the message gives the cause of the failed append and
        // not that of the cut.
        int ignored = 0;
        log.Truncate(size, ignored);
    }
    reason = userfile::Reason(error);
    return false;
}

}  // namespace vexa
