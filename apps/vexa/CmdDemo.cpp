// vexa demo: the built-in simulated receiver on a pseudo-terminal, a settings
// folder of its own pointing at it, and the control tracking it.

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "apps/sim/Simulator.h"
#include "apps/vexa/Args.h"
#include "apps/vexa/Commands.h"
#include "apps/vexa/Host.h"
#include "platform/PrivateProfile.h"
#include "protocols/DeviceTable.h"
#include "platform/UserInterface.h"

namespace vexa::cli {
namespace {

// Printed with fputs, not as a format, so a percent sign in this text needs no doubling. The
// device list is not part of it; Help appends that from the device table.
constexpr const char* kHelp =
    "usage: vexa demo [--device N] [--seconds N] [--json]\n"
    "\n"
    "Plays a simulated receiver on a pseudo-terminal and tracks it through the\n"
    "control, with settings of its own in a temporary folder (your vexa32.ini is\n"
    "not touched). With a display the Monitor GPS Connection dialog shows the live\n"
    "values: its Stop button ends the demo, Continue closes it and the values are\n"
    "printed from then on. Without a display they are printed each second as\n"
    "'vexa track' prints them.\n"
    "\n"
    "  --device N    receiver type 0 to 8 (default 3, Garmin GPS 45)\n"
    "  --seconds N   end after N seconds (default: at Ctrl-C)\n"
    "  --json        one JSON object a line, as 'vexa track --json'\n";

constexpr OptionSpec kOptions[] = {
    {"--device", ValueKind::Number, 0, kDeviceCount - 1, "a receiver type 0 to 8"},
    {"--seconds", ValueKind::Number, 0, 1 << 30, "a whole number of seconds"},
    {"--json"},
};

// Follows the fixed text with one row per receiver type. FindDevice's result is used without a
// null test, so the table must have a row for each number below kDeviceCount. Names are printed by
// length and pointer, which needs no terminating zero.
void Help(std::FILE* out) {
    std::fputs(kHelp, out);
    std::fprintf(out, "\nReceiver types:\n");
    for (int d = 0; d < kDeviceCount; ++d)
        std::fprintf(out, "  %d  %.*s\n", d, static_cast<int>(FindDevice(d)->name.size()), FindDevice(d)->name.data());
}

// The demo's settings folder; removed, and the variable restored, at the end.
class DemoSettings {
public:
    // On failure fills *error and leaves dir_ empty, so the destructor then has nothing to undo.
    // On success the process environment points at the new folder until this object is destroyed.
    bool Create(std::string* error) {
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset: both give /tmp/vexa-demo-XXXXXX.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vexa-demo-XXXXXX";
        // mkdtemp creates the folder and writes the name it chose over the six X's in this same
        // buffer, so pattern holds the real path afterwards.
        if (!::mkdtemp(pattern.data())) {
            *error = "cannot make a settings folder in " + pattern;
            return false;
        }
        dir_ = pattern;
        // The old value is copied into a string because the pointer from getenv may no longer hold
        // once setenv changes the variable.
        if (const char* old = std::getenv("VEXA_CONFIG_DIR")) previous_ = old;
        // Kept apart from previous_ because a variable set to an empty string and one not set at
        // all both leave previous_ empty, yet are restored differently.
        hadPrevious_ = std::getenv("VEXA_CONFIG_DIR") != nullptr;
        ::setenv("VEXA_CONFIG_DIR", dir_.c_str(), 1);
        return true;
    }
    ~DemoSettings() {
        if (dir_.empty()) return;
        if (hadPrevious_)
            ::setenv("VEXA_CONFIG_DIR", previous_.c_str(), 1);
        else
            ::unsetenv("VEXA_CONFIG_DIR");
        // The overload with an error code does not throw on a file system error; an exception
        // leaving a destructor would end the program. A folder that cannot be removed stays behind
        // without a message.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    const std::string& Dir() const { return dir_; }

private:
    // An empty dir_ means Create has not succeeded, and the destructor then touches neither the
    // environment nor the disk.
    std::string dir_, previous_;
    bool hadPrevious_ = false;
};

// COM1 is the simulator; the start position lies near its track, and the
// computer's clock gives the date and time, read as GMT.
bool WriteSettings(int device, const std::string& port) {
    // Not tested for null: device has to be a number the table knows, which RunDemo gets from the
    // range of --device.
    const DeviceInfo* row = FindDevice(device);
    const std::pair<const char*, std::string> init[] = {
        {"device", std::to_string(device)}, {"port", "0"}, {"settings", std::string(row->defaultSettings)},
        {"state", "0"}, {"lat", "42.4"}, {"lon", "-71.6"}, {"systime", "1"}, {"timezone", "0"}, {"offset", "0"},
    };
    // Names no file, so it relies on DemoSettings::Create having set VEXA_CONFIG_DIR first;
    // otherwise the user's own settings would be changed.
    bool ok = profile::WriteString("Ports", "COM1", port);
    // After the first failed write the && skips the remaining ones, and the result is false.
    for (const auto& [key, value] : init) ok = ok && profile::WriteString("Init", key, value);
    return ok;
}

}  // namespace

// The simulator starts first because its terminal path goes into the settings, and the settings
// are written before the control starts, since it reads them. Once the link runs, the exit status
// is the one held by `end`, whichever of signal, timer, lost link or failed output finishes it.
int RunDemo(int argc, char** argv) {
    ParsedArgs args;
    const CommandLine line{"demo", kOptions, 0, "unexpected argument", Help};
    // A status of zero or more means the command is already over; a negative one means carry on
    // with the parsed options.
    if (const int status = ParseCommandLine(line, argc, argv, args); status >= 0) return status;
    const int device = static_cast<int>(args.Number("--device", DeviceGarmin45));
    // -1 stands for no time limit. It cannot be typed, as the option's range starts at 0.
    const int seconds = static_cast<int>(args.Number("--seconds", -1));
    const bool json = args.Has("--json");

    sim::Options options;
    options.device = device;
    options.latitude = 42.5;
    options.longitude = -71.5;
    sim::Simulator simulator(options);
    std::string error;
    if (!simulator.Start(&error)) {
        std::fprintf(stderr, "vexa demo: the simulator did not start: %s\n", error.c_str());
        return 1;
    }
    DemoSettings settings;
    if (!settings.Create(&error)) {
        std::fprintf(stderr, "vexa demo: %s\n", error.c_str());
        return 1;
    }
    if (!WriteSettings(device, simulator.SlavePath())) {
        std::fprintf(stderr, "vexa demo: cannot write the settings in %s\n", settings.Dir().c_str());
        return 1;
    }
    const DeviceInfo* row = FindDevice(device);
    // The temporary string holding " for N s" lives until the whole call has ended, so its c_str()
    // is still valid while fprintf reads it.
    std::fprintf(stderr, "vexa demo: simulated %.*s on %s, settings in %s; tracking it on COM1%s\n",
                 static_cast<int>(row->name.size()), row->name.data(), simulator.SlavePath().c_str(),
                 settings.Dir().c_str(), seconds >= 0 ? (" for " + std::to_string(seconds) + " s").c_str() : "");
    std::fflush(stderr);

    const bool dialog = DisplayConfigured();
    HostApplication app(dialog);
    HostedControl control(app);
    // Declared after control and app, which it refers to, and so destroyed before them. The
    // handlers below capture it by reference.
    RunEnd end(control, app);
    EndSignals endSignals(app, [&] { end.Finish(0); });
    EndWhenTheLinkEnds(control, end, "demo");
    if (seconds >= 0) app.Loop().AddTimer(seconds * 1000, [&] { end.Finish(0); });
    // The dialog's Stop button stops tracking and says so with this event.
    bool stopped = false;
    control.onEndOfTransfer = [&](bool) { stopped = true; };
    // A start broken off by a signal is a normal end with status 0; without a signal it is a
    // failure.
    if (!StartWithSavedSettings(*control, 1, "demo", endSignals)) return endSignals.Raised() ? 0 : 1;

    if (app.HasWidgets() && !end.Ending()) {
        std::fprintf(stderr, "vexa demo: the Monitor GPS Connection dialog shows the receiver; Stop ends the demo, "
                             "Continue prints the values here instead\n");
        std::fflush(stderr);
        // The tests that follow depend on how the dialog was left: Stop has set `stopped`, while
        // Continue leaves it false and the printing begins.
        control->Test();
    }
    if (!end.Ending() && !stopped) {
        std::fprintf(stderr, "vexa demo: status, latitude, longitude, elevation (ft), speed (mph), heading, "
                             "date, time, bytes; Ctrl-C ends\n");
        std::fflush(stderr);
        // Installed after the dialog has closed, so values are not printed while it shows them.
        control.onTick = [&] {
            if (end.Ending()) return;
            // Output that can no longer be written, such as a closed pipe, ends the demo with
            // status 1 instead of ticking on unseen.
            if (!PrintValues(*control, json, true)) {
                std::fprintf(stderr, "vexa demo: cannot write the output\n");
                end.Finish(1);
            }
        };
        app.Exec();
    }
    // The control goes first, so that it lets go of the link while the simulated receiver at the
    // other end is still there.
    control->Stop();
    simulator.Stop();
    return end.Status();
}

}  // namespace vexa::cli
