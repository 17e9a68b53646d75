// Waypoint files of `vexa waypoints`, read and written through real files:
// GPX waypoints and routes, CSV lines, and files that must be refused with the
// line that is wrong.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apps/vexa/WaypointFile.h"

namespace vexa::cli {
namespace {

namespace fs = std::filesystem;

// Checks ReadPointFile and WritePointFile against real files, comparing points, error strings and,
// for written files, whole contents. The usual path is Write to put a text on disk, ReadPointFile
// on the path it returns, then checks on error before points are indexed; writer tests go the
// other way and fetch the raw bytes with Read. The route argument picks what is meant: -1 stands
// for waypoints, another number for a route. A refused read gives a message that begins with the
// path, and no points. SetUp makes the directory afresh and TearDown removes it, so fixture tests
// share no files.
class PointFile : public ::testing::Test {
protected:
    void SetUp() override {
        // TempDir() is shared, so the process id and the test's name together keep test processes
        // that run at the same time out of one another's files.
        dir_ = fs::path(::testing::TempDir()) /
               ("vexa-points-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that died before TearDown may have left a directory of this name, as process ids
        // come round again. Removing a path that is not there is no error.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Returns the full path as a string because ReadPointFile takes it in that form and its errors
    // begin with it. A second call with the same name replaces the content, which the loops over
    // "forms.csv" and "bad.csv" rely on.
    std::string Write(const std::string& name, const std::string& content) {
        fs::path p = dir_ / name;
        // The unnamed stream is closed at the end of this statement, so the bytes are in the file
        // before the path goes to the reader. Binary mode keeps CR, NUL and bytes that are no
        // UTF-8 as given.
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }
    // Takes a full path, not a name under dir_. A file that cannot be opened comes back as an
    // empty string, so a comparison with expected bytes still fails.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_;
};

std::string Gpx(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n" +
           body + "</gpx>\n";
}

// The index goes behind the decimal point, so the latitude stays between 42 and 43 for any n: i =
// 1024 gives "42.1024". With one point a line and no header, point k stands on line k.
std::string ManyCsv(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "42." + std::to_string(i) + ",-71.5\n";
    return s;
}

// All the points lie at the same place, so repeated points have to count towards the limit as
// well. Inside Gpx, point k stands on line k + 2.
std::string ManyWpt(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "<wpt lat=\"42.5\" lon=\"-71.5\"/>\n";
    return s;
}

// One file is read four times with different route arguments, so waypoints must not leak into
// routes nor route points into waypoints.
TEST_F(PointFile, ReadsWaypointsAndRoutesOfGpx) {
    // The <wpt> inside <extensions> has coordinates that cannot be parsed: a reader that took
    // <wpt> at any depth would report an error, not just a third point. The blanks around -33.875
    // must be dropped before the number is read.
    std::string path = Write("mixed.gpx", Gpx("<metadata><name>trip</name></metadata>\n"
                                              "<wpt lat=\"42.5\" lon=\"-71.25\"><ele>120</ele><name>HOME</name></wpt>\n"
                                              "<wpt lat=\" -33.875 \" lon=\"151.2\"/>\n"
                                              "<rte><name>a</name><number>2</number>\n"
                                              "  <rtept lat=\"1.5\" lon=\"2.5\"/><rtept lat=\"3.5\" lon=\"4.5\"/></rte>\n"
                                              "<rte><number>7</number><rtept lat=\"-5\" lon=\"-6\"/></rte>\n"
                                              "<extensions><wpt lat=\"bad\" lon=\"bad\"/></extensions>\n"));
    PointFileRead w = ReadPointFile(path, -1);
    ASSERT_EQ(w.error, "");
    ASSERT_EQ(w.points.size(), 2u);
    // Exact comparison is meant: the decimal text must give the same double as the literal here,
    // also for 151.2, which binary cannot hold exactly.
    EXPECT_EQ(w.points[0].latitude, 42.5);
    EXPECT_EQ(w.points[0].longitude, -71.25);
    EXPECT_EQ(w.points[1].latitude, -33.875);
    EXPECT_EQ(w.points[1].longitude, 151.2);

    // Route 7 is the second in the file, so this fails if the argument is taken as a position and
    // not matched with <number>.
    PointFileRead r7 = ReadPointFile(path, 7);
    ASSERT_EQ(r7.error, "");
    ASSERT_EQ(r7.points.size(), 1u);
    EXPECT_EQ(r7.points[0].latitude, -5);

    // Both points of the route must come, in file order; the second one's longitude shows that the
    // last was not dropped or swapped.
    PointFileRead r2 = ReadPointFile(path, 2);
    ASSERT_EQ(r2.error, "");
    ASSERT_EQ(r2.points.size(), 2u);
    EXPECT_EQ(r2.points[1].longitude, 4.5);

    // With two routes and neither numbered 3, the reader must not pick one. The message names the
    // number asked for and how many routes there are.
    PointFileRead r3 = ReadPointFile(path, 3);
    EXPECT_NE(r3.error.find("no route numbered 3 among its 2 routes"), std::string::npos) << r3.error;
    EXPECT_TRUE(r3.points.empty());
}

// The route here has no <number> at all, and 5 is asked for. A single route leaves nothing to
// choose between, unlike the file with two routes above, where a wrong number is an error.
TEST_F(PointFile, TheOnlyRouteOfAFileIsTheRouteWhateverItsNumber) {
    std::string path = Write("one.gpx", Gpx("<rte><rtept lat=\"1\" lon=\"2\"/></rte>\n"));
    PointFileRead r = ReadPointFile(path, 5);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.points.size(), 1u);
    EXPECT_EQ(r.points[0].longitude, 2);
}

TEST_F(PointFile, ReadsCsvLinesSkippingBlanksAndComments) {
    // The extension is in capitals, one line ends in CR LF and the others in LF, and the last line
    // has blanks around both numbers. None of this may change the values or add a point.
    std::string path = Write("p.CSV", "# from the club\n42.5,-71.25\r\n\n  -33.875 , 151.2 \n");
    PointFileRead r = ReadPointFile(path, -1);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.points.size(), 2u);
    EXPECT_EQ(r.points[1].latitude, -33.875);
    EXPECT_EQ(r.points[1].longitude, 151.2);
    // A route takes the same lines.
    EXPECT_EQ(ReadPointFile(path, 3).points.size(), 2u);
}

TEST_F(PointFile, RefusesBadFilesNamingTheLine) {
    const std::string kRoot = "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
    // Only as much of the message is compared as error holds. A tail such as ":4: " therefore
    // fixes the line and leaves the wording of the XML error open.
    struct Case {
        const char* name;
        std::string content;
        int route;
        std::string error;  // the tail after the file's path
    };
    const std::vector<Case> cases = {
        {"bad.csv", "42.5,-71.5\n42.6;-71.5\n", -1, ":2: not \"lat,lon\""},
        {"text.csv", "42.5,-71.5\n\n# note\nhome,-71.5\n", -1, ":4: not \"lat,lon\""},
        {"north.csv", "90.5,1\n", -1, ":1: not \"lat,lon\""},
        {"east.csv", "1,180.1\n", -1, ":1: not \"lat,lon\""},
        {"nan.csv", "nan,1\n", -1, ":1: not \"lat,lon\""},
        {"hex.csv", "0x1p3,1\n", -1, ":1: not \"lat,lon\""},
        {"three.csv", "1,2,3\n", -1, ":1: not \"lat,lon\""},
        {"empty.csv", "", -1, ": no points in the file"},
        {"comments.csv", "# nothing\n\n", -1, ": no points in the file"},
        {"many.csv", ManyCsv(1025), -1, ":1025: more than 1024 points"},
        {"nolon.gpx", Gpx("<wpt lat=\"1\"/>\n"), -1, ":3: <wpt> without lat and lon"},
        {"badlat.gpx", Gpx("<wpt lat=\"1\" lon=\"2\"/>\n<wpt lat=\"1,5\" lon=\"2\"/>\n"), -1,
         ":4: lat=\"1,5\" is no latitude"},
        {"badlon.gpx", Gpx("<rte><rtept lat=\"1\" lon=\"-200\"/></rte>\n"), 1, ":3: lon=\"-200\" is no longitude"},
        {"badnumber.gpx", Gpx("<rte>\n<number>two</number></rte>\n"), 1, ":4: <number>two</number> is no route number"},
        {"broken.gpx", Gpx("<wpt lat=\"1\" lon=\"2\">\n</gpx>\n"), -1, ":4: "},
        {"truncated.gpx", "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\">\n<wpt lat=\"1\" lon=\"2\"/>\n", -1,
         ":3: "},
        {"notgpx.gpx", "<kml>\n</kml>\n", -1, ":1: not a GPX file"},
        {"nothing.gpx", "", -1, ": no GPX content"},
        {"nowpt.gpx", Gpx("<rte><rtept lat=\"1\" lon=\"2\"/></rte>\n"), -1, ": no waypoints (<wpt>) in the file"},
        {"nortept.gpx", Gpx("<rte><number>1</number></rte>\n"), 1, ": no route points (<rtept>) in the file"},
        {"norte.gpx", Gpx("<wpt lat=\"1\" lon=\"2\"/>\n"), 1, ": no route (<rte>) in the file"},
        {"many.gpx", Gpx(ManyWpt(1025)), -1, ":1027: more than 1024 points"},
        {"points.txt", "1,2\n", -1, ": not a waypoint file; its name must end in .gpx or .csv"},
        // A start tag is told at the line where it ends.
        {"tag.gpx", kRoot + "<wpt\n lat=\"1\"\n/>\n</gpx>\n", -1, ":4: <wpt> without lat and lon"},
        {"cr.gpx", kRoot + "<wpt lat=\"1\" lon=\"2\"/>\r<wpt lat=\"1\"\r\n/>\n</gpx>\n", -1, ":4: <wpt> without lat and lon"},
        {"child.gpx", kRoot + "<rte><number>1\n<b/></number></rte>\n</gpx>\n", 1, ":3: Expected character data."},
        {"empty-child.gpx", kRoot + "<rte><number><b/>1</number></rte>\n</gpx>\n", 1,
         ":2: <number></number> is no route number"},
        {"bad-ele.gpx", kRoot + "<wpt lat=\"1\" lon=\"2\"><ele>\n\nhigh</ele></wpt>\n</gpx>\n", -1,
         ":2: <ele>  high</ele> is no altitude in metres"},
        {"ends.gpx", kRoot + "<wpt lat=\"1\" lon=\"2\"/>\n<x a=\"1\n\n", -1, ":5: Premature end of document."},
        {"declaration.gpx", "<?xml version=\"1.0\"?>\n<!-- nothing -->\n", -1, ": no GPX content"},
        {"expands.gpx",
         "<!DOCTYPE gpx [<!ENTITY e \"" + std::string(1000, 'x') + "\"><!ENTITY f \"&e;&e;&e;&e;&e;\">]>\n" + kRoot +
             "<wpt lat=\"1\" lon=\"2\"><name>&f;</name></wpt></gpx>\n",
         -1, ":1: Entity expands to more characters than the entity expansion limit."},
        {"undeclared.gpx", kRoot + "<wpt lat=\"1\" lon=\"2\"><name>&e;</name></wpt></gpx>\n", -1, ":2: "},
        {"utf8.gpx", kRoot + "<wpt lat=\"1\" lon=\"2\"><name>\xff</name></wpt></gpx>\n", -1, ":2: "},
        {"after.gpx", kRoot + "</gpx>\n<gpx/>\n", -1, ":3: "},
        {"version.gpx", "<?xml version=\"1.1\"?>\n" + kRoot + "<wpt lat=\"1\" lon=\"2\"/></gpx>\n", -1,
         ":1: Unsupported XML version."},
    };
    for (const Case& c : cases) {
        std::string path = Write(c.name, c.content);
        PointFileRead r = ReadPointFile(path, c.route);
        // Several cases hold a good point before the bad line, as bad.csv does. The reader must
        // give back nothing then, not the points it had so far.
        EXPECT_TRUE(r.points.empty()) << c.name;
        // rfind with start 0 can match at the front only, so this tests for a prefix. It must be
        // an ASSERT: substr below throws when the error is shorter than the path.
        ASSERT_EQ(r.error.rfind(path, 0), 0u) << c.name << ": " << r.error;
        EXPECT_EQ(r.error.substr(path.size(), c.error.size()), c.error) << c.name << ": " << r.error;
    }
    // No file of this name was written, so this tells the failure to open from an empty file,
    // which gives "no GPX content".
    PointFileRead missing = ReadPointFile((dir_ / "absent.gpx").string(), -1);
    EXPECT_NE(missing.error.find("cannot open it"), std::string::npos) << missing.error;
}

// The other side of the limit: 1024 points pass here, while 1025 are refused in the test above. A
// refused read would show as size 0.
TEST_F(PointFile, ExactlyTheLimitIsRead) {
    EXPECT_EQ(ReadPointFile(Write("full.csv", ManyCsv(1024)), -1).points.size(), 1024u);
    EXPECT_EQ(ReadPointFile(Write("full.gpx", Gpx(ManyWpt(1024))), -1).points.size(), 1024u);
}

TEST_F(PointFile, WrittenFilesReadBackToTheSamePlaces) {
    // Chosen for what nine decimals do to them: 179.99999999999997 is written as 180.000000000,
    // which the reader must still accept, and 1e-7 must come out as 0.000000100 and not with an
    // exponent.
    const std::vector<FilePoint> points = {{42.123456789012345, -71.000000000000014}, {-0.1, 179.99999999999997},
                                           {1e-7, -180}};
    for (const char* name : {"w.gpx", "w.csv"}) {
        // Both rounds write the same path, so the second write has to replace the first file in
        // full. The route round comes last, and the checks after the loops depend on that.
        for (int route : {-1, 4}) {
            std::string path = (dir_ / name).string();
            std::string error;
            ASSERT_TRUE(WritePointFile(path, points, route, &error)) << error;
            PointFileRead r = ReadPointFile(path, route);
            // A failure prints the raw file, since the message alone would not tell whether the
            // writer or the reader is at fault.
            ASSERT_EQ(r.error, "") << Read(path);
            ASSERT_EQ(r.points.size(), points.size());
            for (size_t i = 0; i < points.size(); ++i) {
                // Nine decimals: half of 1e-9 degrees, far below a receiver's resolution.
                EXPECT_NEAR(r.points[i].latitude, points[i].latitude, 5e-10) << name << " " << i;
                EXPECT_NEAR(r.points[i].longitude, points[i].longitude, 5e-10) << name << " " << i;
            }
        }
    }
    // The file left by the loops is that of route 4, hence <number> and <rtept> and not <wpt>.
    std::string gpx = Read((dir_ / "w.gpx").string());
    EXPECT_NE(gpx.find("<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" version=\"1.1\""), std::string::npos) << gpx;
    EXPECT_NE(gpx.find("<number>4</number>"), std::string::npos) << gpx;
    EXPECT_NE(gpx.find("<rtept lat=\"42.123456789\" lon=\"-71.000000000\"/>"), std::string::npos) << gpx;
    // This file too was written as route 4, yet shows no sign of it: the CSV form has no column
    // for a route. Points without texts still get their four empty fields, so the lines have as
    // many fields as the header.
    EXPECT_EQ(Read((dir_ / "w.csv").string()), "lat,lon,name,comment,symbol,alt\n"
                                               "42.123456789,-71.000000000,,,,\n"
                                               "-0.100000000,180.000000000,,,,\n"
                                               "0.000000100,-180.000000000,,,,\n");
}

TEST_F(PointFile, NamesCommentsSymbolsAndAltitudesGoBothWays) {
    // The first point has all the fields and the second just a name, so both the written and the
    // left-out form of the others are read back.
    FilePoint home(42.5, -71.5), office(42.51, -71.49);
    home.name = "HOME";
    // Quotes and a comma need quoting in CSV; quotes and angle brackets need escaping in GPX. One
    // text tries both.
    home.comment = "my \"house\", <here>";
    home.symbol = "Flag";
    home.altitude = 12.5;
    office.name = "OFFICE";
    const std::vector<FilePoint> points = {home, office};
    for (const char* name : {"n.gpx", "n.csv"}) {
        for (int route : {-1, 1}) {
            const std::string path = (dir_ / name).string();
            std::string error;
            // The route name is passed in the waypoint round as well, where it must have no
            // effect: the name read back is then empty.
            ASSERT_TRUE(WritePointFile(path, points, route, &error, "TO WORK")) << error;
            PointFileRead r = ReadPointFile(path, route);
            ASSERT_EQ(r.error, "") << Read(path);
            ASSERT_EQ(r.points.size(), 2u);
            for (size_t i = 0; i < 2; ++i) {
                EXPECT_EQ(r.points[i].name, points[i].name) << name;
                EXPECT_EQ(r.points[i].comment, points[i].comment) << name;
                EXPECT_EQ(r.points[i].symbol, points[i].symbol) << name;
                // For the second point this compares two empty values. An altitude that was not
                // given must come back as none, not as 0.
                EXPECT_EQ(r.points[i].altitude, points[i].altitude) << name;
            }
            // CSV has no place for the route's name.
            EXPECT_EQ(r.routeName, route != -1 && std::string(name) == "n.gpx" ? "TO WORK" : "") << name;
        }
    }
    // Route 1 was the last round for this path, so the file holds the route's name.
    const std::string gpx = Read((dir_ / "n.gpx").string());
    EXPECT_NE(gpx.find("<name>TO WORK</name>"), std::string::npos) << gpx;
    EXPECT_NE(gpx.find("<ele>12.500</ele>"), std::string::npos) << gpx;
    EXPECT_NE(gpx.find("<cmt>my &quot;house&quot;, &lt;here&gt;</cmt>"), std::string::npos) << gpx;
    // Quotes are put only around a field that needs them: HOME and Flag stay bare, while the
    // comment is enclosed and its own quotes are doubled.
    EXPECT_NE(Read((dir_ / "n.csv").string()).find("42.500000000,-71.500000000,HOME,\"my \"\"house\"\", <here>\",Flag,12.500\n"),
              std::string::npos)
        << Read((dir_ / "n.csv").string());
}

// The CSV forms a user may have: gpsbabel's unicsv output, its short header
// names, and plain lines of today's files.
TEST_F(PointFile, ReadsTheCsvFormsOfOtherPrograms) {
    // Names and comments are listed in the order of the points. The coordinates are the same in
    // all the cases, so the loop checks them against constants.
    struct Case {
        const char* content;
        std::vector<std::string> names;
        std::vector<std::string> comments;
    };
    // The header names decide which column is which: "No" is passed over, and the third form has
    // lon before lat. In the second form the last line has two fields under three names, and the
    // missing name is read as empty. The fourth has no header, so its first line must be taken as
    // a point.
    const std::vector<Case> cases = {
        {"No,Latitude,Longitude,Name,Altitude,Description,Symbol\n"
         "1,42.500000,-71.500000,\"HOME\",12.5,\"my, house\",\"Flag\"\n"
         "2,42.510000,-71.490000,\"OFFICE\",,\"OFFICE\",\"Waypoint\"\n",
         {"HOME", "OFFICE"}, {"my, house", "OFFICE"}},
        {"lat,lon,name\r\n42.5,-71.5,HOME\r\n42.51,-71.49\r\n", {"HOME", ""}, {"", ""}},
        {"# mine\nname,lon,lat\nHOME,-71.5,42.5\nOFFICE,-71.49,42.51\n", {"HOME", "OFFICE"}, {"", ""}},
        {"42.5,-71.5\n42.51,-71.49\n", {"", ""}, {"", ""}},
    };
    for (const Case& c : cases) {
        PointFileRead r = ReadPointFile(Write("forms.csv", c.content), -1);
        ASSERT_EQ(r.error, "") << c.content;
        ASSERT_EQ(r.points.size(), 2u) << c.content;
        // One latitude and one longitude are enough to catch swapped columns, since 42.5 and
        // -71.49 cannot stand for each other.
        EXPECT_EQ(r.points[0].latitude, 42.5) << c.content;
        EXPECT_EQ(r.points[1].longitude, -71.49) << c.content;
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(r.points[i].name, c.names[i]) << c.content;
            EXPECT_EQ(r.points[i].comment, c.comments[i]) << c.content;
        }
    }
    // Altitude and symbol occur in the first form alone, so they are checked outside the loop. The
    // second point's altitude field is empty and must give no value.
    PointFileRead unicsv = ReadPointFile(Write("u.csv", cases[0].content), -1);
    EXPECT_EQ(unicsv.points[0].altitude, 12.5);
    EXPECT_EQ(unicsv.points[0].symbol, "Flag");
    EXPECT_FALSE(unicsv.points[1].altitude);

    const std::vector<std::pair<std::string, std::string>> bad = {
        {"lat,lon,name\n42.5\n", ":2: fewer fields than the header line names"},
        {"lat,lon,alt\n42.5,-71.5,high\n", ":2: alt \"high\" is no altitude"},
        {"lat,lon,name\n42.5,-71.5,\"open\n", ":2: a quoted field is not closed"},
        {"lat,lon\n91,-71.5\n", ":2: lat \"91\" is no latitude"},
    };
    for (const auto& [content, error] : bad) {
        const std::string path = Write("bad.csv", content);
        PointFileRead r = ReadPointFile(path, -1);
        EXPECT_EQ(r.error.substr(0, path.size() + error.size()), path + error) << content;
    }
}

TEST_F(PointFile, AWriteThatCannotBeDoneSaysWhy) {
    std::string error;
    // The parent directory is missing. The writer has to report that and not create the directory.
    EXPECT_FALSE(WritePointFile((dir_ / "absent" / "w.gpx").string(), {{1, 2}}, -1, &error));
    EXPECT_NE(error.find("cannot write it"), std::string::npos) << error;
    EXPECT_FALSE(WritePointFile((dir_ / "w.kml").string(), {{1, 2}}, -1, &error));
    EXPECT_NE(error.find("must end in .gpx or .csv"), std::string::npos) << error;
    // The name must be refused before the file is opened, or an empty file would be left behind.
    EXPECT_FALSE(fs::exists(dir_ / "w.kml"));
}

// The bytes the files have always had: other programs, and users' diffs, see
// them. A byte that is no UTF-8 goes into GPX as U+FFFD, into CSV as it is.
TEST_F(PointFile, WritesTheSameBytesAsEver) {
    // The last point has no texts and becomes a self-closed element. Its longitude is the smallest
    // step that nine decimals can show, so it must not be rounded to zero.
    FilePoint home(42.5, -71.25), office(-33.875, 151.2), bare(0.1, -0.000000001);
    home.name = "HOME";
    // The apostrophes and the tab are kept in GPX as they are. In CSV the tab becomes a blank,
    // which keeps a field free of it.
    home.comment = "my \"house\" & <yard>, 'back'\tside";
    home.symbol = "Flag";
    home.altitude = 12.5;
    // The two bytes C3 BC are a proper UTF-8 character and must pass unchanged in both formats;
    // just the lone FF is replaced in GPX, by the three bytes EF BF BD.
    office.name = "B\xc3\xbcro \xff";
    office.altitude = -0.25;
    // Ends before the root's closing bracket, so that a case can go on with ">" or, for a file
    // without points, with "/>".
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" version=\"1.1\" creator=\"vexa\"";
    // "{}" marks where a line's indent goes. The comment is expected twice, as <cmt> and as
    // <desc>, with the same escapes.
    const std::string homeChildren = "<ele>12.500</ele>\n"
                                     "{}<name>HOME</name>\n"
                                     "{}<cmt>my &quot;house&quot; &amp; &lt;yard&gt;, 'back'\tside</cmt>\n"
                                     "{}<desc>my &quot;house&quot; &amp; &lt;yard&gt;, 'back'\tside</desc>\n"
                                     "{}<sym>Flag</sym>\n";
    // The first line gets its indent by the concatenation, the others by replacing "{}". The
    // search starts over each time and ends because the indent itself holds no "{}". Children of
    // <wpt> take four blanks, those of <rtept> six.
    const auto indented = [&](const std::string& indent) {
        std::string out = indent + homeChildren;
        for (size_t at; (at = out.find("{}")) != std::string::npos;) out.replace(at, 2, indent);
        return out;
    };
    struct Case {
        const char* name;
        std::vector<FilePoint> points;
        int route;
        std::string routeName;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"w.gpx", {home, office, bare}, -1, "",
         head + ">\n  <wpt lat=\"42.500000000\" lon=\"-71.250000000\">\n" + indented("    ") +
             "  </wpt>\n"
             "  <wpt lat=\"-33.875000000\" lon=\"151.200000000\">\n"
             "    <ele>-0.250</ele>\n"
             "    <name>B\xc3\xbcro \xef\xbf\xbd</name>\n"
             "  </wpt>\n"
             "  <wpt lat=\"0.100000000\" lon=\"-0.000000001\"/>\n"
             "</gpx>\n"},
        {"r.gpx", {home, bare}, 3, "TO <WORK>",
         head + ">\n  <rte>\n    <name>TO &lt;WORK&gt;</name>\n    <number>3</number>\n"
                "    <rtept lat=\"42.500000000\" lon=\"-71.250000000\">\n" +
             indented("      ") +
             "    </rtept>\n"
             "    <rtept lat=\"0.100000000\" lon=\"-0.000000001\"/>\n"
             "  </rte>\n"
             "</gpx>\n"},
        {"e.gpx", {}, -1, "", head + "/>\n"},
        {"w.csv", {home, office, bare}, -1, "",
         "lat,lon,name,comment,symbol,alt\n"
         "42.500000000,-71.250000000,HOME,\"my \"\"house\"\" & <yard>, 'back' side\",Flag,12.500\n"
         "-33.875000000,151.200000000,B\xc3\xbcro \xff,,,-0.250\n"
         "0.100000000,-0.000000001,,,,\n"},
    };
    for (const Case& c : cases) {
        const std::string path = (dir_ / c.name).string();
        std::string error;
        ASSERT_TRUE(WritePointFile(path, c.points, c.route, &error, c.routeName)) << error;
        // The whole file is compared, so a change in indent, attribute order or number of decimals
        // shows here even if the file would still read back well.
        EXPECT_EQ(Read(path), c.bytes) << c.name;
    }
}

// XML 1.0 has no way to hold a control character or U+FFFE/U+FFFF: such a
// text is refused, and the file that was there stays as it was.
TEST_F(PointFile, ATextGpxCannotHoldIsRefusedAndTheFileKept) {
    const std::string path = Write("kept.gpx", "before");
    // The third text is built with its length, 5, because a plain literal would end at the NUL.
    // The fourth is U+FFFF in UTF-8: well-formed bytes, but a character XML does not allow.
    for (const std::string& text : {std::string("a\x01"), std::string("\x0b"), std::string("nul\0x", 5),
                                   std::string("\xef\xbf\xbf")}) {
        FilePoint p(1, 2);
        p.comment = text;
        std::string error;
        EXPECT_FALSE(WritePointFile(path, {p}, -1, &error));
        EXPECT_EQ(error.rfind(path + ": cannot write it: \"", 0), 0u) << error;
        EXPECT_NE(error.find("\" holds a character GPX cannot hold"), std::string::npos) << error;
        // A writer that emptied the file before it looked at the texts would fail here.
        EXPECT_EQ(Read(path), "before");
        error.clear();
        // The same text as a route name, with a point that is fine, so the check must cover that
        // name as well as the points' fields.
        EXPECT_FALSE(WritePointFile(path, {{1, 2}}, 1, &error, text)) << "route name";
        EXPECT_EQ(Read(path), "before");
    }
}

TEST_F(PointFile, AWriteReplacesTheFileALinkNames) {
    const std::string target = Write("target.gpx", "old");
    // The link's target is relative and is looked up from the link's own directory, not from the
    // directory the test runs in.
    fs::create_symlink("target.gpx", dir_ / "link.gpx");
    std::string error;
    ASSERT_TRUE(WritePointFile((dir_ / "link.gpx").string(), {{1, 2}}, -1, &error)) << error;
    // Renaming a new file over the link's name would leave a plain file here and the old text in
    // the target; this line and the next rule that out.
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.gpx"));
    EXPECT_NE(Read(target).find("<wpt lat=\"1.000000000\" lon=\"2.000000000\"/>"), std::string::npos) << Read(target);
}

// A Latin-1 text as UTF-16, little-endian, with its byte-order mark.
std::string Utf16(const std::string& latin1) {
    std::string out = "\xff\xfe";
    // Latin-1 values equal the first 256 code points, so a zero high byte behind the character is
    // all it takes: E9 becomes E9 00. The braces build a string of two characters.
    for (char c : latin1) out += std::string{c, '\0'};
    return out;
}

// What GPX files of other programs hold: other encodings, entities, a start
// tag over several lines, route numbers between any blanks.
TEST_F(PointFile, ReadsGpxAsXmlHasIt) {
    struct Case {
        const char* name;
        std::string content;
        int route;
        std::string pointName;  // of the only point
    };
    const std::string root = "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
    // Byte 80 in windows-1252 is the euro sign, E2 82 AC in UTF-8. In entity.gpx the line feed
    // inside the entity becomes a blank, the comment adds nothing and the CDATA text is taken
    // literally: "HO ME<1>". In lines.gpx line feeds and the tab turn into blanks one for one, and
    // the ends are not trimmed. In number.gpx a no-break space and an ideographic space surround
    // the 4 and are dropped; its literal is split so that the 4 does not join the hex escape.
    const std::vector<Case> cases = {
        {"cp1252.gpx",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n" + root +
             "<wpt lat=\"1\" lon=\"2\"><name>\x80 caf\xe9</name></wpt></gpx>\n",
         -1, "\xe2\x82\xac caf\xc3\xa9"},
        {"latin1.gpx",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + root +
             "<wpt lat=\"1\" lon=\"2\"><name>caf\xe9</name></wpt></gpx>\n",
         -1, "caf\xc3\xa9"},
        {"utf16.gpx",
         Utf16("<gpx xmlns=\"http://www.topografix.com/GPX/1/0\">\n<wpt lat=\"1\" lon=\"2\"><name>\xe9</name></wpt></gpx>"),
         -1, "\xc3\xa9"},
        {"entity.gpx",
         "<!DOCTYPE gpx [<!ENTITY home \"HO&#10;ME\">]>\n" + root +
             "<wpt lat=\"1\" lon=\"2\"><name>&home;<!-- note --><![CDATA[<1>]]></name></wpt></gpx>\n",
         -1, "HO ME<1>"},
        {"lines.gpx", root + "<wpt\n  lat=\"1\"\n  lon=\"2\"><name>\n A\tB \n</name></wpt></gpx>\n", -1, "  A B  "},
        {"number.gpx",
         root + "<rte><number>\xc2\xa0" "4\xe3\x80\x80</number><rtept lat=\"1\" lon=\"2\"><name>R</name></rtept></rte>"
                "<rte><number>5</number><rtept lat=\"1\" lon=\"2\"/></rte></gpx>\n",
         4, "R"},
    };
    for (const Case& c : cases) {
        PointFileRead r = ReadPointFile(Write(c.name, c.content), c.route);
        ASSERT_EQ(r.error, "") << c.name;
        // The two routes of number.gpx hold one point each, so the count alone does not tell them
        // apart; the name "R" does.
        ASSERT_EQ(r.points.size(), 1u) << c.name;
        EXPECT_EQ(r.points[0].name, c.pointName) << c.name;
    }
}

// Entities may not blow a small file up into a huge text.
TEST_F(PointFile, EntitiesCannotMakeAFileHuge) {
    std::string uses;
    // 20000 references of three bytes, each standing for 4000 characters: about 64 KB of file
    // would become 80 million characters.
    for (int i = 0; i < 20000; ++i) uses += "&e;";
    const std::string path = Write("laughs.gpx", "<!DOCTYPE gpx [<!ENTITY e \"" + std::string(4000, 'x') +
                                                     "\">]>\n<gpx xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                                                     "<wpt lat=\"1\" lon=\"2\"><name>" +
                                                     uses + "</name></wpt></gpx>\n");
    PointFileRead r = ReadPointFile(path, -1);
    EXPECT_TRUE(r.points.empty());
    EXPECT_EQ(r.error.rfind(path + ":3: ", 0), 0u) << r.error;
}

// The waypoint files need no Qt: this test links the library without it, and
// nothing of Qt may have come in on the way.
TEST(PointFileLibrary, MapsNoQt) {
    // Linux lists here the files mapped into this very process, so a library pulled in by another
    // one is seen too.
    std::ifstream maps("/proc/self/maps");
    // Without this check a file that could not be opened would give no lines, and the loop would
    // pass having looked at nothing.
    ASSERT_TRUE(maps);
    for (std::string line; std::getline(maps, line);) EXPECT_EQ(line.find("libQt"), std::string::npos) << line;
}

}  // namespace
}  // namespace vexa::cli
