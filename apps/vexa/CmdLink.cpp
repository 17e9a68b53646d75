// vexa link: the worker thread on a serial port, and what the record holds,
// once a second.

#include <chrono>
#include <cstdint>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "apps/vexa/Args.h"
#include "apps/vexa/Commands.h"
#include "apps/vexa/FakeClock.h"
#include "apps/vexa/SettingsOptions.h"
#include "platform/Decimal.h"
#include "platform/EndRequests.h"
#include "platform/PrivateProfile.h"
#include "platform/UserInterface.h"
#include "protocols/DeviceTable.h"
#include "receiver/GpsReceiver.h"
#include "link/LinkRunner.h"
#include "receiver/ReceiverConfig.h"
#include "settings/InitOpening.h"

namespace vexa::cli {
namespace {

// As the usage text is the format string, a percent sign in it must be doubled. The list of types
// is printed between its two pieces, so it follows the device table.
int Help(FILE* out) {
    std::fprintf(out,
                 "usage: vexa link [--port COMn] [--device N] [--settings TEXT]\n"
                 "                 [--start LAT,LON] [--seconds N]\n"
                 "\n"
                 "Starts the worker thread on a serial port and prints, once a second, what\n"
                 "the receiver record holds: status, position, elevation, speed, heading, the\n"
                 "receiver's date and time, and the bytes read. Runs until Ctrl-C, or for N\n"
                 "seconds.\n"
                 "\n"
                 "The configuration is the one the Initialize GPS dialog would accept from\n"
                 "section [Init] of vexa32.ini (see 'vexa init'): device, port, settings,\n"
                 "starting location, and the date and time from the computer's clock or as\n"
                 "saved, with the zone. The options below replace single entries, as if\n"
                 "chosen in the dialog, and pass the dialog's checks; nothing is saved.\n"
                 "\n"
                 "  --port COMn       COM1 to COM4. The device path is key COMn of section\n"
                 "                    [Ports] of vexa32.ini, default /dev/ttyS0 to /dev/ttyS3;\n"
                 "                    e.g. COM1=/dev/ttyUSB0 or the path 'vexa simulate' prints.\n"
                 "  --device N        receiver type 0 to 8; another type than the saved one\n"
                 "                    brings its own settings, shown here:\n");
    PrintDeviceTypes(out);
    std::fprintf(out,
                 "  --settings TEXT   line settings \"baud,data,parity,stop\", at most 15\n"
                 "                    characters\n"
                 "  --start LAT,LON   starting position in degrees, signed decimal (42.5,-71.5)\n"
                 "                    or degrees and minutes (\"42 30,-71 30\"), in place of the\n"
                 "                    saved starting location; positions the receiver reports\n"
                 "                    outside its quadrant of the earth are ignored\n"
                 "  --seconds N       stop after N seconds\n"
                 "\n"
                 "vexa32.ini is $VEXA_CONFIG_DIR/vexa32.ini, else $XDG_CONFIG_HOME/vexa/vexa32.ini,\n"
                 "else ~/.config/vexa/vexa32.ini. The status is 2 when the options or the\n"
                 "settings cannot be used, 1 when the link could not be started or vexa32.ini\n"
                 "exists but cannot be read.\n"
                 "\n"
                 "%s",
                 kFakeClockHelp);
    return out == stdout ? 0 : 2;
}

// Of these the parser judges just the numbers; a bad port or start position is refused in RunLink,
// and the line settings go on to the dialog's checks.
constexpr OptionSpec kOptions[] = {
    {"--port", ValueKind::Text},
    // Any type number: the dialog's check judges it, as it would a saved one.
    {"--device", ValueKind::Number, INT32_MIN, INT32_MAX, "a device type 0 to 8"},
    {"--settings", ValueKind::Text},
    {"--start", ValueKind::Text},
    {"--seconds", ValueKind::Number, 0, INT32_MAX, "a number of seconds"},
};

// Indexed by the status number of a Fix, 0 to 3. Describe's range test has to change along with
// the number of entries.
constexpr const char* kStatusWords[] = {"No GPS device detected (check init settings)",
                                        "Acquiring satellites...", "Poor data quality", "GOOD"};

// Builds one output line from a copy of the values, without touching the running record. It
// begins, for example, "[12 s] status 3 GOOD, position ".
std::string Describe(const Fix& s, long second) {
    std::string line = "[" + std::to_string(second) + " s] status ";
    line += std::to_string(s.status);
    // A number outside 0 to 3 is printed bare, as in "status 7", instead of reading past the end
    // of the table.
    line += s.status >= 0 && s.status <= 3 ? std::string(" ") + kStatusWords[s.status] : std::string();
    line += ", position ";
    line += FormatFixed(s.latitude, 6);
    line += ' ';
    line += FormatFixed(s.longitude, 6);
    line += ", elevation ";
    line += FormatFixed(s.elevation, 1);
    line += " ft, speed ";
    line += FormatFixed(s.speed, 1);
    line += " mph, heading ";
    line += FormatFixed(s.heading, 1);
    line += ", date '";
    line += s.Date();
    line += "', time '";
    line += s.Time();
    line += "', bytes ";
    line += std::to_string(s.totalBytes);
    // The type is taken from the snapshot, not from the configuration, and may be unknown to the
    // table, hence the null test. The three satellite counts are added for types that report
    // channels.
    const DeviceInfo* device = FindDevice(s.linkDevice);
    if (device && device->reportsChannels)
        line += ", V=" + std::to_string(s.satellitesV) + " E=" + std::to_string(s.satellitesE) +
                " N=" + std::to_string(s.satellitesN);
    return line;
}

}  // namespace

// Runs in three stages: settle a configuration, hand the record to the worker thread, then poll
// that record until a signal, the time limit or the end of the worker. The worker does the reading
// of the port; this thread just prints.
int RunLink(int argc, char** argv) {
    ParsedArgs args;
    const CommandLine line{"link", kOptions, 0, "unexpected argument", [](std::FILE* out) { Help(out); }};
    if (const int status = ParseCommandLine(line, argc, argv, args); status >= 0) return status;
    // Read as empty, it would give a wrong port path or no starting position,
    // for the wrong reason.
    if (const std::string unreadable = profile::ReadError(); !unreadable.empty()) {
        std::fprintf(stderr, "vexa link: %s\n", unreadable.c_str());
        return 1;
    }
    SettingsOverrides overrides;
    // -1 means no limit. With 0 the loop ends after its first pass of 50 ms, normally before a
    // line of values is due.
    const long seconds = args.Number("--seconds", -1);
    if (const std::optional<std::string> value = args.Text("--port")) {
        int port = 0;
        // Unlike vexa init, a device path is not accepted here: it could need a new mapping, and
        // this command saves nothing.
        if (!ParsePortName(*value, port)) return BadValue("link", "--port", *value, "a port COM1 to COM4");
        overrides.port = port;
    }
    // Has is asked first because every int is a legal value for the option, so no default could
    // stand for "not given". A number such as 12 goes through to the dialog's checks and is
    // refused there.
    if (args.Has("--device")) overrides.device = static_cast<int>(args.Number("--device", 0));
    if (const std::optional<std::string> value = args.Text("--settings")) overrides.lineSettings = *value;
    if (const std::optional<std::string> value = args.Text("--start")) {
        StartCoordinates start;
        if (!SplitStart(*value, start)) return BadValue("link", "--start", *value, "a start position LAT,LON");
        overrides.start = start;
    }

    // Has to precede the acceptance below, which takes the date and time from the clock.
    if (!InstallFakeClock("vexa link")) return 2;
    ReceiverConfig config;
    // SaveAccepted::No keeps the overrides to this run; the settings file stays as it was.
    AcceptResult accepted = AcceptSavedSettings(config, overrides, SaveAccepted::No);
    if (!accepted.accepted) {
        std::fprintf(stderr, "vexa link: %s\n(see vexa init, or vexa link --help)\n", accepted.message.c_str());
        return 2;
    }

    static CGpsReceiver receiver;  // large; lives as long as the process
    CGpsReceiver& r = receiver;
    // Must come before the line printed below, which reads r.config, and before the runner is
    // given the record.
    PrepareRun(r, config);
    const int port = config.portIndex;
    // Used below without a null test; this rests on the checks above having refused a type that is
    // not in the table.
    const DeviceInfo* info = FindDevice(config.deviceIndex);

    const std::string path = config.portPath;
    std::string_view portName = PortName(port);
    // Shows the texts held in the record, so the line tells what the worker will work with and not
    // what was typed. The names are printed by length, so they need no terminating zero.
    std::printf("vexa link: %.*s (%s), %.*s, settings \"%s\", start %s%c %s%c, GMT date %s time %s\n",
                static_cast<int>(portName.size()), portName.data(), path.c_str(),
                static_cast<int>(info->name.size()), info->name.data(), r.config.settings,
                r.config.latitudeText, r.config.latitudeHemisphere, r.config.longitudeText,
                r.config.longitudeHemisphere, r.config.dateText, r.config.timeText);
    // Into a pipe or file the output is buffered in blocks; without the flush a reader would not
    // see this line until much later.
    std::fflush(stdout);

    // Made before the worker starts, and given a name so that it lives until the function returns;
    // an unnamed object would be destroyed at the end of this statement.
    const EndRequests ends;

    CLinkRunner runner;
    if (!runner.Start(r)) {
        std::fprintf(stderr, "vexa link: cannot start the worker thread\n");
        return 1;
    }
    // The steady clock does not jump when the computer's time is set, so neither the seconds shown
    // nor the time limit are upset by that.
    const auto started = std::chrono::steady_clock::now();
    // The last second for which a line was printed. Starting at 0, it puts the first line at one
    // full second.
    long printed = 0;
    bool failed = false;
    while (!EndRequests::Requested()) {
        // Sets how quickly Ctrl-C, a dead worker or the time limit is noticed: about 50 ms,
        // although lines appear once a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Stop is not called until after the loop, so a zero here means the worker ended by
        // itself, which counts as a failure.
        if (r.threadRunning == 0) {
            failed = true;
            break;
        }
        // The cast cuts off the fraction: 1.97 s still counts as 1.
        long elapsed = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(
                                             std::chrono::steady_clock::now() - started)
                                             .count());
        // Prints once for each new second seen. If this thread is held up from second 3 to second
        // 5, one line for 5 follows and 4 is left out; missed lines are not made up.
        if (elapsed > printed) {
            printed = elapsed;
            // The worker goes on changing the record, so the line is built from a snapshot rather
            // than from the live fields.
            std::printf("%s\n", Describe(TakeSnapshot(r), elapsed).c_str());
            std::fflush(stdout);
        }
        // Tested after the printing, so the last second still gets its line: --seconds 3 prints 1,
        // 2 and 3, then ends.
        if (seconds >= 0 && elapsed >= seconds) break;
    }
    // Reached on each way out of the loop, also when the worker has already ended, and before the
    // runner is asked for the reason.
    runner.Stop();
    if (failed) {
        // The worker has shown its message; its runner also knows why.
        const std::string why = runner.LastFailure();
        // The reason may be empty; the general message below is printed in either case, so a
        // status of 1 does not go unexplained.
        if (!why.empty()) std::fprintf(stderr, "vexa link: %s\n", why.c_str());
        std::fprintf(stderr, "vexa link: the link ended\n");
        return 1;
    }
    return 0;
}

}  // namespace vexa::cli
