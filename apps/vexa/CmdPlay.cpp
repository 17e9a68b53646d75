// vexa play: a recorded log played back through the control in place of a
// receiver.

#include <QTimer>

#include <cstdio>
#include <string_view>

#include "apps/vexa/Commands.h"
#include "apps/vexa/Host.h"
#include "control/VEXACtrl.h"

namespace vexa::cli {
namespace {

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

int Usage(std::string_view problem, std::string_view detail = {}) { return UsageError("play", problem, detail); }

}  // namespace

int RunPlay(int argc, char** argv) {
    const char* file = nullptr;
    int speed = 1, tick = 1;
    bool follow = false, json = false;
    for (int i = 0; i < argc; ++i) {
        std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--follow") {
            follow = true;
        } else if (arg == "--speed" && hasValue) {
            std::optional<int> n = ParseCount(argv[++i], 1, 60);
            if (!n) return Usage("--speed takes 1 to 60, not", argv[i]);
            speed = *n;
        } else if (arg == "--tick" && hasValue) {
            std::optional<int> n = ParseCount(argv[++i], 1, 60);
            if (!n) return Usage("--tick takes 1 to 60 seconds, not", argv[i]);
            tick = *n;
        } else if (arg.substr(0, 1) == "-" && arg != "-") {
            return Usage(hasValue || arg.substr(0, 2) != "--" ? "unknown argument" : "missing value after", arg);
        } else if (file) {
            return Usage("only one log file, not also", arg);
        } else {
            file = argv[i];
        }
    }
    if (!file) return Usage("which log file?");

    HostApplication app(false);
    const QString name = QString::fromLocal8Bit(file);
    CVEXACtrl control;
    RunEnd end(control, app);
    bool ended = false, returned = false;
    auto print = [&] {
        if (!PrintValues(control, json, false)) {
            std::fprintf(stderr, "vexa play: cannot write the output\n");
            end.Finish(1);
        }
    };
    EndSignals endSignals([&] { end.Finish(0); });
    // The line of the moment the log ended; with --follow the ticks go on. A
    // log that ends within PlayLog ends with the line printed after it.
    QObject::connect(&control, &CVEXACtrl::EndOfLog, [&] {
        ended = true;
        if (!returned || end.Ending() || follow) return;
        print();
        end.Finish(0);
    });
    QObject::connect(&control, &CVEXACtrl::Tick, [&] {
        if (end.Ending()) return;
        print();
    });

    if (!control.PlayLog(name, tick)) {
        std::fprintf(stderr, "vexa play: cannot play %s: %s\n", file, control.LogError().toLocal8Bit().constData());
        return 1;
    }
    returned = true;
    control.SetLogSpeed(speed);
    print();
    if (ended && !follow) end.Finish(0);
    const int code = app.Exec();
    control.Stop();
    return end.Ending() ? end.Status() : code;
}

}  // namespace vexa::cli
