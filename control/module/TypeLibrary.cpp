/*
 * Writes the library description as JSON by appending to a single string from top to bottom, with
 * no document tree in between. Braces, commas and indentation sit in the literals, so a change to
 * one literal must keep its neighbours balanced. Names, ids and help texts pass through the
 * quoting helper, while the methods and events come row by row from the dispatch tables, in table
 * order.
 */
#include "control/module/TypeLibrary.h"

#include <cstdio>
#include <string_view>

#include "control/core/Dispatch.h"
#include "control/module/Module.h"
#include "control/module/vexa32.h"

namespace vexa {
namespace {

// Escapes only what JSON demands: quotes, backslashes and control characters. Bytes from 0x80 up
// pass unchanged, so the text must already be UTF-8.
void Quoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
}

// Automation's names of the types.
std::string_view TypeName(VarType type) {
    switch (type) {
    case VarType::Empty: return "void";
    case VarType::Bool: return "BOOL";
    case VarType::Int32: return "long";
    case VarType::Double: return "double";
    case VarType::String: return "BSTR";
    case VarType::DoubleRef: return "double*";
    }
    return "void";
}

// A template, so that method rows and event rows may hold their parameters in different container
// types. Only the first `count` entries are read.
template <typename Params>
void ParamList(std::string& out, const Params& params, int32_t count) {
    out += "\"params\": [";
    for (int32_t i = 0; i < count; ++i) {
        const ParamInfo& p = params[static_cast<size_t>(i)];
        out += i ? ", {" : "{";
        out += "\"name\": ";
        Quoted(out, p.name);
        out += ", \"type\": ";
        Quoted(out, TypeName(p.type));
        // Both flags are written only when true, so a reader must take a missing key as false.
        if (p.type == VarType::DoubleRef) out += ", \"byRef\": true";
        if (p.optional) out += ", \"optional\": true";
        out += "}";
    }
    out += "]";
}

}  // namespace

std::string TypeLibraryJson() {
    std::string out = "{\n  \"library\": {\"name\": ";
    Quoted(out, kTypeLibraryName);
    out += ", \"id\": ";
    Quoted(out, VEXA_LIBID_VEXALIB_TEXT);
    // The version is text, not a number: as numbers, 1.1 and 1.10 would be the same.
    out += ", \"version\": \"" + std::to_string(kTypeLibraryMajor) + "." +
           std::to_string(kTypeLibraryMinor) + "\", \"helpFile\": \"vexa32.hlp\", \"helpContext\": 0},\n";

    out += "  \"interfaces\": [\n    {\"name\": ";
    Quoted(out, kDispatchInterfaceName);
    out += ", \"id\": ";
    Quoted(out, VEXA_IID_DVEXA_TEXT);
    out += ", \"kind\": \"dispinterface\", \"methods\": [\n";
    for (size_t i = 0; i < kMethods.size(); ++i) {
        const MethodInfo& m = kMethods[i];
        out += "      {\"dispid\": " + std::to_string(m.dispid) + ", \"name\": ";
        Quoted(out, m.name);
        out += ", \"result\": ";
        Quoted(out, TypeName(m.result));
        out += ", ";
        ParamList(out, m.params, m.paramCount);
        out += ", \"help\": ";
        Quoted(out, m.help);
        // JSON allows no comma after the last element. Comparing i + 1 with the size avoids
        // subtracting from an unsigned value.
        out += i + 1 < kMethods.size() ? "},\n" : "}\n";
    }
    out += "    ]},\n    {\"name\": ";
    Quoted(out, kEventInterfaceName);
    out += ", \"id\": ";
    Quoted(out, VEXA_IID_DVEXAEVENTS_TEXT);
    out += ", \"kind\": \"dispinterface\", \"events\": [\n";
    for (size_t i = 0; i < kEvents.size(); ++i) {
        const EventInfo& e = kEvents[i];
        // An event's number goes under "id" where a method's goes under "dispid", and an event has
        // no "result".
        out += "      {\"id\": " + std::to_string(e.id) + ", \"name\": ";
        Quoted(out, e.name);
        out += ", ";
        ParamList(out, e.params, e.paramCount);
        out += ", \"help\": ";
        Quoted(out, e.help);
        out += i + 1 < kEvents.size() ? "},\n" : "}\n";
    }
    out += "    ]}\n  ],\n";

    out += "  \"coclasses\": [\n    {\"name\": \"VEXA\", \"id\": ";
    Quoted(out, VEXA_CLSID_VEXACTRL_TEXT);
    out += ", \"progId\": ";
    Quoted(out, VEXA_PROGID_VEXACTRL);
    out += ", \"userTypeName\": ";
    Quoted(out, kStringControlName);
    // JSON has no hexadecimal numbers, so the status bits appear in decimal: 0x20591 would read
    // 132497.
    out += ", \"control\": true, \"miscStatus\": " + std::to_string(kMiscStatus) +
           ", \"toolboxBitmap\": " + std::to_string(kToolboxBitmap) + ", \"default\": ";
    Quoted(out, kDispatchInterfaceName);
    out += ", \"source\": ";
    Quoted(out, kEventInterfaceName);
    out += ", \"propertyPages\": [";
    Quoted(out, VEXA_CLSID_VEXAPROPPAGE_TEXT);
    out += "]}\n  ]\n}\n";
    return out;
}

}  // namespace vexa
