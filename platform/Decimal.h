#pragma once
// Decimal numbers in texts, read and written the same way under every process
// locale. Only plain decimal forms are read: no "nan", "inf" or hexadecimal.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vexa {

// Whether "4e1" is forty: it is in receiver data and typed fields, as the C
// library reads them; command-line options may refuse it.
enum class Exponent : bool { Allowed, Refused };

// The plain decimal number at the start of `text` after leading white space
// (optional sign, digits with an optional point, optional exponent), as atof
// reads it, or nothing. Too small a magnitude reads as 0; too large is none.
// `consumed`, when given, receives the length read including the white space.
// Allocates nothing.
std::optional<double> ReadDecimal(std::string_view text, size_t* consumed = nullptr,
                                  Exponent exponent = Exponent::Allowed);

// The whole text as a decimal number with optional surrounding blanks, or nothing.
std::optional<double> ParseWholeDecimal(std::string_view text, Exponent exponent = Exponent::Allowed);

// As "%f": six decimals ("32.770000").
std::string FormatFixed6(double value);

// Room for any finite double with up to 17 decimals, its sign included.
inline constexpr size_t kFixedCapacity = 400;

// As "%.*f" (`decimals` 0 to 17) into `out`, which holds kFixedCapacity
// characters; the length written, unterminated. Writes nothing for a value
// that is no finite number. Allocates nothing.
size_t WriteFixed(char* out, double value, int decimals);

// As "%*.*f": `decimals` decimals (0 to 17), padded with spaces on the left to
// `width` characters ("%7.4f" of 5.5: " 5.5000"). A value that is no finite
// number reads as 0.
std::string FormatFixed(double value, int decimals, int width = 0);

// Shortest general form with up to 15 significant digits ("-5", "5.5").
std::string FormatGeneral15(double value);

}  // namespace vexa
