// The `vexa link` command as a user runs it: its arguments, its failures and
// what it prints while the test plays the receiver on a pseudo-terminal.

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "LinkTestSupport.h"
#include "protocols/Codec.h"

// Handed to posix_spawn so that the command inherits the test's environment, including a
// VEXA_FAKE_CLOCK set just before a run. POSIX leaves this declaration to the program.
extern char** environ;

namespace vexa {
namespace {

using namespace test;

// A status of -1 means that the command could not be started or was ended by a signal, which keeps
// it apart from the exit statuses 0, 1 and 2 that the tests expect.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// Each test gets its own settings folder, and Run starts the real program and collects what it
// printed. The output files live in that same folder, where OutputSoFar can read them during a
// run.
class VexaLink : public testing::Test {
protected:
    void SetUp() override {
        program = VEXA_PROGRAM;
        // A failed assertion in SetUp keeps the test body from running, so a missing program gives
        // one clear message instead of a failure for each case.
        ASSERT_TRUE(std::filesystem::exists(program)) << program << " is not built";
    }

    // Runs vexa link with `args`; `whileRunning` is called until it ends, with
    // running_ its process id, for at most `patience`.
    Outcome Run(std::vector<std::string> args, const std::function<void()>& whileRunning = {},
                std::chrono::milliseconds patience = kPatience) {
        // The argument pointers below lead into these strings, so the vector has to be complete
        // before they are taken and must stay unchanged until the spawn.
        std::vector<std::string> all = {program, "link"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Files, not pipes: they cannot fill up and block the command, and they can be read while
        // it still writes. They are truncated at each start, so a test that runs the command many
        // times sees only the latest output.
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
        // Set before the loop so that the callback can send the command a signal.
        running_ = pid;
        int status = 0;
        const auto deadline = SteadyClock::now() + patience;
        // With WNOHANG, waitpid returns 0 as long as the command runs. The callback is therefore
        // called about every 20 ms, always from this thread, and needs no locking.
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            // After the kill the status says "ended by a signal", so the outcome carries -1 in
            // addition to the failure recorded here.
            if (SteadyClock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ADD_FAILURE() << "vexa link did not end";
                break;
            }
            if (whileRunning) whileRunning();
            std::this_thread::sleep_for(20ms);
        }
        // The process has been waited for and its id may be given to another one, so it is not
        // kept.
        running_ = -1;
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // The command has ended by now, so both files are complete. Streaming an empty file only
        // sets the fail bit of the string stream, and its text is then "", as the tests for no
        // output expect.
        std::stringstream out, err;
        out << std::ifstream(outPath).rdbuf();
        err << std::ifstream(errPath).rdbuf();
        o.out = out.str();
        o.err = err.str();
        return o;
    }

    // What the running command has printed so far.
    std::string OutputSoFar() const {
        // Reads the file from its start on every call. Within one run the text only grows, so an
        // offset taken from an earlier result remains valid in a later one.
        std::stringstream out;
        out << std::ifstream(folder.Dir() / "out.txt").rdbuf();
        return out.str();
    }

    SettingsFolder folder;
    std::string program;
    // The command's process id during Run and -1 at other times.
    pid_t running_ = -1;
};

// FillChecksum works in place, so the text is first copied into a writable buffer, where it
// replaces the "hh" after the star. The buffer takes 127 characters; anything longer would be cut
// and lose its checksum.
std::string Sentence(const char* text) {
    char sentence[128];
    std::snprintf(sentence, sizeof sentence, "%s", text);
    FillChecksum(sentence);
    return sentence;
}

TEST_F(VexaLink, DescribesItselfOnHelp) {
    Outcome o = Run({"--help"});
    EXPECT_EQ(o.status, 0);
    // Besides the options, the help must name the settings section for ports and list the devices,
    // for which one device name stands.
    for (const char* word : {"--port", "--device", "--settings", "--start", "--seconds", "[Ports]",
                             "Garmin GPS 45"})
        EXPECT_NE(o.out.find(word), std::string::npos) << word;
}

TEST_F(VexaLink, RefusesArgumentsItCannotUse) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // A complete set of arguments, so that in each case built on it the added option is the only
    // reason to refuse.
    const std::vector<std::string> ok = {"--device", "7", "--port", "COM1", "--start", "42.5,-71.5"};
    // The extra options go at the end and repeat ones already given. The expected messages rely on
    // the later value winning.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = ok;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // Several positions here would pass a plain number parser: "nan" and "0x1" are numbers to
    // strtod. Others are merely out of range, such as 91 for a latitude and -180.5 for a
    // longitude. In the last three cases the message moves from device to port to position as each
    // one is supplied.
    const Case cases[] = {
        // The form of an option.
        {with({"--port", "LPT1"}), "not a port"},
        {with({"--device", "x"}), "not a device"},
        {with({"--start", "1"}), "LAT,LON"},
        {with({"--start", "1,2,3"}), "LAT,LON"},
        {with({"--seconds", "-1"}), "seconds"},
        {with({"--frobnicate", "1"}), "unknown option"},
        {with({"--start"}), "missing value"},
        // What the dialog's check refuses, whichever option brought it.
        {with({"--port", "COM5"}), "You must specify a communications port"},
        {with({"--device", "9"}), "You must specify a GPS device"},
        {with({"--settings", "4800,9,N,1"}), "You must specify a valid settings string"},
        {with({"--start", "0,1"}), "You must specify a valid latitude/longitude pair or a state"},
        {with({"--start", "nan,1"}), "You must specify a valid latitude/longitude pair or a state"},
        {with({"--start", "0x1,1"}), "You must specify a valid latitude/longitude pair or a state"},
        {with({"--start", "91,1"}), "You must specify a valid latitude/longitude pair or a state"},
        {with({"--start", "1,-180.5"}), "You must specify a valid latitude/longitude pair or a state"},
        // Nothing saved and nothing given.
        {{}, "You must specify a GPS device"},
        {{"--device", "7"}, "You must specify a communications port"},
        {{"--device", "7", "--port", "COM1"}, "You must specify a valid latitude/longitude pair or a state"},
    };
    for (const Case& c : cases) {
        Outcome o = Run(c.args);
        std::string shown;
        for (const auto& a : c.args) shown += a + ' ';
        EXPECT_EQ(o.status, 2) << shown;
        EXPECT_NE(o.err.find("vexa link:"), std::string::npos) << shown;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << shown << ": " << o.err;
        // The refusal has to come before anything is printed about the link, hence the empty
        // standard output.
        EXPECT_EQ(o.out, "") << shown;
    }
}

// After `vexa init` the saved settings are the configuration: the dialog's
// degrees-and-minutes form, a region's centre, the saved line settings, and
// what the dialog's fields make of control characters. Options replace single
// entries.
TEST_F(VexaLink, StartsFromTheSavedSettings) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> saved;
        std::vector<std::string> args;
        const char* shown;
    };
    // A usable configuration on its own. The spaces and the small "n" in the line settings are
    // deliberate: the output must show them just as saved.
    const std::vector<std::pair<std::string, std::string>> base = {
        {"device", "3"}, {"port", "0"}, {"settings", "4800, 8, n, 1"}, {"state", "0"},
        {"lat", "42 30"}, {"lon", "-71 30"}};
    // Replaces values of keys that `base` already has; a key it lacks would be silently ignored.
    // The copy leaves `base` untouched for the next case.
    auto with = [&](std::vector<std::pair<std::string, std::string>> changed) {
        auto all = base;
        for (auto& [key, value] : all)
            for (const auto& [k, v] : changed)
                if (k == key) value = v;
        return all;
    };
    // "42 30" is 42 degrees 30 minutes, shown as 4230.000N, while --start takes decimal degrees:
    // -33.25 becomes 3315.000S. State 22 takes precedence over the saved position. Choosing
    // another device brings in that device's own line settings, choosing the saved one keeps the
    // saved settings, and --settings overrides both.
    const Case cases[] = {
        {base, {}, "vexa link: COM1 ("},
        {base, {}, "Garmin GPS 45, settings \"4800, 8, n, 1\", start 4230.000N 07130.000W"},
        {with({{"lat", "42\t30"}}), {}, "start 4230.000N 07130.000W"},
        {with({{"state", "22"}}), {}, "start 4224.600N 07156.400W"},
        {base, {"--start", "-33.25,151"}, "start 3315.000S 15100.000E"},
        {base, {"--device", "4"}, "Rockwell (binary mode), settings \"9600,8,O,1\""},
        {base, {"--device", "3"}, "settings \"4800, 8, n, 1\""},
        {base, {"--device", "4", "--settings", "4800,8,N,1"}, "settings \"4800,8,N,1\""},
    };
    for (const Case& c : cases) {
        // Written by hand: the system itself never saves a control character.
        {
            // The stream closes at the end of this block, so the file is complete before the
            // command reads it. Nothing named ttyGone is created, which makes each run end by
            // itself at the opening of the port.
            std::ofstream ini(folder.Dir() / "vexa32.ini", std::ios::trunc);
            ini << "[Ports]\nCOM1=" << (folder.Dir() / "ttyGone").string() << "\n[Init]\n";
            for (const auto& [key, value] : c.saved) ini << key << '=' << value << '\n';
        }
        Outcome o = Run(c.args);
        std::string shown;
        for (const auto& a : c.args) shown += a + ' ';
        // The port is missing, so the link ends after saying what it would use.
        EXPECT_EQ(o.status, 1) << shown << o.err;
        EXPECT_NE(o.out.find(c.shown), std::string::npos) << shown << ": " << o.out;
    }
    // Nothing of the options was saved.
    EXPECT_EQ(profile::GetString("Init", "device", "", 8), "3");
    EXPECT_EQ(profile::GetString("Init", "lat", "", 30), "42 30");
}

// The receiver is initialised with the GMT date and time the dialog would
// hand over: the computer's clock and zone, or with "systime" unticked the
// saved zone or offset applied to the clock's local time.
TEST_F(VexaLink, InitialisesWithTheDialogsDateAndTime) {
    // The clock is local time, the minutes to add to reach GMT, and a daylight flag that takes an
    // hour off again. So 10:00 with 300 is 15:00 GMT, or 14:00 with the flag set. The date is
    // shown as day, month, year.
    struct Case {
        const char* clock;
        const char* timeKeys;  // saved lines after the position
        const char* shown;
    } cases[] = {
        {"2026-12-22T10:00:00,300,0", "systime=1\n", "GMT date 221226 time 150000"},
        {"2026-12-22T10:00:00,300,1", "systime=1\n", "GMT date 221226 time 140000"},
        {"2026-12-22T10:00:00,300,0", "systime=0\ntimezone=4\n", "GMT date 221226 time 180000"},
        // The saved offset stands where the computer's zone has no row of the list.
        {"2026-12-22T10:00:00,-60,0", "systime=0\ntimezone=0\noffset=5.500000\n", "GMT date 221226 time 043000"},
        {"2026-12-31T20:00:00,300,0", "systime=0\ntimezone=6\n", "GMT date 010127 time 060000"},
    };
    for (const Case& c : cases) {
        {
            std::ofstream ini(folder.Dir() / "vexa32.ini", std::ios::trunc);
            ini << "[Ports]\nCOM1=" << (folder.Dir() / "ttyGone").string()
                << "\n[Init]\ndevice=7\nport=0\nstate=0\nlat=42 30\nlon=-71 30\n" << c.timeKeys;
        }
        ::setenv("VEXA_FAKE_CLOCK", c.clock, 1);
        // The variable reaches the command through the inherited environment. It is removed right
        // after the run, before any check, so that it cannot leak into later runs.
        Outcome o = Run({});
        ::unsetenv("VEXA_FAKE_CLOCK");
        EXPECT_EQ(o.status, 1) << c.timeKeys << o.err;
        EXPECT_NE(o.out.find(c.shown), std::string::npos) << c.clock << ' ' << c.timeKeys << ": " << o.out;
    }
    ::setenv("VEXA_FAKE_CLOCK", "yesterday", 1);
    // All other arguments are usable, so only the unreadable clock can be the cause. It is refused
    // with status 2 like a wrong argument, and the message names the variable.
    Outcome o = Run({"--device", "7", "--port", "COM1", "--start", "42.5,-71.5"});
    ::unsetenv("VEXA_FAKE_CLOCK");
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("vexa link: VEXA_FAKE_CLOCK"), std::string::npos) << o.err;
}

// Read as empty, the file would give the default port or "no starting position".
TEST_F(VexaLink, NamesASettingsFileThatCannotBeReadAndWhy) {
    const std::filesystem::path file = folder.Dir() / "vexa32.ini";
    // A directory in the file's place cannot be read by any user. Taking away the read permission
    // would not stop a test that runs as root.
    std::filesystem::create_directory(file);
    const std::string expected = "vexa link: cannot read " + file.string() + ": Is a directory\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"--start", "42.5,-71.5", "--seconds", "1"}}) {
        Outcome o = Run(args);
        EXPECT_EQ(o.status, 1);
        // Compared whole, not searched, so a second message following from the unread settings
        // would fail the test.
        EXPECT_EQ(o.err, expected);
        EXPECT_EQ(o.out, "");
    }
    EXPECT_TRUE(std::filesystem::is_directory(file));
    // The command must neither replace the directory nor leave a file of its own in it.
    EXPECT_TRUE(std::filesystem::is_empty(file));
}

TEST_F(VexaLink, SaysWhyThePortWouldNotOpen) {
    const std::string gone = (folder.Dir() / "ttyGone").string();
    // Three ways for a mapping to fail, each with its own explanation: a path that does not exist,
    // an empty mapping and a path that exists but is no terminal. For the empty one the message
    // names the settings file, since there is no path to show.
    const struct {
        std::string mapping;
        std::string why;
    } cases[] = {
        {gone, "COM2 (" + gone + "): no such device"},
        {"", "COM2 is mapped to no device in section [Ports] of " +
                 (folder.Dir() / "vexa32.ini").string()},
        {folder.Dir().string(), "COM2 (" + folder.Dir().string() + "): a directory, not a serial device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mapping);
        folder.MapPort(2, c.mapping);
        // Should the port open after all, --seconds ends the run and the status check reports it,
        // rather than the test waiting for its patience to run out.
        Outcome o = Run({"--port", "COM2", "--device", "7", "--start", "42.5,-71.5", "--seconds", "5"});
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find("vexa link: Can't open specified COM port. " + c.why + "\n"),
                  std::string::npos)
            << o.err;
    }
}

TEST_F(VexaLink, PrintsWhatTheReceiverReportedEachSecond) {
    Pty pty;
    folder.MapPort(1, pty.SlavePath());
    char rmc[128] = "$GPRMC,123519,A,4230.000,N,07130.000,W,022.4,084.4,230394,003.1,W*hh\r\n";
    FillChecksum(rmc);
    // The callback comes about every 20 ms; this limits the sentences to one in 300 ms, so the
    // command hears several in each second that it reports.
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
    // The sentence gives 22.4 knots; times 1.1508 that is 25.78, shown as 25.8 mph.
    EXPECT_NE(o.out.find("speed 25.8 mph, heading 84.4"), std::string::npos) << o.out;
}

// A speed too large for any receiver still shows with all its digits: 1e70
// knots are 1.1508e70 mph, 71 digits before the point.
TEST_F(VexaLink, PrintsEveryDigitOfAHugeValue) {
    Pty pty;
    folder.MapPort(1, pty.SlavePath());
    char rmc[128] = "$GPRMC,123519,A,4230.000,N,07130.000,W,1e70,084.4,230394,003.1,W*hh\r\n";
    FillChecksum(rmc);
    int calls = 0;  // one sentence in every 15 calls, some 300 ms apart
    Outcome o = Run({"--port", "COM1", "--device", "7", "--start", "42.5,-71.5", "--seconds", "3"}, [&] {
        if (calls++ % 15 == 0) pty.Write(rmc);
        pty.Drain();
    });
    EXPECT_EQ(o.status, 0) << o.err;
    // 11508 and 66 more digits make the 71 before the point. The later ones are matched only as
    // digits, because a double holds about 17 significant ones and the rest depend on the
    // conversion.
    EXPECT_TRUE(std::regex_search(o.out, std::regex("speed 11508[0-9]{66}\\.[0-9] mph, heading 84\\.4")))
        << o.out;
}

// A receiver unplugged while the command runs: the command goes on, shows
// status 0 with the last position, and tracks the receiver once it is back.
TEST_F(VexaLink, GoesOnThroughAnUnpluggedReceiverAndTracksItAgain) {
    // The port is mapped to a link in the test's folder, not to the terminal itself. The name can
    // then vanish and return pointing at a new terminal while the settings stay the same.
    const std::filesystem::path name = folder.Dir() / "ttyGPS";
    auto pty = std::make_unique<Pty>();
    ASSERT_TRUE(PointLink(name, pty->SlavePath()));
    folder.MapPort(1, name.string());
    // Degrees and minutes again: 4236.000 is 42 + 36/60 = 42.6, and 4242.000 in the later
    // sentences is 42.7. The differing positions tell a new fix from the old one that is still
    // being shown.
    const std::string before = Sentence("$GPRMC,123519,A,4236.000,N,07124.000,W,000.0,000.0,230394,,*hh\r\n") +
                               Sentence("$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*hh\r\n");
    const std::string after = Sentence("$GPRMC,123619,A,4242.000,N,07106.000,W,000.0,000.0,230394,,*hh\r\n") +
                              Sentence("$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*hh\r\n");
    const std::string fixBefore = "status 3 GOOD, position 42.600000 -71.400000";
    const std::string lostBefore = "status 0 No GPS device detected (check init settings), position 42.600000 -71.400000";
    const std::string fixAfter = "status 3 GOOD, position 42.700000 -71.100000";

    // The callback moves forward one phase at a time, each step waiting for the expected line in
    // the output: a fix, then the loss, then a fix at the new position. No fixed delays are
    // involved, so a slow machine only takes longer.
    enum Phase { Tracking, Unplugged, Back, Done } phase = Tracking;
    // The length of the output at the moment of unplugging. Later searches start here, so lines
    // printed before it cannot satisfy them.
    size_t unpluggedAt = 0;
    auto next = SteadyClock::now();
    // No --seconds is given: the run lasts until the callback sends SIGINT in its last step, or
    // until the 60 s of patience are over.
    Outcome o = Run(
        {"--port", "COM1", "--device", "7", "--start", "42.5,-71.5"},
        [&] {
            const std::string out = OutputSoFar();
            switch (phase) {
                case Tracking:
                    if (out.find(fixBefore) != std::string::npos) {
                        // Unplugged: the name goes, as udev removes it, and the
                        // worker's read hangs up. (The terminal's own number may go
                        // to another program's terminal at once.)
                        ::unlink(name.c_str());
                        pty.reset();
                        unpluggedAt = out.size();
                        phase = Unplugged;
                    }
                    break;
                case Unplugged:
                    if (out.find(lostBefore, unpluggedAt) != std::string::npos) {
                        pty = std::make_unique<Pty>();
                        ASSERT_TRUE(PointLink(name, pty->SlavePath()));
                        phase = Back;
                    }
                    break;
                case Back:
                    if (out.find(fixAfter, unpluggedAt) != std::string::npos) {
                        ::kill(running_, SIGINT);
                        phase = Done;
                    }
                    break;
                case Done: break;
            }
            // The pointer is null between the unplugging and the new terminal, and the phase check
            // keeps the receiver silent once the command has been told to stop.
            if (pty && SteadyClock::now() >= next && (phase == Tracking || phase == Back)) {
                next = SteadyClock::now() + 300ms;
                pty->Write(phase == Tracking ? before : after);
                pty->Drain();
            }
        },
        60s);
    // Checked first, because a command that ended early would leave the phase short of Done, and
    // the output then shows how far it got.
    EXPECT_EQ(phase, Done) << o.out;
    // Status 0 means that the command handled SIGINT and left in good order; being ended by the
    // signal would give -1.
    EXPECT_EQ(o.status, 0) << o.err;
    // The loss is reported on the status lines alone, not as an error.
    EXPECT_EQ(o.err, "");
}

}  // namespace
}  // namespace vexa
