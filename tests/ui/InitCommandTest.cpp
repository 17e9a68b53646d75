// Runs the built `vexa init --auto` as a user would, with its own settings
// directory and a fixed clock.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SettingsFixture.h"

namespace vexa {
namespace {

// A status of -1 stays when the command did not end by itself, for instance when a signal killed
// it; 127 means that it could not be started.
struct Outcome {
    int status = -1;
    std::string out, err;
};

class InitCommandTest : public test::SettingsFixture {
protected:
    // `fileSizeLimit` bytes, when given, is all the command may write to a file:
    // a disk that fills up.
    Outcome Vexa(std::vector<std::string> args, std::vector<std::string> env, long fileSizeLimit = -1) {
        // The command's path becomes argv[0] and is also what execve starts, as execve does not
        // search PATH.
        args.insert(args.begin(), VEXA_COMMAND);
        // The environment is built from nothing but the given list and these two entries. A TZ or
        // locale set where the tests run cannot reach the command, and its settings stay in the
        // fixture's folder.
        env.push_back("VEXA_CONFIG_DIR=" + dir_.string());
        env.push_back("PATH=/usr/bin:/bin");
        std::vector<char*> argv, envp;
        // The pointers refer into the strings of args and env, so neither list may change from
        // here until the child has started. Both arrays need the closing null pointer that execve
        // looks for.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        // Pipes, not files: a file size limit must not cut the command's own output.
        int out[2], err[2];
        // With O_CLOEXEC the original pipe ends vanish from the child when the command starts. The
        // copies that dup2 makes on 1 and 2 do not carry the flag and stay open as its output.
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe";
            return {};
        }
        // If fork fails, the parent's path still runs to its end: both pipes read as finished at
        // once and the status stays -1.
        pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            // By default a write past the limit kills the process with SIGXFSZ. When the signal is
            // ignored, the write fails with "File too large" instead, and both the ignored signal
            // and the limit survive execve. The command thus meets an ordinary write error.
            if (fileSizeLimit >= 0) {
                ::signal(SIGXFSZ, SIG_IGN);
                // Setting the hard limit along with the soft one keeps an ordinary process from
                // raising it again.
                const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        Outcome r;
        // Both pipes are watched together, because reading one to its end first could leave the
        // child blocked on the other once that is full. The parent has closed its write ends
        // above; otherwise end of file would not arrive and the loop would wait forever.
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        std::string* texts[2] = {&r.out, &r.err};
        // Counts the pipes not yet at their end, and is lowered only where one is closed.
        for (int open = 2; open > 0;) {
            if (::poll(fds, 2, -1) < 0) {
                // A signal may interrupt the wait without anything being wrong, so it is simply
                // repeated.
                if (errno == EINTR) continue;
                break;
            }
            for (int i = 0; i < 2; ++i) {
                // Any event counts, not just POLLIN: when the child exits with nothing left to
                // read, poll may report only a hang-up, and the read that follows returns 0.
                if (fds[i].fd < 0 || fds[i].revents == 0) continue;
                char buffer[4096];
                ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    // The length is passed on because the buffer has no terminating zero.
                    texts[i]->append(buffer, static_cast<size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    ::close(fds[i].fd);
                    // A negative descriptor makes poll skip the entry, so a closed pipe is not
                    // reported again.
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        int status = 0;
        // Waiting comes after the reading, so a long output cannot hold the child up. A status is
        // taken only from a normal exit.
        if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
        return r;
    }
};

// Local date and time, minutes to add to reach GMT in standard time, then 1 or 0 for daylight
// saving. 10:00 plus 300 minutes is 15:00 GMT, which is where the expected "150000" comes from.
const std::string kClock = "VEXA_FAKE_CLOCK=2026-12-22T10:00:00,300,0";

TEST_F(InitCommandTest, PrintsTheAcceptedRecordAndSavesIt) {
    WriteFile("[Init]\ndevice=3\nport=0\nsettings=4800,8,N,1\nstate=0\nlat=42 30\nlon=-71 30\n"
              "systime=1\ntimezone=1\noffset=-5.000000\n");
    Outcome r = Vexa({"init", "--auto"}, {kClock});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The output is compared whole, so the names, their order and the number formats are fixed for
    // anyone who reads it by script. With no [Ports] section, port 0 stands for /dev/ttyS0.
    EXPECT_EQ(r.out,
              "deviceIndex: 3\n"
              "portIndex: 0\n"
              "portPath: /dev/ttyS0\n"
              "settings: 4800,8,N,1\n"
              "latitudeText: 4230.000\n"
              "latitudeHemisphere: N\n"
              "longitudeText: 07130.000\n"
              "longitudeHemisphere: W\n"
              "latitude: 42.5\n"
              "longitude: -71.5\n"
              "dateText: 221226\n"
              "timeText: 150000\n"
              "useSystemTime: 1\n");
}

TEST_F(InitCommandTest, UsesTheClocksDateZoneAndDaylightSaving) {
    struct Case { const char* file; const char* clock; const char* date; const char* time; const char* saved; };
    // The saved offset leaves the daylight hour out: the first case saves -8 although the
    // conversion uses -7, so 20:30:15 on June 30 becomes 03:30:15 on July 1. In the last case zone
    // 6 decides, ten hours from GMT, and the saved -5 is not used. Keys present in the old file
    // keep their place, and missing ones are added after them.
    const Case cases[] = {
        // Pacific computer in summer: GMT is local + 7 hours.
        {"[Init]\ndevice=7\nport=1\nstate=5\n", "2026-06-30T20:30:15,480,1", "dateText: 010726", "timeText: 033015",
         "[Init]\ndevice=7\nport=1\nstate=5\nsettings=4800,8,N,1\nsystime=1\ntimezone=4\noffset=-8.000000\n"},
        // A zone without a row takes the computer's own offset: GMT is local time here.
        {"[Init]\ndevice=1\nport=3\nstate=59\ntimezone=0\noffset=-4\n", "2024-02-28T22:00:00,0,0", "dateText: 280224",
         "timeText: 220000",
         "[Init]\ndevice=1\nport=3\nstate=59\ntimezone=0\noffset=0.000000\nsettings=9600,8,N,1\nsystime=1\n"},
        // India, +5.5 all year.
        {"[Init]\ndevice=1\nport=3\nstate=59\n", "2024-02-28T03:00:00,-330,0", "dateText: 270224",
         "timeText: 213000",
         "[Init]\ndevice=1\nport=3\nstate=59\nsettings=9600,8,N,1\nsystime=1\ntimezone=0\noffset=5.500000\n"},
        // Paris in summer: +1 and the saving hour.
        {"[Init]\ndevice=1\nport=3\nstate=59\n", "2026-07-15T14:00:00,-60,1", "dateText: 150726",
         "timeText: 120000",
         "[Init]\ndevice=1\nport=3\nstate=59\nsettings=9600,8,N,1\nsystime=1\ntimezone=0\noffset=1.000000\n"},
        // Unticked on such a computer: the saved manual offset stays.
        {"[Init]\ndevice=1\nport=3\nstate=59\nsystime=0\ntimezone=0\noffset=-4\n", "2024-02-28T22:00:00,0,0",
         "dateText: 290224", "timeText: 020000",
         "[Init]\ndevice=1\nport=3\nstate=59\nsystime=0\ntimezone=0\noffset=-4.000000\nsettings=9600,8,N,1\n"},
        // Unticked: the clock still gives the date and time; the saved zone is used.
        {"[Init]\ndevice=0\nport=0\nstate=12\nsystime=0\ntimezone=6\n", "2026-12-31T23:00:00,300,0",
         "dateText: 010127", "timeText: 090000",
         "[Init]\ndevice=0\nport=0\nstate=12\nsystime=0\ntimezone=6\nsettings=4800,8,N,1\noffset=-5.000000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clock);
        WriteFile(c.file);
        Outcome r = Vexa({"init", "--auto"}, {std::string("VEXA_FAKE_CLOCK=") + c.clock});
        ASSERT_EQ(r.status, 0) << r.err;
        // The added line break makes sure the value ends there and is not just the beginning of a
        // longer one.
        EXPECT_NE(r.out.find(std::string(c.date) + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(std::string(c.time) + "\n"), std::string::npos) << r.out;
        EXPECT_EQ(ReadFile(), c.saved);
    }
}

// The computer's own clock under TZ: whatever the zone and season, the GMT
// texts are the moment's (taken between a reading before and one after).
TEST_F(InitCommandTest, TheComputersZoneGivesTheTrueGmtTime) {
    // Without the zone files the C library would treat these names as GMT, and the cases would
    // fail for a reason outside the command.
    if (!std::filesystem::exists("/usr/share/zoneinfo/Asia/Kolkata")) GTEST_SKIP() << "no zone database (Debian: tzdata)";
    struct Case { const char* tz; const char* timezone; const char* offset; };
    // Offsets are those of standard time, so the rows hold in summer as in winter. Only zones
    // matched to a row of the list get its number, here Chicago with 2; the rest are saved as
    // manual, zone 0, with their own offset.
    const Case cases[] = {
        {"UTC", "0", "0.000000"},
        {"Europe/Paris", "0", "1.000000"},
        {"Asia/Kolkata", "0", "5.500000"},
        {"America/St_Johns", "0", "-3.500000"},
        {"America/Chicago", "2", "-6.000000"},
        // South of the equator, and Hawaii, which has a row but is not mapped.
        {"Australia/Adelaide", "0", "9.500000"},
        {"Pacific/Honolulu", "0", "-10.000000"},
    };
    // Builds the two lines exactly as the command prints them, for one given second.
    auto gmt = [](std::time_t at) {
        std::tm t{};
        gmtime_r(&at, &t);
        char text[96];
        std::snprintf(text, sizeof text, "dateText: %02d%02d%02d\ntimeText: %02d%02d%02d\n", t.tm_mday,
                      t.tm_mon + 1, t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec);
        return std::string(text);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        // The saved zone 1 and offset -5 fit none of the cases, so a pass shows that the
        // computer's zone has replaced them.
        WriteFile("[Init]\ndevice=7\nport=0\nstate=5\ntimezone=1\noffset=-5\n");
        // The command reads the clock itself at some moment between the two readings, possibly in
        // a later second than the first.
        const std::time_t before = std::time(nullptr);
        Outcome r = Vexa({"init", "--auto"}, {std::string("TZ=") + c.tz});
        const std::time_t after = std::time(nullptr);
        ASSERT_EQ(r.status, 0) << r.err;
        bool matched = false;
        // Each second from the first reading to the last is tried. Comparing with a single reading
        // would fail now and then, whenever a second ended while the command was running.
        for (std::time_t at = before; at <= after && !matched; ++at)
            matched = r.out.find(gmt(at)) != std::string::npos;
        EXPECT_TRUE(matched) << r.out << "expected\n" << gmt(before);
        EXPECT_NE(ReadFile().find(std::string("timezone=") + c.timezone + "\n"), std::string::npos) << ReadFile();
        EXPECT_NE(ReadFile().find(std::string("offset=") + c.offset + "\n"), std::string::npos) << ReadFile();
    }
}

TEST_F(InitCommandTest, PrintsTheFirstFailingMessageAndChangesNothing) {
    struct Case { const char* file; const char* message; };
    // A null file means that there is none, which must read like an empty one. Device 9 and state
    // 70 lie past their lists and count as no choice. In the last row the latitude is good, but
    // the longitude "-0 0" is zero, and that alone refuses the pair.
    const Case cases[] = {
        {nullptr, "You must specify a GPS device\n"},
        {"", "You must specify a GPS device\n"},
        {"[Init]\ndevice=9\nport=0\n", "You must specify a GPS device\n"},
        {"[Init]\ndevice=2\n", "You must specify a communications port\n"},
        {"[Init]\ndevice=2\nport=0\nsettings=4800,8,N\n",
         "You must specify a valid settings string (e.g. 4800,8,N,1)\n"
         "Suggestion: select the correct GPS device and use the default settings\n"},
        {"[Init]\ndevice=2\nport=0\n", "You must specify a valid latitude/longitude pair or a state\n"},
        {"[Init]\ndevice=2\nport=0\nlat=nan\nlon=-71\n", "You must specify a valid latitude/longitude pair or a state\n"},
        {"[Init]\ndevice=2\nport=0\nstate=70\n", "You must specify a valid latitude/longitude pair or a state\n"},
        {"[Init]\ndevice=2\nport=0\nstate=0\nlat=0x1A\nlon=-71\n", "You must specify a valid latitude/longitude pair or a state\n"},
        {"[Init]\ndevice=2\nport=0\nstate=0\nlat=0 30\nlon=-0 0\n", "You must specify a valid latitude/longitude pair or a state\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "(no file)");
        // Removes what the previous case left, so the case with a null file really starts without
        // one.
        std::filesystem::remove(file_);
        if (c.file) WriteFile(c.file);
        Outcome r = Vexa({"init", "--auto"}, {kClock});
        // Status 1 stands for entries that were understood but refused; options or a clock that
        // cannot be read give 2.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // The program's name comes once at the front, even where the message runs over two lines.
        EXPECT_EQ(r.err, std::string("vexa init: ") + c.message);
        if (c.file) EXPECT_EQ(ReadFile(), c.file); else EXPECT_FALSE(std::filesystem::exists(file_));
    }
}

// Read as empty, the file would fail the first check for the wrong reason.
TEST_F(InitCommandTest, ASettingsFileThatCannotBeReadIsNamedWithItsReason) {
    // A folder in place of the file cannot be read by anyone, root included, whereas permission
    // bits would not stop a test run as root.
    std::filesystem::create_directory(file_);
    Outcome r = Vexa({"init", "--auto"}, {kClock});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vexa init: cannot read " + file_.string() + ": Is a directory\n");
    EXPECT_TRUE(std::filesystem::is_directory(file_));
    // The failed run must not have put a new settings file or a temporary one into the folder
    // either.
    EXPECT_TRUE(std::filesystem::is_empty(file_));
}

// The record is accepted and printed; that it was not kept is said, not hidden.
TEST_F(InitCommandTest, ASaveThatFailsIsReportedOnStandardError) {
    constexpr const char* kSaved = "[Init]\ndevice=3\nport=0\nsettings=4800,8,N,1\nstate=0\nlat=42 30\nlon=-71 30\n"
                                   "systime=1\ntimezone=1\noffset=-5.000000\n";
    WriteFile(kSaved);
    // The file to be saved has 110 bytes, so a limit of 16 makes the write fail whatever way it is
    // split up.
    Outcome full = Vexa({"init", "--auto"}, {kClock}, 16);
    EXPECT_EQ(full.status, 1);
    // The record still appears on standard output although the status is 1, so a script must look
    // at the status to learn whether the settings were kept.
    EXPECT_NE(full.out.find("deviceIndex: 3\n"), std::string::npos) << full.out;
    EXPECT_EQ(full.err, "vexa init: cannot save " + file_.string() + ": File too large\n");
    EXPECT_EQ(ReadFile(), kSaved);
    // Counts what is in the folder: a temporary file left by the failed save would be a second
    // entry.
    EXPECT_EQ(std::vector<std::filesystem::path>(std::filesystem::directory_iterator(dir_), {}).size(), 1u);

    // A folder the user may not write to; root may write anywhere.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // The bits do not bind root, for whom access succeeds, so the check runs only where the folder
    // is really closed to writing.
    if (::access(dir_.c_str(), W_OK) != 0) {
        Outcome locked = Vexa({"init", "--auto"}, {kClock});
        EXPECT_EQ(locked.status, 1);
        // The file's own permissions are unchanged. A save that replaces the file needs to create
        // a name in the folder, and that is what is denied.
        EXPECT_EQ(locked.err, "vexa init: cannot save " + file_.string() + ": Permission denied\n");
        EXPECT_EQ(ReadFile(), kSaved);
    }
    // Write permission has to come back, or the file in the folder could not be deleted
    // afterwards.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
}

TEST_F(InitCommandTest, RejectsABadFakeClockAndBadArguments) {
    // Each text has one thing wrong: no time, month 13, hour 24, an offset that is no number, a
    // daylight flag other than 0 or 1, and a missing flag. None may fall back quietly to the real
    // clock.
    for (const char* clock : {"2026-12-22", "2026-13-22T10:00:00,300,0", "2026-12-22T24:00:00,300,0",
                              "2026-12-22T10:00:00,abc,0", "2026-12-22T10:00:00,300,2", "2026-12-22T10:00:00,300"}) {
        Outcome r = Vexa({"init", "--auto"}, {std::string("VEXA_FAKE_CLOCK=") + clock});
        EXPECT_EQ(r.status, 2) << clock;
        // The message has to name the variable, since a user may not know that it is set.
        EXPECT_NE(r.err.find("VEXA_FAKE_CLOCK"), std::string::npos) << clock;
    }
    Outcome bad = Vexa({"init", "--bogus"}, {});
    EXPECT_EQ(bad.status, 2);
    // Help that was asked for is a success, so it goes to standard output with status 0.
    Outcome help = Vexa({"init", "--help"}, {});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--auto"), std::string::npos);
    EXPECT_NE(help.out.find("VEXA_FAKE_CLOCK"), std::string::npos);
}

// Without a display: every entry of the dialog from the command line, on a
// computer that has no settings yet.
TEST_F(InitCommandTest, OptionsSetEveryEntryOfTheDialogAndSaveThem) {
    // Printed lines are looked for one by one, in any position. A null saved text means that the
    // file is not compared for that case.
    struct Case { std::vector<std::string> args; std::vector<const char*> printed; const char* saved; };
    // Device names, COM names and regions match in any case, and short forms such as ONT and EST
    // work as well. With --dst the typed 23:30 moves by four hours instead of five, giving 03:30.
    // In the last case noon in Hawaii plus ten hours is 22:00; the region sets zone 6, while the
    // offset field keeps the -5 that this zone does not use.
    const Case cases[] = {
        {{"--device", "garmin gps 45", "--port", "COM1", "--start", "42.5,-71.5"},
         {"deviceIndex: 3\n", "portPath: /dev/ttyS0\n", "settings: 4800,8,N,1\n", "dateText: 221226\n", "timeText: 150000\n"},
         "[Init]\ndevice=3\nport=0\nsettings=4800,8,N,1\nstate=0\nlat=42.5\nlon=-71.5\nsystime=1\ntimezone=1\n"
         "offset=-5.000000\n"},
        // The type brings its settings; a region its centre, and no lat or lon is saved.
        {{"--device", "4", "--port", "com2", "--region", "new york"},
         {"settings: 9600,8,O,1\n", "latitude: 43.01\n", "longitude: -75.68\n"},
         "[Init]\ndevice=4\nport=1\nsettings=9600,8,O,1\nstate=35\nsystime=1\ntimezone=1\noffset=-5.000000\n"},
        {{"--device", "7", "--port", "COM4", "--settings", "9600, 8, n, 1", "--region", "ONT"},
         {"portIndex: 3\n", "settings: 9600, 8, n, 1\n"},
         "[Init]\ndevice=7\nport=3\nsettings=9600, 8, n, 1\nstate=61\nsystime=1\ntimezone=1\noffset=-5.000000\n"},
        // Typed local date and time, converted by the zone chosen.
        {{"--device", "7", "--port", "COM1", "--start", "42 30,-71 30", "--no-system-time", "--date", "01/01/99",
          "--time", "23:30:00", "--zone", "Eastern"},
         {"dateText: 020199\n", "timeText: 043000\n"},
         "[Init]\ndevice=7\nport=0\nsettings=4800,8,N,1\nstate=0\nlat=42 30\nlon=-71 30\nsystime=0\ntimezone=1\n"
         "offset=-5.000000\n"},
        {{"--device", "7", "--port", "COM1", "--start", "42 30,-71 30", "--no-system-time", "--date", "01/01/99",
          "--time", "23:30:00", "--zone", "EST", "--dst"},
         {"dateText: 020199\n", "timeText: 033000\n"}, nullptr},
        {{"--device", "7", "--port", "COM1", "--start", "42 30,-71 30", "--no-system-time", "--date", "01/01/99",
          "--time", "23:30:00", "--offset", "5.5"},
         {"dateText: 010199\n", "timeText: 180000\n"},
         "[Init]\ndevice=7\nport=0\nsettings=4800,8,N,1\nstate=0\nlat=42 30\nlon=-71 30\nsystime=0\ntimezone=0\n"
         "offset=5.500000\n"},
        // Chosen with the computer's time unticked, a region brings its zone.
        {{"--device", "7", "--port", "COM1", "--no-system-time", "--region", "HAWAII", "--time", "12:00"},
         {"timeText: 220000\n"},
         "[Init]\ndevice=7\nport=0\nsettings=4800,8,N,1\nstate=12\nsystime=0\ntimezone=6\noffset=-5.000000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        // Starting without a file shows that the options alone are enough and that no case leans
        // on the one before.
        std::filesystem::remove(file_);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "init");
        Outcome r = Vexa(args, {kClock});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        for (const char* line : c.printed) EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
        // The rows with a saved text compare the whole file, which also proves that a region start
        // writes no lat or lon.
        if (c.saved) {
            EXPECT_EQ(ReadFile(), c.saved);
        }
    }
    // Over saved settings, one entry changes and the rest stay.
    WriteFile("[Init]\ndevice=3\nport=0\nsettings=4800,8,N,1\nstate=0\nlat=42 30\nlon=-71 30\n");
    // The port changes from 0 to 2 in its old place. The three time keys, absent before, are
    // filled from the clock and added at the end.
    Outcome r = Vexa({"init", "--port", "COM3"}, {kClock});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(), "[Init]\ndevice=3\nport=2\nsettings=4800,8,N,1\nstate=0\nlat=42 30\nlon=-71 30\n"
                          "systime=1\ntimezone=1\noffset=-5.000000\n");
}

// These options are well formed, so they reach the same check as the dialog's entries and end with
// its messages and status 1. COM5 and device 9 belong here: they are read as numbers and then
// found to be past the list.
TEST_F(InitCommandTest, OptionsTheCheckRefusesAreToldAndNothingIsSaved) {
    struct Case { std::vector<std::string> args; const char* message; };
    // The last row gives a port path and a time without minutes, but the position is checked
    // before the time and so is named first. The path must not appear in the file either, since
    // the entries were refused.
    const Case cases[] = {
        {{"--port", "COM1", "--start", "42.5,-71.5"}, "You must specify a GPS device"},
        {{"--device", "3", "--start", "42.5,-71.5"}, "You must specify a communications port"},
        {{"--device", "3", "--port", "COM5", "--start", "42.5,-71.5"}, "You must specify a communications port"},
        {{"--device", "9", "--port", "COM1"}, "You must specify a GPS device"},
        {{"--device", "3", "--port", "COM1", "--settings", "4800,8,N", "--start", "42.5,-71.5"},
         "You must specify a valid settings string (e.g. 4800,8,N,1)\n"
         "Suggestion: select the correct GPS device and use the default settings"},
        {{"--device", "3", "--port", "COM1"}, "You must specify a valid latitude/longitude pair or a state"},
        {{"--device", "3", "--port", "COM1", "--start", "0,-71"}, "You must specify a valid latitude/longitude pair or a state"},
        {{"--device", "3", "--port", "COM1", "--region", "OHIO", "--no-system-time", "--date", "2/29/97"}, "Invalid date"},
        {{"--device", "3", "--port", "COM1", "--region", "OHIO", "--no-system-time", "--time", "24:00"}, "Invalid time"},
        {{"--device", "3", "--port", "/dev/serial/by-id/usb-gps", "--no-system-time", "--time", "12"}, "You must specify a valid latitude/longitude pair or a state"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The file is written anew for each case, so the comparison at the end of the round cannot
        // be misled by an earlier one.
        WriteFile("[Init]\nstate=0\n");
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "init");
        Outcome r = Vexa(args, {kClock});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("vexa init: ") + c.message + "\n");
        EXPECT_EQ(ReadFile(), "[Init]\nstate=0\n");
    }
}

// Covers options that cannot be understood or that contradict each other. They end with status 2
// and a message that begins with the option at fault, before any entry is checked or saved.
TEST_F(InitCommandTest, OptionsThatCannotBeUsedAreNamed) {
    struct Case { std::vector<std::string> args; const char* named; };
    // The file here says nothing about the system time, and then the computer's time is in use, so
    // --zone and --date have nothing to act on without --no-system-time. An offset likewise
    // belongs to the manual zone only, because a listed zone brings its own.
    const Case cases[] = {
        {{"--device", "garmin"}, "--device: 'garmin' is not a device type 0 to 8 or its name"},
        {{"--port", "ttyUSB0"}, "--port: 'ttyUSB0' is not a port COM1 to COM4 or a device path"},
        {{"--region", "atlantis"}, "--region: 'atlantis' is not"},
        {{"--region", "67"}, "--region: '67' is not"},
        {{"--start", "42.5"}, "--start: '42.5' is not a start position LAT,LON"},
        {{"--start", "1,2", "--region", "NY"}, "--start and --region cannot both be given"},
        {{"--zone", "Eastern"}, "--zone needs --no-system-time"},
        {{"--date", "1/1/99"}, "--date needs --no-system-time"},
        {{"--no-system-time", "--zone", "mars"}, "--zone: 'mars' is not"},
        {{"--no-system-time", "--offset", "five"}, "--offset: 'five' is not a number of hours"},
        {{"--no-system-time", "--offset", "1", "--zone", "Pacific"}, "--offset is for --zone manual"},
        {{"--dst", "--no-dst", "--no-system-time"}, "--dst and --no-dst cannot both be given"},
        {{"--system-time", "--no-system-time"}, "--system-time and --no-system-time cannot both be given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        WriteFile("[Init]\n");
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "init");
        Outcome r = Vexa(args, {kClock});
        EXPECT_EQ(r.status, 2);
        // Searching backwards from position 0 can match only at the very start, so this tests the
        // beginning of the message and leaves the rest of its wording free.
        EXPECT_EQ(r.err.rfind(std::string("vexa init: ") + c.named, 0), 0u) << r.err;
        EXPECT_EQ(ReadFile(), "[Init]\n");
    }
    // A saved unticked box lets the time entries be given alone.
    WriteFile("[Init]\ndevice=7\nport=0\nstate=5\nsystime=0\n");
    Outcome r = Vexa({"init", "--zone", "pacific"}, {kClock});
    EXPECT_EQ(r.status, 0) << r.err;
    // Zone 4 is the Pacific row, reached here by its name in small letters.
    EXPECT_NE(ReadFile().find("timezone=4\n"), std::string::npos) << ReadFile();
}

// A stable name such as /dev/serial/by-id/... goes into section [Ports].
TEST_F(InitCommandTest, APortPathIsMappedToAFreeOrMatchingComPort) {
    const std::string byId = "/dev/serial/by-id/usb-Prolific_USB-Serial-if00-port0";
    const std::string entries = "[Init]\ndevice=3\nstate=5\n";
    struct Case { const char* ports; const char* portIndex; const char* after; };
    // A COM port already mapped to the path is used again. Otherwise the path goes to the first
    // one without a key: with COM1 and COM3 taken that is COM2, index 1, added at the end of the
    // section. The last row, with null fields, takes /dev/ttyS2, which COM3 stands for without any
    // key.
    const Case cases[] = {
        {"", "portIndex: 0\n", "[Ports]\nCOM1=/dev/serial/by-id/usb-Prolific_USB-Serial-if00-port0\n"},
        // COM2 already names it; COM1 is the user's.
        {"[Ports]\nCOM1=/dev/ttyUSB3\nCOM2=/dev/serial/by-id/usb-Prolific_USB-Serial-if00-port0\n", "portIndex: 1\n",
         "[Ports]\nCOM1=/dev/ttyUSB3\nCOM2=/dev/serial/by-id/usb-Prolific_USB-Serial-if00-port0\n"},
        {"[Ports]\nCOM1=/dev/ttyUSB3\nCOM3=/dev/ttyACM0\n", "portIndex: 1\n",
         "[Ports]\nCOM1=/dev/ttyUSB3\nCOM3=/dev/ttyACM0\nCOM2=/dev/serial/by-id/usb-Prolific_USB-Serial-if00-port0\n"},
        // A default mapping matches without a key being written.
        {"", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ports);
        // The port lines come before [Init], so the new key has to be placed inside its own
        // section and not simply at the end of the file.
        WriteFile(std::string(c.ports) + entries);
        const std::string path = c.portIndex ? byId : "/dev/ttyS2";
        Outcome r = Vexa({"init", "--port", path}, {kClock});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("portPath: " + path + "\n"), std::string::npos) << r.out;
        const std::string saved = ReadFile();
        if (!c.portIndex) {
            EXPECT_NE(r.out.find("portIndex: 2\n"), std::string::npos) << r.out;
            // A key that only repeats the default would be needless, so the section must not
            // appear at all.
            EXPECT_EQ(saved.find("[Ports]"), std::string::npos) << saved;
            continue;
        }
        EXPECT_NE(r.out.find(c.portIndex), std::string::npos) << r.out;
        EXPECT_NE(saved.find(c.after), std::string::npos) << saved;
        // The text before the digit, "portIndex: ", is 11 characters long, so index 11 is the
        // digit itself, and the saved port has to match the printed one.
        EXPECT_NE(saved.find(std::string("port=") + c.portIndex[11] + "\n"), std::string::npos) << saved;
    }
    // All four taken: nothing is written over.
    const std::string full = "[Ports]\nCOM1=/dev/a\nCOM2=/dev/b\nCOM3=/dev/c\nCOM4=/dev/d\n" + entries;
    WriteFile(full);
    Outcome r = Vexa({"init", "--port", byId}, {kClock});
    // With no free COM port the command gives up rather than replace a mapping the user made, and
    // the file stays as it was, the [Init] entries included.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("COM1 to COM4 are all mapped"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(), full);
    // Refused entries leave section [Ports] alone too.
    WriteFile("[Init]\ndevice=3\n");
    r = Vexa({"init", "--port", byId}, {kClock});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFile(), "[Init]\ndevice=3\n");
}

}  // namespace
}  // namespace vexa
