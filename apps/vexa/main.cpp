/*
 * Picks a subcommand by the first argument and hands it the rest of the command line; its return
 * value becomes the exit status. One table drives both the usage text and the dispatch, and both
 * pass it through the same build filter, so a command left out is neither listed nor run. The
 * table still takes the address of every handler, so each build must link them all.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "apps/vexa/Args.h"
#include "apps/vexa/Commands.h"
#include "platform/Process.h"

namespace {

struct Command {
    const char* name;
    int (*run)(int, char**);
    const char* summary;
};

constexpr Command kCommands[] = {
    {"demo", vexa::cli::RunDemo, "track the built-in simulated receiver through the control"},
    {"track", vexa::cli::RunTrack, "track the receiver of the saved settings and print its values"},
    {"monitor", vexa::cli::RunMonitor, "track it in the Monitor GPS Connection dialog"},
    {"play", vexa::cli::RunPlay, "play a recorded log in place of a receiver"},
    {"waypoints", vexa::cli::RunWaypoints, "send or get waypoints and routes (GPX or CSV files)"},
    {"decode", vexa::cli::RunDecode, "decode a receiver capture and print the fixes"},
    {"link", vexa::cli::RunLink, "track a receiver on a serial port and print what it reports"},
    {"simulate", vexa::cli::RunSimulate, "play a simulated receiver on a pseudo-terminal"},
    {"init", vexa::cli::RunInit, "choose the receiver settings (Initialize GPS dialog)"},
    {"ports", vexa::cli::RunPorts, "list the serial ports and what answers on each"},
    {"register", vexa::cli::RunRegister, "register the control for this user, so hosts find it by ProgID"},
    {"unregister", vexa::cli::RunUnregister, "remove the control's registration"},
    {"typelib", vexa::cli::RunTypelib, "print the control's type library"},
    {"serve", vexa::cli::RunServe, "serve the receiver or a log to gpsd's clients (gpspipe, cgps)"},
};

// The commands the build leaves out, " name name ": the Windows build has no
// pseudo-terminals for a simulated receiver and no server.
constexpr std::string_view kLeftOut = VEXA_LEFT_OUT_COMMANDS;

// The blanks on both sides make this a whole-word match: without them, leaving out "unregister"
// would also drop "register". The list therefore needs a blank before its first name and after its
// last.
bool InThisBuild(const Command& c) { return kLeftOut.find(" " + std::string(c.name) + " ") == std::string_view::npos; }

int Usage(FILE* out) {
    std::fprintf(out, "usage: vexa COMMAND [ARGS...]\n       vexa --version\n\ncommands:\n");
    // Names are padded to 10 columns, just the length of "unregister"; a longer one would push its
    // summary out of line.
    for (const Command& c : kCommands)
        if (InThisBuild(c)) std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
    std::fprintf(out, "\n'vexa COMMAND --help' describes each command.\n");
    // Help that was asked for goes to stdout and succeeds; a usage error goes to stderr and exits
    // with 2.
    return out == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    vexa::UseBinaryStandardStreams();
    vexa::cli::InstallOwnDialogs();
    // Must precede the comparisons below, which read argv[1].
    if (argc < 2) return Usage(stderr);
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) return Usage(stdout);
    if (!std::strcmp(argv[1], "--version")) {
        std::printf("vexa %s\n", vexa::cli::kVersion);
        return 0;
    }
    // A handler's argv[0] is its first own argument, not a program name: "vexa play a.log" calls
    // it with argc 1 and argv[0] "a.log".
    for (const Command& c : kCommands)
        if (InThisBuild(c) && !std::strcmp(argv[1], c.name)) return c.run(argc - 2, argv + 2);
    std::fprintf(stderr, "vexa: unknown command '%s'\n", argv[1]);
    return Usage(stderr);
}
