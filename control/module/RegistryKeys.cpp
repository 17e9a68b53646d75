/*
 * Builds the tables of keys that describe the control, its property page and the type library as
 * registry paths and values. Nothing is written here: each key list has a matching list of roots,
 * and the two are shaped to be passed together to ReplaceKeys, or the roots alone to RemoveKeys. A
 * key outside its roots makes ReplaceKeys refuse the whole call, so both lists must change
 * together.
 */
#include "control/module/RegistryKeys.h"

#include "control/core/Dispatch.h"
#include "control/core/StringTable.h"
#include "control/module/vexa32.h"

namespace vexa::registry {
namespace {

std::string Text(std::string_view view) { return std::string(view); }

// These strings are built during static initialisation, so the functions below must not be called
// from another file's static initialisers.
const std::string kControlClass = std::string("CLSID\\") + VEXA_CLSID_VEXACTRL_TEXT;
const std::string kPageClass = std::string("CLSID\\") + VEXA_CLSID_VEXAPROPPAGE_TEXT;
// The version is part of the root, so entries for another version of the same library are left
// alone.
const std::string kTypeLibrary = std::string("TypeLib\\") + VEXA_LIBID_VEXALIB_TEXT + "\\1.0";
const std::string kDispatchInterface = std::string("Interface\\") + VEXA_IID_DVEXA_TEXT;
const std::string kEventInterface = std::string("Interface\\") + VEXA_IID_DVEXAEVENTS_TEXT;

}  // namespace

// Subkeys need no entry, as a root covers everything below it. The ProgIDs are separate roots
// because they lie outside CLSID.
std::vector<std::string> ClassRoots() {
    return {kControlClass, VEXA_PROGID_VEXACTRL, kPageClass, VEXA_PROGID_VEXAPROPPAGE};
}

// `module` is the path recorded for loading both classes. ProgID and class id point at each other,
// so either one leads to the other. "Control" has no values and is written as a bare header, its
// presence being the information.
std::vector<Key> ClassKeys(const std::string& module) {
    const std::string control = Text(kStringControlName);
    const std::string page = Text(kStringPropPageName);
    return {
        {kControlClass, {{"@", control}}},
        {kControlClass + "\\InprocServer32", {{"@", module}, {"ThreadingModel", "Apartment"}}},
        {kControlClass + "\\ProgID", {{"@", VEXA_PROGID_VEXACTRL}}},
        {kControlClass + "\\Control", {}},
        {kControlClass + "\\MiscStatus", {{"@", "0"}}},
        {kControlClass + "\\MiscStatus\\1", {{"@", std::to_string(kMiscStatus)}}},
        {kControlClass + "\\ToolboxBitmap32", {{"@", module + ", " + std::to_string(kToolboxBitmap)}}},
        {kControlClass + "\\TypeLib", {{"@", VEXA_LIBID_VEXALIB_TEXT}}},
        {kControlClass + "\\Version", {{"@", "1.0"}}},
        {VEXA_PROGID_VEXACTRL, {{"@", control}}},
        {std::string(VEXA_PROGID_VEXACTRL) + "\\CLSID", {{"@", VEXA_CLSID_VEXACTRL_TEXT}}},
        {kPageClass, {{"@", page}}},
        {kPageClass + "\\InprocServer32", {{"@", module}, {"ThreadingModel", "Apartment"}}},
        {kPageClass + "\\ProgID", {{"@", VEXA_PROGID_VEXAPROPPAGE}}},
        {VEXA_PROGID_VEXAPROPPAGE, {{"@", page}}},
        {std::string(VEXA_PROGID_VEXAPROPPAGE) + "\\CLSID", {{"@", VEXA_CLSID_VEXAPROPPAGE_TEXT}}},
    };
}

std::vector<std::string> TypeLibraryRoots() { return {kTypeLibrary, kDispatchInterface, kEventInterface}; }

// The "1.0" beside each interface's library id has to match the version that ends kTypeLibrary, or
// the reference would lead to no recorded library.
std::vector<Key> TypeLibraryKeys(const std::string& typeLibrary, const std::string& helpFolder) {
    const std::string libid = VEXA_LIBID_VEXALIB_TEXT;
    return {
        {kTypeLibrary, {{"@", Text(kTypeLibraryName)}}},
        {kTypeLibrary + "\\0\\linux", {{"@", typeLibrary}}},
        {kTypeLibrary + "\\FLAGS", {{"@", "0"}}},
        {kTypeLibrary + "\\HELPDIR", {{"@", helpFolder}}},
        {kDispatchInterface, {{"@", Text(kDispatchInterfaceName)}}},
        {kDispatchInterface + "\\TypeLib", {{"@", libid}, {"Version", "1.0"}}},
        {kEventInterface, {{"@", Text(kEventInterfaceName)}}},
        {kEventInterface + "\\TypeLib", {{"@", libid}, {"Version", "1.0"}}},
    };
}

}  // namespace vexa::registry
