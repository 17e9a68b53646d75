// gpsbabel, a host written elsewhere, against the simulated GPS 45: what it
// downloads is what the receiver holds, and what it uploads the receiver holds.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "apps/sim/Simulator.h"
#include "protocols/DeviceTable.h"
#include "tests/sim/Process.h"
#include "tests/sim/PtyClient.h"

namespace vexa::sim {
namespace {

using test::Process;
using std::chrono::milliseconds;

// Runs the real gpsbabel program as a child process against a simulated receiver on a
// pseudo-terminal and compares waypoints and routes on both sides. The fixture starts a new
// simulator for each test. A download goes to a GPX file that GpxPoints reads back, while an
// upload starts as a GPX file and is then checked in the simulator's own store. Uploading tests
// empty that store first and wait for UploadComplete before they read it. Positions may differ by
// up to one semicircle, about 8.4e-8 degrees, because the receiver's whole numbers can't hold each
// decimal fraction.
constexpr milliseconds kRunPatience{60000};
// The receiver keeps positions in semicircles, 2^31 to 180 degrees; gpsbabel
// prints nine decimals.
constexpr double kSemicircle = 180.0 / 2147483648.0;

struct Point {
    std::string name;
    double lat, lon;
};

// Only spaces at the end go, so "AB  " becomes "AB" and a text of spaces alone becomes empty.
std::string Trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The value of attribute `key` in `tag`, e.g. lat="42.5".
std::optional<double> Attribute(const std::string& tag, const std::string& key) {
    // The space in front keeps "lat" from matching the end of a longer attribute name.
    size_t at = tag.find(" " + key + "=\"");
    if (at == std::string::npos) return std::nullopt;
    // Steps over the space, the equals sign and the opening quote as well as the key: for "lat"
    // that is 3 + 3 = 6 characters.
    at += key.size() + 3;
    size_t end = tag.find('"', at);
    if (end == std::string::npos) return std::nullopt;
    return test::LeadingNumber(std::string_view(tag).substr(at, end - at));
}

// <wpt lat=".." lon=".."> ... <name>..</name> (or rtept) from a GPX text, in order.
std::vector<Point> GpxPoints(const std::string& gpx, const std::string& element) {
    std::vector<Point> out;
    // The space after the element's name means that a longer name with the same beginning doesn't
    // match, and that the tag has to carry attributes.
    const std::string open = "<" + element + " ", close = "</" + element + ">";
    // Searching on from at + 1 passes the tag just seen, so the loop also moves on after a
    // continue.
    for (size_t at = gpx.find(open); at != std::string::npos; at = gpx.find(open, at + 1)) {
        size_t tagEnd = gpx.find('>', at);
        size_t end = gpx.find(close, at);
        // A tag or element that is cut off ends the scan, and the points found before it are still
        // returned.
        if (tagEnd == std::string::npos || end == std::string::npos) break;
        std::string tag = gpx.substr(at, tagEnd - at);
        std::optional<double> lat = Attribute(tag, "lat"), lon = Attribute(tag, "lon");
        // An element lacking a coordinate is left out, which a caller notices as a wrong count.
        if (!lat || !lon) continue;
        Point p{"", *lat, *lon};
        // The name is looked for only inside this element, so a route's own name, which stands
        // outside its points, is not taken for a point's.
        std::string body = gpx.substr(tagEnd + 1, end - tagEnd - 1);
        size_t name = body.find("<name>");
        size_t nameEnd = body.find("</name>");
        // The opening tag has a single '<', so a closing tag found later starts at least six
        // characters on and the length below can't fall under zero.
        if (name != std::string::npos && nameEnd != std::string::npos && nameEnd > name)
            p.name = Trimmed(body.substr(name + 6, nameEnd - name - 6));
        out.push_back(p);
    }
    return out;
}

class Gpsbabel : public ::testing::Test {
protected:
    // GoogleTest doesn't run the test body after a skip or a fatal failure in here, so the tests
    // can use sim_ without checking it.
    void SetUp() override {
        if (!test::Installed("gpsbabel")) GTEST_SKIP() << "gpsbabel is not installed";
        Options o;
        o.device = DeviceGarmin45;
        sim_ = std::make_unique<Simulator>(o);
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
    }

    // Runs gpsbabel with `args`; true when it succeeded.
    bool Run(std::vector<std::string> args) {
        // The argument list was passed by value, so putting the program's name in front leaves the
        // caller's list alone.
        args.insert(args.begin(), "gpsbabel");
        Process p(args, test::UniquePath("gpsbabel.log"));
        if (!p.Started()) return false;
        int status = p.Wait(kRunPatience);
        // The failure is not fatal and carries gpsbabel's own output; the caller learns of it from
        // the returned false.
        if (status != 0) ADD_FAILURE() << "gpsbabel ended with " << status << ":\n" << p.Output();
        return status == 0;
    }

    std::string Download(const std::vector<std::string>& what) {
        std::string out = test::UniquePath("download.gpx");
        // A file left under this name must not pass for the download if gpsbabel writes none.
        std::remove(out.c_str());
        std::vector<std::string> args = what;
        for (const char* a : {"-i", "garmin", "-f"}) args.push_back(a);
        args.push_back(sim_->SlavePath());
        for (const char* a : {"-o", "gpx", "-F"}) args.push_back(a);
        args.push_back(out);
        // A fatal assertion can't stand in a function that returns a value, so a failed run is
        // recorded and the caller still gets what could be read.
        EXPECT_TRUE(Run(args));
        return test::ReadFile(out);
    }

    void Upload(const std::vector<std::string>& what, const std::string& gpx) {
        std::string in = test::UniquePath("upload.gpx");
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before gpsbabel opens it.
        std::ofstream(in) << gpx;
        std::vector<std::string> args = what;
        for (const char* a : {"-i", "gpx", "-f"}) args.push_back(a);
        args.push_back(in);
        for (const char* a : {"-o", "garmin", "-F"}) args.push_back(a);
        args.push_back(sim_->SlavePath());
        EXPECT_TRUE(Run(args));
    }

    std::unique_ptr<Simulator> sim_;
};

TEST_F(Gpsbabel, DownloadsExactlyTheWaypointsHeld) {
    // The positions cover both signs of latitude and longitude, values close to zero and one just
    // short of the 180 degree meridian.
    std::vector<Waypoint> held = {{"HOME", 42.5, -71.5},
                                  {"SYDNEY", -33.8568, 151.2153},
                                  {"EQ0", 0.000123, 0.000456},
                                  {"DATE", 12.25, 179.999}};
    sim_->SetWaypoints(held);
    std::vector<Point> got = GpxPoints(Download({}), "wpt");
    // Fatal, because the loop below uses one index for both lists.
    ASSERT_EQ(got.size(), held.size());
    for (size_t i = 0; i < held.size(); ++i) {
        EXPECT_EQ(got[i].name, held[i].name);
        EXPECT_NEAR(got[i].lat, held[i].latitude, kSemicircle) << held[i].name;
        EXPECT_NEAR(got[i].lon, held[i].longitude, kSemicircle) << held[i].name;
    }
    // One request of each kind shows that a single session fetched everything, without a retry.
    EXPECT_EQ(sim_->Count(Event::ProductRequest), 1);
    EXPECT_EQ(sim_->Count(Event::WaypointsRequested), 1);
    EXPECT_TRUE(sim_->WaitFor(Event::DownloadComplete, 1, test::kPatience));
}

TEST_F(Gpsbabel, DownloadsExactlyTheRoutesHeld) {
    sim_->SetRoutes({{1, "MORNING", {{"A", 42.5, -71.5}, {"B", 42.6, -71.4}}},
                     {2, "EVENING", {{"C", -10.5, 20.25}, {"D", -10.75, 20.5}, {"E", -11, 21}}}});
    std::string gpx = Download({"-r"});
    std::vector<Point> got = GpxPoints(gpx, "rtept");
    // GpxPoints collects the points of the whole file, so both routes run together in order: 2 + 3
    // = 5 points. The route names are looked for separately below.
    std::vector<Point> want = {{"A", 42.5, -71.5}, {"B", 42.6, -71.4}, {"C", -10.5, 20.25},
                               {"D", -10.75, 20.5}, {"E", -11, 21}};
    ASSERT_EQ(got.size(), want.size()) << gpx;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].name, want[i].name);
        EXPECT_NEAR(got[i].lat, want[i].lat, kSemicircle);
        EXPECT_NEAR(got[i].lon, want[i].lon, kSemicircle);
    }
    EXPECT_NE(gpx.find("<name>MORNING</name>"), std::string::npos);
    EXPECT_NE(gpx.find("<name>EVENING</name>"), std::string::npos);
    EXPECT_EQ(sim_->Count(Event::RoutesRequested), 1);
}

TEST_F(Gpsbabel, UploadedWaypointsAreHeldExactly) {
    // Emptied first, so that what is held afterwards can only come from the upload.
    sim_->SetWaypoints({});
    Upload({}, R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1">
<wpt lat="43.25" lon="-70.125"><name>ALPHA</name></wpt>
<wpt lat="-33.5" lon="151.25"><name>BRAVO</name></wpt>
<wpt lat="0.5" lon="-0.5"><name>CHARLY</name></wpt>
</gpx>
)");
    ASSERT_TRUE(sim_->WaitFor(Event::UploadComplete, 1, test::kPatience));
    std::vector<Waypoint> held = sim_->Waypoints();
    std::vector<Point> want = {{"ALPHA", 43.25, -70.125}, {"BRAVO", -33.5, 151.25}, {"CHARLY", 0.5, -0.5}};
    ASSERT_EQ(held.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(held[i].name, want[i].name);
        EXPECT_NEAR(held[i].latitude, want[i].lat, kSemicircle);
        EXPECT_NEAR(held[i].longitude, want[i].lon, kSemicircle);
    }
    // The event is counted once for each waypoint, not once for each upload.
    EXPECT_EQ(sim_->Count(Event::WaypointUploaded), 3);
}

// The simulated receiver keeps a waypoint's comment as a GPS 45 does, and
// gives it back on a download.
TEST_F(Gpsbabel, CommentsAreHeldAndComeBack) {
    sim_->SetWaypoints({});
    Upload({}, R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1">
<wpt lat="43.25" lon="-70.125"><name>HOME</name><cmt>UPSTAIRS</cmt></wpt>
</gpx>
)");
    ASSERT_TRUE(sim_->WaitFor(Event::UploadComplete, 1, test::kPatience));
    std::vector<Waypoint> held = sim_->Waypoints();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].name, "HOME");
    EXPECT_EQ(held[0].comment, "UPSTAIRS");
    // A different waypoint and comment replace the uploaded ones, so the download is tested
    // independently of the upload.
    sim_->SetWaypoints({{"OFFICE", 42.5, -71.5, "SECOND FLOOR"}});
    const std::string gpx = Download({});
    EXPECT_NE(gpx.find("<cmt>SECOND FLOOR</cmt>"), std::string::npos) << gpx;
}

TEST_F(Gpsbabel, UploadedRouteIsHeldAndComesBackTheSame) {
    sim_->SetRoutes({});
    Upload({"-r"}, R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1">
<rte><name>NINE</name><number>9</number>
<rtept lat="43.0" lon="-70.0"><name>R1</name></rtept>
<rtept lat="43.1" lon="-70.1"><name>R2</name></rtept>
<rtept lat="43.2" lon="-70.2"><name>R3</name></rtept>
</rte>
</gpx>
)");
    ASSERT_TRUE(sim_->WaitFor(Event::UploadComplete, 1, test::kPatience));
    std::vector<Route> held = sim_->Routes();
    // Exactly one route has to be there before held[0] is used below.
    ASSERT_EQ(held.size(), 1u);
    // gpsbabel puts an unnamed point in front of each later one; the named
    // points are the route as written.
    std::vector<Point> named;
    for (const Waypoint& w : held[0].points)
        if (!w.name.empty()) named.push_back({w.name, w.latitude, w.longitude});
    std::vector<Point> want = {{"R1", 43.0, -70.0}, {"R2", 43.1, -70.1}, {"R3", 43.2, -70.2}};
    ASSERT_EQ(named.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(named[i].name, want[i].name);
        EXPECT_NEAR(named[i].lat, want[i].lat, kSemicircle);
        EXPECT_NEAR(named[i].lon, want[i].lon, kSemicircle);
    }
    // The event counts points, not routes, and includes the unnamed ones: three named points with
    // one in front of each later one make 3 + 2 = 5.
    EXPECT_EQ(sim_->Count(Event::RouteUploaded), static_cast<int>(held[0].points.size()));
    // What it holds is what a download gives back, point for point.
    std::vector<Point> back = GpxPoints(Download({"-r"}), "rtept");
    ASSERT_EQ(back.size(), held[0].points.size());
    for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].name, held[0].points[i].name);
        // Tighter than a semicircle: the held position has already been through the receiver's
        // format, so only the rounding to nine decimals remains.
        EXPECT_NEAR(back[i].lat, held[0].points[i].latitude, 1e-8);
        EXPECT_NEAR(back[i].lon, held[0].points[i].longitude, 1e-8);
    }
}

}  // namespace
}  // namespace vexa::sim
