// vexa waypoints send and get as a user runs them, against the simulated
// Garmin GPS 45: waypoints and routes in GPX and CSV files, bad files, a
// receiver that is not there and one that does not take transfers.

#include <poll.h>
#include <pty.h>
#include <termios.h>

#include <algorithm>
#include <cmath>
#include <regex>

#include "HostHarness.h"
#include "apps/vexa/WaypointFile.h"

namespace vexa::hosts::test {
namespace {

using cli::FilePoint;

// A Garmin position holds whole semicircles: 180 / 2^31 degrees.
constexpr double kSemicircle = 180.0 / 2147483648.0;

// Adds one thing to the command fixture: input files in the test's own folder, from which the path
// given to vexa is taken.
class Waypoints : public HostCommand {
protected:
    // Binary mode keeps the bytes and line ends as the test spells them. The stream is a
    // temporary, so it is flushed and closed before the path is returned, and a command started
    // next reads the whole content. A second call with the same name replaces the file.
    fs::path WriteFile(const std::string& name, const std::string& content) {
        fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
};

std::string Gpx(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
           "xmlns=\"http://www.topografix.com/GPX/1/1\">\n" +
           body + "</gpx>\n";
}

// Latitude and longitude move by different steps and in opposite directions, so swapped or
// reordered points cannot pass for the right ones. Point 11, for example, is 42.61, -71.72.
std::vector<FilePoint> Track(int n) {
    std::vector<FilePoint> points;
    for (int i = 0; i < n; ++i) points.push_back({42.5 + 0.01 * i, -71.5 - 0.02 * i});
    return points;
}

// Compares positions in order and leaves the names to the caller. One semicircle, about 8.4e-8
// degrees, is the tolerance because cutting a degree value down to whole semicircles loses less
// than one.
void ExpectSame(const std::vector<sim::Waypoint>& got, const std::vector<FilePoint>& want) {
    // The sizes must agree before the loop indexes `got` by the length of `want`. A failure here
    // returns from this helper alone; the calling test carries on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].latitude, want[i].latitude, kSemicircle) << i;
        EXPECT_NEAR(got[i].longitude, want[i].longitude, kSemicircle) << i;
    }
}

TEST_F(Waypoints, SendsTheWaypointsOfAGpxFileWithProgress) {
    sim::Simulator& sim = Simulate(3);
    // Starting from an empty receiver, what it holds afterwards is what this upload put there, and
    // no earlier name can influence the new ones.
    sim.SetWaypoints({});
    SaveSettings(3);
    const std::vector<FilePoint> points = Track(12);
    std::string body;
    // std::to_string writes six decimals, enough for Track's steps of hundredths, so the file
    // loses nothing that ExpectSame would notice.
    for (const FilePoint& p : points)
        body += "<wpt lat=\"" + std::to_string(p.latitude) + "\" lon=\"" + std::to_string(p.longitude) +
                "\"><name>x</name></wpt>\n";
    Outcome o = Vexa({"waypoints", "send", WriteFile("trip.gpx", Gpx(body)).string()});
    ASSERT_EQ(o.status, 0) << o.err;
    // Progress goes to standard error, and its last count must be the full one: 12 of 12.
    EXPECT_NE(o.err.find("12 of 12 sent"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("12 waypoints sent"), std::string::npos) << o.err;
    std::vector<sim::Waypoint> held = sim.Waypoints();
    ExpectSame(held, points);
    // Twelve points all named "x": upper-cased and made unique.
    EXPECT_EQ(held[0].name, "X");
    // The first point keeps the bare name and the suffix counts from 1 at the second, so the
    // twelfth point ends up as X11.
    EXPECT_EQ(held[1].name, "X1");
    EXPECT_EQ(held[11].name, "X11");
}

// The receiver's names are what a GPX file holds after a get and what a send
// of that file puts back: names, comments, the route's name and its points'.
TEST_F(Waypoints, AGpxRoundTripKeepsNamesCommentsAndTheRoute) {
    sim::Simulator& sim = Simulate(3);
    // Only HOME has a comment, so the trip covers a waypoint with one and a waypoint without.
    const std::vector<sim::Waypoint> held = {{"HOME", 42.5, -71.5, "WHERE I LIVE"}, {"OFFICE", 42.51, -71.49}};
    // CORNER is a point of the route and not among the held waypoints, so its name can come back
    // only if the route file carries it.
    sim::Route toWork{1, "TO WORK", {{"HOME", 42.5, -71.5}, {"CORNER", 42.505, -71.495}, {"OFFICE", 42.51, -71.49}}};
    sim.SetWaypoints(held);
    sim.SetRoutes({toWork});
    SaveSettings(3);

    // Waypoints and the route go to separate files because each get writes one or the other,
    // depending on --route.
    const fs::path waypoints = dir_ / "held.gpx", route = dir_ / "route.gpx";
    Outcome w = Vexa({"waypoints", "get", "-o", waypoints.string()});
    ASSERT_EQ(w.status, 0) << w.err;
    const std::string gpx = ReadWhole(waypoints);
    // Positions as gpsbabel writes them, with 9 decimals.
    EXPECT_TRUE(std::regex_search(gpx, std::regex("<wpt lat=\"42\\.[0-9]{9}\" lon=\"-71\\.[0-9]{9}\">"))) << gpx;
    EXPECT_NE(gpx.find("<name>HOME</name>"), std::string::npos) << gpx;
    EXPECT_NE(gpx.find("<cmt>WHERE I LIVE</cmt>"), std::string::npos) << gpx;
    EXPECT_NE(gpx.find("<name>OFFICE</name>"), std::string::npos) << gpx;
    Outcome r = Vexa({"waypoints", "get", "--route", "1", "-o", route.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string rte = ReadWhole(route);
    EXPECT_NE(rte.find("<name>TO WORK</name>"), std::string::npos) << rte;
    EXPECT_NE(rte.find("<name>CORNER</name>"), std::string::npos) << rte;

    // Both lists are emptied before sending. Without this the checks below would pass on the data
    // set at the start, even if the sends did nothing.
    sim.SetWaypoints({});
    sim.SetRoutes({});
    Outcome sw = Vexa({"waypoints", "send", waypoints.string()});
    ASSERT_EQ(sw.status, 0) << sw.err;
    Outcome sr = Vexa({"waypoints", "send", "--route", "1", route.string()});
    ASSERT_EQ(sr.status, 0) << sr.err;
    std::vector<sim::Waypoint> back = sim.Waypoints();
    // The count is asserted, not expected, because the lines below index the vector.
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].name, "HOME");
    EXPECT_EQ(back[0].comment, "WHERE I LIVE");
    EXPECT_EQ(back[1].name, "OFFICE");
    // Each way truncates to whole semicircles.
    EXPECT_NEAR(back[1].latitude, 42.51, 2 * kSemicircle);
    // The value is cut once on the way out of the receiver's first copy and once on the way back,
    // hence twice the tolerance that a single send gets.
    EXPECT_NEAR(back[1].longitude, -71.49, 2 * kSemicircle);
    std::vector<sim::Route> routes = sim.Routes();
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].number, 1);
    EXPECT_EQ(routes[0].comment, "TO WORK");
    ASSERT_EQ(routes[0].points.size(), 3u);
    // The middle point stands for the order as well as the names: it must still lie between HOME
    // and OFFICE.
    EXPECT_EQ(routes[0].points[1].name, "CORNER");
}

// Lines of "lat,lon" with no header and no name, which leaves the naming to the command. The
// points go north in steps of 0.001 degrees: n = 2 from 43.0 gives 43.000000 and 43.001000.
std::string UnnamedCsv(int n, double lat) {
    std::string csv;
    for (int i = 0; i < n; ++i) csv += std::to_string(lat + 0.001 * i) + ",-71.5\n";
    return csv;
}

// Uploads of unnamed points add to what the receiver holds, however many come
// one after another; named points replace the ones of their names.
TEST_F(Waypoints, SecondUploadsKeepTheFirst) {
    sim::Simulator& sim = Simulate(3);
    // VK002 is taken in advance to leave a gap in the generated names. The first upload of five
    // must step over it and use VK001 and VK003 to VK006; the second, of two, then goes on with
    // VK007 and VK008.
    sim.SetWaypoints({{"VK002", 1, 1}, {"HOME", 2, 2}});
    SaveSettings(3);
    // Both rounds write the same plain.csv, so nothing in the file name tells the uploads apart.
    // The second one has to learn from the receiver which names are in use.
    for (const auto& [n, lat] : {std::pair{5, 42.0}, std::pair{2, 43.0}}) {
        Outcome o = Vexa({"waypoints", "send", WriteFile("plain.csv", UnnamedCsv(n, lat)).string()});
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.err.find("reading the names the receiver holds"), std::string::npos) << o.err;
    }
    // With a prefix the names are settled by the arguments: "trip" from 8 on gives TRIP08 and
    // TRIP09, upper-cased and with two digits. The receiver's names are then not read first, which
    // the check on the output confirms.
    Outcome p = Vexa({"waypoints", "send", "--prefix", "trip", "--first", "8",
                      WriteFile("prefixed.csv", UnnamedCsv(2, 44.0)).string()});
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.err.find("reading the names"), std::string::npos) << p.err;
    // The name is lower case and must still hit the HOME already held. The quotes keep the comma
    // inside the comment field, and the comma itself is gone from the stored comment, NEW HOME.
    Outcome h = Vexa({"waypoints", "send",
                      WriteFile("home.csv", "lat,lon,name,comment\n45.5,-70.5,home,\"new, home\"\n").string()});
    ASSERT_EQ(h.status, 0) << h.err;

    std::vector<std::string> names;
    for (const sim::Waypoint& w : sim.Waypoints()) names.push_back(w.name);
    // Two held, five, two and two new ones make eleven entries, since home adds none. A replaced
    // waypoint keeps its place, so HOME stays second and new names follow in the order they were
    // sent.
    const std::vector<std::string> want = {"VK002", "HOME", "VK001", "VK003", "VK004", "VK005",
                                           "VK006", "VK007", "VK008", "TRIP08", "TRIP09"};
    EXPECT_EQ(names, want);
    const sim::Waypoint home = sim.Waypoints()[1];
    EXPECT_EQ(home.comment, "NEW HOME");
    EXPECT_NEAR(home.latitude, 45.5, kSemicircle);
}

TEST_F(Waypoints, SendsARouteOfAGpxFileAndOfACsvFile) {
    sim::Simulator& sim = Simulate(3);
    sim.SetRoutes({});
    SaveSettings(3);
    // Route 1 comes first in the file and has a single point at 1, 1. If the command took the
    // first route and not the one numbered 2, the positions below would show it.
    fs::path gpx = WriteFile("routes.gpx", Gpx("<rte><number>1</number><rtept lat=\"1\" lon=\"1\"/></rte>\n"
                                               "<rte><number>2</number>\n"
                                               "<rtept lat=\"42.51\" lon=\"-71.52\"/>\n"
                                               "<rtept lat=\"42.53\" lon=\"-71.54\"/>\n"
                                               "<rtept lat=\"42.55\" lon=\"-71.56\"/></rte>\n"));
    Outcome o = Vexa({"waypoints", "send", "--route", "2", gpx.string()});
    ASSERT_EQ(o.status, 0) << o.err;
    // A CSV file holds no route number, so --route 5 only says where the points go. They run in
    // the reverse direction and leave one out, which keeps this route distinct from route 2.
    fs::path csv = WriteFile("back.csv", "42.55,-71.56\n42.51,-71.52\n");
    Outcome c = Vexa({"waypoints", "send", "--route", "5", csv.string()});
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_NE(c.err.find("2 route points sent"), std::string::npos) << c.err;

    std::vector<sim::Route> routes = sim.Routes();
    // Two routes must be there: sending route 5 may not disturb route 2, sent by the command
    // before it.
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_EQ(routes[0].number, 2);
    ExpectSame(routes[0].points, {{42.51, -71.52}, {42.53, -71.54}, {42.55, -71.56}});
    EXPECT_EQ(routes[1].number, 5);
    ExpectSame(routes[1].points, {{42.55, -71.56}, {42.51, -71.52}});
}

TEST_F(Waypoints, GetsWaypointsIntoGpxAndARouteIntoCsv) {
    sim::Simulator& sim = Simulate(3);
    // FAR lies south and east while the others lie north and west, so both signs of each
    // coordinate pass through the file.
    sim.SetWaypoints({{"HOME", 42.5, -71.5}, {"MILL", 42.5125, -71.475}, {"POND", 42.48, -71.4925},
                      {"FAR", -33.875, 151.2}});
    sim::Route three{3, "THREE", {{"A", 42.1, -71.1}, {"B", 42.2, -71.2}, {"C", 42.3, -71.3}}};
    sim::Route one{1, "ONE", {{"Z", 10, 20}}};
    // The receiver holds routes 1 and 3, so number 3 is the second entry. Taking the number for a
    // position in the list would not find it.
    sim.SetRoutes({one, three});
    SaveSettings(3);

    const fs::path gpx = dir_ / "got.gpx";
    Outcome o = Vexa({"waypoints", "get", "-o", gpx.string()});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("4 waypoints written"), std::string::npos) << o.err;
    // The file is read back with the program's own reader. Here -1 stands in the place of a route
    // number and yields the waypoints; the CSV read below passes 3.
    cli::PointFileRead read = cli::ReadPointFile(gpx.string(), -1);
    ASSERT_EQ(read.error, "") << ReadWhole(gpx);
    std::vector<sim::Waypoint> asHeld;
    // The points are turned into simulator waypoints just to suit ExpectSame, which ignores the
    // name, so it stays empty.
    for (const FilePoint& p : read.points) asHeld.push_back({"", p.latitude, p.longitude});
    ExpectSame(asHeld, {{42.5, -71.5}, {42.5125, -71.475}, {42.48, -71.4925}, {-33.875, 151.2}});

    const fs::path csv = dir_ / "route.csv";
    Outcome r = Vexa({"waypoints", "get", "--route", "3", "-o", csv.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = Lines(ReadWhole(csv));
    // One header line and the three points of route 3.
    ASSERT_EQ(lines.size(), 4u) << ReadWhole(csv);
    EXPECT_EQ(lines[0], "lat,lon,name,comment,symbol,alt");
    // Each column keeps its comma even when it is empty: after the name A come an empty comment,
    // symbol and altitude.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("42\\.[0-9]{9},-71\\.[0-9]{9},A,,,"))) << lines[1];
    read = cli::ReadPointFile(csv.string(), 3);
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.points[2].name, "C");
    EXPECT_NEAR(read.points[2].latitude, 42.3, kSemicircle);
    EXPECT_NEAR(read.points[2].longitude, -71.3, kSemicircle);
}

// Runs vexa with its standard error on a pseudo-terminal, as in a user's
// terminal; `err` is what the terminal received.
Outcome OnTerminal(const std::vector<std::string>& environment, std::vector<std::string> args) {
    Outcome o;
    int master = -1, slave = -1;
    termios raw{};
    // Raw mode switches off output processing. Otherwise the terminal would turn each "\n" into
    // "\r\n", and the carriage returns the callers look for would no longer be the command's own.
    cfmakeraw(&raw);
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return o;
    }
    args.insert(args.begin(), VEXA_PROGRAM);
    std::vector<char*> argv;
    // These pointers lead into the strings of `args`, which therefore must not change or go away
    // until the process has been spawned. The null pointer after them ends the list, as it does
    // for the environment.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = environment;
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The actions run in the child in the order they are added, so the slave must be copied to
    // descriptor 2 before it is closed. Input and standard output go to /dev/null, leaving
    // standard error as the only stream on the terminal.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, slave, 2);
    posix_spawn_file_actions_addclose(&actions, slave);
    posix_spawn_file_actions_addclose(&actions, master);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    // The parent then gives up its slave descriptor too. While that stayed open the terminal would
    // still have a writer, and the loop below would run to its deadline instead of ending with the
    // command.
    posix_spawn_file_actions_destroy(&actions);
    ::close(slave);
    if (spawned != 0) {
        ::close(master);
        ADD_FAILURE() << "cannot run " << VEXA_PROGRAM;
        return o;
    }
    // Read until the terminal's last writer has gone.
    const auto deadline = SteadyClock::now() + kPatience;
    char buffer[4096];
    while (SteadyClock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        // Poll waits at most 100 ms at a time, so the deadline is checked again even when the
        // command prints nothing.
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        // Once the last slave descriptor is closed, a read of the master fails on Linux with EIO
        // rather than returning 0. Both count as the end of the output.
        if (n <= 0) break;
        o.err.append(buffer, static_cast<size_t>(n));
    }
    ::close(master);
    int raw_status = 0;
    // Past the deadline the command may still be running, and waitpid would block for as long as
    // it does.
    if (SteadyClock::now() >= deadline) ::kill(pid, SIGKILL);
    ::waitpid(pid, &raw_status, 0);
    // A command ended by a signal gets 128 plus the signal's number, as shells report it: SIGKILL,
    // 9, shows as 137 and cannot be mistaken for an exit status of 0.
    o.status = WIFEXITED(raw_status) ? WEXITSTATUS(raw_status) : 128 + WTERMSIG(raw_status);
    return o;
}

TEST_F(Waypoints, ProgressOnATerminalIsOneLineRewrittenInPlace) {
    sim::Simulator& sim = Simulate(3);
    sim.SetWaypoints({});
    SaveSettings(3);
    const fs::path csv = WriteFile("many.csv", UnnamedCsv(30, 42.0));
    Outcome o = OnTerminal(Environment(), {"waypoints", "send", "--prefix", "T", csv.string()});
    ASSERT_EQ(o.status, 0) << o.err;
    const size_t start = o.err.find("sending 30 waypoints\n");
    // The opening line has a line end after "waypoints", not " sent", so this search passes over
    // it and finds the closing message.
    const size_t end = o.err.find("30 waypoints sent");
    ASSERT_NE(start, std::string::npos) << o.err;
    ASSERT_NE(end, std::string::npos) << o.err;
    const std::string shown = o.err.substr(start, end - start);
    // The line, rewritten: a bar, the share, the rate, the time left; one line end.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 2) << shown;
    EXPECT_NE(shown.find("\r["), std::string::npos) << shown;
    EXPECT_NE(shown.find("] 100%  30 of 30 sent  "), std::string::npos) << shown;
    EXPECT_NE(shown.find("/s  0:00 left"), std::string::npos) << shown;
    // The plain form used away from a terminal must not be mixed in.
    EXPECT_EQ(shown.find("vexa waypoints: 1 of 30 sent"), std::string::npos) << shown;
    EXPECT_EQ(sim.Waypoints().size(), 30u);
}

TEST_F(Waypoints, ProgressElsewhereIsALineAtMostOnceASecond) {
    sim::Simulator& sim = Simulate(3);
    sim.SetWaypoints({});
    SaveSettings(3);
    const fs::path csv = WriteFile("many.csv", UnnamedCsv(30, 42.0));
    const auto started = SteadyClock::now();
    Outcome o = Vexa({"waypoints", "send", "--prefix", "T", csv.string()});
    // The cast drops the fraction, so a run of 3.7 s counts as 3. The limit below is then 5 lines:
    // one at 0, 1, 2 and 3 s and one for the final count.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(SteadyClock::now() - started).count();
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<std::string> progress;
    for (const std::string& line : Lines(o.err))
        if (line.find(" of 30 sent") != std::string::npos) progress.push_back(line);
    ASSERT_FALSE(progress.empty()) << o.err;
    // However the lines in between are spaced, the last one must show the complete count.
    EXPECT_EQ(progress.back(), "vexa waypoints: 30 of 30 sent");
    EXPECT_LE(static_cast<long>(progress.size()), seconds + 2) << o.err;
    EXPECT_EQ(o.err.find('\r'), std::string::npos) << o.err;
}

TEST_F(Waypoints, ARouteTheReceiverDoesNotHoldFailsAndLeavesTheFile) {
    sim::Simulator& sim = Simulate(3);
    // Routes lie on both sides of a gap, yet route 7 is not there. The command can know this only
    // after asking the receiver.
    sim.SetRoutes({sim::Route{1, "ONE", {{"Z", 10, 20}}}, sim::Route{3, "THREE", {{"A", 42.1, -71.1}}}});
    SaveSettings(3);
    for (const char* name : {"kept.csv", "kept.gpx"}) {
        // Both formats are tried, and "mine" is valid in neither, so an unchanged file proves that
        // it was not opened for writing before the route was found missing.
        const fs::path kept = WriteFile(name, "mine");
        Outcome o = Vexa({"waypoints", "get", "--route", "7", "-o", kept.string()});
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_NE(o.err.find("the receiver holds no route 7"), std::string::npos) << o.err;
        EXPECT_NE(o.err.find(kept.string() + " was not written"), std::string::npos) << o.err;
        EXPECT_EQ(ReadWhole(kept), "mine");
    }
}

TEST_F(Waypoints, ABadFileSendsNothingAndNamesTheLine) {
    sim::Simulator& sim = Simulate(3);
    SaveSettings(3);
    std::string many;
    for (int i = 0; i < 1025; ++i) many += "42.5,-71.5\n";
    struct Case {
        const char* name;
        std::string content;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"bad.csv", "42.5,-71.5\n# fine\n42.5 -71.5\n", "bad.csv:3: not \"lat,lon\""},
        {"many.csv", many, "many.csv:1025: more than 1024 points"},
        {"none.csv", "\n", "none.csv: no points in the file"},
        {"bad.gpx", Gpx("<wpt lat=\"42.5\" lon=\"east\"/>\n"), "bad.gpx:3: lon=\"east\" is no longitude"},
        {"none.gpx", Gpx(""), "none.gpx: no waypoints (<wpt>) in the file"},
    };
    for (const Case& c : cases) {
        Outcome o = Vexa({"waypoints", "send", WriteFile(c.name, c.content).string()});
        EXPECT_EQ(o.status, 1) << c.name;
        EXPECT_NE(o.err.find(c.error), std::string::npos) << c.name << ": " << o.err;
        EXPECT_NE(o.err.find("nothing was sent"), std::string::npos) << o.err;
    }
    // Not even the port was opened.
    EXPECT_EQ(sim.Count(sim::Event::PeerConnected), 0);
    EXPECT_EQ(sim.ReceivedBytes().size(), 0u);
}

TEST_F(Waypoints, RefusesArgumentsItCannotUse) {
    // No a.gpx is created, so status 2 also shows that the arguments are judged before the file is
    // looked at. Some values are refused only for their company: --first needs a --prefix beside
    // it, and --prefix belongs to send, not to get.
    const std::vector<std::vector<std::string>> cases = {
        {"waypoints"},
        {"waypoints", "put", "a.gpx"},
        {"waypoints", "send"},
        {"waypoints", "get"},
        {"waypoints", "get", "-o", "a.kml"},
        {"waypoints", "send", "--route", "256", "a.gpx"},
        {"waypoints", "send", "--route", "-1", "a.gpx"},
        {"waypoints", "send", "--wait", "601", "a.gpx"},
        {"waypoints", "send", "a.gpx", "b.gpx"},
        {"waypoints", "send", "--prefix", "TOOLONG", "a.gpx"},
        {"waypoints", "send", "--prefix", "A B", "a.gpx"},
        {"waypoints", "send", "--prefix", "", "a.gpx"},
        {"waypoints", "send", "--first", "3", "a.gpx"},
        {"waypoints", "send", "--prefix", "T", "--first", "0", "a.gpx"},
        {"waypoints", "get", "--prefix", "T", "-o", "a.gpx"},
    };
    for (const auto& args : cases) {
        Outcome o = Vexa(args);
        EXPECT_EQ(o.status, 2) << args.size() << " " << o.err;
        EXPECT_NE(o.err.find("vexa waypoints:"), std::string::npos) << o.err;
    }
}

TEST_F(Waypoints, NoReceiverOnThePort) {
    // A terminal nobody answers on.
    int master = -1, slave = -1;
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    // The slave's path is what COM1 gets mapped to. The master stays open until both commands have
    // run, since closing it would hang up the terminal, and that would be a different failure from
    // silence.
    ASSERT_EQ(openpty(&master, &slave, name, &raw, nullptr), 0);
    ::close(slave);
    MapCom1(name);
    SaveSettings(3);
    const fs::path kept = WriteFile("kept.gpx", "mine");
    Outcome o = Vexa({"waypoints", "get", "--wait", "2", "-o", kept.string()});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("no answer from the receiver within 2 s"), std::string::npos) << o.err;
    EXPECT_EQ(ReadWhole(kept), "mine");

    // Without the wait the transfer itself runs into the stall.
    const fs::path points = WriteFile("points.csv", "42.5,-71.5\n");
    // Timed from here so that the two seconds of the get above do not count towards the stall.
    const auto started = SteadyClock::now();
    Outcome s = Vexa({"waypoints", "send", "--wait", "0", points.string()});
    ::close(master);
    EXPECT_EQ(s.status, 1);
    // The bound is one second below the ten of the stall, which leaves room for timing.
    EXPECT_GE(SteadyClock::now() - started, 9s);
    EXPECT_EQ(s.err.find("waiting for the receiver"), std::string::npos) << s.err;
    EXPECT_NE(s.err.find("the transfer failed"), std::string::npos) << s.err;
    EXPECT_NE(s.err.find("nothing was heard from it"), std::string::npos) << s.err;
    EXPECT_EQ(s.err.find("waypoints sent"), std::string::npos) << s.err;
}

TEST_F(Waypoints, AReceiverThatTakesNoTransferFailsAfterTenSecondsWithoutProgress) {
    // It answers in NMEA, but a generic receiver speaks no Garmin packets.
    Simulate(7);
    SaveSettings(3);
    // Here the existing file holds valid points, and it must be kept byte for byte all the same.
    const fs::path kept = WriteFile("kept.csv", "1,2\n");
    const auto started = SteadyClock::now();
    Outcome o = Vexa({"waypoints", "get", "-o", kept.string()});
    EXPECT_EQ(o.status, 1);
    // The failure must come from the stall and not earlier: a quick refusal would end well before
    // 9 s.
    EXPECT_GE(SteadyClock::now() - started, 9s);
    EXPECT_NE(o.err.find("the transfer failed"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("the file was not written"), std::string::npos) << o.err;
    EXPECT_EQ(ReadWhole(kept), "1,2\n");
}

}  // namespace
}  // namespace vexa::hosts::test
