// The one reading of the command line: the parser on its table, and every
// command run as a user runs it, answering --version, an unknown option and a
// missing value alike.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apps/vexa/Args.h"

namespace vexa::cli {
namespace {

namespace fs = std::filesystem;

// The rows cover the kinds of option the tests need: a number with bounds and the wording of its
// range, free text, a bare switch, and a text option that also has a short name. The range text is
// quoted in the refusal, so changing "1 to 60 seconds" means changing the expected messages below
// too.
constexpr OptionSpec kOptions[] = {
    {"--tick", ValueKind::Number, 1, 60, "1 to 60 seconds"},
    {"--record", ValueKind::Text},
    {"--json"},
    {"--out", ValueKind::Text, 0, 0, {}, "-o"},
};

// A status of -1 means the words were read and the command may go on; 0 means help or version
// ended it, and 2 that the words were refused.
struct Parsed {
    int status = -1;
    ParsedArgs args;
};

// Takes the words by value because argv needs writable char pointers, and these point into the
// copy. No program name comes first: argv[0] is already an argument, and an empty list gives a
// count of 0.
Parsed Parse(std::vector<std::string> words, int maxOperands = 1) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    Parsed p;
    const CommandLine line{"test", kOptions, maxOperands, "only one file, not also", [](std::FILE*) {}};
    p.status = ParseCommandLine(line, static_cast<int>(argv.size()), argv.data(), p.args);
    return p;
}

// Options and operands may be mixed: file.log stands between two options and is still the operand.
// What was typed as "-o" is looked up by its long name, "--out".
TEST(CommandLine, ReadsOptionsByTheTable) {
    Parsed p = Parse({"--json", "--tick", "5", "file.log", "-o", "-x", "--record", "-"});
    ASSERT_EQ(p.status, -1);
    EXPECT_TRUE(p.args.Has("--json"));
    EXPECT_EQ(p.args.Number("--tick", 1), 5);
    EXPECT_EQ(p.args.Text("--out"), "-x");  // a value may begin with '-'
    EXPECT_EQ(p.args.Text("--record"), "-");
    EXPECT_EQ(p.args.operands, std::vector<std::string>{"file.log"});
    EXPECT_FALSE(Parse({}).args.Has("--tick"));
    // An absent option yields the fallback the caller passes, here 1.
    EXPECT_EQ(Parse({}).args.Number("--tick", 1), 1);
    EXPECT_EQ(Parse({"-"}).args.operands, std::vector<std::string>{"-"});
}

TEST(CommandLine, RefusesWhatItCannotUseWithOneWording) {
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    // The number rows try 0 and 61, just outside the range, then a fraction, a plus sign and a
    // leading blank, and last a 20-digit value too large for 64 bits. The message repeats the word
    // exactly as typed.
    const std::vector<Case> cases = {
        {{"--bogus"}, "vexa test: unknown option --bogus (see vexa test --help)\n"},
        {{"-b"}, "vexa test: unknown option -b (see vexa test --help)\n"},
        {{"--tick"}, "vexa test: missing value after --tick (see vexa test --help)\n"},
        {{"--json", "--record"}, "vexa test: missing value after --record (see vexa test --help)\n"},
        {{"--tick", "0"}, "vexa test: --tick: '0' is not 1 to 60 seconds (see vexa test --help)\n"},
        {{"--tick", "61"}, "vexa test: --tick: '61' is not 1 to 60 seconds (see vexa test --help)\n"},
        {{"--tick", "1.5"}, "vexa test: --tick: '1.5' is not 1 to 60 seconds (see vexa test --help)\n"},
        {{"--tick", "+5"}, "vexa test: --tick: '+5' is not 1 to 60 seconds (see vexa test --help)\n"},
        {{"--tick", " 5"}, "vexa test: --tick: ' 5' is not 1 to 60 seconds (see vexa test --help)\n"},
        {{"--tick", "99999999999999999999"},
         "vexa test: --tick: '99999999999999999999' is not 1 to 60 seconds (see vexa test --help)\n"},
        {{"a", "b"}, "vexa test: only one file, not also b (see vexa test --help)\n"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        const Parsed p = Parse(c.words);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message) << c.words[0];
        EXPECT_EQ(p.status, 2) << c.words[0];
    }
}

TEST(CommandLine, HelpAndVersionEndTheCommandWell) {
    ::testing::internal::CaptureStdout();
    // Words are read in order and --version ends the reading, so the unknown option after it is
    // not reported.
    EXPECT_EQ(Parse({"--tick", "5", "--version", "--bogus"}).status, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string("vexa ") + VEXA_VERSION + "\n");
    // Neither spelling is in kOptions: the parser knows them itself. The usage callback that Parse
    // passes prints nothing, so the status is all there is to check.
    for (const char* help : {"--help", "-h"}) EXPECT_EQ(Parse({help}).status, 0);
}

struct Ran {
    int status = -1;
    std::string out, err;
};

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The program, with a settings folder of its own and no display.
Ran Vexa(const std::string& args) {
    // The process id keeps test processes that run side by side apart. Runs within one process
    // share the folder and overwrite each other's output files, so both are read back before
    // returning.
    const fs::path dir = fs::path(::testing::TempDir()) / ("vexa-cli-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path out = dir / "out", err = dir / "err";
    // The arguments go in unquoted so that the shell splits them: "waypoints get --bogus" becomes
    // three words. The paths stand in single quotes and must not contain one. Input from /dev/null
    // ends at once, so a command that reads it cannot wait for a terminal.
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY VEXA_CONFIG_DIR='" + dir.string() + "' '" +
                                VEXA_EXECUTABLE + "' " + args + " < /dev/null > '" + out.string() + "' 2> '" +
                                err.string() + "'";
    // The result is a wait status, not an exit code: on Linux an exit with 2 comes back as 512,
    // which WEXITSTATUS turns into 2 again.
    const int raw = std::system(command.c_str());
    Ran r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadAll(out);
    r.err = ReadAll(err);
    return r;
}

// Every command, with the options each takes a value for.
struct Command {
    std::string name;       // as typed: "waypoints get"
    std::string valued;     // an option that takes a value, or empty
};

const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"track", "--tick"},   {"monitor", ""},           {"play", "--speed"},    {"waypoints send", "--route"},
        {"waypoints get", "-o"}, {"demo", "--device"},    {"decode", "--chunk"},  {"link", "--port"},
        {"init", "--port"},    {"register", "--module"},  {"unregister", "--module"}, {"typelib", "--module"},
        {"serve", "--listen"}, {"ports", "--listen"},
    };
    return commands;
}

// Messages name only the first word of a command: "waypoints get" gives "vexa waypoints: ".
// Without a space, find returns npos and substr keeps the whole name.
std::string Prefix(const Command& c) { return "vexa " + c.name.substr(0, c.name.find(' ')) + ": "; }

TEST(EveryCommand, NamesAnUnknownOptionAsUnknown) {
    for (const Command& c : Commands()) {
        const Ran r = Vexa(c.name + " --bogus");
        EXPECT_EQ(r.status, 2) << c.name << ": " << r.err;
        // Cutting the final ": " off the prefix leaves the command for the hint, as in "(see vexa
        // track --help)".
        EXPECT_EQ(r.err, Prefix(c) + "unknown option --bogus (see " + Prefix(c).substr(0, Prefix(c).size() - 2) +
                             " --help)\n")
            << c.name;
        EXPECT_EQ(r.out, "") << c.name;
    }
    // The simulator reads its own options, and says so in its own words.
    const Ran sim = Vexa("simulate --bogus");
    EXPECT_EQ(sim.status, 2);
    EXPECT_NE(sim.err.find("unknown option '--bogus'"), std::string::npos) << sim.err;
}

TEST(EveryCommand, SaysWhichValueIsMissing) {
    for (const Command& c : Commands()) {
        if (c.valued.empty()) continue;
        // The option is the last word, so there is nothing left to serve as its value.
        const Ran r = Vexa(c.name + " " + c.valued);
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_NE(r.err.find(Prefix(c) + "missing value after " + c.valued + " (see "), std::string::npos)
            << c.name << ": " << r.err;
    }
}

TEST(EveryCommand, PrintsTheVersion) {
    const std::string version = std::string("vexa ") + VEXA_VERSION + "\n";
    // The number is spelled out here as well, so a new version must be entered in this line too.
    EXPECT_EQ(std::string(VEXA_VERSION), "1.0.0.1");
    EXPECT_EQ(Vexa("--version").out, version);
    for (const Command& c : Commands()) {
        const Ran r = Vexa(c.name + " --version");
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, version) << c.name;
    }
    const Ran sim = Vexa("simulate --version");
    EXPECT_EQ(sim.status, 0);
    EXPECT_EQ(sim.out, version);
}

}  // namespace
}  // namespace vexa::cli
