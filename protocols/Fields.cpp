#include "protocols/Fields.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

namespace {

// The commas and stars among the 16 bytes from `p` (fewer when `left` is
// less), one bit a byte; `whole` bytes of text lie before p + left.
struct Marks {
    uint32_t commas = 0, stars = 0;
};
constexpr size_t kBlock = 16;

Marks MarksOf(const char* p, size_t left, [[maybe_unused]] size_t whole) {
#ifdef __SSE2__
    // A short tail is read as the end of a block that ends with the text
    // (when the text is that long), its bits shifted down to the tail's.
    int shift = 0;
    __m128i bytes;
    if (left >= kBlock) {
        bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    } else if (whole >= kBlock) {
        shift = static_cast<int>(kBlock - left);
        bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + left - kBlock));
    } else {
        char tail[kBlock] = {};
        std::memcpy(tail, p, left);
        bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail));
    }
    return {static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(',')))) >> shift,
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('*')))) >> shift};
#else
    Marks marks;
    for (size_t i = 0; i < std::min(left, kBlock); ++i) {
        marks.commas |= uint32_t{p[i] == ','} << i;
        marks.stars |= uint32_t{p[i] == '*'} << i;
    }
    return marks;
#endif
}

#ifdef __SSE2__
// For each byte of a mask of commas: one past the position of each comma in
// the order they come, and how many there are.
struct CommaTable {
    uint8_t after[256][8];
    uint8_t count[256];
};
constexpr CommaTable kCommaTable = [] {
    CommaTable t{};
    for (int b = 0; b < 256; ++b)
        for (int bit = 0; bit < 8; ++bit)
            if (b >> bit & 1) t.after[b][t.count[b]++] = static_cast<uint8_t>(bit + 1);
    return t;
}();
#endif

}  // namespace

// The commas of a block of commas alone, at `base`, each ending field `field`
// and beginning the next. With SSE2 eight entries are written for each byte of
// the mask, whatever its count, so that no branch depends on it; the ones
// past the last comma are written again later or never read.
inline int SentenceFields::AddCommas(uint32_t commas, size_t base, int field) {
#ifdef __SSE2__
    auto eight = [&](uint32_t byte, size_t at) {
        const __m128i after = _mm_unpacklo_epi8(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kCommaTable.after[byte])), _mm_setzero_si128());
        const __m128i starts = _mm_add_epi16(after, _mm_set1_epi16(static_cast<short>(at)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(start_ + field + 1), starts);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(end_ + field), _mm_sub_epi16(starts, _mm_set1_epi16(1)));
        field += kCommaTable.count[byte];
    };
    eight(commas & 0xFF, base);
    eight(commas >> 8 & 0xFF, base + 8);
#else
    for (uint32_t left = commas; left; left &= left - 1) {
        const auto at = static_cast<uint16_t>(base + static_cast<size_t>(std::countr_zero(left)));
        end_[field] = at;
        start_[++field] = static_cast<uint16_t>(at + 1);
    }
#endif
    return field;
}

// One walk over the text, a block of bytes at a time, finds where every
// indexed field begins and ends, so that reading one is a look-up.
SentenceFields::SentenceFields(const uint8_t* data, size_t length)
    // Offsets are 16 bits: a sentence is a few dozen bytes, and the decoder's
    // at most a buffer; longer text is read up to the last offset they hold.
    : text_(reinterpret_cast<const char*>(data), std::min(length, kMaxText)) {
    const char* p = text_.data();
    const size_t n = text_.size();
    start_[0] = 0;
    int field = 0;     // the last field begun
    bool open = true;  // and it has not met its end yet
    // The room test below keeps the sixteen entries a block of commas writes
    // inside the arrays.
    static_assert(kIndexed - 1 - static_cast<int>(kBlock) + 16 < static_cast<int>(sizeof start_ / sizeof start_[0]));
    for (size_t base = 0; base < n; base += kBlock) {
        Marks marks = MarksOf(p + base, n - base, n);
        if (open && field + static_cast<int>(kBlock) < kIndexed) {
            // The usual block: commas alone. In the block of the checksum,
            // the commas in front of its '*' are read the same way.
            const uint32_t before = marks.stars ? marks.commas & ((marks.stars & (0u - marks.stars)) - 1) : marks.commas;
            field = AddCommas(before, base, field);
            if (!marks.stars) continue;
            marks.commas &= ~before;
        }
        for (uint32_t left = marks.commas | marks.stars; left; left &= left - 1) {
            const int bit = std::countr_zero(left);
            const auto at = static_cast<uint16_t>(base + static_cast<size_t>(bit));
            if (open) end_[field] = at;
            open = marks.commas >> bit & 1;
            if (!open) continue;
            start_[++field] = static_cast<uint16_t>(at + 1);
            if (field == kIndexed) {
                end_[kIndexed] = static_cast<uint16_t>(FieldEnd(text_, at + 1u));
                moreCommas_ = text_.find(',', at + 1u) != std::string_view::npos;
                commas_ = field;
                return;
            }
        }
    }
    if (open) end_[field] = static_cast<uint16_t>(n);
    commas_ = field;
}

std::string_view SentenceFields::Beyond(int n) const {
    if (n < 0 || !moreCommas_) return {};
    // Past the indexed commas: count on from the last one.
    size_t i = start_[kIndexed];
    int seen = kIndexed;
    for (; i < text_.size() && seen < n; ++i)
        if (text_[i] == ',') ++seen;
    if (seen < n) return {};
    return text_.substr(i, FieldEnd(text_, i) - i);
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
