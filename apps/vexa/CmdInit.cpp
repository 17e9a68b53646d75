#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "apps/vexa/Args.h"
#include "apps/vexa/Commands.h"
#include "apps/vexa/FakeClock.h"
#include "platform/Clock.h"
#include "settings/InitOpening.h"
#ifdef VEXA_WITH_DIALOGS
#include "ui/InitDialogMain.h"
#endif

namespace vexa::cli {
namespace {

int Help(FILE* out) {
    std::fprintf(out,
                 "usage: vexa init [--auto]\n"
                 "\n"
                 "Choose the receiver settings in the Initialize GPS dialog and save what is\n"
                 "accepted to section [Init] of vexa32.ini ($VEXA_CONFIG_DIR, else\n"
                 "$XDG_CONFIG_HOME/vexa, else ~/.config/vexa).\n"
                 "\n"
                 "  --auto   no display: accept the saved settings as the dialog would on OK,\n"
                 "           with the computer's date and time, and print the resulting\n"
                 "           configuration one 'name: value' line per field. When a check\n"
                 "           fails, its message goes to standard error and the status is 1.\n"
                 "\n"
                 "A settings file that cannot be read is never written over: --auto then says\n"
                 "so and the status is 1. When the accepted settings cannot be saved, both\n"
                 "forms say why on standard error and the status is 1.\n"
                 "\n"
                 "%s",
                 kFakeClockHelp);
    return out == stdout ? 0 : 2;
}

int RunAutoAccept() {
    if (!InstallFakeClock("vexa init")) return 2;
    ReceiverConfig config;
    AcceptResult result = AcceptSavedSettings(config);
    if (!result.accepted) {
        std::fprintf(stderr, "%s\n", result.message.c_str());
        return 1;
    }
    std::fputs(DescribeConfig(config).c_str(), stdout);
    bool ok = std::fflush(stdout) == 0;
    if (!result.saveError.empty()) {
        std::fprintf(stderr, "%s\n", result.saveError.c_str());
        ok = false;
    }
    return ok ? 0 : 1;
}

int RunDialog(int argc, char** argv) {
#ifdef VEXA_WITH_DIALOGS
    return RunInitDialog(argc, argv);
#else
    (void)argc;
    (void)argv;
    std::fprintf(stderr, "vexa init: the dialog is not built into this program; use 'vexa init --auto'\n");
    return 1;
#endif
}

constexpr OptionSpec kOptions[] = {
    {"--auto"},
    // The dialog's picture for the documentation, drawn offscreen; not in the help.
    {"--screenshot", ValueKind::Text},
};

}  // namespace

int RunInit(int argc, char** argv) {
    ParsedArgs args;
    const CommandLine line{"init", kOptions, 0, "unexpected argument", [](std::FILE* out) { Help(out); }};
    if (const int status = ParseCommandLine(line, argc, argv, args); status >= 0) return status;
    return args.Has("--auto") ? RunAutoAccept() : RunDialog(argc, argv);
}

}  // namespace vexa::cli
