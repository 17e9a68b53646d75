#include "protocols/Fields.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/Decimal.h"
#include "protocols/DecoderState.h"

namespace vexa {
namespace {

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The end of the field that begins at `start`: the next ',' or '*'.
size_t FieldEnd(std::string_view text, size_t start) {
    size_t i = start;
    while (i < text.size() && text[i] != ',' && text[i] != '*') ++i;
    return i;
}

}  // namespace

void GetField(const DecoderState& receiver, int n, char* out) {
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
    const char* p = text_.data();
    const size_t n = text_.size();
    size_t i = 0;
    // Eight bytes at a time: a word's bytes that equal ',' (or '*') become zero
    // bytes, and the zero-byte test flags them (and, rarely, a byte after one,
    // which the compare below weeds out).
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kCommas = 0x2C2C2C2C2C2C2C2Cull, kStars = 0x2A2A2A2A2A2A2A2Aull,
                           kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
        for (; i + 8 <= n; i += 8) {
            uint64_t word;
            std::memcpy(&word, p + i, 8);
            const uint64_t x = word ^ kCommas, s = word ^ kStars;
            uint64_t flagged = ((x - kOnes) & ~x) | ((s - kOnes) & ~s);
            for (flagged &= kHighs; flagged; flagged &= flagged - 1) {
                const size_t at = i + static_cast<size_t>(std::countr_zero(flagged)) / 8;
                if (p[at] == '*' && firstStar_ == kNoStar) firstStar_ = at;
                if (p[at] != ',') continue;
                commaAt_[commas_++] = static_cast<uint16_t>(at);
                if (commas_ == kIndexed) {
                    moreCommas_ = text_.find(',', at + 1) != std::string_view::npos;
                    return;
                }
            }
        }
    }
    for (; i < n; ++i) {
        if (p[i] == '*' && firstStar_ == kNoStar) firstStar_ = i;
        if (p[i] != ',') continue;
        commaAt_[commas_++] = static_cast<uint16_t>(i);
        if (commas_ == kIndexed) {
            moreCommas_ = text_.find(',', i + 1) != std::string_view::npos;
            return;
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
    // Up to the next comma, known for the indexed ones; a '*' may end it sooner.
    size_t end = n < commas_                    ? commaAt_[n]
                 : n == commas_ && !moreCommas_ ? text_.size()
                                                : FieldEnd(text_, start);
    // No '*' lies between the scanned one and the start of this field, nor
    // anywhere scanned when none was seen: the field's end is known.
    if (firstStar_ >= start) return text_.substr(start, std::min(end, firstStar_) - start);
    // The first '*' lies in front of this field: another one may end it.
    for (size_t i = start; i < end; ++i)
        if (text_[i] == '*') return text_.substr(start, i - start);
    return text_.substr(start, end - start);
}

double DecimalOrZero(std::string_view text, double scale) {
    std::optional<double> value = ReadDecimal(text);
    if (!value) return 0.0;
    double scaled = *value * scale;
    return std::isfinite(scaled) ? scaled : 0.0;
}

bool LeadingIntegerIsNonZero(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    for (; i < text.size() && IsDigit(text[i]); ++i)
        if (text[i] != '0') return true;
    return false;
}

}  // namespace vexa
