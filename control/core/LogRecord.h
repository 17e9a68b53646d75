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
#include <string>

#include "platform/RecordFile.h"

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
// with the year's last two digits, as receivers send it (2005 gives
// "03/07/05"), and "HH:MM:SS". Every 32-bit stamp converts, stamps before 1970
// included.
void LogStampDate(int32_t stamp, char (&out)[10]);
void LogStampTime(int32_t stamp, char (&out)[10]);

// What a recorder can write: a status of 0 to 3, a finite latitude within 90
// and longitude within 180 degrees, a stamp from 1980 on (GPS time begins
// then, so an earlier clock was not set). Playback skips any other record.
inline constexpr int32_t kLogEarliestStamp = 315532800;  // 1980-01-01 00:00:00 UTC
// A record stamped further than this after the latest one played is played
// at once: a wait of days is a gap between recordings or a damaged stamp.
inline constexpr int64_t kLogLongestWait = 86400;

bool LogRecordCanBeReal(const LogRecord& record);
// Why `record` cannot be one a recorder wrote ("its status is 77, not 0 to
// 3"); empty when it can be.
std::string LogRecordFault(const LogRecord& record);

// --- Log files ----------------------------------------------------------------
// Only regular files are logs: they are opened without blocking, so that a
// FIFO or a device named as a log cannot hang the host. Each returns a file
// that is not open, and sets `reason` (a text for the user), on failure.

// For playback: read only.
RecordFile OpenLogForReading(const std::string& path, std::string& reason);
// For recording: created when absent; emptied unless `append`. Appending to a
// file that ends in a torn record (its size not a whole number of records)
// first copies the torn bytes to a file beside it, named in `keptTail`, and
// cuts them, so that the records appended stay aligned.
RecordFile OpenLogForWriting(const std::string& path, bool append, std::string& keptTail,
                             std::string& reason);
// Appends one record. On failure the file is cut back to the records before
// it, so that no torn record is left, and `reason` says why.
bool AppendLogRecord(RecordFile& log, const LogRecordBytes& bytes, std::string& reason);

}  // namespace vexa
