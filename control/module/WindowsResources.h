#pragma once
// The Windows build's type library source and resource script, written from
// the same data the Linux faces use: the dispatch table, the string table, the
// fixed identifiers of vexa32.h and the dialog templates. widl compiles the
// first, windres the second.

#include <string>

namespace vexa {

// The IDL of library VEXALib: _DVEXA, _DVEXAEvents, the control class and the
// property page class.
std::string InterfaceDefinition();

// The files the resource script names, as windres will find them.
struct ResourceFiles {
    std::string typeLibrary = "vexa32.tlb";
    std::string icon = "vexa32.ico";
    std::string toolboxBitmap = "toolbox.bmp";
};

// The resource script: version, string table, type library, icon, toolbox
// bitmap and one DIALOGEX per dialog template.
std::string ResourceScript(const ResourceFiles& files = {});

}  // namespace vexa
