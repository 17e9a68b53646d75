// The decode command end to end: arguments, capture clean-up, what it prints
// and when, exit statuses.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CorpusFiles.h"
#include "Synthetic.h"

namespace {

namespace fs = std::filesystem;
using vexa::synthetic::Bytes;
using vexa::synthetic::Sentence;

// The status keeps its -1 when the shell did not end by a normal exit, so it cannot be mistaken
// for one of the command's own statuses.
struct Result {
    int status = -1;
    std::string out, err;
};

// Gives each test a folder of its own, named after the process and the test, in which Write puts
// captures and Run leaves the command's output. Run reads that output back into the Result, so
// results of several runs can be compared although the files are overwritten each time.
class DecodeCommand : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) / ("vexa-decode-" + std::to_string(::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier process with the same id may have left behind if it ended before
        // TearDown.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Write(const std::string& name, const std::string& content) {
        fs::path p = dir_ / name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the command is run on it. Binary mode keeps CR LF and control bytes as
        // given.
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    fs::path Write(const std::string& name, const Bytes& content) {
        return Write(name, std::string(content.begin(), content.end()));
    }

    static std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Runs vexa decode with `args` (already quoted where needed); `input`
    // names a file for standard input, or empty for /dev/null.
    Result Run(const std::string& args, const fs::path& input = {}) {
        // These names are taken in the folder: a capture written as "stdout" or "stderr" would be
        // overwritten by the redirection.
        fs::path out = dir_ / "stdout", err = dir_ / "stderr";
        // The shell splits args, so a path in it needs its own quotes, as the callers add. With no
        // input file the command reads /dev/null and meets the end of input at once.
        std::string command = std::string("'") + VEXA_EXECUTABLE + "' decode " + args + " < '" +
                              (input.empty() ? std::string("/dev/null") : input.string()) + "' > '" +
                              out.string() + "' 2> '" + err.string() + "'";
        int raw = std::system(command.c_str());
        Result r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = Read(out);
        r.err = Read(err);
        return r;
    }

    // A final line feed adds no empty line at the end, and empty text gives no lines, so the size
    // of the result is the number of printed states.
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    fs::path dir_;
};

// A short drive in the north-east quadrant; one changed value a unit.
std::string FixCapture(const std::string& lineEnd = "\r\n") {
    // The note takes a line of its own before the first sentence, and its line feed stays LF
    // whatever lineEnd is. Skipping it is part of what the tests check.
    std::string s = "# receiver: test bench, 2 s\n";
    // The last body puts a quote, a backslash and the control byte 1 into the date field to try
    // the escaping. Its literal is split after \x01 because the hex escape would otherwise swallow
    // the following c and become the single byte 0x1C.
    for (std::string body : {"GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W",
                             "GPGGA,123520,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,",
                             "GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1",
                             "PGRMZ,1494,f,3",
                             "PGRMZ,1494,f,3",
                             "GPRMC,123521,A,4807.038,N,01131.000,E,000.0,000.0,a\"\\b\x01" "c,,"}) {
        std::string line = Sentence(body);
        // Sentence ends its result in CR LF; those two characters are swapped for the wanted line
        // end. The checksum covers only the body, so it stays valid.
        line.replace(line.size() - 2, 2, lineEnd);
        s += line;
    }
    return s;
}

// Six sentences give five lines. The first shows speed and heading: 22.4 knots become 25.78 miles
// per hour. The second shows only the altitude, 545.4 m as 1789.4 ft, and keeps the time 12:35:19
// although GGA carries 123520. The third brings the fix and the position, 48 degrees 7.038 minutes
// being 48.1173. The date is rearranged from day-month-year to month/day/year, which also shuffles
// the odd characters of the last sentence, and the control byte is printed as '?'.
TEST_F(DecodeCommand, PrintsTheStateAfterEachUnitThatChangedIt) {
    fs::path capture = Write("fix.log", FixCapture());
    Result r = Run("--device 7 --start 48.1,11.5 '" + capture.string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    // The start position stays reported until "$GPGSA" promotes the candidate;
    // the repeated "$PGRMZ" changes nothing and prints nothing.
    EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                                "1\t48.100000\t11.500000\t0.0\t25.78\t84.4\t03/23/94\t12:35:19",
                                "1\t48.100000\t11.500000\t1789.4\t25.78\t84.4\t03/23/94\t12:35:19",
                                "3\t48.117300\t11.516667\t1789.4\t25.78\t84.4\t03/23/94\t12:35:19",
                                "3\t48.117300\t11.516667\t1494.0\t25.78\t84.4\t03/23/94\t12:35:19",
                                "3\t48.117300\t11.516667\t1494.0\t0.00\t0.0\t\\b/a\"/?c\t12:35:21",
                            }));
    EXPECT_EQ(r.err, "");
}

TEST_F(DecodeCommand, JsonLinesEscapeWhatTheReceiverSent) {
    fs::path capture = Write("fix.log", FixCapture());
    Result r = Run("--json --device 7 --start 48.1,11.5 '" + capture.string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 5u) << r.out;
    // Numbers in their shortest form that reads back to the same double: the
    // speed is 22.4 knots in miles per hour, the longitude 11 degrees 31 minutes.
    EXPECT_EQ(lines[0], "{\"status\":1,\"latitude\":48.1,\"longitude\":11.5,\"elevation\":0,"
                        "\"speed\":25.777919999999998,\"heading\":84.4,\"date\":\"03/23/94\",\"time\":\"12:35:19\"}");
    EXPECT_EQ(lines[4], "{\"status\":3,\"latitude\":48.1173,\"longitude\":11.516666666666667,\"elevation\":1494,"
                        "\"speed\":0,\"heading\":0,\"date\":\"\\\\b/a\\\"/\\u0001c\",\"time\":\"12:35:21\"}");
}

TEST_F(DecodeCommand, NumbersIgnoreTheLocaleOfTheEnvironment) {
    fs::path capture = Write("fix.log", FixCapture());
    std::string args = "--device 7 --start 48.1,11.5 '" + capture.string() + "'";
    Result plain = Run(args);
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    // The command inherits the variable through std::system. It is unset right afterwards so that
    // later runs in this process start from the usual environment.
    Result german = Run(args);
    ::unsetenv("LC_ALL");
    EXPECT_EQ(german.out, plain.out);
    // Makes sure that the equal outputs hold a number with a decimal point; two empty outputs
    // would be equal as well.
    EXPECT_NE(plain.out.find("1789.4"), std::string::npos);
}

TEST_F(DecodeCommand, CommentLinesAreSkippedUnlessRaw) {
    fs::path capture = Write("fix.log", FixCapture());
    // Fed raw, the comment and the first sentence form one invalid line.
    Result raw = Run("--raw --device 7 --start 48.1,11.5 '" + capture.string() + "'");
    ASSERT_EQ(raw.status, 0) << raw.err;
    std::vector<std::string> lines = Lines(raw.out);
    // The RMC sentence is lost with the comment, so one line fewer comes out. The first one left
    // is from GGA, which sets the altitude but no speed, date or time.
    ASSERT_EQ(lines.size(), 4u) << raw.out;
    EXPECT_EQ(lines[0], "1\t48.100000\t11.500000\t1789.4\t0.00\t0.0\t\t");
}

TEST_F(DecodeCommand, CommentRuleKeepsBinaryDataThatFollowsALineFeed) {
    // A packet whose data holds LF '#' and then a control byte: data, not a note.
    Bytes record = {'\n', '#', 'A', 'B', 0x01, 'C'};
    // Pads the data to 58 bytes, the length WaypointRecord uses. Dropping the text from '#' onward
    // would break the packet's size and checksum.
    record.resize(58, ' ');
    Bytes packet = vexa::synthetic::GarminPacket(35, record);
    fs::path capture = Write("packet.log", packet);
    Result r = Run("--device 3 --start 42.5,-71.5 '" + capture.string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    // The one line shows that the packet got through whole. The position is still the start
    // position.
    EXPECT_EQ(r.out, "1\t42.500000\t-71.500000\t0.0\t0.00\t0.0\t\t\n");
}

TEST_F(DecodeCommand, CrlfRestoresLineEndsOfCapturesThatLostThem) {
    fs::path crlf = Write("crlf.log", FixCapture());
    fs::path lf = Write("lf.log", FixCapture("\n"));
    Result expected = Run("--device 7 --start 48.1,11.5 '" + crlf.string() + "'");
    Result bare = Run("--device 7 --start 48.1,11.5 '" + lf.string() + "'");
    Result mended = Run("--crlf --device 7 --start 48.1,11.5 '" + lf.string() + "'");
    Result twice = Run("--crlf --device 7 --start 48.1,11.5 '" + crlf.string() + "'");
    // Sentences that end in a bare LF are not taken as units, so without --crlf nothing is printed
    // at all.
    EXPECT_EQ(bare.out, "");
    EXPECT_EQ(mended.out, expected.out);
    EXPECT_EQ(twice.out, expected.out);  // an existing CR is not doubled
    // Guards the comparisons above: the outputs must be equal and complete, not equally empty.
    EXPECT_EQ(Lines(expected.out).size(), 5u);
}

// The same capture arrives by name, through "-" and with no operand at all; only the way in
// differs, so the three outputs must match.
TEST_F(DecodeCommand, ReadsStandardInputForADashOrNoFile) {
    fs::path capture = Write("fix.log", FixCapture());
    Result file = Run("--device 7 --start 48.1,11.5 '" + capture.string() + "'");
    Result dash = Run("--device 7 --start 48.1,11.5 -", capture);
    Result none = Run("--device 7 --start 48.1,11.5", capture);
    EXPECT_EQ(dash.status, 0);
    EXPECT_EQ(dash.out, file.out);
    EXPECT_EQ(none.out, file.out);
}

// Pieces end only where units end, so the read size changes nothing that is
// printed; with whole reads fewer lines come out but the last state is the same.
struct StreamCase {
    // Serves both as the label of a failure and as the name of the capture file, so it must be
    // unique and fit for a file name.
    const char* name;
    int device;
    const char* start;
    Bytes bytes;
};

std::vector<StreamCase> Streams() {
    std::vector<StreamCase> cases;
    Bytes nmea = vexa::corpus::ReadFile(VEXA_SAMPLE_CAPTURE);
    cases.push_back({"sample", 7, "42.5,-71.5", nmea});
    cases.push_back({"magellan", 6, "42.5,-71.5", nmea});
    Bytes navigation;
    // Time, latitude, altitude and north velocity change with each message, so that each has
    // something new to print. The first stands at 45000 s, which is 12:30:00, and at 0.7417 and
    // -1.2479 radians, about 42.496 and -71.499 degrees, close to the start position.
    for (int i = 0; i < 6; ++i)
        vexa::synthetic::Append(navigation, vexa::synthetic::Message103(45000.0 + i, 0.7417 + i * 1e-5, -1.2479, 120.0 + i,
                                                                       3.0, 4.0 - i));
    vexa::synthetic::Append(navigation, vexa::synthetic::RockwellStream());
    cases.push_back({"rockwell", 4, "42.5,-71.5", navigation});
    cases.push_back({"announcing-binary", 1, "42.5,-71.5", vexa::synthetic::RockwellStream()});
    // Binary packets come first and text sentences after them, so the stream changes its kind of
    // unit halfway.
    Bytes mixed = vexa::synthetic::GarminStream();
    vexa::synthetic::Append(mixed, nmea);
    cases.push_back({"garmin-then-nmea", 3, "42.5,-71.5", mixed});
    return cases;
}

TEST_F(DecodeCommand, OutputDoesNotDependOnTheReadSize) {
    for (const StreamCase& c : Streams()) {
        SCOPED_TRACE(c.name);
        fs::path capture = Write(std::string(c.name) + ".log", c.bytes);
        // The streams hold arbitrary bytes; --raw hands them over untouched, so comment skipping
        // has no part in the comparison.
        std::string args = "--raw --device " + std::to_string(c.device) + " --start " + c.start + " '" +
                           capture.string() + "'";
        Result reference = Run(args);
        ASSERT_EQ(reference.status, 0) << reference.err;
        // With more than two lines in the reference there is room for the --per-chunk run to print
        // fewer.
        ASSERT_GT(Lines(reference.out).size(), 2u) << reference.out;
        // Reads of 1 byte split every unit, 5 and 77 cut units at shifting places, and 4096 can
        // take in many units at once.
        for (int chunk : {1, 5, 77, 4096}) {
            Result r = Run(args + " --chunk " + std::to_string(chunk));
            EXPECT_EQ(r.out, reference.out) << "reads of " << chunk << " bytes";
        }
        // Prints at most once for each read, so states that are replaced within the same read
        // never appear. The last one must survive.
        Result whole = Run(args + " --per-chunk");
        std::vector<std::string> all = Lines(reference.out), coarse = Lines(whole.out);
        ASSERT_FALSE(coarse.empty());
        EXPECT_LT(coarse.size(), all.size());
        EXPECT_EQ(coarse.back(), all.back());
    }
}

// Traced by hand: 30.1211 / 60 added to 42 gives 42.502018, 29.6714 / 60 added to 71 gives
// 71.494523, negative for west, and 23.8 knots come out as 27.39 miles per hour.
TEST_F(DecodeCommand, SampleCaptureEndsWithTheFixOfItsLastSecond) {
    Result r = Run(std::string("--device 7 --start 42.5,-71.5 '") + VEXA_SAMPLE_CAPTURE + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_FALSE(lines.empty());
    // The sample's last second: 42 30.1211 N, 71 29.6714 W, 484 ft, 23.8 kn, 89 degrees.
    EXPECT_EQ(lines.back(), "3\t42.502018\t-71.494523\t484.0\t27.39\t89.0\t06/15/26\t14:00:59");
}

TEST_F(DecodeCommand, RealCapturesGiveTheSameOutputForEveryReadSize) {
    fs::path folder = vexa::corpus::Folder();
    if (folder.empty()) GTEST_SKIP() << "VEXA_CORPUS_DIR is not set";
    // An unset variable skips the test, but one that names something other than a folder fails it,
    // so a mistyped path does not pass unnoticed.
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    for (const char* name : {"garmin38.log", "foretrex-201.log", "bu353s4.log"}) {
        SCOPED_TRACE(name);
        fs::path capture = folder / name;
        // Two of the captures are run with --crlf to restore their line ends; foretrex-201.log is
        // fed without it.
        bool lf = name != std::string("foretrex-201.log");
        std::string start = name == std::string("bu353s4.log") ? "-37.5,145.0" : name == std::string("garmin38.log") ? "44.0,-121.0" : "42.0,12.0";
        std::string args = std::string(lf ? "--crlf " : "") + "--device 2 --start " + start + " '" + capture.string() + "'";
        Result reference = Run(args);
        ASSERT_EQ(reference.status, 0) << reference.err;
        EXPECT_GT(Lines(reference.out).size(), 3u);
        // A size of 3 splits each sentence over many reads, and 1000 puts several sentences into
        // one; neither may change a printed line.
        EXPECT_EQ(Run(args + " --chunk 3").out, reference.out);
        EXPECT_EQ(Run(args + " --chunk 1000").out, reference.out);
    }
}

struct BadArguments {
    const char* args;
    // 2 stands for a command line that cannot be used, 1 for an input file that cannot be opened
    // or read.
    int status;
    // Only a part of the message, looked for anywhere in the error output, so the wording around
    // it may change.
    const char* message;
};

TEST_F(DecodeCommand, RejectsBadArgumentsWithAClearMessage) {
    // From the third row on both required options are present, so the row fails for the fault it
    // is about. Hex, exponent, nan and inf are spellings strtod would accept but --start must not.
    // "42,5,-71.5" has a decimal comma and so falls into three parts. The last row names a folder,
    // which fails at reading, not at opening.
    const BadArguments cases[] = {
        {"", 2, "--device is required"},
        {"--device 7", 2, "--start is required"},
        {"--device 9 --start 42.5,-71.5", 2, "from 0 to 8"},
        {"--device -1 --start 42.5,-71.5", 2, "from 0 to 8"},
        {"--device seven --start 42.5,-71.5", 2, "from 0 to 8"},
        {"--device 7 --start 42.5", 2, "LAT,LON"},
        {"--device 7 --start 42,5,-71.5", 2, "LAT,LON"},
        {"--device 7 --start nan,-71.5", 2, "LAT,LON"},
        {"--device 7 --start 42.5,inf", 2, "LAT,LON"},
        {"--device 7 --start 0x1p4,-71.5", 2, "LAT,LON"},
        {"--device 7 --start 4e1,-71.5", 2, "LAT,LON"},
        {"--device 7 --start 42.5,-190", 2, "outside"},
        {"--device 7 --start 0,-71.5", 2, "other than 0"},
        {"--device 7 --start 42.5,-71.5 --chunk 0", 2, "--chunk"},
        {"--device 7 --start 42.5,-71.5 --chunk 65537", 2, "--chunk"},
        {"--device 7 --start 42.5,-71.5 --chunk", 2, "--chunk"},
        {"--device 7 --start 42.5,-71.5 --frobnicate", 2, "unknown option"},
        {"--device 7 --start 42.5,-71.5 a.log b.log", 2, "only one"},
        {"--device 7 --start 42.5,-71.5 /nonexistent/capture.log", 1, "cannot open"},
        {"--device 7 --start 42.5,-71.5 /", 1, "error reading"},
    };
    for (const BadArguments& c : cases) {
        Result r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
        // A refused command must leave standard output empty, so that a program reading it never
        // takes an error for a state.
        EXPECT_EQ(r.out, "") << c.args;
    }
}

// Help is answered without the otherwise required --device and --start, and goes to standard
// output with status 0.
TEST_F(DecodeCommand, HelpDescribesTheOptionsAndTheDevices) {
    Result r = Run("--help");
    EXPECT_EQ(r.status, 0);
    for (const char* word : {"--device", "--start", "--json", "--chunk", "--raw", "--crlf", "--per-chunk",
                             "Garmin GPS 45", "generic NMEA"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

}  // namespace
