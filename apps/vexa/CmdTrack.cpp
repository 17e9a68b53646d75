// vexa track and vexa monitor: live tracking through the control, with the
// saved settings.

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "apps/vexa/Args.h"
#include "apps/vexa/Commands.h"
#include "apps/vexa/Host.h"
#include "control/core/Dialogs.h"
#include "platform/Process.h"
#include "platform/UserInterface.h"

namespace vexa::cli {
namespace {

// Two commands that track the receiver of the saved settings and print its values on each tick.
// Both parse their arguments, build an application, a hosted control and a RunEnd in that order,
// hook callbacks on the control, start it and sit in the event loop until something ends the run.
// Signals, a lost link and failed output all report through the RunEnd, whose status takes
// precedence over the loop's own code. RunTrack can also record the fixes; RunMonitor shows its
// dialog first and starts printing once that has closed with tracking still on.
constexpr const char* kTrackHelp =
    "usage: vexa track [--tick S] [--record FILE [--append]] [--seconds N] [--json]\n"
    "\n"
    "Tracks the receiver of the saved settings (vexa32.ini, see 'vexa init') and\n"
    "prints its values every S seconds: status, latitude, longitude, elevation\n"
    "(feet), speed (mph), heading (degrees), date, time and the bytes read, as\n"
    "tab-separated columns. Ctrl-C, SIGTERM or the end of --seconds stops it and\n"
    "saves the last position. A record that cannot be written (a full disk) stops\n"
    "it with the reason and status 1; the records written before are kept.\n"
    "\n"
    "  --tick S        seconds between lines, 1 to 60 (default 1)\n"
    "  --record FILE   also record the fixes to a log file (56-byte records, one\n"
    "                  each second a value changed), for 'vexa play'\n"
    "  --append        add to the end of FILE instead of replacing it (a torn\n"
    "                  last record is first moved to FILE.torn-OFFSET)\n"
    "  --seconds N     stop after N seconds\n"
    "  --json          one JSON object a line: status, latitude, longitude,\n"
    "                  elevation, speed, heading, date, time, totalBytes\n"
    "\n"
    "When the saved settings fail the Initialize GPS dialog's checks, the dialog\n"
    "opens where there is a display; without one its message is printed and the\n"
    "status is 1.\n";

constexpr const char* kMonitorHelp =
    "usage: vexa monitor\n"
    "\n"
    "Tracks the receiver of the saved settings, as 'vexa track' does, and opens the\n"
    "Monitor GPS Connection dialog on it. Its Stop button ends the run; Continue\n"
    "closes it and tracking goes on, printing as 'vexa track' does, until Ctrl-C.\n"
    "Needs a display.\n";

constexpr OptionSpec kTrackOptions[] = {
    {"--tick", ValueKind::Number, 1, 60, "1 to 60 seconds"},
    {"--seconds", ValueKind::Number, 0, 1 << 30, "a whole number of seconds"},
    {"--record", ValueKind::Text},
    {"--append"},
    {"--json"},
};

}  // namespace

int RunTrack(int argc, char** argv) {
    ParsedArgs args;
    const CommandLine line{"track", kTrackOptions, 0, "unexpected argument",
                           [](std::FILE* out) { std::fputs(kTrackHelp, out); }};
    // A status of 0 or more ends the command at once with that status; a negative one means the
    // arguments are in args and the run goes on.
    if (const int status = ParseCommandLine(line, argc, argv, args); status >= 0) return status;
    const int tick = static_cast<int>(args.Number("--tick", 1));
    // -1 lies below the option's lowest value and so marks it as not given; a given 0 is a real
    // limit and still sets the timer below.
    const int seconds = static_cast<int>(args.Number("--seconds", -1));
    const std::optional<std::string> recordPath = args.Text("--record");
    // Points into recordPath's own string, so recordPath has to stay in place until the last
    // message that prints the name.
    const char* record = recordPath ? recordPath->c_str() : nullptr;
    const bool append = args.Has("--append"), json = args.Has("--json");
    if (append && !record) return UsageError("track", "--append needs --record FILE");

    // A file-size limit (ulimit -f) then fails a record's write, which is told
    // as a full disk is, instead of killing the run.
    if (record) IgnoreFileSizeLimit();

    HostApplication app(false);
    HostedControl control(app);
    // Locals are destroyed in reverse order, so the signals' handler and the RunEnd go before the
    // control and the application they refer to. Keep this order of declaration.
    RunEnd end(control, app);
    EndSignals endSignals(app, [&] { end.Finish(0); });
    EndWhenTheLinkEnds(control, end, "track");
    control.onTick = [&] {
        // A tick can still arrive after an end was asked for; printing then would add a line after
        // the end, or replace its status with a write failure.
        if (end.Ending()) return;
        if (!PrintValues(*control, json, true)) {
            std::fprintf(stderr, "vexa track: cannot write the output\n");
            end.Finish(1);
        }
    };

    // A signal during the start, for example while the settings dialog is open, is the user's own
    // wish to stop and gives 0; a start that failed by itself gives 1.
    if (!StartWithSavedSettings(*control, tick, "track", endSignals)) return endSignals.Raised() ? 0 : 1;
    // The end may have been asked for while starting, before the loop runs, so it is looked at
    // here rather than entering the loop.
    if (end.Ending()) return end.Status();
    if (record && !control->RecordLog(record, append)) {
        std::fprintf(stderr, "vexa track: cannot record to %s: %s\n", record, control->LogError().c_str());
        control->Stop();
        return 1;
    }
    // The control has said why through the user interface; the run that was
    // asked to record ends with it.
    control.onRecordingFailed = [&](const std::string&) {
        // Hooked after RecordLog has succeeded, so a file that cannot be opened is told once, by
        // the branch above. With an end already under way, its status stands.
        if (end.Ending()) return;
        std::fprintf(stderr, "vexa track: stopped, as the fixes can no longer be recorded\n");
        end.Finish(1);
    };
    if (seconds >= 0) app.Loop().AddTimer(seconds * 1000, [&] { end.Finish(0); });
    const int code = app.Exec();
    control->Stop();
    return end.Ending() ? end.Status() : code;
}

int RunMonitor(int argc, char** argv) {
    ParsedArgs args;
    const CommandLine line{"monitor", {}, 0, "unexpected argument", [](std::FILE* out) { std::fputs(kMonitorHelp, out); }};
    if (const int status = ParseCommandLine(line, argc, argv, args); status >= 0) return status;
    // Looked at before the application is built, so that a session without a display gets this
    // message and the hint to use track.
    if (!DisplayConfigured()) {
        std::fprintf(stderr, "vexa monitor: no display for the dialog; 'vexa track' prints the values instead\n");
        return 1;
    }
    HostApplication app(true);
    if (!app.HasWidgets()) return 1;  // the loader has said why
    HostedControl control(app);
    RunEnd end(control, app);
    // The dialog's Stop button stops tracking and says so with this event.
    bool stopped = false;
    control.onEndOfTransfer = [&](bool) { stopped = true; };
    EndSignals endSignals(app, [&] { end.Finish(0); });
    EndWhenTheLinkEnds(control, end, "monitor");
    if (!StartWithSavedSettings(*control, 1, "monitor", endSignals)) return endSignals.Raised() ? 0 : 1;
    // The stopped flag is read right after the dialog returns: Stop leaves it true and the command
    // ends with 0, while Continue leaves it false and the loop below takes over.
    if (!end.Ending()) control->Test();
    if (stopped || end.Ending()) {
        control->Stop();
        return end.Ending() ? end.Status() : 0;
    }
    std::fprintf(stderr, "vexa monitor: tracking goes on; Ctrl-C stops it\n");
    std::fflush(stderr);
    // Set after the dialog has closed, so no values are printed while it is open.
    control.onTick = [&] {
        if (end.Ending()) return;
        if (!PrintValues(*control, false, true)) {
            std::fprintf(stderr, "vexa monitor: cannot write the output\n");
            end.Finish(1);
        }
    };
    const int code = app.Exec();
    control->Stop();
    return end.Ending() ? end.Status() : code;
}

}  // namespace vexa::cli
