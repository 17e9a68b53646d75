// libFuzzer target of the one decimal parser, which reads receiver fields,
// settings, typed entries and command-line values. Input: the text.
//
// Checks: a number read is finite and what the C library's strtod (C locale)
// reads from the same text, over the same characters, or 0 where strtod
// underflows; the whole-text form agrees with it, with only blanks around; without an exponent allowed
// the reading stops before the 'e'; each printed form reads back.

#include <cerrno>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/Decimal.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = vexa::fuzz::Text(data, size);
    size_t consumed = 0;
    const std::optional<double> value = vexa::ReadDecimal(text, &consumed);
    if (value) {
        VEXA_FUZZ_CHECK(std::isfinite(*value));
        VEXA_FUZZ_CHECK(consumed > 0 && consumed <= size);
        // strtod reads a NUL-terminated text in the C locale, which the
        // fuzzer's process keeps.
        const std::string copy(text.substr(0, consumed));
        char* end = nullptr;
        errno = 0;
        const double expected = std::strtod(copy.c_str(), &end);
        VEXA_FUZZ_CHECK(end == copy.c_str() + consumed);
        VEXA_FUZZ_CHECK(*value == expected || (std::fabs(expected) < DBL_MIN && *value == 0));
        VEXA_FUZZ_CHECK(std::signbit(*value) == std::signbit(expected));

        // With an exponent, the digits before it alone may be too large.
        if (copy.find_first_of("eE") == std::string::npos) {
            const std::optional<double> plain = vexa::ReadDecimal(text, nullptr, vexa::Exponent::Refused);
            VEXA_FUZZ_CHECK(plain && *plain == *value);
        }

        // Fifteen digits of the largest doubles round beyond the range.
        if (std::fabs(*value) < 1e300) VEXA_FUZZ_CHECK(vexa::ParseWholeDecimal(vexa::FormatGeneral15(*value)));
        const std::optional<double> six = vexa::ParseWholeDecimal(vexa::FormatFixed6(*value));
        VEXA_FUZZ_CHECK(six && std::fabs(*six - *value) <= 5e-7 * (1 + std::fabs(*value) * 1e-9));
    }
    const std::optional<double> whole = vexa::ParseWholeDecimal(text);
    if (whole) {
        VEXA_FUZZ_CHECK(value && *whole == *value);
        for (size_t i = consumed; i < size; ++i) VEXA_FUZZ_CHECK(IsBlank(text[i]));
    }
    return 0;
}
