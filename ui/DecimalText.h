#pragma once
// Decimal numbers in texts, read and written the same way under every process
// locale. Only plain decimal forms are read: no "nan", "inf" or hexadecimal.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vexa {

// The plain decimal number at the start of `text` after leading white space
// (optional sign, digits with an optional point, optional exponent), or nothing.
// `consumed`, when given, receives the length read including the white space.
std::optional<double> ReadDecimal(std::string_view text, size_t* consumed = nullptr);

// The whole text as a decimal number with optional surrounding blanks, or nothing.
std::optional<double> ParseWholeDecimal(std::string_view text);

// As "%f": six decimals ("32.770000").
std::string FormatFixed6(double value);

// As "%*.*f": `decimals` decimals (0 to 17), padded with spaces on the left to
// `width` characters ("%7.4f" of 5.5: " 5.5000"). A value that is no finite
// number reads as 0.
std::string FormatFixed(double value, int decimals, int width = 0);

// Shortest general form with up to 15 significant digits ("-5", "5.5").
std::string FormatGeneral15(double value);

}  // namespace vexa
