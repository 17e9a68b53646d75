// vexa waypoints send|get: the control's waypoint list moved to or from the
// receiver of the saved settings, from or into a GPX or CSV file.

#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "apps/vexa/Args.h"
#include "apps/vexa/Commands.h"
#include "apps/vexa/Host.h"
#include "apps/vexa/WaypointFile.h"
#include "control/VEXACtrl.h"

namespace vexa::cli {
namespace {

constexpr const char* kHelp =
    "usage: vexa waypoints send [--route N] [--wait S] [--quick] FILE\n"
    "       vexa waypoints get [--route N] [--wait S] [--quick] -o FILE\n"
    "\n"
    "Moves waypoints between a file and the receiver of the saved settings\n"
    "(vexa32.ini, see 'vexa init'); waypoint and route transfers need a receiver\n"
    "that takes them, such as the Garmin GPS 45. FILE is GPX 1.1 (<wpt>, or <rte>\n"
    "with its <rtept>s for a route) when its name ends in .gpx, or lines \"lat,lon\"\n"
    "in decimal degrees when it ends in .csv ('#' lines and blank lines skipped).\n"
    "At most 1024 points; a file with a line that cannot be read sends nothing.\n"
    "\n"
    "  send        uploads the file's waypoints, or with --route the route\n"
    "              numbered N (or the file's only route)\n"
    "  get         downloads the receiver's waypoints, or with --route route N,\n"
    "              and writes them to FILE\n"
    "  --route N   a route, 0 to 255, instead of the plain waypoints\n"
    "  --wait S    how long to wait for the receiver to answer before the\n"
    "              transfer, 0 to 600 seconds (default 30; 0 transfers at once)\n"
    "  --quick     reads each answer of the receiver as soon as it has arrived,\n"
    "              so the transfer runs at the line's pace (also on with quick=1\n"
    "              in section [Transfers] of vexa32.ini)\n"
    "\n"
    "Progress goes to standard error. The status is 0 only when the receiver\n"
    "reported the transfer complete; a transfer ends in failure after 10 seconds\n"
    "without progress. Ctrl-C before the transfer ends the command; during it, the\n"
    "transfer runs to its end first.\n";

int Usage(std::string_view problem, std::string_view detail = {}) { return UsageError("waypoints", problem, detail); }

constexpr OptionSpec kSendOptions[] = {
    {"--route", ValueKind::Number, 0, 255, "a route number 0 to 255"},
    {"--wait", ValueKind::Number, 0, 600, "0 to 600 seconds"},
    {"--quick", ValueKind::Flag},
};
constexpr OptionSpec kGetOptions[] = {
    {"--route", ValueKind::Number, 0, 255, "a route number 0 to 255"},
    {"--wait", ValueKind::Number, 0, 600, "0 to 600 seconds"},
    {"--quick", ValueKind::Flag},
    {"-o", ValueKind::Text},
};

}  // namespace

int RunWaypoints(int argc, char** argv) {
    const std::string_view verb = argc >= 1 ? argv[0] : "";
    const bool send = verb == "send";
    ParsedArgs args;
    const auto help = [](std::FILE* out) { std::fputs(kHelp, out); };
    // Before the verb only --help and --version are understood.
    const CommandLine line = send || verb == "get"
                                 ? CommandLine{"waypoints", send ? std::span<const OptionSpec>(kSendOptions)
                                                                 : std::span<const OptionSpec>(kGetOptions),
                                               send ? 1 : 0, "unexpected argument", help}
                                 : CommandLine{"waypoints", {}, 0, "send or get, not", help};
    const bool verbGiven = send || verb == "get";
    if (const int status = ParseCommandLine(line, argc - verbGiven, argv + verbGiven, args); status >= 0)
        return status;
    if (!verbGiven) return Usage("send or get?");
    const int route = static_cast<int>(args.Number("--route", -1));
    const int waitSeconds = static_cast<int>(args.Number("--wait", 30));
    const std::optional<std::string> output = args.Text("-o");
    const char* file = send ? (args.operands.empty() ? nullptr : args.operands[0].c_str())
                            : (output ? output->c_str() : nullptr);
    if (!file) return Usage(send ? "which file to send?" : "get needs -o FILE");

    std::vector<FilePoint> points;
    if (send) {
        PointFileRead read = ReadPointFile(file, route);
        if (!read.error.empty()) {
            std::fprintf(stderr, "vexa waypoints: %s; nothing was sent\n", read.error.c_str());
            return 1;
        }
        points = std::move(read.points);
    } else if (!PointFileKindOf(file)) {
        std::fprintf(stderr, "vexa waypoints: %s: its name must end in .gpx or .csv\n", file);
        return 2;
    }

    HostApplication app(false);
    CVEXACtrl control;
    if (args.Has("--quick")) control.SetQuickTransfers(true);
    bool interrupted = false;
    EndSignals endSignals([&] {
        interrupted = true;
        CloseModalWindows();  // the Initialize dialog, when it opened for the settings
    });
    bool linkEnded = false;
    QObject::connect(&control, &CVEXACtrl::LinkEnded, [&] { linkEnded = true; });
    // No transfer can run once the link has ended; say why, as 'vexa link' does.
    auto endedLink = [&] {
        QCoreApplication::processEvents();  // an end heard while a transfer blocked the loop
        if (!linkEnded) return false;
        const QString reason = control.LinkEndReason();
        control.Stop();
        PrintLinkEnd("waypoints", reason);
        std::fprintf(stderr, "vexa waypoints: nothing was transferred%s\n", send ? "" : "; the file was not written");
        return true;
    };
    if (!StartWithSavedSettings(control, 1, "waypoints", endSignals)) {
        if (interrupted) std::fprintf(stderr, "vexa waypoints: interrupted; nothing was transferred\n");
        return 1;
    }

    if (waitSeconds > 0) std::fprintf(stderr, "vexa waypoints: waiting for the receiver to answer...\n");
    if (waitSeconds > 0 && !WaitFor([&] { return control.Status() >= 1; }, std::chrono::seconds(waitSeconds),
                 [&] { return interrupted || linkEnded; })) {
        if (endedLink()) return 1;
        control.Stop();
        if (interrupted) {
            std::fprintf(stderr, "vexa waypoints: interrupted; nothing was transferred\n");
            return 1;
        }
        std::fprintf(stderr,
                     "vexa waypoints: no answer from the receiver within %d s; check that it is on and that "
                     "the port and settings of vexa32.ini are its own\n",
                     waitSeconds);
        return 1;
    }

    QObject::connect(&control, &CVEXACtrl::TransferProgress, [&](int done, int total) {
        if (total >= 0)
            std::fprintf(stderr, "vexa waypoints: %d of %d sent\n", done, total);
        else
            std::fprintf(stderr, "vexa waypoints: %d received\n", done);
    });
    bool ended = false, ok = false;
    QObject::connect(&control, &CVEXACtrl::EndOfTransfer, [&](bool result) {
        ended = true;
        ok = result;
    });
    const char* what = route == -1 ? "waypoints" : "route points";
    bool result = false;
    if (send) {
        control.ClearWaypoints();
        for (const FilePoint& p : points) control.AddWaypoint(p.latitude, p.longitude);
        control.RestartWaypoints();
        std::fprintf(stderr, "vexa waypoints: sending %zu %s\n", points.size(), what);
        result = control.SendToDevice(route);
    } else {
        std::fprintf(stderr, "vexa waypoints: asking for the %s%s\n",
                     route == -1 ? "waypoints" : "points of route ",
                     route == -1 ? "" : std::to_string(route).c_str());
        result = control.GetFromDevice(route);
    }
    // The result and the event say the same; both are checked, so that neither
    // can turn a failure into success.
    const bool complete = result && ended && ok;
    if (!complete && endedLink()) return 1;
    if (!complete) {
        // Whether anything was heard tells a silent port from a receiver that
        // does not take transfers.
        const bool heard = control.Status() >= 1;
        control.Stop();
        std::fprintf(stderr, "vexa waypoints: the transfer failed: the receiver made no progress for 10 s (%s)%s\n",
                     heard ? (std::string("does it take ") + what + " transfers?").c_str()
                           : "nothing was heard from it; is it on, and are the port and settings of vexa32.ini its own?",
                     send ? "" : "; the file was not written");
        return 1;
    }

    std::vector<FilePoint> received;
    if (!send) {
        control.RestartWaypoints();
        double lat = 0, lon = 0;
        while (control.GetNextWaypoint(&lat, &lon)) received.push_back({lat, lon});
    }
    control.Stop();
    // A route download keeps the points of the asked number only: none means
    // the receiver holds no such route, which is no route to write.
    if (!send && route != -1 && received.empty()) {
        std::fprintf(stderr, "vexa waypoints: the receiver holds no route %d with points; %s was not written\n", route,
                     file);
        return 1;
    }
    if (send) {
        std::fprintf(stderr, "vexa waypoints: %zu %s sent\n", points.size(), what);
        return 0;
    }
    std::string error;
    if (!WritePointFile(file, received, route, &error)) {
        std::fprintf(stderr, "vexa waypoints: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "vexa waypoints: %zu %s written to %s\n", received.size(), what, file);
    return 0;
}

}  // namespace vexa::cli
