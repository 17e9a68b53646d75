#pragma once
// JSON string literals of texts that may hold any byte, as the commands and
// the gpsd server write them.

#include <string>
#include <string_view>

namespace vexa::cli {

// `text` between quotes: quotes and backslashes escaped, every byte outside
// printable ASCII as \u00XX, the code point of the same number, so that the
// literal is plain ASCII and each byte the receiver sent can be read back.
std::string JsonQuoted(std::string_view text);
// The same literal appended to `out`.
void AppendJsonQuoted(std::string& out, std::string_view text);

}  // namespace vexa::cli
