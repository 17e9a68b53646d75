#pragma once
// Line settings texts. Two forms meet here: the user's settings text
// ("4800,8,N,1", as stored with the receiver configuration) and the line text
// "baud=4800 parity=N data=8 stop=1" from which a line description is built,
// as the platform's own builder of line descriptions would do it. Pure
// functions, no allocation, safe on any thread.

#include <cstddef>
#include <string_view>

#include "platform/Port.h"

namespace vexa {

// The line text of transfers with the Garmin receivers.
inline constexpr std::string_view kTransferLineText = "baud=9600 parity=N data=8 stop=1";

// The pieces of a user's settings text, before the line decides what it can do.
struct SettingsFields {
    long baud = 0;       // leading number of the text, 0 when there is none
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

// The termios speed constant of `baud`, or 0 when termios has none.
unsigned BaudConstant(uint32_t baud);

}  // namespace vexa
