#pragma once
// The words with which the maker's two receivers announce themselves, and the
// query that answers the first. Both models send AnnounceWord1; only the
// binary model sends AnnounceWord2.

#include <array>
#include <string_view>

#include "protocols/Codec.h"

namespace vexa {

inline constexpr std::string_view kAnnounceLetters1 = "VXRDY1";
inline constexpr std::string_view kAnnounceLetters2 = "VXBIN2";
inline constexpr std::string_view AnnounceWord1 = "VXRDY1\r\n";
inline constexpr std::string_view AnnounceWord2 = "VXBIN2\r\n";

namespace detail {
constexpr std::array<char, 18> MakeAnnounceReply() {
    // $IIGPQ,<letters>*hh CR LF
    std::array<char, 18> reply{};
    constexpr std::string_view head = "$IIGPQ,";
    size_t n = 0;
    for (char c : head) reply[n++] = c;
    for (char c : kAnnounceLetters1) reply[n++] = c;
    uint8_t sum = NmeaChecksum(std::string_view("IIGPQ,VXRDY1"));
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
