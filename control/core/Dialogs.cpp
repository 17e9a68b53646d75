/*
 * Finds the dialogs' shared library and hands out its function table. The candidate paths are
 * tried in order, and the first that loads, has the entry point and returns a table of the
 * expected size is used. The reasons the others failed are gathered into one line on standard
 * error. The outcome, null included, is kept for the life of the process.
 */
#include "control/core/Dialogs.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/Process.h"
#include "platform/UserInterface.h"

namespace vexa {
namespace {

constexpr const char* kLibraryName = "libvexa32-dialogs.so.1";
constexpr const char* kEntryPoint = "vexa_dialogs_table";

// The folder of the object that holds this loader: libvexa32.so for the
// module's hosts, the program for those that link the core themselves.
std::string OwnFolder() {
    const std::filesystem::path path = ModuleFile(reinterpret_cast<const void*>(&Dialogs));
    return path.has_parent_path() ? path.parent_path().string() : std::string();
}

std::vector<std::string> Candidates() {
    std::vector<std::string> paths;
    // Drops an empty path and one already listed, so no path is tried or reported twice.
    auto add = [&paths](std::string path) {
        if (path.empty()) return;
        for (const std::string& known : paths)
            if (known == path) return;
        paths.push_back(std::move(path));
    };
    if (const std::string folder = OwnFolder(); !folder.empty()) add(folder + "/" + kLibraryName);
#ifdef VEXA_INSTALLED_DIALOGS
    add(VEXA_INSTALLED_DIALOGS);
#endif
#ifdef VEXA_BUILD_DIALOGS
    add(VEXA_BUILD_DIALOGS);
#endif
    return paths;
}

// A library that fails its checks stays mapped: unloading the Qt it brought
// in is not safe.
const DialogTable* Open(const std::string& path, std::string& why) {
    if (::access(path.c_str(), F_OK) != 0) {
        why = "not there";
        return nullptr;
    }
    SharedLibrary library;
    if (!library.Load(path, why)) return nullptr;
    using Entry = const DialogTable* (*)();
    const auto entry = reinterpret_cast<Entry>(library.Symbol(kEntryPoint));
    if (!entry) {
        why = std::string("no entry point ") + kEntryPoint;
        return nullptr;
    }
    const DialogTable* table = entry();
    // The size is the table's first field and is compared before any function pointer in it is
    // used, since another layout would put other functions in their places.
    if (!table || table->size != sizeof(DialogTable)) {
        why = "another version of the dialogs (its table has another size)";
        return nullptr;
    }
    return table;
}

const DialogTable* Load() {
    std::string said;
    for (const std::string& path : Candidates()) {
        std::string why;
        if (const DialogTable* table = Open(path, why)) return table;
        said += (said.empty() ? "" : "; ") + path + ": " + why;
    }
    std::fprintf(stderr, "vexa: the dialogs cannot be shown: %s\n",
                 said.empty() ? "nowhere to look for them" : said.c_str());
    return nullptr;
}

}  // namespace

const DialogTable* DialogsForWidgetHost() {
    // A function's static is initialised once, so a failed load is neither retried nor reported
    // again.
    static const DialogTable* const table = Load();
    return table;
}

const DialogTable* Dialogs() {
    // The display is looked for on the first call only; an environment changed later has no effect
    // here.
    static const bool display = DisplayConfigured();
    return display ? DialogsForWidgetHost() : nullptr;
}

}  // namespace vexa
