// The simulator as a user runs it: vexa-sim, or vexa simulate, on a terminal.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "apps/sim/Wire.h"
#include "tests/sim/Process.h"
#include "tests/sim/PtyClient.h"

namespace vexa::sim {
namespace {

using std::chrono::milliseconds;

// The build directory: from the environment, else two levels above this test
// program (build/tests/sim/).
std::string BinaryDir() {
    // A value that is set but empty counts as unset. A set one is used just as it stands, so it
    // must name the directory that holds apps/.
    if (const char* dir = std::getenv("VEXA_BINARY_DIR"); dir && *dir) return dir;
    char self[4096] = {};
    // readlink does not end its result with a zero byte, so the string below is built from the
    // returned length.
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    std::string path(self, static_cast<size_t>(n));
    // Three cuts take off the program's name and two directories: /b/tests/sim/prog becomes
    // /b/tests/sim, then /b/tests, then /b. A path with too few slashes gives the empty string,
    // which the tests refuse with ASSERT_FALSE.
    for (int up = 0; up < 3; ++up) {
        size_t slash = path.rfind('/');
        if (slash == std::string::npos) return "";
        path.erase(slash);
    }
    return path;
}

struct CommandCase {
    const char* name;
    std::vector<std::string> command;  // relative to the build directory
};

// The instantiation registers this suite as Commands/SimCommand, so the plain TESTs named
// SimCommand below form a suite of their own.
class SimCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(SimCommand, PrintsThePathPlaysTheReceiverAndEndsCleanly) {
    ASSERT_FALSE(BinaryDir().empty()) << "VEXA_BINARY_DIR is not set";
    std::vector<std::string> args = GetParam().command;
    args[0] = BinaryDir() + "/" + args[0];
    std::string link = test::UniquePath("gps");
    // These go after whatever the command already holds, so for vexa they follow the word
    // simulate. --link stands last because its value, the unique path, is pushed next.
    for (const char* a : {"--device", "5", "--settings", "9600,8,N,1", "--start", "-33.5,151.25",
                          "--fault", "checksum@0x1", "--link"})
        args.push_back(a);
    args.push_back(link);
    std::string log = test::UniquePath("log");
    test::Process sim(args, log);
    ASSERT_TRUE(sim.Started());

    // The first line is the path of the terminal alone.
    std::string path;
    // The program writes to a file while this loop reads it, so the file may be empty or hold half
    // a line. Only a newline proves that the path is complete.
    auto deadline = std::chrono::steady_clock::now() + test::kPatience;
    while (path.empty() && std::chrono::steady_clock::now() < deadline) {
        std::string out = sim.Output();
        size_t nl = out.find('\n');
        if (nl != std::string::npos) path = out.substr(0, nl);
        else std::this_thread::sleep_for(milliseconds(20));
    }
    // If the wait ran out, path is still empty and this check fails with the program's output as
    // the message.
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << sim.Output();
    // The buffer starts as zeros and one byte is held back from readlink, so the target is always
    // terminated for the comparison.
    char target[256] = {};
    ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(path, target);

    test::PtyClient host;
    // Opening through the link shows that it leads to the terminal, and B9600 matches the
    // --settings given above.
    ASSERT_TRUE(host.Open(link, B9600));
    // The first unit carries the bad checksum asked for; the next report is whole.
    ASSERT_TRUE(host.ReadUntil([](const std::vector<uint8_t>& b) {
        // Searching from index 1 passes over the spoiled sentence at index 0. Waiting for the CR
        // LF after the match makes sure that the second $GPRMC can be cut out whole.
        std::string t(b.begin(), b.end());
        size_t rmc = t.find("$GPRMC", 1);
        return rmc != std::string::npos && t.find("\r\n", rmc) != std::string::npos;
    }));
    std::string text = host.Text();
    EXPECT_FALSE(wire::SentenceBody(text.substr(0, text.find("\r\n") + 2))) << text;
    size_t second = text.find("$GPRMC", 1);
    std::string rmc = text.substr(second, text.find("\r\n", second) + 2 - second);
    ASSERT_TRUE(wire::SentenceBody(rmc)) << rmc;
    // The start at -33.5, 151.25 must come out as south and east, with the signs turned into
    // hemisphere letters.
    EXPECT_NE(rmc.find(",S,"), std::string::npos) << rmc;
    EXPECT_NE(rmc.find(",E,"), std::string::npos) << rmc;
    host.Close();

    // Only an orderly exit gives 0 here. Death by the signal itself would give 128 + 15 = 143, and
    // running out of patience gives -1.
    EXPECT_EQ(sim.Terminate(test::kPatience), 0) << sim.Output();
    EXPECT_NE(sim.Output().find("fixes sent"), std::string::npos) << sim.Output();
    EXPECT_NE(::access(link.c_str(), F_OK), 0) << "the link outlived the simulator";
}

INSTANTIATE_TEST_SUITE_P(Commands, SimCommand,
                         ::testing::Values(CommandCase{"VexaSim", {"apps/sim/vexa-sim"}},
                                           CommandCase{"VexaSimulate", {"apps/vexa", "simulate"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SimCommand, RefusesBadArguments) {
    ASSERT_FALSE(BinaryDir().empty()) << "VEXA_BINARY_DIR is not set";
    std::vector<std::vector<std::string>> bad = {
        {"--device", "9"}, {"--start", "42.5"}, {"--speed", "fast"}, {"--fault", "flood@1"},
        {"--rate", "0.5"}, {"--rate", "11"}, {"--rate", "x"}, {"--settings", "auto,8,N,1"},
        {"--settings", "4800,9,N,1"}, {"--bogus"}};
    // Each entry is copied because the program's path is put in front of it, which leaves the
    // option at args[1] for the messages.
    for (std::vector<std::string> args : bad) {
        args.insert(args.begin(), BinaryDir() + "/apps/sim/vexa-sim");
        // Each round uses the same log path. Process opens it with O_TRUNC and is destroyed at the
        // end of the round, so no round sees another's output.
        test::Process sim(args, test::UniquePath("bad.log"));
        ASSERT_TRUE(sim.Started());
        int status = sim.Wait(test::kPatience);
        EXPECT_NE(status, 0) << args[1];
        // Wait gives -1 for a program that had to be ended, which would pass as non-zero above, so
        // it is ruled out separately.
        EXPECT_NE(status, -1) << args[1] << " did not end";
    }
}

// A file option given something that is no plain file is refused with the
// reason and status 1, as a missing file is; neither command may crash on it.
TEST(SimCommand, RefusesAFileOptionThatNamesNoPlainFile) {
    ASSERT_FALSE(BinaryDir().empty()) << "VEXA_BINARY_DIR is not set";
    const std::string dir = ::testing::TempDir();
    const std::string missing = test::UniquePath("missing");
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"--replay", dir}, "a directory, not a file"},
        {{"--waypoints", dir}, "a directory, not a file"},
        {{"--replay", "/dev/zero"}, "not a plain file"},
        {{"--waypoints", "/dev/null"}, "not a plain file"},
        {{"--replay", missing}, "cannot open " + missing},
        {{"--waypoints", missing}, "cannot open " + missing},
    };
    for (const std::vector<std::string>& program :
         {std::vector<std::string>{"apps/sim/vexa-sim"}, std::vector<std::string>{"apps/vexa", "simulate"}}) {
        for (const auto& c : cases) {
            std::vector<std::string> args = program;
            args[0] = BinaryDir() + "/" + args[0];
            args.insert(args.end(), c.args.begin(), c.args.end());
            SCOPED_TRACE(program[0] + " " + c.args[0] + " " + c.args[1]);
            test::Process sim(args, test::UniquePath("file.log"));
            ASSERT_TRUE(sim.Started());
            // Asking for exactly 1 also rules out a crash, since Wait reports death by a signal as
            // 128 plus its number.
            EXPECT_EQ(sim.Wait(test::kPatience), 1) << sim.Output();
            EXPECT_NE(sim.Output().find(c.said), std::string::npos) << sim.Output();
        }
    }
}

// Its help and messages name the program as it was run.
TEST(SimCommand, NamesItselfAsItWasRun) {
    ASSERT_FALSE(BinaryDir().empty()) << "VEXA_BINARY_DIR is not set";
    const struct {
        std::vector<std::string> program;
        std::string name;
    } cases[] = {{{"apps/sim/vexa-sim"}, "vexa-sim"}, {{"apps/vexa", "simulate"}, "vexa simulate"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.program;
        args[0] = BinaryDir() + "/" + args[0];
        // The option goes last so that args.back() can swap it for the second run.
        args.push_back("--help");
        test::Process help(args, test::UniquePath("help.log"));
        ASSERT_TRUE(help.Started());
        EXPECT_EQ(help.Wait(test::kPatience), 0);
        // Process sends both output streams to one file, so this holds whichever stream the
        // program chose, as long as the line comes first.
        EXPECT_EQ(help.Output().rfind("usage: " + c.name + " [OPTIONS]\n", 0), 0u) << help.Output();
        args.back() = "--bogus";
        test::Process bad(args, test::UniquePath("bad.log"));
        ASSERT_TRUE(bad.Started());
        EXPECT_NE(bad.Wait(test::kPatience), 0);
        EXPECT_EQ(bad.Output().rfind(c.name + ": unknown option '--bogus'\n", 0), 0u) << bad.Output();
    }
}

}  // namespace
}  // namespace vexa::sim
