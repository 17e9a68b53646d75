#pragma once
// Decimal numbers in texts, read and written the same way under every process
// locale. Only plain decimal forms are read: no "nan", "inf" or hexadecimal.

#include <bit>
#include <cstddef>
#include <cstring>
#include <cstdint>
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
inline std::optional<double> ReadDecimal(std::string_view text, size_t* consumed = nullptr,
                                         Exponent exponent = Exponent::Allowed);

namespace decimal {

// Adds the digits from `p` on to `mantissa`, wrapping past 2^64; where they end.
inline const char* AddDigits(const char* p, const char* end, uint64_t& mantissa) {
    for (; p != end; ++p) {
        const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
        if (digit > 9) break;
        mantissa = mantissa * 10 + digit;
    }
    return p;
}

// Receivers' numbers are short: fifteen digits or fewer fit a double exactly,
// as does every power of ten up to 10^22, so one division is correctly
// rounded and gives what from_chars gives.
inline constexpr size_t kExactDigits = 15;
inline constexpr double kPowers[kExactDigits + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                     1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// digits[.digits] of eight to sixteen bytes, read eight bytes at a time
// without a loop: the digits as one integer and how many follow the point.
struct PlainDigits {
    uint64_t mantissa = 0;
    size_t fractionDigits = 0;
};

inline constexpr uint64_t kTens[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The `length` bytes at `text` (8 to 16) when they are digits with at most
// one point, at most eight digits between byte `skip` and the point and at
// most eight behind it, one at least; the `skip` bytes in front must be
// digits too, and are left out. Otherwise, or where words are not
// little-endian, nothing: the caller reads the text the general way.
[[gnu::always_inline]] inline std::optional<PlainDigits> ReadPlainBlock(const char* text, size_t length,
                                                                     size_t skip = 0) {
    if constexpr (std::endian::native == std::endian::little) {
        if (length < 8 || length > 16 || skip >= length) return std::nullopt;
        // The first and the last eight bytes, the first byte lowest; a digit
        // becomes its value, and the top bit of each other byte is set.
        constexpr uint64_t kZeros = 0x3030303030303030ull;
        auto others = [](uint64_t values) {
            return (((values & 0x7F7F7F7F7F7F7F7Full) + 0x7676767676767676ull) | values) & 0x8080808080808080ull;
        };
        // The top bits as one bit a byte, gathered by a multiply.
        auto gather = [](uint64_t tops) { return static_cast<uint32_t>((tops * 0x0002040810204081ull) >> 56); };
        uint64_t head, tail;
        std::memcpy(&head, text, 8);
        std::memcpy(&tail, text + length - 8, 8);
        head ^= kZeros;
        tail ^= kZeros;
        const uint32_t nonDigits = gather(others(head)) | gather(others(tail)) << (length - 8);
        if (nonDigits & (nonDigits - 1)) return std::nullopt;
        const size_t point = nonDigits ? static_cast<size_t>(std::countr_zero(nonDigits)) : length;
        if (point > 8 || point < skip || (nonDigits && text[point] != '.')) return std::nullopt;
        const size_t whole = point - skip, fraction = nonDigits ? length - 1 - point : 0;
        if (fraction > 8 || whole + fraction == 0) return std::nullopt;
        // Eight digits, the first in the lowest byte and zeros in front: paired,
        // then in fours, then all eight.
        auto eight = [](uint64_t v) {
            v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;
            v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;
            return (v * 10000 + (v >> 32)) & 0xFFFFFFFFull;
        };
        // The whole digits moved to the top of the head; the fraction is the
        // top of the tail. Most numbers have eight digits or fewer: one word.
        const uint64_t wholeDigits = whole ? (head << (8 * (8 - point))) & (~uint64_t{0} << (8 * (8 - whole))) : 0;
        const uint64_t fractionDigits = fraction ? tail & (~uint64_t{0} << (8 * (8 - fraction))) : 0;
        if (whole + fraction <= 8 && fraction < 8)
            return PlainDigits{eight(wholeDigits >> (8 * fraction) | fractionDigits), fraction};
        return PlainDigits{eight(wholeDigits) * kTens[fraction] + eight(fractionDigits), fraction};
    }
    static_cast<void>(text), static_cast<void>(length), static_cast<void>(skip);
    return std::nullopt;
}

// The whole text when it is [-]digits[.digits] with one to fifteen digits
// ("4807.038", "-21.3"), as most fields are; otherwise nothing, and the
// general reading decides. Inline, so that the usual field costs no call.
inline std::optional<double> ReadPlain(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    uint64_t mantissa = 0;
    const char* const whole = p;
    p = AddDigits(p, end, mantissa);
    size_t digits = static_cast<size_t>(p - whole), fractionDigits = 0;
    if (p != end && *p == '.') {
        const char* const fraction = ++p;
        p = AddDigits(p, end, mantissa);
        fractionDigits = static_cast<size_t>(p - fraction);
        digits += fractionDigits;
    }
    if (p != end || digits == 0 || digits > kExactDigits) return std::nullopt;
    const double value = static_cast<double>(mantissa) / kPowers[fractionDigits];
    return negative ? -value : value;
}

// ReadDecimal of any text: white space, '+', exponents, long numbers.
std::optional<double> ReadAnyDecimal(std::string_view text, size_t* consumed, Exponent exponent);

}  // namespace decimal

std::optional<double> ReadDecimal(std::string_view text, size_t* consumed, Exponent exponent) {
    if (std::optional<double> plain = decimal::ReadPlain(text)) {
        if (consumed) *consumed = text.size();
        return plain;
    }
    return decimal::ReadAnyDecimal(text, consumed, exponent);
}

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
