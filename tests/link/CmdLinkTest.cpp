// The `vexa link` command as a user runs it: its arguments, its failures and
// what it prints while the test plays the receiver on a pseudo-terminal.

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "LinkTestSupport.h"
#include "protocols/Codec.h"

extern char** environ;

namespace vexa {
namespace {

using namespace test;

struct Outcome {
    int status = -1;
    std::string out, err;
};

class VexaLink : public testing::Test {
protected:
    void SetUp() override {
        program = VEXA_PROGRAM;
        ASSERT_TRUE(std::filesystem::exists(program)) << program << " is not built";
    }

    // Runs vexa link with `args`; `whileRunning` is called until it ends.
    Outcome Run(std::vector<std::string> args, const std::function<void()>& whileRunning = {}) {
        std::vector<std::string> all = {program, "link"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::string outPath = (folder.Dir() / "out.txt").string();
        std::string errPath = (folder.Dir() / "err.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        Outcome o;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            ADD_FAILURE() << "cannot run " << program;
            return o;
        }
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        const auto deadline = SteadyClock::now() + kPatience;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (SteadyClock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ADD_FAILURE() << "vexa link did not end";
                break;
            }
            if (whileRunning) whileRunning();
            std::this_thread::sleep_for(20ms);
        }
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::stringstream out, err;
        out << std::ifstream(outPath).rdbuf();
        err << std::ifstream(errPath).rdbuf();
        o.out = out.str();
        o.err = err.str();
        return o;
    }

    SettingsFolder folder;
    std::string program;
};

TEST_F(VexaLink, DescribesItselfOnHelp) {
    Outcome o = Run({"--help"});
    EXPECT_EQ(o.status, 0);
    for (const char* word : {"--port", "--device", "--settings", "--start", "--seconds", "[Ports]",
                             "Garmin GPS 45"})
        EXPECT_NE(o.out.find(word), std::string::npos) << word;
}

TEST_F(VexaLink, RefusesArgumentsItCannotUse) {
    const std::vector<std::vector<std::string>> cases = {
        {"--port", "COM5", "--start", "1,1"},   {"--port", "LPT1", "--start", "1,1"},
        {"--device", "8", "--start", "1,1"},    {"--device", "x", "--start", "1,1"},
        {"--start", "0,1"},                     {"--start", "1"},
        {"--start", "nan,1"},                   {"--start", "1e1,1"},
        {"--start", "91,1"},                    {"--start", "1,1", "--seconds", "-1"},
        {"--start", "1,1", "--frobnicate", "1"}, {"--start"},
        {},  // no start position anywhere
    };
    for (const auto& args : cases) {
        Outcome o = Run(args);
        std::string shown;
        for (const auto& a : args) shown += a + ' ';
        EXPECT_EQ(o.status, 2) << shown;
        EXPECT_NE(o.err.find("vexa link:"), std::string::npos) << shown;
    }
}

// Read as empty, the file would give the default port or "no starting position".
TEST_F(VexaLink, NamesASettingsFileThatCannotBeReadAndWhy) {
    const std::filesystem::path file = folder.Dir() / "vexa32.ini";
    std::filesystem::create_directory(file);
    const std::string expected = "vexa link: cannot read " + file.string() + ": Is a directory\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"--start", "42.5,-71.5", "--seconds", "1"}}) {
        Outcome o = Run(args);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, expected);
        EXPECT_EQ(o.out, "");
    }
    EXPECT_TRUE(std::filesystem::is_directory(file));
    EXPECT_TRUE(std::filesystem::is_empty(file));
}

TEST_F(VexaLink, SaysWhyThePortWouldNotOpen) {
    folder.MapPort(2, (folder.Dir() / "ttyGone").string());
    Outcome o = Run({"--port", "COM2", "--start", "42.5,-71.5", "--seconds", "5"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("Can't open specified COM port."), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("no such device"), std::string::npos) << o.err;
}

TEST_F(VexaLink, PrintsWhatTheReceiverReportedEachSecond) {
    Pty pty;
    folder.MapPort(1, pty.SlavePath());
    char rmc[128] = "$GPRMC,123519,A,4230.000,N,07130.000,W,022.4,084.4,230394,003.1,W*hh\r\n";
    FillChecksum(rmc);
    auto next = SteadyClock::now();
    Outcome o = Run({"--port", "COM1", "--device", "7", "--start", "42.5,-71.5", "--seconds", "3"},
                    [&] {
                        if (SteadyClock::now() < next) return;
                        next = SteadyClock::now() + 300ms;
                        ssize_t ignored = ::write(pty.Master(), rmc, std::strlen(rmc));
                        (void)ignored;
                        pty.Drain();
                    });
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("generic NMEA"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("4230.000N 07130.000W"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("time '12:35:19'"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("[3 s]"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("speed 25.8 mph, heading 84.4"), std::string::npos) << o.out;
}

}  // namespace
}  // namespace vexa
