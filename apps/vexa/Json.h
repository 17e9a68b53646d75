#pragma once
// JSON string literals of texts that may hold any byte, as the commands and
// the gpsd server write them.

#include <string>
#include <string_view>

namespace vexa::cli {

// `text` between quotes: quotes and backslashes escaped, control characters as
// \u00XX, bytes outside printable ASCII (0x7F and up) as '?', so that the
// literal is plain ASCII and claims no character the text does not hold.
std::string JsonQuoted(std::string_view text);

}  // namespace vexa::cli
