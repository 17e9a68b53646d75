/*
 * Parses the module's identifier texts into the binary GUIDs that the COM code compares and
 * registers with.
 */
#include "control/com/ComIds.h"

#include "control/com/OleParts.h"
#include "control/module/vexa32.h"

namespace vexa::com {
namespace {

constexpr int HexDigit(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" at compile time; a malformed text
// does not compile.
constexpr GUID GuidFromText(const char* text) {
    unsigned char bytes[16]{};
    int n = 0;
    for (int i = 1; text[i] != '}'; ++i) {
        if (text[i] == '-') continue;
        const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
        // The n == 16 test stops a seventeenth byte before it is written past the array.
        if (high < 0 || low < 0 || n == 16) throw "not a class id";
        bytes[n++] = static_cast<unsigned char>(high * 16 + low);
        ++i;
    }
    if (n != 16) throw "not a class id";
    GUID guid{};
    // The text holds numbers high byte first: 12345678 gives bytes 12, 34, 56, 78 and Data1
    // 0x12345678.
    guid.Data1 = (static_cast<unsigned long>(bytes[0]) << 24) | (static_cast<unsigned long>(bytes[1]) << 16) |
                 (static_cast<unsigned long>(bytes[2]) << 8) | bytes[3];
    guid.Data2 = static_cast<unsigned short>((bytes[4] << 8) | bytes[5]);
    guid.Data3 = static_cast<unsigned short>((bytes[6] << 8) | bytes[7]);
    // Data4 is a byte array, so the text's order is kept.
    for (int i = 0; i < 8; ++i) guid.Data4[i] = bytes[8 + i];
    return guid;
}

}  // namespace

const CLSID kClsidControl = GuidFromText(VEXA_CLSID_VEXACTRL_TEXT);
const IID kIidDispatchInterface = GuidFromText(VEXA_IID_DVEXA_TEXT);
const IID kIidEventInterface = GuidFromText(VEXA_IID_DVEXAEVENTS_TEXT);
const GUID kLibid = GuidFromText(VEXA_LIBID_VEXALIB_TEXT);

}  // namespace vexa::com

// This definition is at global scope; the unnamed namespace's function is still reachable through
// its enclosing namespace.
const CLSID CLSID_VEXAPropPage = vexa::com::GuidFromText(VEXA_CLSID_VEXAPROPPAGE_TEXT);
