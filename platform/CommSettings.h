#pragma once
// Line settings texts. Two forms meet here: the user's settings text
// ("4800,8,N,1", as stored with the receiver configuration) and the line text
// "baud=4800 parity=N data=8 stop=1" from which a line description is built,
// as the platform's own builder of line descriptions would do it. Pure
// functions, no allocation, safe on any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/Port.h"

namespace vexa {

// The line text of transfers with the Garmin receivers.
inline constexpr std::string_view kTransferLineText = "baud=9600 parity=N data=8 stop=1";

// Every line speed the program knows, in rising order: the speeds a termios
// line can run at (all of which a Windows line takes too), which of them the user is offered in a settings text, and
// the order in which the speed search tries them (0: not tried).
struct BaudRate {
    uint32_t baud;
    std::string_view text;  // "4800", as a settings text spells it
    unsigned constant;      // the termios speed constant; on Windows the speed itself
    bool offered;           // one of the baud choices of a settings text
    int searchOrder;        // 1 is tried first
};
std::span<const BaudRate> BaudRateTable();

// The offered speeds as texts, slowest first: "300" ... "115200".
std::span<const std::string_view> OfferedBaudTexts();

// The speeds the speed search tries, in its order: 9600 first.
std::span<const uint32_t> SearchedBauds();

// What a settings text holds in place of a speed when the receiver's speed is
// to be found on the line ("auto,8,N,1"); compared ignoring case.
inline constexpr std::string_view kAutoBaudText = "auto";

// Whether `field`, blanks around it passed over, is kAutoBaudText.
bool IsAutoBaud(std::string_view field);

// The pieces of a user's settings text, before the line decides what it can do.
struct SettingsFields {
    long baud = 0;       // leading number of the text, 0 when there is none
    bool autoBaud = false;  // the first field is "auto": baud stays 0
    long dataBits = 8;   // number after the first comma
    char parity = 'N';   // first character of the third field, 0 when it is empty
    int stopIndex = 1;   // 0 "0", 1 "1", 2 "2", 3 "1.5"
};

// Reads "baud,data,parity,stop"; every field but the first may be missing.
// Blanks around each field are skipped, so "4800, 8, N, 1" reads as
// "4800,8,N,1". A stop field of exactly "1.5" is index 3; otherwise its
// leading number when that is 0, 1 or 2, and 1 for anything else.
SettingsFields ParseSettingsText(std::string_view text);

// The stop-bit index as the line text spells it: "0", "1", "2", "1.5"; "1"
// for an index outside 0 to 3.
std::string_view StopBitsText(int stopIndex);

// Writes "baud=%d parity=%c data=%d stop=%s" for `fields` into `out` with its
// terminating zero; the length, or 0 when `size` is too small. An empty
// parity writes "parity=" with nothing after it, which the builder refuses.
size_t FormatLineText(const SettingsFields& fields, char* out, size_t size);

// Builds a line description from a line text: the four keys baud, parity,
// data and stop, each once, in any order, separated by blanks. Refuses (false,
// `out` unchanged) what a termios line cannot do: a baud rate without a
// termios speed, a parity other than N, O, E, M or S (either case; mark and
// space use CMSPAR), data bits outside 5 to 8, stop bits other than 1, 1.5 and
// 2. A UART sends 1.5 stop bits when it is told to send two with 5-bit
// characters, so 1.5 is accepted with 5 data bits only, and 2 with 6 to 8.
bool BuildLineSettings(std::string_view text, LineSettings& out);

// The speed constant of `baud` (termios's, or on Windows the speed itself), or
// 0 when the table has none.
unsigned BaudConstant(uint32_t baud);
// The speed of a termios speed constant, or 0 for one not in the table.
uint32_t BaudOfConstant(unsigned constant);

}  // namespace vexa
