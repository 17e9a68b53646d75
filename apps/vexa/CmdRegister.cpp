// vexa register, vexa unregister, vexa typelib: the module's registration, as
// a host's installer runs it. The module is loaded as any host loads it, so
// what is registered is the shared module's own path. The build names the
// module's file, where it is installed beside the program, and where the
// registration goes (on Windows the system's registry, as regsvr32 does).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include "apps/vexa/Args.h"
#include "apps/vexa/Commands.h"
#include "control/module/vexa32.h"
#include "platform/Process.h"

namespace vexa::cli {
namespace {

namespace fs = std::filesystem;

// --module, else $VEXA_MODULE, else the module beside an installed vexa, else
// the one of the build tree this vexa was built in.
fs::path FindModule(const char* given) {
    if (given) return fs::absolute(given);
    if (const char* env = std::getenv("VEXA_MODULE"); env && *env) return fs::absolute(env);
    std::error_code ec;
    const fs::path exe = ExecutablePath();
    if (!exe.empty()) {
        fs::path installed = exe.parent_path() / VEXA_LIBDIR_FROM_BINDIR / VEXA_MODULE_NAME;
        if (fs::exists(installed, ec)) return installed.lexically_normal();
    }
    if (*VEXA_BUILD_MODULE && fs::exists(VEXA_BUILD_MODULE, ec)) return VEXA_BUILD_MODULE;
    return VEXA_INSTALLED_MODULE;
}

const char* Meaning(VexaResult result) {
    switch (result) {
    case VEXA_S_OK: return "done";
    case VEXA_SELFREG_E_TYPELIB: return "the type library could not be registered";
    case VEXA_SELFREG_E_CLASS: return "the classes could not be registered";
    default: return "failed";
    }
}

// Where the registration is written: the build's word for it (on Windows,
// the system's registry), else the registry file of this user.
std::string RegistryFile() {
    if (*VEXA_REGISTRY) return VEXA_REGISTRY;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/vexa/registry.ini";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/vexa/registry.ini";
}

int Usage(const char* command, FILE* out) {
    const std::string where = *VEXA_REGISTRY ? " in " + std::string(VEXA_REGISTRY) + ",\n           "
                                             : std::string(" for this user in\n"
                                                           "            $XDG_DATA_HOME/vexa/registry.ini (default "
                                                           "~/.local/share/vexa),");
    std::fprintf(out,
                 "usage: vexa %s [--module PATH]\n\n"
                 "register    records the control (ProgID VEXA32.VEXACtrl.1), its property page\n"
                 "            (VEXA.VEXAPropPage.1) and its type library VEXALib 1.0%s where\n"
                 "            hosts find the module by ProgID\n"
                 "unregister  removes exactly those entries; others in the file are kept\n"
                 "typelib     prints the type library: methods, dispatch ids, parameter and result\n"
                 "            types, events (JSON)\n\n"
                 "  --module PATH   the module to use (default: $VEXA_MODULE, else the installed\n"
                 "                  %s beside this vexa, else the one it was built with)\n",
                 command, where.c_str(), VEXA_MODULE_NAME);
    return out == stdout ? 0 : 2;
}

constexpr OptionSpec kOptions[] = {{"--module", ValueKind::Text}};

int Run(const char* command, int argc, char** argv) {
    ParsedArgs args;
    const CommandLine line{command, kOptions, 0, "unexpected argument",
                           [command](std::FILE* out) { Usage(command, out); }};
    if (const int status = ParseCommandLine(line, argc, argv, args); status >= 0) return status;
    const std::optional<std::string> moduleGiven = args.Text("--module");
    const fs::path module = FindModule(moduleGiven ? moduleGiven->c_str() : nullptr);
    std::error_code ec;
    if (!fs::exists(module, ec)) {
        std::fprintf(stderr, "vexa %s: no module at %s (give --module PATH)\n", command, module.string().c_str());
        return 1;
    }

    if (!std::strcmp(command, "typelib")) {
        const fs::path library = module.parent_path() / "vexa32.typelib.json";
        std::ifstream in(library, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "vexa typelib: cannot read %s: %s\n", library.string().c_str(),
                         std::strerror(errno));
            return 1;
        }
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }

    SharedLibrary library;
    if (std::string reason; !library.Load(module, reason)) {
        std::fprintf(stderr, "vexa %s: cannot load %s: %s\n", command, module.string().c_str(), reason.c_str());
        return 1;
    }
    const bool registering = !std::strcmp(command, "register");
    auto entry = reinterpret_cast<VexaResult (*)()>(
        library.Symbol(registering ? "DllRegisterServer" : "DllUnregisterServer"));
    if (!entry) {
        std::fprintf(stderr, "vexa %s: %s exports no registration entry points\n", command, module.string().c_str());
        return 1;
    }
    const VexaResult result = entry();
    if (result != VEXA_S_OK) {
        // The module says which file and why, when it is one that can.
        char why[1024] = "";
        if (auto explain = reinterpret_cast<VexaRegistrationErrorFn>(library.Symbol("VexaRegistrationError")))
            explain(why, sizeof why);
        if (why[0])
            std::fprintf(stderr, "vexa %s: %s (0x%08X): %s\n", command, Meaning(result),
                         static_cast<unsigned>(result), why);
        else
            std::fprintf(stderr, "vexa %s: %s (0x%08X) in %s\n", command, Meaning(result),
                         static_cast<unsigned>(result), RegistryFile().c_str());
        return 1;
    }
    std::printf("%s %s and %s (%s) %s %s\n", registering ? "registered" : "unregistered",
                VEXA_PROGID_VEXACTRL, VEXA_PROGID_VEXAPROPPAGE, module.string().c_str(),
                registering ? "in" : "from", RegistryFile().c_str());
    return 0;
}

}  // namespace

int RunRegister(int argc, char** argv) { return Run("register", argc, argv); }
int RunUnregister(int argc, char** argv) { return Run("unregister", argc, argv); }
int RunTypelib(int argc, char** argv) { return Run("typelib", argc, argv); }

}  // namespace vexa::cli
