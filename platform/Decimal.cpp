#include "platform/Decimal.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vexa {
namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Whether an out-of-range plain number ("1e-400", not "1e400") lies below 1.
bool Underflows(std::string_view number) {
    long magnitude = 0;  // the power of ten of the leading non-zero digit, roughly
    size_t i = 0;
    bool seen = false;
    long whole = 0;
    while (i < number.size() && IsDigit(number[i])) {
        if (number[i] != '0' || seen) seen = true, ++whole;
        ++i;
    }
    if (seen) {
        magnitude = whole - 1;
    } else if (i < number.size() && number[i] == '.') {
        ++i;
        long zeros = 0;
        while (i < number.size() && number[i] == '0') ++zeros, ++i;
        magnitude = -(zeros + 1);
    }
    while (i < number.size() && number[i] != 'e' && number[i] != 'E') ++i;
    if (i < number.size()) {
        ++i;
        bool negative = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '-' || number[i] == '+')) ++i;
        long exponent = 0;
        while (i < number.size() && IsDigit(number[i])) {
            if (exponent < 100000) exponent = exponent * 10 + (number[i] - '0');
            ++i;
        }
        magnitude += negative ? -exponent : exponent;
    }
    return magnitude < 0;
}

// The forms the short path leaves to from_chars: an exponent, or more than
// fifteen digits. The sign is at `signAt`, the digits begin at `digitsAt`,
// and the plain form checked by the caller ends at `end`.
[[gnu::noinline]] std::optional<double> ReadLongDecimal(std::string_view text, size_t signAt, size_t digitsAt,
                                                        size_t end) {
    // from_chars takes no '+'.
    const char* first = text.data() + (text[signAt] == '+' ? signAt + 1 : signAt);
    double value = 0.0;
    auto [last, ec] = std::from_chars(first, text.data() + end, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Too small to hold reads as zero; too large is no number at all.
        if (!Underflows(text.substr(digitsAt, end - digitsAt))) return std::nullopt;
        return text[signAt] == '-' ? -0.0 : 0.0;
    }
    if (ec != std::errc() || last != text.data() + end || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

std::optional<double> decimal::ReadAnyDecimal(std::string_view text, size_t* consumed, Exponent exponent) {
    const char* p = text.data();
    const size_t n = text.size();
    size_t i = 0;
    while (i < n && IsSpace(p[i])) ++i;
    const size_t signAt = i;
    if (i < n && (p[i] == '+' || p[i] == '-')) ++i;
    const size_t digitsAt = i;
    // The digits as one integer, read on the way; it only counts when there
    // are few enough of them (below), so that wrapping past 2^64 is harmless.
    uint64_t mantissa = 0;
    i = static_cast<size_t>(AddDigits(p + i, p + n, mantissa) - p);
    const size_t wholeDigits = i - digitsAt;
    size_t fractionDigits = 0;
    if (i < n && p[i] == '.') {
        const size_t fractionAt = i + 1;
        i = static_cast<size_t>(AddDigits(p + fractionAt, p + n, mantissa) - p);
        fractionDigits = i - fractionAt;
    }
    if (wholeDigits + fractionDigits == 0) return std::nullopt;
    // "0x1A" is a hexadecimal form, not the number 0 followed by text.
    if (wholeDigits == 1 && fractionDigits == 0 && p[digitsAt] == '0' && i < n && (p[i] == 'x' || p[i] == 'X'))
        return std::nullopt;
    bool exponentRead = false;
    if (exponent == Exponent::Allowed && i < n && (p[i] == 'e' || p[i] == 'E')) {
        size_t e = i + 1;
        if (e < n && (p[e] == '+' || p[e] == '-')) ++e;
        if (e < n && IsDigit(p[e])) {
            while (e < n && IsDigit(p[e])) ++e;
            i = e;
            exponentRead = true;
        }
    }
    if (!exponentRead && wholeDigits + fractionDigits <= kExactDigits) {
        const double value = static_cast<double>(mantissa) / kPowers[fractionDigits];
        if (consumed) *consumed = i;
        return p[signAt] == '-' ? -value : value;
    }
    std::optional<double> value = ReadLongDecimal(text, signAt, digitsAt, i);
    if (value && consumed) *consumed = i;
    return value;
}

std::optional<double> ParseWholeDecimal(std::string_view text, Exponent exponent) {
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    size_t used = 0;
    std::optional<double> value = ReadDecimal(text, &used, exponent);
    if (!value || used != text.size()) return std::nullopt;
    return value;
}

size_t WriteFixed(char* out, double value, int decimals) {
    if (!std::isfinite(value)) return 0;
    decimals = std::clamp(decimals, 0, 17);
#ifdef __SIZEOF_INT128__
    // Positions, heights and speeds are small numbers with few decimals: their
    // value times 10^decimals, rounded half to even as to_chars rounds the
    // exact binary value, is an integer below 10^18, worked out exactly from
    // the double's own bits.
    static constexpr uint64_t kTens[] = {1,       10,       100,       1000,      10000,
                                         100000,  1000000,  10000000,  100000000, 1000000000};
    const double magnitude = std::fabs(value);
    if (decimals <= 9 && magnitude < 1e9) {
        const uint64_t bits = std::bit_cast<uint64_t>(magnitude);
        const int exponentBits = static_cast<int>(bits >> 52);
        uint64_t significand = bits & ((uint64_t{1} << 52) - 1);
        int shift = 1075 - exponentBits;  // magnitude = significand / 2^shift
        if (exponentBits == 0)
            shift = 1074;  // below the normal range
        else
            significand |= uint64_t{1} << 52;
        // magnitude < 2^30 leaves shift above 22, and below 2^53 * 10^9 < 2^83
        // the scaled significand fits 128 bits.
        const unsigned __int128 scaled = static_cast<unsigned __int128>(significand) * kTens[decimals];
        uint64_t units = 0;
        if (shift < 128) {
            units = static_cast<uint64_t>(scaled >> shift);
            const unsigned __int128 rest = scaled - (static_cast<unsigned __int128>(units) << shift);
            const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
            if (rest > half || (rest == half && (units & 1))) ++units;
        }
        // Built from the last digit back, two digits a step, then copied out
        // in one piece of fixed size (the text is at most 21 characters).
        static constexpr char kPairs[] =
            "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
            "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
            "8081828384858687888990919293949596979899";
        constexpr size_t kPiece = 32;
        char text[2 * kPiece] = {};
        char* const end = text + kPiece;
        char* first = end;
        auto pair = [&](uint64_t two) {
            first -= 2;
            std::memcpy(first, kPairs + 2 * two, 2);
        };
        for (int left = decimals; left > 0;) {
            if (left >= 2) {
                pair(units % 100);
                units /= 100;
                left -= 2;
            } else {
                *--first = static_cast<char>('0' + units % 10);
                units /= 10;
                left = 0;
            }
        }
        if (decimals > 0) *--first = '.';
        for (; units >= 100; units /= 100) pair(units % 100);
        if (units >= 10)
            pair(units);
        else
            *--first = static_cast<char>('0' + units);
        if (std::signbit(value)) *--first = '-';
        std::memcpy(out, first, kPiece);
        return static_cast<size_t>(end - first);
    }
#endif
    auto r = std::to_chars(out, out + kFixedCapacity, value, std::chars_format::fixed, decimals);
    return r.ec == std::errc() ? static_cast<size_t>(r.ptr - out) : 0;
}

std::string FormatFixed(double value, int decimals, int width) {
    if (!std::isfinite(value)) value = 0.0;
    char buffer[kFixedCapacity];  // the largest double has 309 digits before the point
    const size_t length = WriteFixed(buffer, value, decimals);
    std::string text = length > 0 ? std::string(buffer, length) : std::string("0");
    if (width > 0 && text.size() < static_cast<size_t>(width))
        text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
    return text;
}

std::string FormatFixed6(double value) { return FormatFixed(value, 6); }

std::string FormatGeneral15(double value) {
    if (!std::isfinite(value)) value = 0.0;
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    return r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string("0");
}

}  // namespace vexa
