#pragma once
// One record of a log file: 56 bytes, little-endian, IEEE 754 doubles.
//
//   0 int32 status    4 zero    8 latitude   16 longitude   24 elevation
//  32 heading         40 speed  48 int32 time stamp (Unix seconds)   52 zero
//
// Records are encoded and decoded byte by byte, so the file is the same on
// every machine whatever the struct layout.

#include <cstddef>
#include <cstdint>

namespace vexa {

inline constexpr size_t kLogRecordSize = 56;
// Bytes compared to decide whether a fix changed: everything up to the stamp.
inline constexpr size_t kLogRecordValueBytes = 48;

struct LogRecord {
    int32_t status = 0;
    double latitude = 0.0;
    double longitude = 0.0;
    double elevation = 0.0;  // feet
    double heading = 0.0;    // degrees true
    double speed = 0.0;      // miles per hour
    int32_t timeStamp = 0;   // seconds since 1970-01-01 UTC
};

using LogRecordBytes = uint8_t[kLogRecordSize];

// Writes every byte of `out`; the gaps are zero.
void EncodeLogRecord(const LogRecord& record, LogRecordBytes& out);
// The gaps are ignored.
LogRecord DecodeLogRecord(const LogRecordBytes& in);

// Unix seconds as a stamp: a clock beyond the 32-bit field's range is held at
// its nearest end rather than wrapped.
int32_t LogTimeStamp(int64_t unixSeconds);

// The receiver's date and time texts for a stamp, taken as UTC: "MM/DD/YY"
// with the years since 1900 (2005 gives "03/07/105"), and "HH:MM:SS". Every
// 32-bit stamp converts and fits the receiver's ten-byte texts (years since
// 1900 run from 1 to 138, stamps before 1970 included).
void LogStampDate(int32_t stamp, char (&out)[10]);
void LogStampTime(int32_t stamp, char (&out)[10]);

}  // namespace vexa
