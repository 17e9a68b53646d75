// The Windows build's generated IDL and resource script, read back: every
// method and event of the dispatch table once with its id, the fixed ids of
// vexa32.h, and each dialog resource with the controls of its template; and
// widl and windres accept them where they are installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "control/DialogTemplates.h"
#include "control/core/Dispatch.h"
#include "control/core/StringTable.h"
#include "control/module/vexa32.h"
#include "ui/InitTemplate.h"

namespace fs = std::filesystem;

namespace vexa {
namespace {

// Reads the generated IDL and resource script back with regular expressions and compares them with
// the tables the program itself uses. MembersOf and DialogsOf turn the text into small structs,
// and ExpectParams and ExpectDialogsOfTheTemplates compare those field by field. The tool tests
// run widl and windres through the shell, write into a ToolOutput folder and skip when something
// they need is absent. The dialog check runs twice, on the script as generated and on what windres
// gives back after compiling it.
const fs::path kDir = VEXA_WINRES_DIR;

// A file that does not open is recorded as a failure but does not stop the test; the caller gets
// an empty string.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Quote(const fs::path& path) {
    std::string out = "'";
    // Nothing is special to the shell inside single quotes except the quote itself, so that one is
    // closed, escaped and reopened: it's becomes 'it'\''s'.
    for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A fresh folder for a tool's output, removed with the fixture.
class ToolOutput {
public:
    ToolOutput() {
        // mkdtemp writes the chosen name over the X's, so it needs a writable string. When it
        // fails dir_ stays empty, which the tests assert against before using the folder.
        std::string pattern = (fs::temp_directory_path() / "vexa-winres-XXXXXX").string();
        if (mkdtemp(pattern.data())) dir_ = pattern;
    }
    ~ToolOutput() {
        // The overload with an error code does not throw; an exception leaving a destructor would
        // end the test program.
        std::error_code ignored;
        if (!dir_.empty()) fs::remove_all(dir_, ignored);
    }
    const fs::path& Dir() const { return dir_; }

private:
    fs::path dir_;
};

// Drops the first and last character, the braces, because uuid() in IDL is written without them:
// "{12-34}" gives "12-34". The text must have at least two characters, or the length would wrap
// around.
std::string Bare(std::string_view guid) { return std::string(guid.substr(1, guid.size() - 2)); }

std::string_view IdlType(VarType type) {
    switch (type) {
    case VarType::Empty: return "void";
    case VarType::Bool: return "VARIANT_BOOL";
    case VarType::Int32: return "long";
    case VarType::Double: return "double";
    case VarType::String: return "BSTR";
    case VarType::DoubleRef: return "double*";
    }
    // Reached only by a value outside the cases above; "?" matches no IDL type, so the comparison
    // fails visibly.
    return "?";
}

struct IdlMember {
    int id;
    std::string result, name, params;
};

// The members of dispinterface `name` in `idl`.
std::vector<IdlMember> MembersOf(const std::string& idl, const std::string& name) {
    // The line break ends the name. Without it a search for _DVEXA would also stop at
    // _DVEXAEvents.
    const size_t start = idl.find("dispinterface " + name + "\n");
    EXPECT_NE(start, std::string::npos) << name;
    if (start == std::string::npos) return {};
    // If no "};" follows, end is npos and substr simply takes the rest of the text.
    const size_t end = idl.find("};", start);
    const std::string block = idl.substr(start, end - start);
    // Captures id, result type, name and parameter text. From `[id(7), helpstring("x")] long
    // Open([in] BSTR a);` come 7, long, Open and `[in] BSTR a`. The attributes end at the first
    // "]", so a help text holding one would make its member go unmatched and the count come out
    // short.
    static const std::regex member(R"(\[id\((-?\d+)\)[^\]]*\] (\w+\*?) (\w+)\(([^)]*)\);)");
    std::vector<IdlMember> members;
    for (auto it = std::sregex_iterator(block.begin(), block.end(), member); it != std::sregex_iterator(); ++it)
        members.push_back({std::stoi((*it)[1]), (*it)[2], (*it)[3], (*it)[4]});
    return members;
}

// Builds the parameter list the table calls for and compares it as one string, so order,
// attributes, types and spacing all count. An optional double by reference named lat gives "[in,
// out, optional] double* lat". Only the first count elements are read, so the array may be longer
// than the list.
template <typename Params>
void ExpectParams(const std::string& text, const Params& params, int32_t count, std::string_view member) {
    std::string expected;
    for (int32_t i = 0; i < count; ++i) {
        const ParamInfo& p = params[static_cast<size_t>(i)];
        if (i) expected += ", ";
        expected += p.type == VarType::DoubleRef ? "[in, out" : "[in";
        if (p.optional) expected += ", optional";
        expected += "] " + std::string(IdlType(p.type)) + " " + std::string(p.name);
    }
    EXPECT_EQ(text, expected) << member;
}

TEST(WindowsIdl, ListsEveryMethodOnceWithItsDispatchId) {
    const std::string idl = ReadAll(kDir / "vexa32.idl");
    const std::vector<IdlMember> members = MembersOf(idl, std::string(kDispatchInterfaceName));
    // Equal counts, together with exactly one match for each row below, leave no room for a member
    // the table lacks.
    EXPECT_EQ(members.size(), kMethods.size());
    for (const MethodInfo& m : kMethods) {
        int found = 0;
        for (const IdlMember& member : members) {
            if (member.name != m.name) continue;
            ++found;
            EXPECT_EQ(member.id, m.dispid) << m.name;
            EXPECT_EQ(member.result, IdlType(m.result)) << m.name;
            ExpectParams(member.params, m.params, m.paramCount, m.name);
        }
        EXPECT_EQ(found, 1) << m.name;
        // MembersOf skips the help text, so it is checked here against the raw IDL, directly
        // behind the id.
        EXPECT_NE(idl.find("[id(" + std::to_string(m.dispid) + "), helpstring(\"" + std::string(m.help) + "\")] "),
                  std::string::npos)
            << m.name;
    }
}

TEST(WindowsIdl, ListsEveryEventOnceWithItsId) {
    const std::string idl = ReadAll(kDir / "vexa32.idl");
    const std::vector<IdlMember> members = MembersOf(idl, std::string(kEventInterfaceName));
    EXPECT_EQ(members.size(), kEvents.size());
    for (const EventInfo& e : kEvents) {
        int found = 0;
        for (const IdlMember& member : members) {
            if (member.name != e.name) continue;
            ++found;
            EXPECT_EQ(member.id, e.id) << e.name;
            // Events return nothing to the control, so the result type is fixed instead of coming
            // from the table.
            EXPECT_EQ(member.result, "void") << e.name;
            ExpectParams(member.params, e.params, e.paramCount, e.name);
        }
        EXPECT_EQ(found, 1) << e.name;
    }
}

TEST(WindowsIdl, UsesTheIdsOfTheModuleHeader) {
    const std::string idl = ReadAll(kDir / "vexa32.idl");
    // Matches only declarations that carry a uuid. The coclass's inner references, such as
    // "[default] dispinterface _DVEXA;", have none and stay out of the map.
    static const std::regex declaration(R"(\[uuid\(([0-9A-Fa-f-]+)\)[^\]]*\]\s*(library|dispinterface|coclass) (\w+))");
    std::map<std::string, std::string> ids;
    // emplace reports false for a name already present, so a second declaration fails instead of
    // being dropped.
    for (auto it = std::sregex_iterator(idl.begin(), idl.end(), declaration); it != std::sregex_iterator(); ++it)
        EXPECT_TRUE(ids.emplace((*it)[3], (*it)[1]).second) << (*it)[3];
    const std::map<std::string, std::string> expected = {
        {"VEXALib", Bare(VEXA_LIBID_VEXALIB_TEXT)},
        {"_DVEXA", Bare(VEXA_IID_DVEXA_TEXT)},
        {"_DVEXAEvents", Bare(VEXA_IID_DVEXAEVENTS_TEXT)},
        {"VEXA", Bare(VEXA_CLSID_VEXACTRL_TEXT)},
        {"VEXAPropPage", Bare(VEXA_CLSID_VEXAPROPPAGE_TEXT)},
    };
    // Comparing whole maps also catches a declaration that is not expected, not just a missing or
    // wrong one. Hex digits are compared with their case.
    EXPECT_EQ(ids, expected);
    EXPECT_NE(idl.find("version(1.0)"), std::string::npos);
    EXPECT_NE(idl.find("[default] dispinterface _DVEXA;"), std::string::npos);
    EXPECT_NE(idl.find("[default, source] dispinterface _DVEXAEvents;"), std::string::npos);
}

bool IsTypeLibrary(const fs::path& path) {
    const std::string bytes = ReadAll(path);
    // A type library in this format begins with the four letters MSFT; a file holding nothing more
    // does not count.
    return bytes.size() > 4 && bytes.compare(0, 4, "MSFT") == 0;
}

TEST(WindowsIdl, WidlWritesATypeLibrary) {
    if (!VEXA_HAVE_WIDL) GTEST_SKIP() << "widl or Wine's IDL files are not installed";
    ToolOutput out;
    ASSERT_FALSE(out.Dir().empty());
    // Both outputs are named explicitly inside the temporary folder, so the run leaves the build's
    // own vexa32.tlb alone.
    const std::string command = Quote(VEXA_WIDL) + " --win64 -t -h -I " + Quote(VEXA_WIDL_INCLUDE_DIR) + " -L " +
                                Quote(VEXA_STDOLE2_DIR) + " -T " + Quote(out.Dir() / "vexa32.tlb") + " -H " +
                                Quote(out.Dir() / "vexa32_idl.h") + " " + Quote(kDir / "vexa32.idl");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_TRUE(IsTypeLibrary(out.Dir() / "vexa32.tlb"));
    EXPECT_GT(fs::file_size(out.Dir() / "vexa32_idl.h"), 0u);
    // And the build's own copy, which the resources embed.
    EXPECT_TRUE(IsTypeLibrary(kDir / "vexa32.tlb"));
}

// For an icon, text holds the bare resource number from the script instead of a caption.
struct RcControl {
    std::string text;
    int id;
    std::string windowClass;
    int x, y, width, height;
};

struct RcDialog {
    int x = 0, y = 0, width = 0, height = 0;
    std::string caption, font;
    int pointSize = 0;
    std::vector<RcControl> controls;
};

std::string Unquoted(const std::string& literal) {
    std::string out;
    // Starts after the opening quote and stops before the closing one. Of a doubled quote the
    // first is kept and the second skipped, so "a""b" comes out as a"b.
    for (size_t i = 1; i + 1 < literal.size(); ++i) {
        out += literal[i];
        if (literal[i] == '"') ++i;  // a doubled quote
    }
    return out;
}

std::map<int, RcDialog> DialogsOf(const std::string& rc) {
    static const std::regex head(R"(^(\d+) DIALOGEX (\d+), (\d+), (\d+), (\d+)$)");
    static const std::regex caption(R"(^CAPTION ("(?:[^"]|"")*")$)");
    static const std::regex font(R"(^FONT (\d+), ("(?:[^"]|"")*")(, .*)?$)");
    // The delimiter re is needed because the pattern itself contains )" and would otherwise end
    // there. The text may be a quoted string or a number, the id may be negative, and a trailing
    // // comment is allowed.
    static const std::regex control(
        R"re(^\s+CONTROL ("(?:[^"]|"")*"|\d+), (-?\d+), "(\w+)", 0x[0-9A-Fa-f]+(?: \| NOT 0x[0-9A-Fa-f]+)?, (\d+), (\d+), (\d+), (\d+)(\s*//.*)?$)re");
    std::map<int, RcDialog> dialogs;
    std::istringstream lines(rc);
    std::string line;
    // Points at the dialog being filled and is null between dialogs. Elements of a std::map stay
    // in place when others are added, so the pointer remains good until END clears it.
    RcDialog* current = nullptr;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, m, head)) {
            current = &dialogs[std::stoi(m[1])];
            *current = {std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]), "", "", 0, {}};
        } else if (!current) {
            // Outside a dialog the script holds other resources, which this parser passes over.
            continue;
        } else if (line == "END") {
            current = nullptr;
        } else if (std::regex_match(line, m, caption)) {
            current->caption = Unquoted(m[1]);
        } else if (std::regex_match(line, m, font)) {
            current->pointSize = std::stoi(m[1]);
            current->font = Unquoted(m[2]);
        } else if (std::regex_match(line, m, control)) {
            const std::string text = m[1];
            current->controls.push_back({text[0] == '"' ? Unquoted(text) : text, std::stoi(m[2]), m[3],
                                         std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6]), std::stoi(m[7])});
        } else {
            // Inside a dialog nothing is passed over silently: a control line the pattern cannot
            // match ends up here as a failure instead of vanishing from the list.
            EXPECT_TRUE(line.rfind("STYLE ", 0) == 0 || line.rfind("EXSTYLE ", 0) == 0 || line == "BEGIN")
                << "unexpected line in a dialog: " << line;
        }
    }
    return dialogs;
}

// Every template's dialog in `rc`, a script as written or as windres reads a
// compiled one back, with the template's frame and controls in order.
void ExpectDialogsOfTheTemplates(const std::string& rc) {
    const std::map<int, RcDialog> dialogs = DialogsOf(rc);
    const DialogTemplate* templates[] = {&kAboutTemplate, &kPropPageTemplate, &kInitTemplate, &kMonitorTemplate,
                                         &kNotifyHostTemplate};
    // A dialog without a template shows up here, since the loop below only asks for those the
    // templates name.
    ASSERT_EQ(dialogs.size(), std::size(templates));
    for (const DialogTemplate* t : templates) {
        SCOPED_TRACE(t->resourceId);
        ASSERT_EQ(dialogs.count(t->resourceId), 1u);
        const RcDialog& d = dialogs.at(t->resourceId);
        EXPECT_EQ(d.x, t->x);
        EXPECT_EQ(d.y, t->y);
        EXPECT_EQ(d.width, t->width);
        EXPECT_EQ(d.height, t->height);
        EXPECT_EQ(d.caption, t->caption);
        EXPECT_EQ(d.pointSize, t->pointSize);
        EXPECT_EQ(d.font, "MS Sans Serif");
        ASSERT_EQ(d.controls.size(), t->items.size());
        for (size_t i = 0; i < t->items.size(); ++i) {
            const TemplateItem& item = t->items[i];
            const RcControl& c = d.controls[i];
            SCOPED_TRACE(i);
            // An item without an id has 0 in the template but -1 in the script, the usual id for
            // static controls.
            EXPECT_EQ(c.id, item.id ? item.id : -1);
            // An icon control names its picture by resource number; 1 is the ICON resource that
            // HoldTheStringTableVersionAndFiles looks for.
            EXPECT_EQ(c.text, item.kind == ControlKind::Icon ? "1" : item.text);
            EXPECT_EQ(c.x, item.x);
            EXPECT_EQ(c.y, item.y);
            EXPECT_EQ(c.width, item.width);
            EXPECT_EQ(c.height, item.height);
        }
    }
    // The property page and the notification owner have no controls.
    EXPECT_TRUE(dialogs.at(100).controls.empty());
    EXPECT_TRUE(dialogs.at(205).controls.empty());
}

TEST(WindowsResources, EachDialogHasTheControlsOfItsTemplate) { ExpectDialogsOfTheTemplates(ReadAll(kDir / "vexa32.rc")); }

// Reads size bytes, at most four, with the lowest first, by starting at the highest: bytes 10 00
// in hex give 16. The cast to unsigned char keeps a byte such as 0x80 from being sign-extended
// over the others. at() throws when the position lies past the end.
uint32_t Little(const std::string& bytes, size_t at, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<size_t>(i)));
    return value;
}

TEST(WindowsResources, IconAndToolboxBitmapHaveTheirSizesIn16Colours) {
    if (!fs::exists(kDir / "vexa32.ico")) GTEST_SKIP() << "icotool or convert is not installed";
    const std::string icon = ReadAll(kDir / "vexa32.ico");
    // A six-byte header and two directory entries of 16 bytes each, 38 in all, must be there
    // before they are read.
    ASSERT_GE(icon.size(), 6u + 2 * 16u);
    EXPECT_EQ(Little(icon, 0, 2), 0u);
    EXPECT_EQ(Little(icon, 2, 2), 1u);  // an icon, not a cursor
    ASSERT_EQ(Little(icon, 4, 2), 2u);
    const uint32_t sizes[] = {32, 16};
    for (size_t i = 0; i < 2; ++i) {
        // The entries start at 6 and 22. Their first three bytes are width, height and number of
        // colours.
        const size_t entry = 6 + 16 * i;
        EXPECT_EQ(Little(icon, entry, 1), sizes[i]);
        EXPECT_EQ(Little(icon, entry + 1, 1), sizes[i]);
        EXPECT_EQ(Little(icon, entry + 2, 1), 16u) << "colours";
    }
    const std::string bitmap = ReadAll(kDir / "toolbox.bmp");
    // The last field read below is two bytes at offset 28, so 30 bytes are enough.
    ASSERT_GE(bitmap.size(), 30u);
    EXPECT_EQ(bitmap.substr(0, 2), "BM");
    // In a bitmap file the width is at 18, the height at 22 and the bits per pixel at 28; four
    // bits give 16 colours.
    EXPECT_EQ(Little(bitmap, 18, 4), 16u);
    EXPECT_EQ(Little(bitmap, 22, 4), 15u);
    EXPECT_EQ(Little(bitmap, 28, 2), 4u) << "bits per pixel";
}

TEST(WindowsResources, HoldTheStringTableVersionAndFiles) {
    const std::string rc = ReadAll(kDir / "vexa32.rc");
    // The spaces before the id and the line break after the text make this a whole line, so id 1
    // cannot be found inside 11.
    for (const StringTableEntry& entry : kStringTable)
        EXPECT_NE(rc.find("    " + std::to_string(entry.id) + ", \"" + std::string(entry.text) + "\"\n"),
                  std::string::npos)
            << entry.id;
    EXPECT_NE(rc.find("FILEVERSION 1, 0, 0, 1\n"), std::string::npos);
    EXPECT_NE(rc.find("PRODUCTVERSION 1, 0, 0, 1\n"), std::string::npos);
    // The leading line break pins the resource number to the start of a line.
    EXPECT_NE(rc.find("\n1 TYPELIB \"vexa32.tlb\"\n"), std::string::npos);
    EXPECT_NE(rc.find("\n1 ICON \"vexa32.ico\"\n"), std::string::npos);
    EXPECT_NE(rc.find("\n1 BITMAP \"toolbox.bmp\""), std::string::npos);
}

TEST(WindowsResources, WindresCompilesTheScript) {
    if (std::string(VEXA_WINDRES).empty()) GTEST_SKIP() << "x86_64-w64-mingw32-windres is not installed";
    // The script embeds these three files, so without one of them windres would fail for a reason
    // that is not the script's.
    for (const char* input : {"vexa32.tlb", "vexa32.ico", "toolbox.bmp"})
        if (!fs::exists(kDir / input)) GTEST_SKIP() << input << " was not made: widl, icotool or convert is missing";
    ToolOutput out;
    ASSERT_FALSE(out.Dir().empty());
    const fs::path object = out.Dir() / "vexa32.res.o";
    // The script names its files relative to its own folder, hence the cd, and && stops if that
    // fails. RC_INVOKED is defined for the preprocessor as resource compilers do, so headers can
    // hide what is only for C.
    const std::string command = "cd " + Quote(kDir) + " && " + Quote(VEXA_WINDRES) + " --preprocessor=" +
                                Quote(VEXA_WINDRES_PREPROCESSOR) +
                                " --preprocessor-arg=-E --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED -O coff"
                                " -i vexa32.rc -o " +
                                Quote(object);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // The object embeds the type library, so it has to be larger than that file alone.
    EXPECT_GT(fs::file_size(object), fs::file_size(kDir / "vexa32.tlb"));

    // Read back from the compiled resources, the dialogs are still the templates'.
    const fs::path decompiled = out.Dir() / "decompiled.rc";
    // The reverse direction: compiled resources in, script text out, which DialogsOf can parse
    // again.
    const std::string back = Quote(VEXA_WINDRES) + " -J coff -i " + Quote(object) + " -O rc -o " + Quote(decompiled);
    ASSERT_EQ(std::system(back.c_str()), 0) << back;
    ExpectDialogsOfTheTemplates(ReadAll(decompiled));
}

}  // namespace
}  // namespace vexa
