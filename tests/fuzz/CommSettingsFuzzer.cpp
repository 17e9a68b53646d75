// libFuzzer target of the line settings: the user's settings text
// ("4800,8,N,1") and the line text built from it ("baud=4800 parity=N data=8
// stop=1"). Input: the text, read both ways.
//
// Checks: a settings text's line text is accepted exactly when its fields are
// a line a termios port can take, and gives those fields; a line text that is
// accepted gives values in range that, written out again, read back the same.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/CommSettings.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameLine(const vexa::LineSettings& a, const vexa::LineSettings& b) {
    return a.baud == b.baud && a.dataBits == b.dataBits && a.parity == b.parity && a.stopBits == b.stopBits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = vexa::fuzz::Text(data, size);

    const vexa::SettingsFields fields = vexa::ParseSettingsText(text);
    VEXA_FUZZ_CHECK(fields.stopIndex >= 0 && fields.stopIndex <= 3);
    char line[96];
    const size_t length = vexa::FormatLineText(fields, line, sizeof line);
    VEXA_FUZZ_CHECK(length > 0 && length < sizeof line && line[length] == '\0' && std::strlen(line) == length);
    VEXA_FUZZ_CHECK(vexa::FormatLineText(fields, line, length) == 0);
    vexa::FormatLineText(fields, line, sizeof line);
    const char parity = Upper(fields.parity);
    const bool fits = fields.baud > 0 && fields.baud <= UINT32_MAX &&
                      vexa::BaudConstant(static_cast<uint32_t>(fields.baud)) != 0 && parity != 0 &&
                      std::strchr("NOEMS", parity) && fields.dataBits >= 5 && fields.dataBits <= 8 &&
                      (fields.stopIndex == 1 || (fields.stopIndex == 3 && fields.dataBits == 5) ||
                       (fields.stopIndex == 2 && fields.dataBits >= 6));
    vexa::LineSettings built;
    VEXA_FUZZ_CHECK(vexa::BuildLineSettings(line, built) == fits);
    if (fits)
        VEXA_FUZZ_CHECK(built.baud == fields.baud && built.dataBits == fields.dataBits && built.parity == parity &&
                        built.stopBits == fields.stopIndex);

    vexa::LineSettings direct;
    if (!vexa::BuildLineSettings(text, direct)) return 0;
    VEXA_FUZZ_CHECK(vexa::BaudConstant(direct.baud) != 0);
    VEXA_FUZZ_CHECK(direct.dataBits >= 5 && direct.dataBits <= 8);
    VEXA_FUZZ_CHECK(direct.parity != 0 && std::strchr("NOEMS", direct.parity));
    VEXA_FUZZ_CHECK(direct.stopBits >= 1 && direct.stopBits <= 3);
    vexa::SettingsFields again;
    again.baud = static_cast<long>(direct.baud);
    again.dataBits = direct.dataBits;
    again.parity = static_cast<char>(direct.parity);
    again.stopIndex = direct.stopBits;
    VEXA_FUZZ_CHECK(vexa::FormatLineText(again, line, sizeof line) > 0);
    vexa::LineSettings rebuilt;
    VEXA_FUZZ_CHECK(vexa::BuildLineSettings(line, rebuilt) && SameLine(rebuilt, direct));
    return 0;
}
