// vexa waypoints send and get as a user runs them, against the simulated
// Garmin GPS 45: waypoints and routes in GPX and CSV files, bad files, a
// receiver that is not there and one that does not take transfers.

#include <pty.h>
#include <termios.h>

#include <cmath>

#include "HostHarness.h"
#include "apps/vexa/WaypointFile.h"

namespace vexa::hosts::test {
namespace {

using cli::FilePoint;

// A Garmin position holds whole semicircles: 180 / 2^31 degrees.
constexpr double kSemicircle = 180.0 / 2147483648.0;

class Waypoints : public HostCommand {
protected:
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

std::vector<FilePoint> Track(int n) {
    std::vector<FilePoint> points;
    for (int i = 0; i < n; ++i) points.push_back({42.5 + 0.01 * i, -71.5 - 0.02 * i});
    return points;
}

void ExpectSame(const std::vector<sim::Waypoint>& got, const std::vector<FilePoint>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].latitude, want[i].latitude, kSemicircle) << i;
        EXPECT_NEAR(got[i].longitude, want[i].longitude, kSemicircle) << i;
    }
}

TEST_F(Waypoints, SendsTheWaypointsOfAGpxFileWithProgress) {
    sim::Simulator& sim = Simulate(3);
    sim.SetWaypoints({});
    SaveSettings(3);
    const std::vector<FilePoint> points = Track(12);
    std::string body;
    for (const FilePoint& p : points)
        body += "<wpt lat=\"" + std::to_string(p.latitude) + "\" lon=\"" + std::to_string(p.longitude) +
                "\"><name>x</name></wpt>\n";
    Outcome o = Vexa({"waypoints", "send", WriteFile("trip.gpx", Gpx(body)).string()});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find(" of 12 sent"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("12 waypoints sent"), std::string::npos) << o.err;
    std::vector<sim::Waypoint> held = sim.Waypoints();
    ExpectSame(held, points);
    EXPECT_EQ(held.front().name, "VK001");
    EXPECT_EQ(held.back().name, "VK012");
}

TEST_F(Waypoints, SendsARouteOfAGpxFileAndOfACsvFile) {
    sim::Simulator& sim = Simulate(3);
    sim.SetRoutes({});
    SaveSettings(3);
    fs::path gpx = WriteFile("routes.gpx", Gpx("<rte><number>1</number><rtept lat=\"1\" lon=\"1\"/></rte>\n"
                                               "<rte><number>2</number>\n"
                                               "<rtept lat=\"42.51\" lon=\"-71.52\"/>\n"
                                               "<rtept lat=\"42.53\" lon=\"-71.54\"/>\n"
                                               "<rtept lat=\"42.55\" lon=\"-71.56\"/></rte>\n"));
    Outcome o = Vexa({"waypoints", "send", "--route", "2", gpx.string()});
    ASSERT_EQ(o.status, 0) << o.err;
    fs::path csv = WriteFile("back.csv", "42.55,-71.56\n42.51,-71.52\n");
    Outcome c = Vexa({"waypoints", "send", "--route", "5", csv.string()});
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_NE(c.err.find("2 route points sent"), std::string::npos) << c.err;

    std::vector<sim::Route> routes = sim.Routes();
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_EQ(routes[0].number, 2);
    ExpectSame(routes[0].points, {{42.51, -71.52}, {42.53, -71.54}, {42.55, -71.56}});
    EXPECT_EQ(routes[1].number, 5);
    ExpectSame(routes[1].points, {{42.55, -71.56}, {42.51, -71.52}});
}

TEST_F(Waypoints, GetsWaypointsIntoGpxAndARouteIntoCsv) {
    sim::Simulator& sim = Simulate(3);
    sim.SetWaypoints({{"HOME", 42.5, -71.5}, {"MILL", 42.5125, -71.475}, {"POND", 42.48, -71.4925},
                      {"FAR", -33.875, 151.2}});
    sim::Route three{3, "THREE", {{"A", 42.1, -71.1}, {"B", 42.2, -71.2}, {"C", 42.3, -71.3}}};
    sim::Route one{1, "ONE", {{"Z", 10, 20}}};
    sim.SetRoutes({one, three});
    SaveSettings(3);

    const fs::path gpx = dir_ / "got.gpx";
    Outcome o = Vexa({"waypoints", "get", "-o", gpx.string()});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("4 waypoints written"), std::string::npos) << o.err;
    cli::PointFileRead read = cli::ReadPointFile(gpx.string(), -1);
    ASSERT_EQ(read.error, "") << ReadWhole(gpx);
    std::vector<sim::Waypoint> asHeld;
    for (const FilePoint& p : read.points) asHeld.push_back({"", p.latitude, p.longitude});
    ExpectSame(asHeld, {{42.5, -71.5}, {42.5125, -71.475}, {42.48, -71.4925}, {-33.875, 151.2}});

    const fs::path csv = dir_ / "route.csv";
    Outcome r = Vexa({"waypoints", "get", "--route", "3", "-o", csv.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = Lines(ReadWhole(csv));
    ASSERT_EQ(lines.size(), 3u) << ReadWhole(csv);
    read = cli::ReadPointFile(csv.string(), 3);
    ASSERT_EQ(read.error, "");
    EXPECT_NEAR(read.points[2].latitude, 42.3, kSemicircle);
    EXPECT_NEAR(read.points[2].longitude, -71.3, kSemicircle);
}

TEST_F(Waypoints, ARouteTheReceiverDoesNotHoldFailsAndLeavesTheFile) {
    sim::Simulator& sim = Simulate(3);
    sim.SetRoutes({sim::Route{1, "ONE", {{"Z", 10, 20}}}, sim::Route{3, "THREE", {{"A", 42.1, -71.1}}}});
    SaveSettings(3);
    for (const char* name : {"kept.csv", "kept.gpx"}) {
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
    const auto started = SteadyClock::now();
    Outcome s = Vexa({"waypoints", "send", "--wait", "0", points.string()});
    ::close(master);
    EXPECT_EQ(s.status, 1);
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
    const fs::path kept = WriteFile("kept.csv", "1,2\n");
    const auto started = SteadyClock::now();
    Outcome o = Vexa({"waypoints", "get", "-o", kept.string()});
    EXPECT_EQ(o.status, 1);
    EXPECT_GE(SteadyClock::now() - started, 9s);
    EXPECT_NE(o.err.find("the transfer failed"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("the file was not written"), std::string::npos) << o.err;
    EXPECT_EQ(ReadWhole(kept), "1,2\n");
}

}  // namespace
}  // namespace vexa::hosts::test
