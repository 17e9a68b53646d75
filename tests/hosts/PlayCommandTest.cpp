// vexa play as a user runs it, on log files the test writes record by record.

#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <limits>

#include "HostHarness.h"

namespace vexa::hosts::test {
namespace {

// The tests' initializers give the values in this order, heading before speed, while the printed
// lines have speed before heading.
struct Record {
    int32_t status;
    double latitude, longitude, elevation, heading, speed;
    int32_t stamp;
};

// The 56-byte little-endian records of a log file.
std::string LogBytes(const std::vector<Record>& records) {
    std::string bytes;
    for (const Record& r : records) {
        // Fields are copied one by one to fixed offsets, so no padding of the struct gets into the
        // file. The bytes no field covers, 4 to 7 and 52 to 55, stay zero.
        char record[56] = {};
        std::memcpy(record, &r.status, 4);
        std::memcpy(record + 8, &r.latitude, 8);
        std::memcpy(record + 16, &r.longitude, 8);
        std::memcpy(record + 24, &r.elevation, 8);
        std::memcpy(record + 32, &r.heading, 8);
        std::memcpy(record + 40, &r.speed, 8);
        std::memcpy(record + 48, &r.stamp, 4);
        bytes.append(record, sizeof record);
    }
    return bytes;
}

// 7 March 2005, 14:05:09 UTC.
constexpr int32_t kStamp = 1110204309;

class Play : public HostCommand {
protected:
    fs::path WriteLog(const std::string& name, const std::string& bytes) {
        fs::path p = dir_ / name;
        // The temporary stream is closed at the end of this statement, so the log is complete on
        // disk before a test starts vexa on it.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
};

TEST_F(Play, PrintsAtOnceThenAtTheEndTheLastRecordInFullPrecision) {
    // Three seconds of log at speed 60 are due by the first tick.
    fs::path log = WriteLog("drive.log", LogBytes({{2, 42.1, -71.2, 100, 10, 5, kStamp},
                                                   {3, 42.123456789012344, -71.000000000000014, 321.0987654321,
                                                    123.456789, 0.1, kStamp + 1},
                                                   {3, 42.200000000000003, -71.3, 1e-7, 359.99999999999994,
                                                    61.234567890123, kStamp + 3}}));
    // At speed 60 the log's three seconds pass in 0.05 seconds, so the middle record may never be
    // printed; only the first and last lines are compared.
    Outcome o = Vexa({"play", log.string(), "--speed", "60", "--json"});
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<std::string> lines = Lines(o.out);
    ASSERT_GE(lines.size(), 2u) << o.out;
    EXPECT_EQ(lines.front(),
              "{\"status\":2,\"latitude\":42.1,\"longitude\":-71.2,\"elevation\":100,\"speed\":5,\"heading\":10,"
              "\"date\":\"03/07/05\",\"time\":\"14:05:09\"}");
    // 42.2 is the shortest text that reads back as the double written above as 42.200000000000003,
    // so nothing is lost. The time is kStamp plus 3 seconds.
    EXPECT_EQ(lines.back(),
              "{\"status\":3,\"latitude\":42.2,\"longitude\":-71.3,\"elevation\":1e-07,\"speed\":61.234567890123,"
              "\"heading\":359.99999999999994,\"date\":\"03/07/05\",\"time\":\"14:05:12\"}");
}

TEST_F(Play, ColumnsAtTheRecordedPace) {
    // Records a second apart at speed 1: the end comes after two seconds or so,
    // never before the second record was shown.
    fs::path log = WriteLog("slow.log", LogBytes({{1, 42.5, -71.5, 0, 0, 0, kStamp},
                                                  {3, 42.6, -71.6, 12.5, 90, 3.25, kStamp + 2}}));
    const auto started = SteadyClock::now();
    Outcome o = Vexa({"play", log.string()});
    ASSERT_EQ(o.status, 0) << o.err;
    // The stamps are 2 seconds apart; half a second is allowed for timing. Starting the program
    // counts too, which can only lengthen the measured time, and there is no upper limit as a
    // loaded machine may be slow.
    EXPECT_GE(SteadyClock::now() - started, 1500ms);
    std::vector<std::string> lines = Lines(o.out);
    ASSERT_GE(lines.size(), 2u) << o.out;
    // Without --json the columns are status, latitude, longitude, elevation, speed, heading, date
    // and time, with fixed decimals: 6 for coordinates, 1 for elevation and heading, 2 for speed.
    EXPECT_EQ(lines.front(), "1\t42.500000\t-71.500000\t0.0\t0.00\t0.0\t03/07/05\t14:05:09");
    EXPECT_EQ(lines.back(), "3\t42.600000\t-71.600000\t12.5\t3.25\t90.0\t03/07/05\t14:05:11");
}

TEST_F(Play, AOneRecordLogEndsWithTheLinePrintedAtOnce) {
    fs::path log = WriteLog("one.log", LogBytes({{3, 1.5, 2.5, 3.5, 4.5, 5.5, kStamp}}));
    Outcome o = Vexa({"play", log.string(), "--json"});
    ASSERT_EQ(o.status, 0) << o.err;
    // The first and the last record are the same here, so the end must not print the line a second
    // time.
    EXPECT_EQ(Lines(o.out).size(), 1u) << o.out;
    EXPECT_EQ(JsonNumber(o.out, "heading"), 4.5) << o.out;
}

TEST_F(Play, FollowGoesOnAtTheEndUntilInterrupted) {
    fs::path log = WriteLog("one.log", LogBytes({{3, 1.5, 2.5, 3.5, 4.5, 5.5, kStamp}}));
    std::unique_ptr<Running> run = Start({"play", log.string(), "--follow"});
    // The log's only record accounts for one line, as the test above shows; the further ones can
    // come only from --follow going on. Waiting for them also makes sure that playing has begun
    // before the signal.
    ASSERT_TRUE(run->WaitForOutput([](const std::string& out, const std::string&) { return Lines(out).size() >= 3; }))
        << run->Err();
    run->Signal(SIGINT);
    // Status 0 means the program handled SIGINT and ended by itself; killed by it, the run would
    // give 128 + 2 = 130.
    Outcome o = run->Finish();
    EXPECT_EQ(o.status, 0) << o.err;
    // Stop saved the played position.
    EXPECT_EQ(InitValue(Config(), "lat"), "1.500000");
    EXPECT_EQ(InitValue(Config(), "lon"), "2.500000");
}

TEST_F(Play, OddLogsEndAndPrintWhatTheyHold) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
    struct Case {
        const char* name;
        std::string bytes;
        std::string lastLine;  // the line of the end
        std::string said;      // on standard error
    };
    // Messages count records from 0, so "record 1" is the second. In jump.log the stamps are
    // 2147483647 - 1110204309 = 1037279338 seconds apart, which is 12005 whole days; even at speed
    // 60 that would be a wait of some 200 days. In unreal.log only record 0 is playable, so its
    // line is also the last.
    const std::vector<Case> cases = {
        // Not finite: null in JSON, and never saved as the position.
        {"nan.log", LogBytes({{3, 42.5, -71.5, 1, 2, 3, kStamp}, {3, 43.5, -70.5, -inf, nan, inf, kStamp}}),
         "{\"status\":3,\"latitude\":43.5,\"longitude\":-70.5,\"elevation\":null,\"speed\":null,"
         "\"heading\":null,\"date\":\"03/07/05\",\"time\":\"14:05:09\"}", ""},
        // Going backwards: due at once.
        {"back.log", LogBytes({{3, 1, 1, 0, 0, 0, kMax}, {2, 2, 2, 0, 0, 0, kStamp}}),
         "{\"status\":2,\"latitude\":2,\"longitude\":2,\"elevation\":0,\"speed\":0,\"heading\":0,"
         "\"date\":\"03/07/05\",\"time\":\"14:05:09\"}", ""},
        // A trailing piece of a record is not played.
        {"tail.log", LogBytes({{3, 5, 6, 0, 0, 0, kStamp}}) + std::string(30, '\x7f'),
         "{\"status\":3,\"latitude\":5,\"longitude\":6,\"elevation\":0,\"speed\":0,\"heading\":0,"
         "\"date\":\"03/07/05\",\"time\":\"14:05:09\"}", ""},
        // To the end of the stamps: played without a wait of decades.
        {"jump.log", LogBytes({{3, 5, 6, 0, 0, 0, kStamp}, {1, 7, 8, 0, 0, 0, kMax}}),
         "{\"status\":1,\"latitude\":7,\"longitude\":8,\"elevation\":0,\"speed\":0,\"heading\":0,"
         "\"date\":\"01/19/38\",\"time\":\"03:14:07\"}",
         "record 1 is stamped 12005 days after the latest one played; it is played without that wait."},
        // Records that cannot be real are skipped, and named.
        {"unreal.log",
         LogBytes({{3, 5, 6, 0, 0, 0, kStamp}, {9, 1, 1, 0, 0, 0, kStamp}, {3, nan, 1, 0, 0, 0, kStamp},
                   {3, 1, 1, 0, 0, 0, kMin}}),
         "{\"status\":3,\"latitude\":5,\"longitude\":6,\"elevation\":0,\"speed\":0,\"heading\":0,"
         "\"date\":\"03/07/05\",\"time\":\"14:05:09\"}",
         "record 1 cannot be real (its status is 9, not 0 to 3); it is skipped"},
    };
    for (const Case& c : cases) {
        // The cases share one settings folder. Without this a position saved by an earlier case
        // could be taken for this one's.
        fs::remove(Config());
        Outcome o = Vexa({"play", WriteLog(c.name, c.bytes).string(), "--speed", "60", "--json"});
        ASSERT_EQ(o.status, 0) << c.name << o.err;
        std::vector<std::string> lines = Lines(o.out);
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(lines.back(), c.lastLine) << c.name;
        // A case with no message demands an empty standard error, so an unexpected warning fails
        // too. The others only look for their text, led by the log's name.
        if (c.said.empty()) EXPECT_EQ(o.err, "") << c.name;
        else EXPECT_NE(o.err.find(c.name + std::string(": ") + c.said), std::string::npos) << c.name << o.err;
        const std::string saved = InitValue(Config(), "lat");
        // Letters such as those of "nan" or "inf" would be found here. When no position was saved
        // the value is empty and the check holds as well.
        EXPECT_EQ(saved.find_first_not_of("-0123456789."), std::string::npos) << c.name << ": " << saved;
    }
}

TEST_F(Play, AFileThatCannotBePlayedSaysWhy) {
    struct Case {
        std::string name, content, error;
    };
    // 55 bytes is one short of a record, the longest log that still holds none.
    const std::vector<Case> cases = {
        {"short.log", std::string(55, '\0'), "holds no whole 56-byte log record"},
        {"empty.log", "", "holds no whole 56-byte log record"},
    };
    for (const Case& c : cases) {
        Outcome o = Vexa({"play", WriteLog(c.name, c.content).string()});
        // Status 1 is for a file that cannot be played; arguments that cannot be used give 2, as
        // checked at the end of this test.
        EXPECT_EQ(o.status, 1) << c.name;
        EXPECT_NE(o.err.find(c.error), std::string::npos) << c.name << ": " << o.err;
        EXPECT_EQ(o.out, "") << c.name;
    }
    Outcome missing = Vexa({"play", (dir_ / "absent.log").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot play " + (dir_ / "absent.log").string() + ": No such file or directory"),
              std::string::npos)
        << missing.err;
    // A FIFO is no log, and opening it does not wait for a writer.
    const fs::path fifo = dir_ / "fifo.log";
    // An open that waited for a writer would hang, as none ever comes; Finish would then kill the
    // run after kPatience and fail the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Outcome notAFile = Vexa({"play", fifo.string()});
    EXPECT_EQ(notAFile.status, 1);
    EXPECT_NE(notAFile.err.find("cannot play " + fifo.string() + ": not a regular file"), std::string::npos)
        << notAFile.err;
    // Nothing played, so no position was saved.
    EXPECT_FALSE(fs::exists(Config()));

    // No a.log is ever written, so status 2 rather than 1 shows that the arguments are refused
    // before the missing file is reported. Speeds 0 and 61 are refused, while the tests above play
    // at 60.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"play"}, {"play", "a.log", "b.log"}, {"play", "a.log", "--speed", "0"},
             {"play", "a.log", "--speed", "61"}, {"play", "a.log", "--tick"}}) {
        Outcome o = Vexa(args);
        EXPECT_EQ(o.status, 2) << args.size();
        EXPECT_NE(o.err.find("vexa play:"), std::string::npos) << o.err;
    }
}

}  // namespace
}  // namespace vexa::hosts::test
