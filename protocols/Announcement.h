#pragma once
// The words with which the maker's two receivers announce themselves (six
// upper-case letters and CR LF each), and the query that answers the first.
// Both models send AnnounceWord1; only the binary model sends AnnounceWord2.

#include <array>
#include <string_view>

#include "protocols/Codec.h"

namespace vexa {

inline constexpr std::string_view kAnnounceLetters1 = "VXREDY";
inline constexpr std::string_view kAnnounceLetters2 = "VXBINR";
inline constexpr std::string_view AnnounceWord1 = "VXREDY\r\n";
inline constexpr std::string_view AnnounceWord2 = "VXBINR\r\n";

namespace detail {
constexpr bool IsWordOfLetters(std::string_view letters, std::string_view word) {
    if (letters.size() != 6 || word.size() != 8 || word.substr(0, 6) != letters || word.substr(6) != "\r\n")
        return false;
    for (char c : letters)
        if (c < 'A' || c > 'Z') return false;
    return true;
}
static_assert(IsWordOfLetters(kAnnounceLetters1, AnnounceWord1) && IsWordOfLetters(kAnnounceLetters2, AnnounceWord2));
static_assert(kAnnounceLetters1 != kAnnounceLetters2);

constexpr std::array<char, 18> MakeAnnounceReply() {
    // $IIGPQ,<letters>*hh CR LF
    std::array<char, 18> reply{};
    constexpr std::string_view head = "$IIGPQ,";
    size_t n = 0;
    for (char c : head) reply[n++] = c;
    for (char c : kAnnounceLetters1) reply[n++] = c;
    // The checksum covers everything between the '$' and the '*'.
    uint8_t sum = NmeaChecksum(std::string_view(reply.data() + 1, n - 1));
    constexpr char hex[] = "0123456789ABCDEF";
    reply[n++] = '*';
    reply[n++] = hex[sum >> 4];
    reply[n++] = hex[sum & 0x0F];
    reply[n++] = '\r';
    reply[n++] = '\n';
    return reply;
}
inline constexpr std::array<char, 18> kAnnounceReplyBytes = MakeAnnounceReply();
}  // namespace detail

inline constexpr std::string_view AnnounceReply(detail::kAnnounceReplyBytes.data(),
                                                detail::kAnnounceReplyBytes.size());

}  // namespace vexa
