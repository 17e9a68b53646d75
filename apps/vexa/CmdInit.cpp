/*
 * Turns the saved receiver settings, with command-line entries laid over them, into an accepted
 * configuration, or hands the job to the dialog. RunInit picks the way: --auto or an option that
 * sets an entry leads to RunAutoAccept, anything else to RunDialog. On the first way
 * ReadEntryOptions translates the options into overrides, and AcceptSavedSettings applies the
 * dialog's checks and saves. A device path given for the port may also need a new line in section
 * [Ports], which is written after the entries have passed a trial run and before they are saved.
 * Functions that read or check options return -1 to go on, and otherwise the exit status.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "apps/vexa/Args.h"
#include "apps/vexa/Commands.h"
#include "apps/vexa/FakeClock.h"
#include "apps/vexa/SettingsOptions.h"
#include "platform/Clock.h"
#include "platform/Decimal.h"
#include "platform/Environment.h"
#include "protocols/DeviceTable.h"
#include "settings/InitOpening.h"
#include "settings/PortMap.h"
#include "settings/ReferenceTables.h"
#include "control/core/Dialogs.h"
#include "platform/UserInterface.h"

namespace vexa::cli {
namespace {

// The usage text is itself the format string, so a percent sign added to it must be doubled. It
// comes in two pieces because PrintDeviceTypes writes the list of types between them.
int Help(FILE* out) {
    std::fprintf(out,
                 "usage: vexa init [--auto] [--device N|NAME] [--port COMn|PATH] [--settings TEXT]\n"
                 "                 [--start LAT,LON | --region NAME] [--system-time | --no-system-time]\n"
                 "                 [--date MM/DD/YY] [--time HH:MM:SS] [--zone NAME] [--offset HOURS]\n"
                 "                 [--dst | --no-dst]\n"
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
                 "Each option below sets one entry of the dialog, as if chosen or typed there\n"
                 "before OK, over the saved settings, and implies --auto: the entries pass the\n"
                 "dialog's checks and are saved as the dialog saves them.\n"
                 "\n"
                 "  --device N|NAME   receiver type 0 to 8, or its name; another type than the\n"
                 "                    saved one brings its own settings:\n");
    PrintDeviceTypes(out);
    std::fprintf(out,
                 "  --port COMn|PATH  COM1 to COM4, or a device path (see 'vexa ports'): the\n"
                 "                    COMn that section [Ports] already maps to it, else the\n"
                 "                    first COMn without a key there, which is then mapped to it\n"
                 "  --settings TEXT   line settings \"baud,data,parity,stop\", at most 15\n"
                 "                    characters (4800,8,N,1)\n"
                 "  --start LAT,LON   starting position in degrees, signed decimal (42.5,-71.5)\n"
                 "                    or degrees and minutes (\"42 30,-71 30\"): \"[last location]\"\n"
                 "  --region NAME     or a starting region by name or abbreviation (\"new york\",\n"
                 "                    NY, ONT) or number 1 to 66: its centre\n"
                 "  --system-time     initialise with the computer's date, time and zone\n"
                 "  --no-system-time  with the date, time and zone given here or saved; the\n"
                 "                    options below need it (given now or saved):\n"
                 "  --date MM/DD/YY   local date (default: today's)\n"
                 "  --time HH:MM:SS   local time (default: now)\n"
                 "  --zone NAME       Eastern, Central, Mountain, Pacific, Alaska, Hawaii (or\n"
                 "                    EST ... HST), or manual\n"
                 "  --offset HOURS    hours from GMT (-5, 5.5) for zone manual, which it implies\n"
                 "  --dst, --no-dst   daylight saving in effect, or not (default: as now)\n"
                 "\n"
                 "The settings file holds no date or time: a later start reads the clock again,\n"
                 "and with --no-system-time converts it by the saved zone or offset.\n"
                 "\n"
                 "A settings file that cannot be read is never written over: --auto then says\n"
                 "so and the status is 1. When the accepted settings cannot be saved, both\n"
                 "forms say why on standard error and the status is 1. Options that cannot be\n"
                 "used give status 2.\n"
                 "\n"
                 "%s",
                 kFakeClockHelp);
    return out == stdout ? 0 : 2;
}

// The entries are plain text to the parser, even the numeric ones, since several also take names:
// --device accepts a number or a name. ReadEntryOptions does the conversion and reports bad
// values.
constexpr OptionSpec kOptions[] = {
    {"--auto"},
    {"--device", ValueKind::Text},
    {"--port", ValueKind::Text},
    {"--settings", ValueKind::Text},
    {"--start", ValueKind::Text},
    {"--region", ValueKind::Text},
    {"--system-time"},
    {"--no-system-time"},
    {"--date", ValueKind::Text},
    {"--time", ValueKind::Text},
    {"--zone", ValueKind::Text},
    {"--offset", ValueKind::Text},
    {"--dst"},
    {"--no-dst"},
    // The dialog's picture for the documentation, drawn offscreen; not in the help.
    {"--screenshot", ValueKind::Text},
};

// Giving one of these is enough to skip the dialog. A new entry option has to be added here as
// well as to kOptions, or giving it alone would open the dialog instead of setting the entry.
constexpr std::string_view kEntryOptions[] = {"--device", "--port", "--settings", "--start", "--region",
                                               "--system-time", "--no-system-time", "--date", "--time",
                                               "--zone", "--offset", "--dst", "--no-dst"};
// Entries the dialog greys while the computer's date and time are in use.
constexpr std::string_view kTimeOptions[] = {"--date", "--time", "--zone", "--offset", "--dst", "--no-dst"};

// A device path for section [Ports]: made absolute, since it is opened later
// from any folder; a link such as /dev/serial/by-id/... stays a link.
std::string PortPathFromText(std::string_view text) {
    std::error_code ignored;
    // lexically_normal works on the text alone and does not look at the disk, which is why links
    // survive. From /home, "../dev/ttyS0" first becomes "/home/../dev/ttyS0" and then
    // "/dev/ttyS0".
    std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(text), ignored);
    return path.lexically_normal().string();
}

// The COMn for `path`: the one mapped to it, else the first one without a key of
// its own in section [Ports]; -1 when all four are mapped elsewhere.
int PortIndexForPath(const std::string& path, bool& needsMapping) {
    const std::filesystem::path file = profile::SettingsPath();
    // All four ports are searched for the path before a free one is looked for. In a single pass,
    // a COM1 without a key would be taken even though COM3 already maps to the path, and the
    // device would be mapped twice.
    for (int i = 0; i < kPortCount; ++i) {
        if (ConfiguredPortPath(i, file) == path) {
            needsMapping = false;
            return i;
        }
    }
    // Also left true when -1 is returned; the caller gives up in that case and writes nothing.
    needsMapping = true;
    for (int i = 0; i < kPortCount; ++i) {
        // No value of the file can hold a line break.
        if (profile::GetString("Ports", PortName(i), "\n", 4096, file) == "\n") return i;
    }
    // A key that is present with an empty value counts as taken, because it does not give back the
    // line-break default.
    return -1;
}

// Carries the outcome of --port from ReadEntryOptions to RunAutoAccept, so that reading the
// options changes no file.
struct PortMapping {
    std::string path;  // empty when --port named a COMn
    int index = -1;
    // True when section [Ports] still needs the line COMn=path; RunAutoAccept then writes it.
    bool write = false;
};

// The options as the dialog's entries; -1 when they are good, else the status.
int ReadEntryOptions(const ParsedArgs& args, SettingsOverrides& overrides, PortMapping& mapping) {
    // Gives back the status of UsageError, so a caller can report the clash and return in one
    // statement.
    auto conflict = [](std::string_view a, std::string_view b) {
        return UsageError("init", std::string(a) + " and " + std::string(b), "cannot both be given");
    };
    // An option that is not given leaves its override unset, and the saved setting then stands.
    if (const auto value = args.Text("--device")) {
        overrides.device = DeviceFromText(*value);
        if (!overrides.device) return BadValue("init", "--device", *value, "a device type 0 to 8 or its name");
    }
    if (const auto value = args.Text("--port")) {
        int index = -1;
        // A COMn name is tried first, and a slash marks a path. A bare "ttyUSB0" is therefore
        // refused, while "./ttyUSB0" is taken as a file in the current folder.
        if (ParsePortName(*value, index)) {
            overrides.port = index;
        } else if (value->find('/') != std::string::npos) {
            mapping.path = PortPathFromText(*value);
            mapping.index = PortIndexForPath(mapping.path, mapping.write);
            // The option itself is well formed here but the settings file has no room for it,
            // hence status 1 and not the 2 of a bad value.
            if (mapping.index < 0) {
                std::fprintf(stderr,
                             "vexa init: --port: COM1 to COM4 are all mapped in section [Ports]; map %s there "
                             "yourself, or give --port COMn\n",
                             mapping.path.c_str());
                return 1;
            }
            overrides.port = mapping.index;
        } else {
            return BadValue("init", "--port", *value, "a port COM1 to COM4 or a device path");
        }
    }
    // Taken as typed; its length and form are judged later by the dialog's checks.
    if (const auto value = args.Text("--settings")) overrides.lineSettings = *value;
    // Tested before either value is read, so the clash is reported even when one of the two is
    // also malformed.
    if (args.Has("--start") && args.Has("--region")) return conflict("--start", "--region");
    if (const auto value = args.Text("--start")) {
        StartCoordinates start;
        if (!SplitStart(*value, start)) return BadValue("init", "--start", *value, "a start position LAT,LON");
        overrides.start = start;
    }
    if (const auto value = args.Text("--region")) {
        overrides.region = RegionFromText(*value);
        if (!overrides.region) return BadValue("init", "--region", *value, "a region's name, abbreviation or number");
    }
    if (args.Has("--system-time") && args.Has("--no-system-time"))
        return conflict("--system-time", "--no-system-time");
    if (args.Has("--system-time")) overrides.useSystemTime = true;
    if (args.Has("--no-system-time")) overrides.useSystemTime = false;
    // The choice that will be in effect: the option if given, else the saved one. With systime=1
    // saved, --date alone is refused below, but --no-system-time --date passes. It must therefore
    // come after the two options above are read.
    const bool systemTime = overrides.useSystemTime.value_or(LoadInitSettings().systime != 0);
    for (std::string_view option : kTimeOptions)
        if (args.Has(option) && systemTime)
            return UsageError("init", std::string(option) + " needs --no-system-time:",
                              "the computer's clock gives the date, time and zone");
    if (const auto value = args.Text("--date")) overrides.date = *value;
    if (const auto value = args.Text("--time")) overrides.time = *value;
    if (const auto value = args.Text("--zone")) {
        overrides.zone = ZoneFromText(*value);
        // Tests whether a zone was found, not its number: manual is zone 0 and passes.
        if (!overrides.zone) return BadValue("init", "--zone", *value, "a zone name, abbreviation or manual");
    }
    if (const auto value = args.Text("--offset")) {
        // Zone 0 is manual, so a missing --zone and --zone manual both pass, while --zone EST with
        // --offset is refused. The saved zone plays no part. This needs --zone to be read first.
        if (overrides.zone.value_or(0) != 0) return UsageError("init", "--offset is for --zone manual");
        // Fractions such as 5.5 are fine, but a form with an exponent such as 1e1 is refused.
        const std::optional<double> hours = ParseWholeDecimal(*value, Exponent::Refused);
        if (!hours) return BadValue("init", "--offset", *value, "a number of hours");
        // Makes the offset count even when the saved zone is a named one.
        overrides.zone = 0;
        overrides.offsetHours = *hours;
    }
    if (args.Has("--dst") && args.Has("--no-dst")) return conflict("--dst", "--no-dst");
    if (args.Has("--dst")) overrides.daylightSaving = true;
    if (args.Has("--no-dst")) overrides.daylightSaving = false;
    return -1;
}

// Reports why the settings were not accepted or the mapping not written, and gives back status 1
// for the caller to return.
int Refuse(const std::string& message) {
    std::fprintf(stderr, "vexa init: %s\n", message.c_str());
    return 1;
}

// Accepts the settings without a display. When the port needs a new mapping the checks run twice:
// a trial that saves nothing, then, with the mapping in the file, the run that saves.
int RunAutoAccept(const ParsedArgs& args) {
    SettingsOverrides overrides;
    PortMapping mapping;
    if (const int status = ReadEntryOptions(args, overrides, mapping); status >= 0) return status;
    // Comes before the settings are accepted, since the date and time are taken from the clock at
    // that point.
    if (!InstallFakeClock("vexa init")) return 2;
    ReceiverConfig config;
    AcceptResult result;
    if (mapping.write) {
        // The new port's mapping is saved only for entries that pass, and before
        // them, so that the configuration names the path it will open.
        result = AcceptSavedSettings(config, overrides, SaveAccepted::No);
        if (!result.accepted) return Refuse(result.message);
        std::string why;
        if (!profile::WriteString("Ports", PortName(mapping.index), mapping.path, profile::SettingsPath(), &why))
            return Refuse(why);
    }
    // With a new mapping this fills config afresh, replacing what the trial run left in it, so the
    // port path is the one just written.
    result = AcceptSavedSettings(config, overrides);
    if (!result.accepted) return Refuse(result.message);
    // Printed before the save error is looked at: a configuration that was accepted but could not
    // be saved is still shown, and the status is then 1.
    std::fputs(DescribeConfig(config).c_str(), stdout);
    // The text may still sit in the stream's buffer after fputs, so an error such as a full disk
    // can first show up at the flush.
    bool ok = std::fflush(stdout) == 0;
    if (!result.saveError.empty()) {
        std::fprintf(stderr, "vexa init: %s\n", result.saveError.c_str());
        ok = false;
    }
    return ok ? 0 : 1;
}

// Gets the raw arguments rather than the parsed ones, because the dialog's own command takes them
// in that form; hence the search for --screenshot here.
int RunDialog(int argc, char** argv) {
    bool screenshot = false;
    for (int i = 0; i < argc; ++i) screenshot = screenshot || std::string_view(argv[i]) == "--screenshot";
    if (!DisplayConfigured()) {
        // A picture needs no screen.
        if (!screenshot) {
            std::fprintf(stderr, "vexa init: no display; 'vexa init --auto' accepts the saved settings without one\n");
            return 1;
        }
        // Qt reads this variable when its application object is created, so it has to be set
        // before the dialog code runs.
        SetEnvironment("QT_QPA_PLATFORM", "offscreen");
    }
    const DialogTable* dialogs = Dialogs();
    // A display alone is not enough: without a dialog table there is nothing to open, and the user
    // is pointed to --auto.
    if (!dialogs) {
        std::fprintf(stderr, "vexa init: the dialog cannot be shown; 'vexa init --auto' accepts the saved settings\n");
        return 1;
    }
    return dialogs->runInitCommand(argc, argv);
}

}  // namespace

// The options are parsed here for both ways, so a bad command line ends with a message before a
// window opens.
int RunInit(int argc, char** argv) {
    ParsedArgs args;
    // The lambda drops Help's return value, as the callback has none to give.
    const CommandLine line{"init", kOptions, 0, "unexpected argument", [](std::FILE* out) { Help(out); }};
    if (const int status = ParseCommandLine(line, argc, argv, args); status >= 0) return status;
    bool headless = args.Has("--auto");
    for (std::string_view option : kEntryOptions) headless = headless || args.Has(option);
    return headless ? RunAutoAccept(args) : RunDialog(argc, argv);
}

}  // namespace vexa::cli
