#include "protocols/Frame.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "protocols/Announcement.h"
#include "protocols/Codec.h"
#include "protocols/DeviceTable.h"

namespace vexa {
namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;

// Looked up: the digits of a checksum are as often letters as not.
constexpr auto kHexValues = [] {
    std::array<int8_t, 256> values{};
    for (int c = 0; c < 256; ++c)
        values[static_cast<size_t>(c)] = static_cast<int8_t>(c >= '0' && c <= '9'   ? c - '0'
                                                             : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                             : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                                                    : -1);
    return values;
}();

int HexValue(uint8_t c) { return kHexValues[c]; }

CutUnit Cut(int wire, int length) { return {true, wire, length}; }

#ifdef __SSE2__
// Sixteen bytes from kTailMask + n keep the last n of a block; from
// kHeadMask + 16 - n, the first n.
alignas(16) constexpr uint8_t kTailMask[32] = {0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                                               0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
alignas(16) constexpr uint8_t kHeadMask[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0,    0,    0,
                                               0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
#endif

// The NMEA checksum of `length` bytes, and in `star` whether a '*' is among
// them, in one pass: exclusive-or does not care how the bytes are grouped, so
// they are taken sixteen (where SSE2 is) or eight at a time.
uint8_t XorOfBytes(const uint8_t* data, size_t length, bool& star) {
    size_t i = 0;
    uint64_t wide = 0, stars = 0;
#ifdef __SSE2__
    const __m128i starBytes = _mm_set1_epi8('*');
    __m128i sum = _mm_setzero_si128(), found = _mm_setzero_si128();
    for (; i + 16 <= length; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        sum = _mm_xor_si128(sum, block);
        found = _mm_or_si128(found, _mm_cmpeq_epi8(block, starBytes));
    }
    if (i < length && length >= 16) {
        // The last few bytes as the end of a block read again, the bytes
        // already taken masked out: no byte at a time for the tail.
        const size_t left = length - i;
        const __m128i block = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + length - 16)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(kTailMask + left)));
        sum = _mm_xor_si128(sum, block);
        found = _mm_or_si128(found, _mm_cmpeq_epi8(block, starBytes));
        i = length;
    }
    wide = static_cast<uint64_t>(_mm_cvtsi128_si64(sum)) ^
           static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sum, sum)));
    stars = static_cast<uint64_t>(_mm_movemask_epi8(found));
#endif
    constexpr uint64_t kStars = 0x2A2A2A2A2A2A2A2Aull, kOnes = 0x0101010101010101ull,
                       kHighs = 0x8080808080808080ull;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        wide ^= word;
        // A '*' makes a zero byte of the word's exclusive-or with stars.
        const uint64_t x = word ^ kStars;
        stars |= (x - kOnes) & ~x & kHighs;
    }
    for (; i < length; ++i) {
        wide ^= data[i];
        stars |= data[i] == '*';
    }
    star = stars != 0;
    wide ^= wide >> 32;
    wide ^= wide >> 16;
    wide ^= wide >> 8;
    return static_cast<uint8_t>(wide);
}

// Where the first whole announcement word begins among the first `limit`
// bytes, or -1.
int FindWord(const uint8_t* buffer, int limit) {
    std::string_view text(reinterpret_cast<const char*>(buffer), static_cast<size_t>(limit));
    size_t first = std::min(text.find(AnnounceWord1), text.find(AnnounceWord2));
    return first == std::string_view::npos ? -1 : static_cast<int>(first);
}

// What the bytes in front of a line's end tell of it as a sentence, taken on
// the way to the end: their exclusive-or, and how many '*' are among them.
// Not known where the bytes were not read in blocks.
struct LineSums {
    bool known = false;
    uint8_t sum = 0;
    int stars = 0;
};

// Where the first DLE, or the first CR in front of the last byte, lies among
// the `held` bytes (sixteen at a time where SSE2 is); `held` when there is
// neither. With SSE2 and sixteen bytes held, `sums` of the bytes in front of it.
int FirstBreak(const uint8_t* buffer, int held, LineSums& sums) {
    int i = 0;
#ifdef __SSE2__
    const __m128i crs = _mm_set1_epi8(static_cast<char>(kCr)), dles = _mm_set1_epi8(static_cast<char>(kDle)),
                  starBytes = _mm_set1_epi8('*');
    // The stars counted in each of the sixteen lanes, saturating: a count
    // above one stays above one however long the line.
    __m128i sum = _mm_setzero_si128(), stars = _mm_setzero_si128();
    auto breaksOf = [&](__m128i block) {
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, crs), _mm_cmpeq_epi8(block, dles))));
    };
    auto add = [&](__m128i block) {
        sum = _mm_xor_si128(sum, block);
        stars = _mm_subs_epi8(stars, _mm_cmpeq_epi8(block, starBytes));
    };
    auto head = [](int n) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kHeadMask + 16 - n)); };
    // Only a CR can be the last byte found, and nothing is behind it.
    auto found = [&](int at) {
        const uint64_t wide = static_cast<uint64_t>(_mm_cvtsi128_si64(sum)) ^
                              static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sum, sum)));
        auto folded = static_cast<uint32_t>(wide ^ wide >> 32);
        folded ^= folded >> 16;
        folded ^= folded >> 8;
        const __m128i counts = _mm_sad_epu8(stars, _mm_setzero_si128());
        sums = {true, static_cast<uint8_t>(folded),
                _mm_cvtsi128_si32(counts) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(counts, counts))};
        return at < held - 1 || buffer[at] == kDle ? at : held;
    };
    for (; i + 16 <= held; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + i));
        if (const unsigned breaks = breaksOf(block)) {
            const int at = i + std::countr_zero(breaks);
            add(_mm_and_si128(block, head(at - i)));
            return found(at);
        }
        add(block);
    }
    if (i < held && held >= 16) {
        // The last bytes as the end of a block read again, the bytes already
        // looked at shifted out of its breaks and masked out of its sums.
        const int base = held - 16;
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + base));
        const unsigned breaks = breaksOf(block) >> (i - base);
        if (!breaks) return held;
        const int at = i + std::countr_zero(breaks);
        const __m128i unread = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kTailMask + (held - i)));
        add(_mm_and_si128(block, _mm_and_si128(unread, head(at - base))));
        return found(at);
    }
#endif
    static_cast<void>(sums);
    for (; i < held; ++i)
        if (buffer[i] == kDle || (buffer[i] == kCr && i < held - 1)) return i;
    return held;
}

// The checksum a sentence of `length` bytes ends with, when it has the shape
// of one ('$' first, then through '*', two hex digits and CR LF); else -1.
inline int StatedChecksum(const uint8_t* unit, int length) {
    if (length < 6 || unit[0] != '$') return -1;
    const int starAt = length - 5;
    if (unit[starAt] != '*' || unit[length - 2] != kCr || unit[length - 1] != kLf) return -1;
    const int high = HexValue(unit[starAt + 1]), low = HexValue(unit[starAt + 2]);
    return high < 0 || low < 0 ? -1 : high << 4 | low;
}

// IsChecksummedSentence of a line cut at its CR LF, from the sums of the
// bytes in front of the CR.
bool IsSentenceBySums(const uint8_t* unit, int length, const LineSums& sums) {
    const int stated = StatedChecksum(unit, length);
    if (stated < 0) return false;
    // Without the '$', the '*' and the two digits; and that '*' is the only one.
    const int starAt = length - 5;
    const uint8_t sum = sums.sum ^ unit[0] ^ unit[starAt] ^ unit[starAt + 1] ^ unit[starAt + 2];
    return sums.stars == 1 && sum == stated;
}

// A line of text: through the first CR LF. Text never holds a DLE: bytes in
// front of one are cut as a unit of their own (which no check passes), so that
// a packet behind noise is still read.
CutUnit FrameText(const uint8_t* buffer, int held) {
    if (held <= 0) return {};
    LineSums sums;
    const int at = FirstBreak(buffer, held, sums);
    if (at == held) return {};
    if (buffer[at] == kDle) return Cut(at, at);
    if (buffer[at + 1] == kLf) {
        CutUnit line = Cut(at + 2, at + 2);
        if (sums.known) line.sentence = IsSentenceBySums(buffer, at + 2, sums) ? 1 : 0;
        return line;
    }
    // A CR without LF after it holds the buffer until it fills, unless a
    // packet start follows.
    const void* later = std::memchr(buffer + at, kDle, static_cast<size_t>(held - at));
    if (!later) return {};
    const int dleAt = static_cast<int>(static_cast<const uint8_t*>(later) - buffer);
    return Cut(dleAt, dleAt);
}

}  // namespace

CutUnit FindPacketEnd(uint8_t* buffer, int held) {
    int end = 0;
    int sent = 0;   // bytes after the leading DLE, unstuffed
    int size = -1;  // the size byte, once it is held
    // Id, size, data and checksum are size + 3 bytes: whatever runs on past
    // them was never a packet, and is framed as the text it runs into.
    auto overrun = [&] { return size >= 0 && sent > size + 3; };
    auto asText = [&] {
        CutUnit text = FrameText(buffer + 1, held - 1);
        return text.found ? Cut(text.wireLength + 1, text.length + 1) : CutUnit{};
    };
    for (int i = 1; i < held;) {
        // The bytes up to the next DLE are data as they stand.
        const void* dle = std::memchr(buffer + i, kDle, static_cast<size_t>(held - i));
        const int at = dle ? static_cast<int>(static_cast<const uint8_t*>(dle) - buffer) : held;
        if (size < 0 && sent + (at - i) >= 2) size = buffer[i + 1 - sent];
        sent += at - i;
        if (overrun()) return asText();
        if (at == held) break;
        if (at + 1 >= held) return {};  // the pair is not complete yet
        const uint8_t next = buffer[at + 1];
        if (next == kEtx) {
            end = at + 2;
            break;
        }
        if (next != kDle) return Cut(at, at);
        // A stuffed DLE: data, never an end.
        if (++sent == 2) size = kDle;
        if (overrun()) return asText();
        i = at + 2;
    }
    if (end == 0) return {};
    // Every DLE before the closing pair is the first of a stuffed pair: the
    // runs between them move down, each pair becomes one DLE.
    const int stop = end - 2;
    int out = 1;
    for (int in = 1; in < stop;) {
        const void* dle = std::memchr(buffer + in, kDle, static_cast<size_t>(stop - in));
        const int run = (dle ? static_cast<int>(static_cast<const uint8_t*>(dle) - buffer) : stop) - in;
        if (out != in) std::memmove(buffer + out, buffer + in, static_cast<size_t>(run));
        out += run;
        in += run;
        if (in < stop) {
            buffer[out++] = kDle;
            in += 2;
        }
    }
    buffer[out++] = kDle;
    buffer[out++] = kEtx;
    return Cut(end, out);
}

CutUnit FrameLinesAndPackets(uint8_t* buffer, int held) {
    if (held <= 0) return {};
    if (buffer[0] == kDle) return FindPacketEnd(buffer, held);
    return FrameText(buffer, held);
}

CutUnit FrameMessages(DecoderState& state, int& held, bool words) {
    uint8_t* buffer = state.inputBuffer;
    for (;;) {
        // An announcement word at the start goes first, so that a message header
        // arriving in the same read does not push it out.
        if (words && (IsAnnounceWord1(buffer, held) || IsAnnounceWord2(buffer, held)))
            return Cut(static_cast<int>(AnnounceWord1.size()), static_cast<int>(AnnounceWord1.size()));
        int header = -1;
        for (int i = 0; i + 1 < held; ++i) {
            const void* ff = std::memchr(buffer + i, 0xFF, static_cast<size_t>(held - 1 - i));
            if (!ff) break;
            i = static_cast<int>(static_cast<const uint8_t*>(ff) - buffer);
            if (buffer[i + 1] == 0x81) {
                header = i;
                break;
            }
        }
        if (words) {
            // An announcement word behind noise is still a word: drop the noise.
            int word = FindWord(buffer, header < 0 ? held : header);
            if (word > 0) {
                held -= word;
                std::memmove(buffer, buffer + word, static_cast<size_t>(held));
                state.inputLength = held;
                continue;
            }
        }
        if (header < 0) return {};
        int available = held - header;
        if (available >= 10) {
            int count = ReadWord(buffer + header + 4);
            int length = count == 0 ? 10 : 2 * count + 12;
            if (available >= length) {
                if (header > 0) {
                    std::memmove(buffer, buffer + header, static_cast<size_t>(available));
                    held = available;
                    state.inputLength = held;
                }
                return Cut(length, length);
            }
        }
        if (state.inputLength < kInputBufferSize) return {};
        // A message that cannot fit: give up its header and look again behind it.
        int drop = header + 2;
        held -= drop;
        std::memmove(buffer, buffer + drop, static_cast<size_t>(held));
        state.inputLength = held;
    }
}

bool IsChecksummedSentence(const uint8_t* unit, int length) {
    // $GPGSA,A,3,,,,,,,,,,,,,2.5,1.3,2.1*39 CR LF: the first '*', two hex
    // digits, then the line end.
    const int stated = StatedChecksum(unit, length);
    if (stated < 0) return false;
    bool earlierStar = false;
    const uint8_t sum = XorOfBytes(unit + 1, static_cast<size_t>(length - 6), earlierStar);
    return !earlierStar && sum == stated;
}

bool IsGarminPacket(const uint8_t* unit, int length) {
    if (length < 6 || unit[0] != kDle) return false;
    if (unit[length - 2] != kDle || unit[length - 1] != kEtx) return false;
    if (length != unit[2] + 6) return false;
    return unit[length - 3] == GarminChecksum(unit, static_cast<size_t>(length));
}

bool IsRockwellMessage(const uint8_t* unit, int length) {
    if (length < 10 || unit[0] != 0xFF || unit[1] != 0x81) return false;
    unsigned sum = 0;
    for (int w = 0; w < 5; ++w) sum += ReadWord(unit + 2 * w);
    if ((sum & 0xFFFF) != 0) return false;
    int count = ReadWord(unit + 4);
    if (count == 0) return length == 10;
    if (length != 2 * count + 12) return false;
    sum = 0;
    for (int w = 0; w <= count; ++w) sum += ReadWord(unit + 10 + 2 * w);
    return (sum & 0xFFFF) == 0;
}

bool BeginsWithWord(const uint8_t* unit, int length, const char* word, size_t wordLength) {
    return length >= 0 && static_cast<size_t>(length) >= wordLength && std::memcmp(unit, word, wordLength) == 0;
}

bool IsAnnounceWord1(const uint8_t* unit, int length) {
    return BeginsWithWord(unit, length, AnnounceWord1.data(), AnnounceWord1.size());
}

bool IsAnnounceWord2(const uint8_t* unit, int length) {
    return BeginsWithWord(unit, length, AnnounceWord2.data(), AnnounceWord2.size());
}

bool IsSentenceOrPacket(const uint8_t* unit, int length) {
    return length > 0 && (unit[0] == kDle ? IsGarminPacket(unit, length) : IsChecksummedSentence(unit, length));
}

bool ValidateFrame(const DeviceInfo& device, const uint8_t* unit, int length, int sentence) {
    if (length <= 0 || length > kInputBufferSize) return false;
    for (std::string_view word : device.announcements)
        if (BeginsWithWord(unit, length, word.data(), word.size())) return true;
    // What the framing found of a line stands for a check that reads a line
    // that is no packet as a checksummed sentence, as both of these do.
    if (sentence >= 0 && unit[0] != kDle && (device.check == IsSentenceOrPacket || device.check == IsChecksummedSentence))
        return sentence == 1;
    return device.check(unit, length);
}

namespace {
CutUnit CutLinesAndPackets(DecoderState& state, int& held) { return FrameLinesAndPackets(state.inputBuffer, held); }
CutUnit CutMessagesAndWords(DecoderState& state, int& held) { return FrameMessages(state, held, true); }
CutUnit CutMessages(DecoderState& state, int& held) { return FrameMessages(state, held, false); }
}  // namespace

const Framing kLinesAndPackets{"lines and packets", CutLinesAndPackets, true, true, FrameLinesAndPackets};
const Framing kMessagesAndWords{"messages and announcement words", CutMessagesAndWords, false, true};
const Framing kMessages{"messages", CutMessages, false, false};

}  // namespace vexa
