#pragma once
// Reading the comma-separated fields of a checked sentence and the numbers in
// them. Nothing here allocates; every view points into the sentence.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vexa {

struct DecoderState;

inline constexpr size_t kFieldCapacity = 512;

// Copies field n of the sentence at the start of the input buffer into `out`
// (kFieldCapacity bytes) as a terminated string. Field 0 starts at the first
// byte, field n after the n-th comma; the copy stops before the next ',' or
// '*'. A sentence with fewer than n commas gives "".
void GetField(const DecoderState& state, int n, char* out);

// The same rule over any text, as views: the sentence is walked once, so a
// handler that reads a dozen fields does not rescan it for each.
class SentenceFields {
public:
    SentenceFields(const uint8_t* data, size_t length);
    // Inline: handlers read a dozen fields a sentence.
    std::string_view operator[](int n) const {
        if (n >= 0 && n <= kIndexed && n <= commas_)
            return {text_.data() + start_[n], static_cast<size_t>(end_[n] - start_[n])};
        return Beyond(n);
    }
    // Comma-separated fields, the first included; at least 49 once that many
    // commas were indexed. Text beyond 65535 bytes is not read.
    int Count() const { return commas_ + 1 + (moreCommas_ ? 1 : 0); }
    std::string_view Text() const { return text_; }

private:
    static constexpr int kIndexed = 48;
    static constexpr size_t kMaxText = UINT16_MAX;
    std::string_view Beyond(int n) const;  // a field that is not indexed
    int AddCommas(uint32_t commas, size_t base, int field);
    std::string_view text_;
    // Field n, up to commas_, runs from start_[n] to end_[n], the first ',' or
    // '*' behind its start (or the end of the text).
    uint16_t start_[kIndexed + 1];
    uint16_t end_[kIndexed + 1];
    int commas_ = 0;         // commas indexed
    bool moreCommas_ = false;
};

// The decimal number at the start of `text` (ReadDecimal: leading white space
// skipped as atof skips it), or 0 when there is none or the result of
// multiplying it by `scale` would not be a finite double.
double DecimalOrZero(std::string_view text, double scale = 1.0);

// True when the integer at the start of `text` (white space, optional sign,
// digits, as atoi reads it) is not 0.
bool LeadingIntegerIsNonZero(std::string_view text);

}  // namespace vexa
