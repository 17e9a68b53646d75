/*
 * Generates two source texts for the Windows build, an IDL type library and a resource script, and
 * returns each as a string without touching a file. The IDL side walks the method and event tables
 * and turns both kinds of row into members through one shared helper. The resource side writes
 * version data, strings and file references, then translates each dialog template into numeric
 * window styles with the symbolic names as trailing comments. The two outputs have different rules
 * for quoting, so each has its own literal helper and they must not be swapped.
 */
#include "control/module/WindowsResources.h"

#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>
#include <utility>

#include "control/DialogTemplates.h"
#include "control/core/Dispatch.h"
#include "control/core/StringTable.h"
#include "control/module/vexa32.h"
#include "ui/InitTemplate.h"

namespace vexa {
namespace {

// In resource order; the module's own and the Initialize dialog's.
constexpr const DialogTemplate* kTemplates[] = {&kAboutTemplate, &kPropPageTemplate, &kInitTemplate,
                                                &kMonitorTemplate, &kNotifyHostTemplate};

// Both names go into the IDL unquoted, after "coclass", so they must be valid identifiers.
constexpr std::string_view kPropPageClassName = "VEXAPropPage";
constexpr std::string_view kControlClassName = "VEXA";

// "{...}" as the registry writes it, bare as IDL wants it.
std::string_view Bare(std::string_view guid) {
    // The size test comes first because front() and back() need a non-empty view. The result
    // points into the caller's text and lives no longer than that: a 38-character id in braces
    // gives the 36 characters between them.
    if (guid.size() >= 2 && guid.front() == '{' && guid.back() == '}') return guid.substr(1, guid.size() - 2);
    return guid;
}

// An IDL or C string literal.
std::string IdlQuoted(std::string_view text) {
    // Only quotes and backslashes are escaped; a line break would pass through as it is, so the
    // texts given must be single lines.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

// A resource-script literal: a quote is doubled, a backslash escaped.
std::string RcQuoted(std::string_view text) {
    // The text 5" a\b comes out as "5"" a\\b". A backslash before the quote, as in C, would not do
    // here, because resource scripts write a quote inside a literal as two.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        if (c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

// Differs from the JSON library's names in one place: a Bool is VARIANT_BOOL here and BOOL there.
// A new VarType needs a case in both switches, or it falls through to "void".
std::string_view IdlType(VarType type) {
    switch (type) {
    case VarType::Empty: return "void";
    case VarType::Bool: return "VARIANT_BOOL";
    case VarType::Int32: return "long";
    case VarType::Double: return "double";
    case VarType::String: return "BSTR";
    case VarType::DoubleRef: return "double*";
    }
    return "void";
}

// An Int32 parameter n followed by an optional DoubleRef d gives "[in] long n, [in, out, optional]
// double* d".
std::string IdlParams(std::span<const ParamInfo> params) {
    std::string out;
    for (size_t i = 0; i < params.size(); ++i) {
        const ParamInfo& p = params[i];
        if (i) out += ", ";
        // The bracket stays open here so that "optional" can still join the attribute list; the "]
        // " below closes it for both cases.
        out += p.type == VarType::DoubleRef ? "[in, out" : "[in";
        if (p.optional) out += ", optional";
        out += "] ";
        out += IdlType(p.type);
        out += ' ';
        out += p.name;
    }
    return out;
}

// Shared by methods and events, so both kinds of member have the same form. `name` is written bare
// and must be an identifier, while `help` is quoted.
void IdlMember(std::string& out, int32_t id, std::string_view help, VarType result, std::string_view name,
               std::span<const ParamInfo> params) {
    out += "        [id(" + std::to_string(id) + "), helpstring(" + IdlQuoted(help) + ")] ";
    out += IdlType(result);
    out += ' ';
    out += name;
    out += '(' + IdlParams(params) + ");\n";
}

// Pads to eight digits, so 0x80 gives 0x00000080; with the terminator that takes 11 of the 16
// bytes.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Window style bits of the Windows headers, for the few the templates use.
constexpr uint32_t kWsPopup = 0x80000000, kWsChild = 0x40000000, kWsVisible = 0x10000000,
                   kWsCaption = 0x00C00000, kWsBorder = 0x00800000, kWsSysMenu = 0x00080000,
                   kWsVScroll = 0x00200000, kWsTabStop = 0x00010000;
constexpr uint32_t kDsSetFont = 0x40, kDsModalFrame = 0x80;
constexpr uint32_t kWsExTransparent = 0x20;

// `style` is what takes effect in the script; `names` only feeds the comment at the end of the
// line. Nothing checks one against the other, so change them together. The names leave out
// WS_CHILD and, for shown controls, WS_VISIBLE.
struct ControlStyle {
    std::string_view windowClass;
    uint32_t style;
    std::string_view names;
};

// What each kind is on Windows; the kinds mirror the standard controls.
ControlStyle StyleOf(ControlKind kind) {
    // The base of all kinds but HiddenButton, 0x50000000. The low bits mean something different in
    // each window class: 0x3 is CBS_DROPDOWNLIST on a ComboBox, BS_AUTOCHECKBOX on a Button and
    // SS_ICON on a Static.
    constexpr uint32_t shown = kWsChild | kWsVisible;
    switch (kind) {
    case ControlKind::DropList:
        // Adds up to 0x50210003.
        return {"ComboBox", shown | 0x3 | kWsVScroll | kWsTabStop, "CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP"};
    case ControlKind::Edit:
        return {"Edit", shown | 0x80 | kWsBorder | kWsTabStop, "ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP"};
    case ControlKind::Check: return {"Button", shown | 0x3 | kWsTabStop, "BS_AUTOCHECKBOX | WS_TABSTOP"};
    case ControlKind::DefaultButton: return {"Button", shown | 0x1 | kWsTabStop, "BS_DEFPUSHBUTTON | WS_TABSTOP"};
    case ControlKind::Button: return {"Button", shown | kWsTabStop, "BS_PUSHBUTTON | WS_TABSTOP"};
    // Leaves out WS_VISIBLE, which RcDialog notices and answers with an explicit NOT, and
    // WS_TABSTOP, so the Tab key does not stop on it.
    case ControlKind::HiddenButton: return {"Button", kWsChild, "BS_PUSHBUTTON, not visible"};
    case ControlKind::Label: return {"Static", shown, "SS_LEFT"};
    case ControlKind::Text: return {"Static", shown | 0xC, "SS_LEFTNOWORDWRAP"};
    case ControlKind::CentredText: return {"Static", shown | 0x1, "SS_CENTER"};
    case ControlKind::Group: return {"Button", shown | 0x7, "BS_GROUPBOX"};
    case ControlKind::Icon: return {"Static", shown | 0x3, "SS_ICON"};
    }
    // A kind without a case above is written as a plain label.
    return {"Static", shown, "SS_LEFT"};
}

// Appends one complete DIALOGEX block, ending in a blank line so that blocks can follow one
// another. The frame decides the window style, and each item becomes one CONTROL line.
void RcDialog(std::string& out, const DialogTemplate& t) {
    // DS_SETFONT is set for every frame because a FONT statement is always written below.
    uint32_t style = kDsSetFont;
    uint32_t exStyle = 0;
    std::string_view names;
    switch (t.frame) {
    case DialogFrame::Modal:
        // With DS_SETFONT this makes 0x80C800C0.
        style |= kDsModalFrame | kWsPopup | kWsCaption | kWsSysMenu;
        names = "DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU";
        break;
    case DialogFrame::Child:
        style |= kWsChild;
        names = "DS_SETFONT | WS_CHILD";
        break;
    case DialogFrame::HiddenPopup:
        style |= kWsPopup;
        exStyle = kWsExTransparent;
        names = "DS_SETFONT | WS_POPUP, WS_EX_TRANSPARENT";
        break;
    }
    out += std::to_string(t.resourceId) + " DIALOGEX " + std::to_string(t.x) + ", " + std::to_string(t.y) + ", " +
           std::to_string(t.width) + ", " + std::to_string(t.height) + "\n";
    out += "STYLE " + Hex(style) + "  // " + std::string(names) + "\n";
    if (exStyle) out += "EXSTYLE " + Hex(exStyle) + "\n";
    // The pointer is tested before its first character; a null or empty caption leaves the
    // statement out.
    if (t.caption && *t.caption) out += "CAPTION " + RcQuoted(t.caption) + "\n";
    // The three values after the font name are the weight, italic and character set fields that
    // the extended dialog form adds.
    out += "FONT " + std::to_string(t.pointSize) + ", " + RcQuoted(kTemplateFontName) + ", 0, 0, 0x1\n";
    out += "BEGIN\n";
    for (const TemplateItem& item : t.items) {
        const ControlStyle s = StyleOf(item.kind);
        // An icon control names its picture, icon 1; unnamed controls take the
        // usual -1.
        const std::string text = item.kind == ControlKind::Icon ? "1" : RcQuoted(item.text ? item.text : "");
        // A CONTROL statement is visible unless told otherwise: the resource
        // compiler adds WS_VISIBLE to the style given.
        const std::string style = Hex(s.style) + ((s.style & kWsVisible) ? "" : " | NOT " + Hex(kWsVisible));
        // The fields must keep this order: text, id, class, style, then x, y, width and height.
        // For a HiddenButton the style field reads "0x40000000 | NOT 0x10000000".
        out += "    CONTROL " + text + ", " + std::to_string(item.id ? item.id : -1) + ", " +
               RcQuoted(s.windowClass) + ", " + style + ", " + std::to_string(item.x) + ", " +
               std::to_string(item.y) + ", " + std::to_string(item.width) + ", " + std::to_string(item.height) +
               "  // " + std::string(s.names) + "\n";
    }
    out += "END\n\n";
}

}  // namespace

// Both dispinterfaces are written before the control's coclass, which refers to them by name.
std::string InterfaceDefinition() {
    std::string out =
        "// Generated from the dispatch table by vexa_winres_gen; edit control/core/Dispatch.h instead.\n"
        "import \"oaidl.idl\";\nimport \"ocidl.idl\";\n\n";
    out += "[uuid(" + std::string(Bare(VEXA_LIBID_VEXALIB_TEXT)) + "), version(" + std::to_string(kTypeLibraryMajor) +
           "." + std::to_string(kTypeLibraryMinor) + "), helpstring(" + IdlQuoted(std::string(kStringControlName) + " module") +
           "), helpfile(\"vexa32.hlp\"), helpcontext(0), control]\n";
    // stdole2.tlb supplies the standard automation types, such as IDispatch, on which a
    // dispinterface rests.
    out += "library " + std::string(kTypeLibraryName) + "\n{\n    importlib(\"stdole2.tlb\");\n\n";

    out += "    [uuid(" + std::string(Bare(VEXA_IID_DVEXA_TEXT)) + "), helpstring(" +
           IdlQuoted("Dispatch interface for " + std::string(kStringControlName)) + ")]\n";
    out += "    dispinterface " + std::string(kDispatchInterfaceName) + "\n    {\n    properties:\n    methods:\n";
    // The span covers only the first paramCount entries, so unused places in a row's parameter
    // storage do not reach the IDL.
    for (const MethodInfo& m : kMethods)
        IdlMember(out, m.dispid, m.help, m.result, m.name,
                  std::span(m.params.data(), static_cast<size_t>(m.paramCount)));
    out += "    };\n\n";

    out += "    [uuid(" + std::string(Bare(VEXA_IID_DVEXAEVENTS_TEXT)) + "), helpstring(" +
           IdlQuoted("Event interface for " + std::string(kStringControlName)) + ")]\n";
    out += "    dispinterface " + std::string(kEventInterfaceName) + "\n    {\n    properties:\n    methods:\n";
    // Events carry no result in their table, so Empty is passed and each is declared void.
    for (const EventInfo& e : kEvents)
        IdlMember(out, e.id, e.help, VarType::Empty, e.name,
                  std::span(e.params.data(), static_cast<size_t>(e.paramCount)));
    out += "    };\n\n";

    out += "    [uuid(" + std::string(Bare(VEXA_CLSID_VEXACTRL_TEXT)) + "), helpstring(" +
           IdlQuoted(kStringControlName) + "), control]\n";
    out += "    coclass " + std::string(kControlClassName) + "\n    {\n";
    out += "        [default] dispinterface " + std::string(kDispatchInterfaceName) + ";\n";
    // "source" marks the interface that the control calls on its listeners rather than one it
    // implements.
    out += "        [default, source] dispinterface " + std::string(kEventInterfaceName) + ";\n    };\n\n";

    out += "    [uuid(" + std::string(Bare(VEXA_CLSID_VEXAPROPPAGE_TEXT)) + "), helpstring(" +
           IdlQuoted(kStringPropPageName) + ")]\n";
    out += "    coclass " + std::string(kPropPageClassName) + "\n    {\n";
    // The first "};" closes the coclass and the second the library block opened near the top.
    out += "        interface IUnknown;\n    };\n};\n";
    return out;
}

std::string ResourceScript(const ResourceFiles& files) {
    // The same four numbers are needed in two forms: the fixed version fields take them with
    // commas, as in 1, 2, 3, 4, and the readable values take them with dots, as in 1.2.3.4.
    const std::string version = std::to_string(VEXA_VERSION_MAJOR) + ", " + std::to_string(VEXA_VERSION_MINOR) + ", " +
                                std::to_string(VEXA_VERSION_PATCH) + ", " + std::to_string(VEXA_VERSION_TWEAK);
    const std::string versionText = std::to_string(VEXA_VERSION_MAJOR) + "." + std::to_string(VEXA_VERSION_MINOR) +
                                    "." + std::to_string(VEXA_VERSION_PATCH) + "." +
                                    std::to_string(VEXA_VERSION_TWEAK);
    std::string out =
        "// Generated by vexa_winres_gen from the string table and the dialog templates; edit those instead.\n"
        "// Numbers stand for the Windows headers' names, which the comments give, so that\n"
        "// the script needs no headers.\n\n"
        "LANGUAGE 0x09, 0x01  // English (United States)\n\n";

    out += "1 VERSIONINFO\nFILEVERSION " + version + "\nPRODUCTVERSION " + version +
           "\nFILEFLAGSMASK 0x3F\nFILEFLAGS 0x0\nFILEOS 0x40004  // VOS_NT_WINDOWS32\n"
           "FILETYPE 0x2  // VFT_DLL\nFILESUBTYPE 0x0\nBEGIN\n"
           "    BLOCK \"StringFileInfo\"\n    BEGIN\n        BLOCK \"040904B0\"\n        BEGIN\n";
    const std::pair<std::string_view, std::string> values[] = {
        {"CompanyName", "The VEXA project"},
        {"FileDescription", std::string(kStringControlName) + ": GPS receiver link for desktop hosts"},
        {"FileVersion", versionText},
        {"InternalName", "vexa32"},
        {"LegalCopyright", "See the README of the VEXA project"},
        {"OriginalFilename", "vexa32.ocx"},
        {"ProductName", "VEXA"},
        {"ProductVersion", versionText},
        // Tells installers the module registers itself.
        {"OLESelfRegister", ""},
    };
    for (const auto& [name, value] : values)
        out += "            VALUE " + RcQuoted(name) + ", " + RcQuoted(value) + "\n";
    // The translation must agree with the block name "040904B0" above, which is the same pair in
    // hexadecimal: language 0x0409 and code page 0x04B0, which is 1200.
    out += "        END\n    END\n    BLOCK \"VarFileInfo\"\n    BEGIN\n"
           "        VALUE \"Translation\", 0x409, 1200\n    END\nEND\n\n";

    out += "STRINGTABLE\nBEGIN\n";
    for (const StringTableEntry& entry : kStringTable)
        out += "    " + std::to_string(entry.id) + ", " + RcQuoted(entry.text) + "\n";
    out += "END\n\n";

    // Resources are told apart by type and number together, so all three can be number 1. Icon
    // controls in the dialogs refer to the icon by that number, so renumbering it means changing
    // RcDialog too.
    out += "1 TYPELIB " + RcQuoted(files.typeLibrary) + "\n";
    out += "1 ICON " + RcQuoted(files.icon) + "\n";
    out += "1 BITMAP " + RcQuoted(files.toolboxBitmap) + "  // the toolbox picture, ToolboxBitmap32 \"...,1\"\n\n";

    // Each template ends with its own blank line, so a dialog added to kTemplates needs no change
    // here.
    for (const DialogTemplate* t : kTemplates) RcDialog(out, *t);
    return out;
}

}  // namespace vexa
