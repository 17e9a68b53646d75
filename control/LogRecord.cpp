/*
 * Converts log records to and from their 56 bytes and turns time stamps into date and time texts.
 * Integers are taken apart and rebuilt by shifts, and doubles travel as their 64-bit pattern. The
 * encoder and the decoder each spell out the offsets, so a change to one needs the same change in
 * the other. The stamp functions compute in UTC with plain arithmetic, so the machine's time zone
 * has no part in the result.
 */
#include "control/LogRecord.h"

#include <bit>
#include <chrono>
#include <limits>

namespace vexa {
namespace {

void PutU32(uint8_t* p, uint32_t v) {
    // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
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
    // The byte is widened before the shift; left as it is, it would be promoted to int, which
    // cannot be shifted by 32 or more.
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

void PutDouble(uint8_t* p, double v) { PutU64(p, std::bit_cast<uint64_t>(v)); }
double GetDouble(const uint8_t* p) { return std::bit_cast<double>(GetU64(p)); }

// Two or more decimal digits of a value known to be 0 to 999.
char* Digits(char* out, int value) {
    // The hundreds appear only from 100 up: 7 gives "07", 105 gives "105". No terminator is
    // written; the caller goes on from the returned pointer.
    if (value >= 100) *out++ = static_cast<char>('0' + value / 100);
    *out++ = static_cast<char>('0' + value / 10 % 10);
    *out++ = static_cast<char>('0' + value % 10);
    return out;
}

}  // namespace

void EncodeLogRecord(const LogRecord& record, LogRecordBytes& out) {
    uint8_t* p = out;
    PutU32(p + 0, static_cast<uint32_t>(record.status));
    // Without this zero, comparing the first kLogRecordValueBytes of two records could find a
    // difference in bytes that carry no value.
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
    // The comparison is made in 64 bits, so the cast meets only values that fit.
    return static_cast<int32_t>(unixSeconds < lo ? lo : unixSeconds > hi ? hi : unixSeconds);
}

void LogStampDate(int32_t stamp, char (&out)[10]) {
    using namespace std::chrono;
    // Floor division, so that a stamp before 1970 falls on the day it belongs to.
    const sys_days day = floor<days>(sys_seconds(seconds(stamp)));
    const year_month_day ymd(day);
    const int yearsSince1900 = static_cast<int>(ymd.year()) - 1900;  // 1 to 138 for 32 bits
    // The longest text, such as "01/19/138", has nine characters, and the terminator takes the
    // tenth byte.
    char* p = Digits(out, static_cast<int>(static_cast<unsigned>(ymd.month())));
    *p++ = '/';
    p = Digits(p, static_cast<int>(static_cast<unsigned>(ymd.day())));
    *p++ = '/';
    p = Digits(p, yearsSince1900);
    *p = '\0';
}

void LogStampTime(int32_t stamp, char (&out)[10]) {
    const int64_t s = stamp;
    int64_t secondOfDay = s % 86400;
    // The remainder takes the sign of the stamp: -1 leaves -1, which becomes 86399 and so
    // "23:59:59".
    if (secondOfDay < 0) secondOfDay += 86400;
    const int v = static_cast<int>(secondOfDay);
    char* p = Digits(out, v / 3600);
    *p++ = ':';
    p = Digits(p, v / 60 % 60);
    *p++ = ':';
    p = Digits(p, v % 60);
    *p = '\0';
}

}  // namespace vexa
