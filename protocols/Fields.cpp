#include "protocols/Fields.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "receiver/GpsReceiver.h"

namespace vexa {
namespace {

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The end of the field that begins at `start`: the next ',' or '*'.
size_t FieldEnd(std::string_view text, size_t start) {
    size_t i = start;
    while (i < text.size() && text[i] != ',' && text[i] != '*') ++i;
    return i;
}

}  // namespace

void GetField(const CGpsReceiver& receiver, int n, char* out) {
    int length = receiver.inputLength;
    if (length < 0) length = 0;
    if (length > kInputBufferSize) length = kInputBufferSize;
    SentenceFields fields(receiver.inputBuffer, static_cast<size_t>(length));
    std::string_view field = fields[n];
    // A unit is at most the buffer's 512 bytes, so a field leaves room for the zero.
    size_t copy = field.size() < kFieldCapacity ? field.size() : kFieldCapacity - 1;
    if (copy > 0) std::memcpy(out, field.data(), copy);
    out[copy] = '\0';
}

SentenceFields::SentenceFields(const uint8_t* data, size_t length)
    : text_(reinterpret_cast<const char*>(data), length) {
    // Written on every byte and kept only at commas: no branch to mispredict.
    for (size_t i = 0; i < text_.size(); ++i) {
        commaAt_[commas_] = static_cast<uint16_t>(i);
        commas_ += text_[i] == ',';
        if (commas_ == kIndexed) {
            moreCommas_ = text_.find(',', i + 1) != std::string_view::npos;
            break;
        }
    }
}

std::string_view SentenceFields::operator[](int n) const {
    if (n < 0) return {};
    size_t start = 0;
    if (n > 0) {
        if (n <= commas_) {
            start = commaAt_[n - 1] + 1u;
        } else {
            if (!moreCommas_) return {};
            // Past the indexed commas: count on from the last one.
            size_t i = commaAt_[kIndexed - 1] + 1u;
            int seen = kIndexed;
            for (; i < text_.size() && seen < n; ++i)
                if (text_[i] == ',') ++seen;
            if (seen < n) return {};
            start = i;
        }
    }
    return text_.substr(start, FieldEnd(text_, start) - start);
}

bool ParseDecimal(std::string_view text, double& value) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    size_t numberStart = i;
    size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    // An exponent counts only when digits follow it, as strtod reads it.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && IsDigit(text[j])) {
            while (j < text.size() && IsDigit(text[j])) ++j;
            i = j;
        }
    }
    double parsed = 0.0;
    const char* first = text.data() + numberStart;
    auto [end, error] = std::from_chars(first, text.data() + i, parsed, std::chars_format::general);
    if (error != std::errc{} || !std::isfinite(parsed)) return false;
    (void)end;
    value = negative ? -parsed : parsed;
    return true;
}

double DecimalOrZero(std::string_view text, double scale) {
    double value = 0.0;
    if (!ParseDecimal(text, value)) return 0.0;
    double scaled = value * scale;
    return std::isfinite(scaled) ? scaled : 0.0;
}

bool LeadingIntegerIsNonZero(std::string_view text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    for (; i < text.size() && IsDigit(text[i]); ++i)
        if (text[i] != '0') return true;
    return false;
}

}  // namespace vexa
