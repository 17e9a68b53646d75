// vexa play: a recorded log played back through the control in place of a
// receiver.

#include <cstdio>
#include <string_view>

#include "apps/vexa/Args.h"
#include "apps/vexa/Commands.h"
#include "apps/vexa/Host.h"

namespace vexa::cli {
namespace {

// Feeds a recorded log through a hosted control and prints the control's values on each tick until
// the log ends, a write fails or an end signal arrives. The callbacks share the flags `ended` and
// `returned` and stop the run through one RunEnd. They are set before PlayLog is called, because
// the end of the log can be reported from inside that call.
constexpr const char* kHelp =
    "usage: vexa play FILE [--speed N] [--tick S] [--follow] [--json]\n"
    "\n"
    "Plays a log recorded by 'vexa track --record' at the pace it was recorded and\n"
    "prints the values as 'vexa track' does (without the byte count): one line at\n"
    "once, then one every S seconds. At the end of the log it prints the values of\n"
    "that moment and ends. Records no recorder writes (a status beyond 0 to 3, a\n"
    "position out of range, a time before 1980) are skipped, and a record more\n"
    "than a day after the one before is played without that wait; each is named\n"
    "on standard error, or in a message box where there is a display.\n"
    "\n"
    "  --speed N   play N times as fast, 1 to 60 (default 1)\n"
    "  --tick S    seconds between lines, 1 to 60 (default 1)\n"
    "  --follow    go on at the end, playing what is added to the file, until\n"
    "              Ctrl-C\n"
    "  --json      one JSON object a line, keys as for 'vexa decode --json'\n";

constexpr OptionSpec kOptions[] = {
    {"--speed", ValueKind::Number, 1, 60, "a speed 1 to 60"},
    {"--tick", ValueKind::Number, 1, 60, "1 to 60 seconds"},
    {"--follow"},
    {"--json"},
};

}  // namespace

int RunPlay(int argc, char** argv) {
    ParsedArgs args;
    const CommandLine line{"play", kOptions, 1, "only one log file, not also",
                           [](std::FILE* out) { std::fputs(kHelp, out); }};
    // A status of 0 or more is the exit status and ends the command here; a negative one means go
    // on.
    if (const int status = ParseCommandLine(line, argc, argv, args); status >= 0) return status;
    if (args.operands.empty()) return UsageError("play", "which log file?");
    const char* file = args.operands[0].c_str();
    const int speed = static_cast<int>(args.Number("--speed", 1)), tick = static_cast<int>(args.Number("--tick", 1));
    const bool follow = args.Has("--follow"), json = args.Has("--json");

    HostApplication app(false);
    HostedControl control(app);
    RunEnd end(control, app);
    bool ended = false, returned = false;
    auto print = [&] {
        if (!PrintValues(*control, json, false)) {
            std::fprintf(stderr, "vexa play: cannot write the output\n");
            end.Finish(1);
        }
    };
    EndSignals endSignals(app, [&] { end.Finish(0); });
    // The line of the moment the log ended; with --follow the ticks go on. A
    // log that ends within PlayLog ends with the line printed after it.
    control.onEndOfLog = [&] {
        // Noted even while PlayLog is still running, so that the check after the first printed
        // line can end the run.
        ended = true;
        if (!returned || end.Ending() || follow) return;
        print();
        end.Finish(0);
    };
    control.onTick = [&] {
        // Once the run is ending, a late tick must not add a line after the last one.
        if (end.Ending()) return;
        print();
    };

    if (!control->PlayLog(file, tick)) {
        std::fprintf(stderr, "vexa play: cannot play %s: %s\n", file, control->LogError().c_str());
        return 1;
    }
    returned = true;
    control->SetLogSpeed(speed);
    print();
    // Covers a short log whose end came before `returned` was set: the callback printed nothing
    // then, so the line just printed is its last.
    if (ended && !follow) end.Finish(0);
    const int code = app.Exec();
    control->Stop();
    // The status given to Finish wins; the loop's own code counts only when nothing called Finish.
    return end.Ending() ? end.Status() : code;
}

}  // namespace vexa::cli
