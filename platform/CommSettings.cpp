/*
 * Turns serial line settings from text into values and back. A user's text goes through
 * ParseSettingsText, which is lenient and fills gaps with defaults; FormatLineText writes the
 * resulting fields as key=value text, and BuildLineSettings reads that form strictly and refuses
 * what the line cannot do. So a bad value passes the first two steps and is caught in the last.
 * One table of speeds feeds the lookups in both directions and, at compile time, the offered and
 * searched lists.
 */
#include "platform/CommSettings.h"

#include "LineSpeed.h"

#include <array>
#include <charconv>
#include <cstring>

namespace vexa {
namespace {

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The leading integer of `s` after its blanks, with an optional sign; 0 when
// there is none or it does not fit.
long LeadingNumber(std::string_view s) {
    // Reading stops at the first character that is not a digit, so "4800,8,N,1" gives 4800 without
    // being cut at the comma first. The sign is taken off by hand because from_chars accepts no
    // '+'. A result of 0 does not tell a real zero from a failure.
    s = TrimBlanks(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    long value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end == s.data()) return 0;
    return negative ? -value : value;
}

constexpr char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

// A field's number as the whole of its text, nothing before or after.
bool WholeNumber(std::string_view s, uint32_t& value) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The end check refuses "96x", where from_chars stops early but reports success. Reading into
    // an unsigned type also refuses any sign.
    return ec == std::errc{} && end == s.data() + s.size() && !s.empty();
}

// The search orders above 0 must run from 1 upwards without gaps or repeats, since each one less 1
// is an index into kSearched. A gap would index past its end and stop the build; a repeat would
// leave a speed of 0 in the list. Rows stay in rising order because kOffered keeps the order of
// the table.
constexpr BaudRate kBauds[] = {
    // baud     text        constant                    offered searched
    {50,        "50",       VEXA_LINE_SPEED(50),        false, 0},
    {75,        "75",       VEXA_LINE_SPEED(75),        false, 0},
    {110,       "110",      VEXA_LINE_SPEED(110),       false, 0},
    {134,       "134",      VEXA_LINE_SPEED(134),       false, 0},
    {150,       "150",      VEXA_LINE_SPEED(150),       false, 0},
    {200,       "200",      VEXA_LINE_SPEED(200),       false, 0},
    {300,       "300",      VEXA_LINE_SPEED(300),       true,  0},
    {600,       "600",      VEXA_LINE_SPEED(600),       true,  0},
    {1200,      "1200",     VEXA_LINE_SPEED(1200),      true,  0},
    {1800,      "1800",     VEXA_LINE_SPEED(1800),      false, 0},
    {2400,      "2400",     VEXA_LINE_SPEED(2400),      true,  0},
    {4800,      "4800",     VEXA_LINE_SPEED(4800),      true,  2},
    {9600,      "9600",     VEXA_LINE_SPEED(9600),      true,  1},
    {19200,     "19200",    VEXA_LINE_SPEED(19200),     true,  6},
    {38400,     "38400",    VEXA_LINE_SPEED(38400),     true,  3},
    {57600,     "57600",    VEXA_LINE_SPEED(57600),     true,  5},
    {115200,    "115200",   VEXA_LINE_SPEED(115200),    true,  4},
    {230400,    "230400",   VEXA_LINE_SPEED(230400),    false, 0},
    {460800,    "460800",   VEXA_LINE_SPEED(460800),    false, 0},
    {500000,    "500000",   VEXA_LINE_SPEED(500000),    false, 0},
    {576000,    "576000",   VEXA_LINE_SPEED(576000),    false, 0},
    {921600,    "921600",   VEXA_LINE_SPEED(921600),    false, 0},
    {1000000,   "1000000",  VEXA_LINE_SPEED(1000000),   false, 0},
    {1152000,   "1152000",  VEXA_LINE_SPEED(1152000),   false, 0},
    {1500000,   "1500000",  VEXA_LINE_SPEED(1500000),   false, 0},
    {2000000,   "2000000",  VEXA_LINE_SPEED(2000000),   false, 0},
    {2500000,   "2500000",  VEXA_LINE_SPEED(2500000),   false, 0},
    {3000000,   "3000000",  VEXA_LINE_SPEED(3000000),   false, 0},
    {3500000,   "3500000",  VEXA_LINE_SPEED(3500000),   false, 0},
    {4000000,   "4000000",  VEXA_LINE_SPEED(4000000),   false, 0},
};

// Counted at compile time because the result is the size of the array below; a new offered row
// needs no other change.
constexpr size_t CountOffered() {
    size_t n = 0;
    for (const BaudRate& b : kBauds) n += b.offered ? 1 : 0;
    return n;
}

constexpr size_t CountSearched() {
    size_t n = 0;
    for (const BaudRate& b : kBauds) n += b.searchOrder > 0 ? 1 : 0;
    return n;
}

constexpr auto kOffered = [] {
    std::array<std::string_view, CountOffered()> texts{};
    size_t k = 0;
    for (const BaudRate& b : kBauds)
        if (b.offered) texts[k++] = b.text;
    return texts;
}();

// Places each speed by its search order rather than its row: 9600 has order 1 and goes to slot 0,
// 4800 has order 2 and goes to slot 1, giving 9600, 4800, 38400, 115200, 57600, 19200.
constexpr auto kSearched = [] {
    std::array<uint32_t, CountSearched()> bauds{};
    for (const BaudRate& b : kBauds)
        if (b.searchOrder > 0) bauds[static_cast<size_t>(b.searchOrder - 1)] = b.baud;
    return bauds;
}();

}  // namespace

// These spans view constants that live as long as the program, so callers may keep them.
std::span<const BaudRate> BaudRateTable() { return kBauds; }
std::span<const std::string_view> OfferedBaudTexts() { return kOffered; }
std::span<const uint32_t> SearchedBauds() { return kSearched; }

// The 0 for an unknown speed is what BuildLineSettings tests to refuse a baud rate.
unsigned BaudConstant(uint32_t baud) {
    for (const BaudRate& e : kBauds)
        if (e.baud == baud) return e.constant;
    return 0;
}

uint32_t BaudOfConstant(unsigned constant) {
    for (const BaudRate& e : kBauds)
        if (e.constant == constant) return e.baud;
    return 0;
}

bool IsAutoBaud(std::string_view field) { return EqualsNoCase(TrimBlanks(field), kAutoBaudText); }

// 4800,8,N,1
SettingsFields ParseSettingsText(std::string_view text) {
    SettingsFields f;
    size_t first = text.find(',');
    // Without a comma `first` is npos and substr takes the whole text, so a bare "auto" is
    // recognised too.
    f.autoBaud = IsAutoBaud(text.substr(0, first));
    f.baud = f.autoBaud ? 0 : LeadingNumber(text);
    // Each early return leaves the later fields at their defaults, so "4800" alone reads as
    // 4800,8,N,1.
    if (first == std::string_view::npos) return f;
    std::string_view rest = text.substr(first + 1);
    // A field that is present but empty is not a missing one: "4800,,N,1" gives 0 data bits, not
    // 8, and BuildLineSettings then refuses it.
    f.dataBits = LeadingNumber(rest.substr(0, rest.find(',')));
    size_t second = rest.find(',');
    if (second == std::string_view::npos) return f;
    rest = rest.substr(second + 1);
    // The parity is one character, whatever it is; only the blanks before it
    // are passed over (a blank is never a parity).
    std::string_view parityField = rest;
    while (!parityField.empty() && IsBlank(parityField.front())) parityField.remove_prefix(1);
    f.parity = parityField.empty() ? '\0' : parityField.front();
    size_t third = rest.find(',');
    if (third == std::string_view::npos) return f;
    std::string_view stop = TrimBlanks(rest.substr(third + 1));
    // Tested before the number is read, as LeadingNumber would stop at the point and make 1.5 into
    // 1.
    if (stop == "1.5") {
        f.stopIndex = 3;
    } else {
        long n = LeadingNumber(stop);
        f.stopIndex = n >= 0 && n <= 2 ? static_cast<int>(n) : 1;
    }
    return f;
}

std::string_view StopBitsText(int stopIndex) {
    switch (stopIndex) {
        case 0: return "0";
        case 2: return "2";
        case 3: return "1.5";
        default: return "1";
    }
}

size_t FormatLineText(const SettingsFields& fields, char* out, size_t size) {
    // `put` checks no bounds, so this buffer must hold the longest text: 25 characters of keys and
    // blanks, two longs of up to 20 each, one parity character and "1.5" make 69.
    char text[96];
    char* p = text;
    char* const end = text + sizeof text;
    auto put = [&](std::string_view s) {
        std::memcpy(p, s.data(), s.size());
        p += s.size();
    };
    put("baud=");
    p = std::to_chars(p, end, fields.baud).ptr;
    put(" parity=");
    if (fields.parity != '\0') *p++ = fields.parity;
    put(" data=");
    p = std::to_chars(p, end, fields.dataBits).ptr;
    put(" stop=");
    put(StopBitsText(fields.stopIndex));
    size_t length = static_cast<size_t>(p - text);
    // The extra 1 is the terminating zero: "baud=4800 parity=N data=8 stop=1" has 32 characters
    // and needs a size of 33. When it does not fit, `out` is left untouched rather than cut short.
    if (length + 1 > size) return 0;
    std::memcpy(out, text, length);
    out[length] = '\0';
    return length;
}

// baud=4800 parity=N data=8 stop=1
bool BuildLineSettings(std::string_view text, LineSettings& out) {
    // Values gather here and reach `out` only after the last check, which keeps it unchanged on
    // every refusal.
    LineSettings built;
    bool haveBaud = false, haveParity = false, haveData = false, haveStop = false;
    while (true) {
        while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
        if (text.empty()) break;
        size_t blank = 0;
        while (blank < text.size() && !IsBlank(text[blank])) ++blank;
        std::string_view token = text.substr(0, blank);
        text.remove_prefix(blank);
        size_t equals = token.find('=');
        // Blanks end a token, so "baud = 4800" is refused here: its first token is "baud" with no
        // equals sign.
        if (equals == std::string_view::npos) return false;
        std::string_view key = token.substr(0, equals), value = token.substr(equals + 1);
        uint32_t number = 0;
        if (EqualsNoCase(key, "baud")) {
            // A repeated key is refused even if it gives the same value. The number must be read
            // before BaudConstant looks it up.
            if (haveBaud || !WholeNumber(value, number) || BaudConstant(number) == 0) return false;
            built.baud = number;
            haveBaud = true;
        } else if (EqualsNoCase(key, "parity")) {
            if (haveParity || value.size() != 1) return false;
            // Stored in upper case, so "parity=n" and "parity=N" build the same description.
            char p = Upper(value.front());
            if (std::string_view("NOEMS").find(p) == std::string_view::npos) return false;
            built.parity = p;
            haveParity = true;
        } else if (EqualsNoCase(key, "data")) {
            if (haveData || !WholeNumber(value, number) || number < 5 || number > 8) return false;
            built.dataBits = static_cast<uint8_t>(number);
            haveData = true;
        } else if (EqualsNoCase(key, "stop")) {
            if (haveStop) return false;
            // The 3 stored for "1.5" is a code, not a count, and matches the stop index that
            // StopBitsText spells as "1.5". A stop of "0" can come from ParseSettingsText but is
            // refused here.
            if (value == "1") built.stopBits = 1;
            else if (value == "2") built.stopBits = 2;
            else if (value == "1.5") built.stopBits = 3;
            else return false;
            haveStop = true;
        } else {
            return false;
        }
    }
    // Text that is empty or all blanks is refused here too. The stop and data bits can be compared
    // only after the loop, because the keys come in any order: in "stop=1.5 data=5" the stop bits
    // are read first.
    if (!haveBaud || !haveParity || !haveData || !haveStop) return false;
    // One stop-bit setting of the UART gives 1.5 with 5-bit characters and 2
    // with longer ones.
    if (built.stopBits == 3 && built.dataBits != 5) return false;
    if (built.stopBits == 2 && built.dataBits == 5) return false;
    out = built;
    return true;
}

}  // namespace vexa
