#pragma once
// One line of receiver values, as every vexa command prints it: JSON objects
// for --json, tab-separated columns otherwise. Numbers are locale-independent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "receiver/Fix.h"

namespace vexa::cli {

// {"status":3,"latitude":42.5,...,"date":"03/23/94","time":"12:35:19"} and a
// line feed. Numbers in their shortest form that reads back to the same
// double; a value that is not finite is null; the texts as JsonQuoted writes
// them (as the receiver sent them: any byte may be in them). "totalBytes"
// comes last, when given.
std::string JsonLine(const Fix& fix, std::optional<int64_t> totalBytes = std::nullopt);

// The same values in columns: status, latitude and longitude with 6 decimals,
// elevation 1, speed 2, heading 1, date, time, then the bytes when set; a byte
// of the texts outside printable ASCII shows as '?'. Ends in a line feed.
std::string TextLine(const Fix& fix, std::optional<int64_t> totalBytes = std::nullopt);

// The same lines appended to `out`, for a caller that gathers many lines in
// one buffer before it writes them.
void AppendJsonLine(std::string& out, const Fix& fix, std::optional<int64_t> totalBytes = std::nullopt);
void AppendTextLine(std::string& out, const Fix& fix, std::optional<int64_t> totalBytes = std::nullopt);

}  // namespace vexa::cli
