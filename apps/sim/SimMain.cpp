/*
 * Runs the simulator from a command line: options fill an Options record and a list of planned
 * faults, a Simulator is started from it, and the terminal's path goes to stdout. After that the
 * main thread polls every 50 ms, comparing the time since start with the fault list and passing
 * due faults on, while the simulator does its work on a thread of its own. SIGINT or SIGTERM ends
 * the loop through a flag, then the simulator is stopped and its totals are printed. The exit code
 * is 2 for a bad command line, 1 when a file or the start is refused, and 0 otherwise.
 */
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "apps/sim/Simulator.h"
#include "apps/sim/Wire.h"
#include "protocols/DeviceTable.h"

namespace vexa::sim {
namespace {

// Written by the signal handler and polled by the main loop; volatile sig_atomic_t is the type the
// standard lets a handler write.
volatile std::sig_atomic_t gStop = 0;
// Sets the flag and nothing else, because stopping the simulator joins a thread and prints, which
// must not happen inside a signal handler.
void OnSignal(int) { gStop = 1; }

// Goes to stdout when help was asked for and to stderr after an unknown option, so that a script
// reading the path from stdout does not take this text for it.
void Usage(std::FILE* out, const char* program) {
    std::fprintf(out,
        "usage: %s [OPTIONS]\n"
        "Plays a GPS receiver on a pseudo-terminal and prints the path a host opens.\n\n"
        "  --device N            receiver type (default 7):\n", program);
    // Device names are string views that need not end in a zero byte, hence the explicit length.
    for (int i = 0; i < kDeviceCount; ++i)
        std::fprintf(out, "                          %d  %.*s\n", i,
                     static_cast<int>(FindDevice(i)->name.size()), FindDevice(i)->name.data());
    std::fprintf(out,
        "  --settings TEXT       line settings such as 115200,8,N,1 (default: the type's;\n"
        "                        a type whose speed the host seeks runs at 9600)\n"
        "  --start LAT,LON       start of the track in decimal degrees (default 42.5,-71.5)\n"
        "  --speed KNOTS         speed over ground (default 12)\n"
        "  --course DEGREES      course over ground (default 45)\n"
        "  --altitude METRES     altitude (default 120)\n"
        "  --fix-mode N          1 no fix, 2 two-dimensional, 3 three-dimensional (default 3)\n"
        "  --period SECONDS      time between reports (default 1)\n"
        "  --rate HZ             reports a second, 1 to 10: the same as --period 1/HZ\n"
        "  --utc SECONDS         time of the first report, seconds since 1970 (default now)\n"
        "  --replay FILE         send this capture instead of the track\n"
        "  --transcript FILE     write everything heard, in hex and text\n"
        "  --waypoints FILE      waypoints and routes held (lines W,NAME,LAT,LON[,COMMENT];\n"
        "                        R,NUMBER,COMMENT; P,NAME,LAT,LON for the route's points)\n"
        "  --link PATH           also make PATH a symbolic link to the terminal\n"
        "  --no-pace             do not pace either direction at the line rate\n"
        "  --stream              send each report as soon as the last has gone out, so\n"
        "                        that the line never pauses\n"
        "  --no-garble           do not garble when the host's line settings differ\n"
        "  --fault KIND@SEC[xN]  inject a fault SEC seconds after start: checksum (N bad\n"
        "                        units), noise (N bytes), silence (for N seconds), hangup\n"
        "  --seed N              seed of noise and garbling\n");
}

// A fault waiting for its time. `at` is in seconds after the start; `count` is a number of units
// or bytes, or the length in seconds of a silence. `done` keeps it from being injected twice, and
// `resumed` keeps a silence from being ended twice.
struct PlannedFault {
    Fault fault;
    double at;
    int count;
    bool resumed = false;
    bool done = false;
};

// Splits KIND@SEC[xN]. For "silence@5x10" the kind is "silence", the count 10 and the time 5. The
// xN part is cut off before the time is parsed, and without it the count is 1. On failure `f` may
// be partly filled, so the caller must drop it.
bool ParseFault(std::string_view text, PlannedFault* f) {
    size_t atSign = text.find('@');
    if (atSign == std::string_view::npos) return false;
    std::string_view kind = text.substr(0, atSign);
    std::string_view rest = text.substr(atSign + 1);
    size_t x = rest.find('x');
    f->count = 1;
    if (x != std::string_view::npos) {
        if (!wire::ParseNumber(rest.substr(x + 1), &f->count) || f->count < 0) return false;
        rest = rest.substr(0, x);
    }
    if (!wire::ParseNumber(rest, &f->at) || f->at < 0) return false;
    if (kind == "checksum") f->fault = Fault::BadChecksum;
    else if (kind == "noise") f->fault = Fault::Noise;
    else if (kind == "silence") f->fault = Fault::Silence;
    else if (kind == "hangup") f->fault = Fault::HangUp;
    else return false;
    return true;
}

}  // namespace

// Parsing begins at argv[0], so the caller passes the options without the program name, which
// comes separately in `program`.
int RunSimulatorMain(int argc, char** argv, const char* program) {
    Options o;
    std::vector<PlannedFault> faults;
    for (int i = 0; i < argc; ++i) {
        std::string_view a = argv[i];
        // Takes the option's argument by moving `i` on, so it must be called once per option. When
        // the arguments have run out it ends the process with code 2 and does not return.
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s: %s needs a value\n", program, argv[i]);
                std::exit(2);
            }
            return argv[++i];
        };
        // Returns the exit code 2 so that a branch can report and leave in one statement.
        auto bad = [&](std::string_view v) {
            std::fprintf(stderr, "%s: bad value '%.*s' for %.*s\n", program, static_cast<int>(v.size()), v.data(),
                         static_cast<int>(a.size()), a.data());
            return 2;
        };
        if (a == "--help" || a == "-h") {
            Usage(stdout, program);
            return 0;
        } else if (a == "--device") {
            auto v = value();
            if (!wire::ParseNumber(v, &o.device) || o.device < 0 || o.device >= kDeviceCount) return bad(v);
        } else if (a == "--settings") {
            o.settings = std::string(value());
        } else if (a == "--start") {
            auto v = value();
            size_t comma = v.find(',');
            if (comma == std::string_view::npos || !wire::ParseNumber(v.substr(0, comma), &o.latitude) ||
                !wire::ParseNumber(v.substr(comma + 1), &o.longitude))
                return bad(v);
        } else if (a == "--speed") {
            auto v = value();
            if (!wire::ParseNumber(v, &o.speedKnots) || o.speedKnots < 0 || o.speedKnots > 2000) return bad(v);
        } else if (a == "--course") {
            auto v = value();
            if (!wire::ParseNumber(v, &o.courseDegrees) || o.courseDegrees < 0 || o.courseDegrees >= 360) return bad(v);
        } else if (a == "--altitude") {
            auto v = value();
            if (!wire::ParseNumber(v, &o.altitudeMetres) || o.altitudeMetres < -1000 || o.altitudeMetres > 100000) return bad(v);
        } else if (a == "--fix-mode") {
            auto v = value();
            // The range is left to Simulator::Start, which accepts 1 to 3; a number outside it
            // therefore ends with exit code 1, not 2.
            if (!wire::ParseNumber(v, &o.fixMode)) return bad(v);
        } else if (a == "--period") {
            auto v = value();
            if (!wire::ParseNumber(v, &o.periodSeconds)) return bad(v);
        } else if (a == "--rate") {
            auto v = value();
            double hz = 0;
            // Written as a negated range so that a NaN is refused too.
            if (!wire::ParseNumber(v, &hz) || !(hz >= 1 && hz <= 10)) return bad(v);
            // Shares its field with --period, so the later of the two options wins. 4 Hz gives
            // 0.25 s.
            o.periodSeconds = 1.0 / hz;
        } else if (a == "--utc") {
            auto v = value();
            // Zero passes here, and Start takes it to mean the current time.
            if (!wire::ParseNumber(v, &o.startUtc) || o.startUtc < 0) return bad(v);
        } else if (a == "--replay") {
            o.replayPath = std::string(value());
        } else if (a == "--transcript") {
            o.transcriptPath = std::string(value());
        } else if (a == "--waypoints") {
            o.waypointsPath = std::string(value());
        } else if (a == "--link") {
            o.linkPath = std::string(value());
        } else if (a == "--no-pace") {
            o.pace = false;
        } else if (a == "--stream") {
            o.stream = true;
        } else if (a == "--no-garble") {
            o.garbleOnMismatch = false;
        } else if (a == "--seed") {
            auto v = value();
            if (!wire::ParseNumber(v, &o.seed)) return bad(v);
        } else if (a == "--fault") {
            auto v = value();
            PlannedFault f{};
            if (!ParseFault(v, &f)) return bad(v);
            faults.push_back(f);
        } else {
            std::fprintf(stderr, "%s: unknown option '%s'\n", program, argv[i]);
            Usage(stderr, program);
            return 2;
        }
    }

    // A capture or a waypoint file must be a plain file: a directory cannot be
    // read, and a device or a pipe might never end.
    const std::pair<const char*, const std::string*> files[] = {{"--replay", &o.replayPath},
                                                               {"--waypoints", &o.waypointsPath}};
    // Checked before the start, since opening a pipe could block there without a message.
    for (const auto& [option, path] : files) {
        if (path->empty()) continue;
        std::error_code ec;
        const std::filesystem::file_status st = std::filesystem::status(*path, ec);
        // A missing file is reported by the start, as any file it cannot open.
        if (ec || !std::filesystem::exists(st) || std::filesystem::is_regular_file(st)) continue;
        std::fprintf(stderr, "%s: %s %s: %s\n", program, option, path->c_str(),
                     std::filesystem::is_directory(st) ? "a directory, not a file"
                                                       : "not a plain file");
        return 1;
    }

    // The simulator gets its own copy of the options; `o` is still used below for the link path
    // and the device.
    Simulator sim(o);
    std::string error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return 1;
    }
    const DeviceInfo* row = FindDevice(o.device);
    Line line = sim.OwnLine();
    // The path alone on the first line, for scripts; the rest on stderr.
    std::printf("%s\n", sim.SlavePath().c_str());
    // Stdout is buffered when it is a pipe, so without the flush a script would wait for the path
    // until the simulator ends.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %.*s at %u,%u,%c,%u on %s\n", program, static_cast<int>(row->name.size()),
                 row->name.data(), line.baud, line.dataBits, line.parity, line.stopBits, sim.SlavePath().c_str());
    std::fprintf(stderr, "%s: put COM1=%s in section [Ports] of vexa32.ini; Ctrl-C ends\n", program,
                 o.linkPath.empty() ? sim.SlavePath().c_str() : o.linkPath.c_str());

    // With the handlers in place Ctrl-C leads through Stop, which removes the symbolic link and
    // closes the transcript.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    auto start = Clock::now();
    while (!gStop) {
        // This step bounds how late a fault can be: up to about 50 ms after its planned time.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        double t = std::chrono::duration<double>(Clock::now() - start).count();
        for (PlannedFault& f : faults) {
            if (!f.done && t >= f.at) {
                f.done = true;
                sim.InjectFault(f.fault, f.count);
                std::fprintf(stderr, "%s: fault injected at %.1f s\n", program, t);
            }
            // The count of a silence is spent here, as InjectFault ignores it: "silence@5x10" goes
            // quiet at 5 s and resumes at 15 s.
            if (f.done && !f.resumed && f.fault == Fault::Silence && t >= f.at + f.count) {
                f.resumed = true;
                sim.Resume();
            }
        }
    }
    // Joins the simulator's thread, so the totals below no longer change.
    sim.Stop();
    std::fprintf(stderr, "%s: %zu fixes sent, %zu bytes heard\n", program, sim.SentFixes().size(),
                 sim.ReceivedBytes().size());
    for (int e = 0; e < static_cast<int>(Event::kCount); ++e) {
        int n = sim.Count(static_cast<Event>(e));
        std::string_view name = EventName(static_cast<Event>(e));
        if (n) std::fprintf(stderr, "  %-22.*s %d\n", static_cast<int>(name.size()), name.data(), n);
    }
    return 0;
}

}  // namespace vexa::sim
