// vexa waypoints send|get: the control's waypoint list moved to or from the
// receiver of the saved settings, from or into a GPX or CSV file.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "apps/vexa/Args.h"
#include "apps/vexa/Commands.h"
#include "apps/vexa/Host.h"
#include "apps/vexa/WaypointFile.h"
#include "control/core/Dialogs.h"
#include "platform/Decimal.h"
#include "platform/Process.h"

namespace vexa::cli {
namespace {

// Moves waypoints, or the points of one route, between a file and the receiver of the saved
// settings. The command line and the file's name or contents are checked first; then the control
// is started and given time to hear the receiver, and the transfer runs with its progress shown.
// On send, the points get names the receiver can hold, fill the control's list and are uploaded;
// on get, the list filled by the download is copied out and written. Signals and the control's
// callbacks leave flags in local variables, which the steps read when a blocking call returns.
constexpr const char* kHelp =
    "usage: vexa waypoints send [--route N] [--wait S] [--quick] [--prefix P [--first N]] FILE\n"
    "       vexa waypoints get [--route N] [--wait S] [--quick] -o FILE\n"
    "\n"
    "Moves waypoints between a file and the receiver of the saved settings\n"
    "(vexa32.ini, see 'vexa init'); waypoint and route transfers need a receiver\n"
    "that takes them, such as the Garmin GPS 45. FILE is GPX 1.1 (<wpt>, or <rte>\n"
    "with its <rtept>s for a route) when its name ends in .gpx, or CSV when it ends\n"
    "in .csv: a header line naming the columns (lat,lon,name,comment,symbol,alt,\n"
    "as written by get and by gpsbabel's unicsv) or plain \"lat,lon\" lines in\n"
    "decimal degrees ('#' lines and blank lines skipped). At most 1024 points; a\n"
    "file with a line that cannot be read sends nothing.\n"
    "\n"
    "Names, comments and route names go to the receiver upper-cased and cut to\n"
    "what it takes (six characters of a name on a Garmin), each name made unique\n"
    "within the file; a point that has the name of one the receiver holds\n"
    "replaces it there. Points without a name are numbered VK001 and on, skipping\n"
    "the names the receiver holds (read from it first), or with --prefix numbered\n"
    "from that prefix without reading the receiver.\n"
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
    "  --prefix P  name unnamed points P001, P002 ... (1 to 5 letters, digits or\n"
    "              '-'; fewer digits after a longer prefix), without reading\n"
    "              the names the receiver holds\n"
    "  --first N   the number of the first of those, 1 to 99999 (default 1)\n"
    "\n"
    "get writes names, comments, the route's name and, where the receiver has\n"
    "them, symbols and altitudes; positions with 9 decimals.\n"
    "\n"
    "Progress goes to standard error: on a terminal one line with a bar, the\n"
    "rate and the time left; otherwise a line at most once a second. The status\n"
    "is 0 only when the receiver reported the transfer complete; a transfer ends\n"
    "in failure after 10 seconds without progress. Ctrl-C before the transfer ends\n"
    "the command; during it, the transfer runs to its end first.\n";

int Usage(std::string_view problem, std::string_view detail = {}) { return UsageError("waypoints", problem, detail); }

// The ranges keep each number within an int, and leave -1 free to mean that no route was given.
constexpr OptionSpec kSendOptions[] = {
    {"--route", ValueKind::Number, 0, 255, "a route number 0 to 255"},
    {"--wait", ValueKind::Number, 0, 600, "0 to 600 seconds"},
    {"--prefix", ValueKind::Text},
    {"--first", ValueKind::Number, 1, 99999, "a number 1 to 99999"},
    {"--quick", ValueKind::Flag},
};

// What a Garmin takes: six characters of a name, forty of a comment, twenty of
// a route's name, in upper-case letters, digits, hyphens and (but in names)
// spaces.
constexpr size_t kNameLength = 6;
constexpr size_t kCommentLength = 40;
constexpr size_t kRouteNameLength = 20;

// Upper-cases ASCII letters and cuts the result, not the input, to length. With spaces, each run
// of other characters becomes one space, never a leading or trailing one; without, they vanish.
// "Joe's Bar-2" gives "JOE S BAR-2" at length 40 with spaces, and "JOESBA" at length 6 without.
// The result is empty when no character can be kept.
std::string ReceiverText(std::string_view text, size_t length, bool spaces) {
    std::string out;
    for (char c : text) {
        if (out.size() == length) break;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') out += c;
        else if (spaces && !out.empty() && out.back() != ' ') out += ' ';
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The file's name as the receiver will hold it, unique among `taken` (a
// shortened name that collides ends in a number instead: OFFICE, OFFIC1 ...);
// empty when nothing of the name is left.
std::string UniqueName(const std::string& name, const std::set<std::string>& taken) {
    const std::string base = ReceiverText(name, kNameLength, false);
    // An empty base is returned as it is, and the caller then numbers the point like an unnamed
    // one.
    if (base.empty() || !taken.count(base)) return base;
    for (int n = 1; n < 100000; ++n) {
        const std::string suffix = std::to_string(n);
        // The number replaces as many characters as it needs at the end of a full-length name:
        // OFFICE with 1 gives OFFIC1, with 10 OFFI10. A short name just grows, AB to AB1. At least
        // one character of the name is kept, as n has five digits at most.
        const std::string candidate = base.substr(0, kNameLength - std::min(kNameLength - 1, suffix.size())) + suffix;
        if (!taken.count(candidate)) return candidate;
    }
    return {};
}

// Numbered names for unnamed points: prefix and number, the number as three
// digits where they fit.
std::string NumberedName(const std::string& prefix, long number) {
    std::string digits = std::to_string(number);
    // The prefix must be shorter than kNameLength, or this unsigned subtraction leaves no room or
    // wraps; RunWaypoints holds it to five characters.
    const size_t room = kNameLength - prefix.size();
    while (digits.size() < std::min<size_t>(3, room)) digits = "0" + digits;
    // Empty tells the caller that the numbers have run out. With VK there is room for four digits:
    // 1 gives VK001, 1000 gives VK1000 and 10000 gives nothing. With a five-character prefix a
    // single digit fits, so 9 is the last.
    return digits.size() > room ? std::string() : prefix + digits;
}

// One transfer's progress on standard error: on a terminal one line rewritten
// in place with a bar, the percentage, the rate and the time left; otherwise a
// line at most once a second, and the last one always.
class Progress {
public:
    explicit Progress(bool terminal) : terminal_(terminal), started_(Clock::now()) {}

    // A negative total means it is unknown: the count is then shown as points received, with no
    // bar or time left.
    void Update(int done, int total) {
        const auto now = Clock::now();
        // The final value passes the rate limit, so the display doesn't stop short of the total.
        // Without a known total there is no final value to recognise, and Finish shows it instead.
        const bool last = total >= 0 && done >= total;
        if (!last && now - shown_ < (terminal_ ? std::chrono::milliseconds(100) : std::chrono::milliseconds(1000)))
            return;
        // Recorded for shown values alone; a value dropped by the return above leaves done_ and
        // total_ as they were, which is how Finish knows that something was held back.
        shown_ = now;
        done_ = done;
        total_ = total;
        const double seconds = std::chrono::duration<double>(now - started_).count();
        // The average since the transfer began, not the speed of the moment, so the time left
        // settles as the transfer goes on.
        const double rate = seconds > 0 ? done / seconds : 0;
        if (!terminal_) {
            if (total >= 0) std::fprintf(stderr, "vexa waypoints: %d of %d sent\n", done, total);
            else std::fprintf(stderr, "vexa waypoints: %d received\n", done);
            return;
        }
        char line[160];
        if (total > 0) {
            constexpr int kWidth = 24;
            // Multiplied in 64 bits before dividing, so a large count cannot overflow; 5 of 16
            // gives 120 / 16, so 7 of the 24 places. The min keeps the bar within its width if
            // done passes total.
            const int filled = static_cast<int>(static_cast<long long>(kWidth) * std::min(done, total) / total);
            std::string bar(static_cast<size_t>(filled), '#');
            bar.resize(kWidth, '-');
            char left[32] = "--:--";
            if (rate > 0 && !last) {
                // 60 points left at 8 a second are 7.5 s, rounded to 8 and shown as 0:08. Minutes
                // are not split into hours, so 4000 s reads 66:40. From 360000 s on, the dashes
                // stay in place of a useless estimate.
                const long remaining = std::lround((total - done) / rate);
                if (remaining < 360000) std::snprintf(left, sizeof left, "%ld:%02ld", remaining / 60, remaining % 60);
            } else if (last) {
                std::snprintf(left, sizeof left, "0:00");
            }
            // The carriage return goes back to the start of the line, and the escape at its end
            // clears what a longer earlier text left behind.
            std::snprintf(line, sizeof line, "\r[%s] %3d%%  %d of %d sent  %s/s  %s left\x1b[K", bar.c_str(),
                          static_cast<int>(100LL * std::min(done, total) / total), done, total,
                          FormatFixed(rate, 1).c_str(), left);
        } else if (total == 0) {
            // An empty transfer has its own branch, as the percentage above would divide by zero.
            std::snprintf(line, sizeof line, "\r[%s] 100%%  0 of 0 sent\x1b[K", std::string(24, '#').c_str());
        } else {
            std::snprintf(line, sizeof line, "\r%d received  %s/s\x1b[K", done, FormatFixed(rate, 1).c_str());
        }
        std::fputs(line, stderr);
        // The cursor now stands on a line without an end; Finish adds the newline, so that later
        // messages start on their own line.
        open_ = true;
    }
    // Shows a value held back by the rate limit and ends the terminal's line.
    void Finish(int done, int total) {
        if (done != done_ || total != total_) {
            // Setting the time back to the clock's epoch makes the last display look long past,
            // which lets Update through its rate limit.
            shown_ = {};
            Update(done, total);
        }
        if (open_) std::fputs("\n", stderr);
        open_ = false;
    }

private:
    using Clock = std::chrono::steady_clock;
    bool terminal_;
    Clock::time_point started_;
    Clock::time_point shown_{};
    // The last values shown, not the last reported. No real count is -1, so a first value that was
    // held back still differs in Finish.
    int done_ = -1, total_ = -1;
    bool open_ = false;
};
// The naming options are absent, since a download keeps the receiver's names. Whether -o was given
// is checked in RunWaypoints.
constexpr OptionSpec kGetOptions[] = {
    {"--route", ValueKind::Number, 0, 255, "a route number 0 to 255"},
    {"--wait", ValueKind::Number, 0, 600, "0 to 600 seconds"},
    {"--quick", ValueKind::Flag},
    {"-o", ValueKind::Text},
};

}  // namespace

// Returns 0 for a completed transfer, and for a download once the file is written too. Misuse is
// answered before the control exists, and a file to send is read whole by then, so neither starts
// the receiver's link.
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
    // verbGiven counts as 1 or 0 here, so the parser starts after the verb when there is one and
    // at the first argument otherwise.
    if (const int status = ParseCommandLine(line, argc - verbGiven, argv + verbGiven, args); status >= 0)
        return status;
    if (!verbGiven) return Usage("send or get?");
    const int route = static_cast<int>(args.Number("--route", -1));
    const int waitSeconds = static_cast<int>(args.Number("--wait", 30));
    const std::optional<std::string> output = args.Text("-o");
    std::optional<std::string> prefix = args.Text("--prefix");
    const long first = args.Number("--first", 1);
    if (prefix) {
        const std::string given = *prefix;
        // ReceiverText serves as the check: a prefix is good when nothing was dropped or cut.
        // "wp-" becomes "WP-" and passes; "a b" becomes "AB", one character shorter, and is
        // refused, as is a prefix of six letters.
        prefix = ReceiverText(given, kNameLength - 1, false);
        if (prefix->empty() || prefix->size() != given.size())
            return Usage("--prefix: '" + given + "' is not 1 to 5 letters, digits or '-'");
    } else if (args.Text("--first")) {
        return Usage("--first goes with --prefix");
    }
    // Points into args or output, which both live to the end of the function.
    const char* file = send ? (args.operands.empty() ? nullptr : args.operands[0].c_str())
                            : (output ? output->c_str() : nullptr);
    if (!file) return Usage(send ? "which file to send?" : "get needs -o FILE");

    std::vector<FilePoint> points;
    std::string routeName;
    if (send) {
        // Read before the control starts, so a bad file is refused without waiting for the
        // receiver.
        PointFileRead read = ReadPointFile(file, route);
        if (!read.error.empty()) {
            std::fprintf(stderr, "vexa waypoints: %s; nothing was sent\n", read.error.c_str());
            return 1;
        }
        points = std::move(read.points);
        routeName = std::move(read.routeName);
    } else if (!PointFileKindOf(file)) {
        // The name is checked before the download, as finding it unusable afterwards would waste
        // the whole transfer.
        std::fprintf(stderr, "vexa waypoints: %s: its name must end in .gpx or .csv\n", file);
        return 2;
    }

    HostApplication app(false);
    HostedControl hosted(app);
    ControlCore& control = *hosted;
    if (args.Has("--quick")) control.SetQuickTransfers(true);
    bool interrupted = false;
    // The handler just sets a flag and closes an open dialog; the start and the wait below see the
    // flag and give up. A transfer isn't cut short by it.
    EndSignals endSignals(app, [&] {
        interrupted = true;
        // The Initialize dialog, when it opened for the settings.
        if (app.Dialogs()) app.Dialogs()->closeModalWindows();
    });
    bool linkEnded = false;
    hosted.onLinkEnded = [&](const std::string&) { linkEnded = true; };
    // No transfer can run once the link has ended; say why, as 'vexa link' does.
    auto endedLink = [&] {
        app.Loop().ProcessFor(0);  // an end heard while a transfer blocked the loop
        if (!linkEnded) return false;
        // Taken before Stop, while the control still has the link that ended.
        const std::string reason = control.LinkEndReason();
        control.Stop();
        PrintLinkEnd("waypoints", reason);
        std::fprintf(stderr, "vexa waypoints: nothing was transferred%s\n", send ? "" : "; the file was not written");
        return true;
    };
    // Unlike in track, an interrupted start gives 1, since status 0 stands for a completed
    // transfer.
    if (!StartWithSavedSettings(control, 1, "waypoints", endSignals)) {
        if (interrupted) std::fprintf(stderr, "vexa waypoints: interrupted; nothing was transferred\n");
        return 1;
    }

    if (waitSeconds > 0) std::fprintf(stderr, "vexa waypoints: waiting for the receiver to answer...\n");
    // Status 1 or more counts as an answer. The second condition breaks off the wait on a signal
    // or a lost link, so the user need not sit through the full time. With --wait 0 the whole step
    // is skipped.
    if (waitSeconds > 0 && !WaitFor(app, [&] { return control.Status() >= 1; }, std::chrono::seconds(waitSeconds),
                 [&] { return interrupted || linkEnded; })) {
        // The causes are tried in order: a lost link explains the silence best, then the
        // interruption; what remains is a receiver that did not answer in time.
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

    // Whether anything was heard tells a silent port from a receiver that does
    // not take transfers.
    const auto failed = [&](const char* kind, const char* outcome) {
        // Read before Stop, so that it tells what the transfer saw and not the state of a stopped
        // control.
        const bool heard = control.Status() >= 1;
        control.Stop();
        std::fprintf(stderr, "vexa waypoints: the transfer failed: the receiver made no progress for 10 s (%s)%s\n",
                     heard ? (std::string("does it take ") + kind + " transfers?").c_str()
                           : "nothing was heard from it; is it on, and are the port and settings of vexa32.ini its own?",
                     outcome);
        return 1;
    };
    const bool terminal = StandardErrorIsTerminal();
    // Null outside a transfer, and the progress callback checks for it, because the callback stays
    // hooked while no display exists.
    Progress* progress = nullptr;
    int lastDone = 0, lastTotal = -1;
    hosted.onTransferProgress = [&](int done, int total) {
        // Kept for each report, even one the rate limit holds back, so that Finish can show the
        // latest figures.
        lastDone = done;
        lastTotal = total;
        if (progress) progress->Update(done, total);
    };
    bool ended = false, ok = false;
    hosted.onEndOfTransfer = [&](bool result) {
        ended = true;
        ok = result;
    };
    const char* what = route == -1 ? "waypoints" : "route points";
    bool result = false;
    // A transfer with its progress shown; the line ends before anything else is said.
    const auto transfer = [&](auto&& run) {
        Progress shown(terminal);
        // Points at a local of this call, so it is set back to null before that goes out of scope.
        progress = &shown;
        lastDone = 0;
        lastTotal = -1;
        // A send can run two transfers, the names first and then the points. Without this reset,
        // the success of the first would still stand when the second is judged.
        ended = ok = false;
        const bool r = run();
        // With nothing reported there is no line to end, and an empty count isn't shown.
        if (lastDone > 0 || lastTotal >= 0) shown.Finish(lastDone, lastTotal);
        progress = nullptr;
        return r;
    };
    if (send) {
        // Names for the unnamed points that the receiver does not hold: with a
        // prefix as the user gave it, otherwise from the names read from it.
        std::set<std::string> taken;
        // Judged by what is left for the receiver, not by the file's text: a point named "***" has
        // no usable character and counts as unnamed.
        const bool unnamed = std::any_of(points.begin(), points.end(), [](const FilePoint& p) {
            return ReceiverText(p.name, kNameLength, false).empty();
        });
        if (unnamed && !prefix) {
            std::fprintf(stderr, "vexa waypoints: reading the names the receiver holds\n");
            // Downloads the plain waypoints even when a route is to be sent. The return value and
            // the event must agree on success, as an incomplete list of names could let a numbered
            // point replace one the receiver holds.
            if (!transfer([&] { return control.GetFromDevice(-1); }) || !ended || !ok) {
                if (endedLink()) return 1;
                // Unnamed points could otherwise replace the receiver's own.
                return failed("waypoints", "; nothing was sent (--prefix names unnamed points without reading the "
                                           "receiver's names)");
            }
            // Reading starts at the top of the list that the download has just filled.
            control.RestartWaypoints();
            ControlCore::NamedWaypoint held;
            while (control.GetNextNamedWaypoint(&held)) taken.insert(held.name);
        }
        std::vector<std::string> names(points.size());
        // All names from the file are settled before any number is given out, so a numbered point
        // cannot take a name used further down. Two points "Office" and "office 2" both shorten to
        // OFFICE, and the second becomes OFFIC1.
        for (size_t i = 0; i < points.size(); ++i) {
            names[i] = UniqueName(points[i].name, taken);
            if (!names[i].empty()) taken.insert(names[i]);
        }
        // Runs on through all the unnamed points and isn't reset for each, so numbers found taken
        // are not tried again.
        long number = prefix ? first : 1;
        for (std::string& name : names) {
            while (name.empty()) {
                name = NumberedName(prefix.value_or("VK"), number++);
                // The numbers no longer fit after the prefix, and higher ones won't either.
                // Nothing has been sent by now, so the receiver's waypoints are unchanged.
                if (name.empty()) {
                    control.Stop();
                    std::fprintf(stderr, "vexa waypoints: too many unnamed points for six-character names; "
                                         "nothing was sent (a shorter --prefix or a lower --first?)\n");
                    return 1;
                }
                // Clearing the name sends the loop round for the next number: with VK001 taken,
                // the point becomes VK002.
                if (taken.count(name)) name.clear();
            }
            taken.insert(name);
        }
        // Empties the list of the waypoints read for their names, which would otherwise be
        // uploaded along with the file's.
        control.ClearWaypoints();
        for (size_t i = 0; i < points.size(); ++i) {
            const FilePoint& p = points[i];
            ControlCore::NamedWaypoint entry;
            entry.latitude = p.latitude;
            entry.longitude = p.longitude;
            entry.name = names[i];
            entry.comment = ReceiverText(p.comment, kCommentLength, true);
            // Symbols by the receiver's number; a symbol's name has no number to go by.
            if (const std::optional<double> n = ParseWholeDecimal(p.symbol);
                n && *n >= 0 && *n <= 65535 && *n == std::floor(*n))
                entry.symbol = static_cast<int32_t>(*n);
            if (p.altitude) {
                entry.hasAltitude = true;
                // The file's metres become feet for the control, so 100 m is sent as about 328.08.
                // The download divides by the same factor; change both together.
                entry.altitude = *p.altitude * 3.28083989502;
            }
            control.AddNamedWaypoint(entry);
        }
        if (route != -1) control.SetRouteName(ReceiverText(routeName, kRouteNameLength, true));
        // Back to the first point after the list was filled, before the upload begins.
        control.RestartWaypoints();
        std::fprintf(stderr, "vexa waypoints: sending %zu %s\n", points.size(), what);
        result = transfer([&] { return control.SendToDevice(route); });
    } else {
        std::fprintf(stderr, "vexa waypoints: asking for the %s%s\n",
                     route == -1 ? "waypoints" : "points of route ",
                     route == -1 ? "" : std::to_string(route).c_str());
        result = transfer([&] { return control.GetFromDevice(route); });
    }
    // The result and the event say the same; both are checked, so that neither
    // can turn a failure into success.
    const bool complete = result && ended && ok;
    // A lost link is looked for first, as its own reason says more than the general message about
    // missing progress.
    if (!complete && endedLink()) return 1;
    if (!complete) return failed(what, send ? "" : "; the file was not written");

    std::vector<FilePoint> received;
    std::string receivedRouteName;
    if (!send) {
        control.RestartWaypoints();
        // The route name and points are copied out before Stop, while the control still holds the
        // download.
        receivedRouteName = control.RouteName();
        ControlCore::NamedWaypoint p;
        while (control.GetNextNamedWaypoint(&p)) {
            FilePoint point(p.latitude, p.longitude);
            point.name = p.name;
            point.comment = p.comment;
            // A negative symbol means that the receiver gave none, and the field is left empty.
            // Otherwise the number is written as text, which a later send can read back as the
            // same symbol.
            if (p.symbol >= 0) point.symbol = std::to_string(p.symbol);
            if (p.hasAltitude) point.altitude = p.altitude / 3.28083989502;
            received.push_back(std::move(point));
        }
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
    // Reached after a complete download alone, so a failed transfer leaves an existing file of
    // that name as it was. A write that fails still gives 1, though the receiver did its part.
    if (!WritePointFile(file, received, route, &error, receivedRouteName)) {
        std::fprintf(stderr, "vexa waypoints: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "vexa waypoints: %zu %s written to %s\n", received.size(), what, file);
    return 0;
}

}  // namespace vexa::cli
