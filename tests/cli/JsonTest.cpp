// The JSON string literals of the commands' lines and of the gpsd server.

#include <string>

#include <gtest/gtest.h>

#include "apps/vexa/Json.h"

namespace vexa::cli {
namespace {

TEST(JsonQuoted, EscapesEveryByteOutsidePrintableAscii) {
    const struct {
        std::string text;
        std::string literal;
    } cases[] = {
        {"", "\"\""},
        {"12:35:19", "\"12:35:19\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {std::string("\0\x01\x1f ", 4), "\"\\u0000\\u0001\\u001f \""},
        {"\t\r\n", "\"\\u0009\\u000d\\u000a\""},
        // Each byte as itself, whatever character set the receiver meant.
        {"~\x7f\x80\xc3\xa9\xff", "\"~\\u007f\\u0080\\u00c3\\u00a9\\u00ff\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.literal);
        EXPECT_EQ(JsonQuoted(c.text), c.literal);
    }
}

}  // namespace
}  // namespace vexa::cli
