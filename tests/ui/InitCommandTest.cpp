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

struct Outcome {
    int status = -1;
    std::string out, err;
};

class InitCommandTest : public test::SettingsFixture {
protected:
    // `fileSizeLimit` bytes, when given, is all the command may write to a file:
    // a disk that fills up.
    Outcome Vexa(std::vector<std::string> args, std::vector<std::string> env, long fileSizeLimit = -1) {
        args.insert(args.begin(), VEXA_COMMAND);
        env.push_back("VEXA_CONFIG_DIR=" + dir_.string());
        env.push_back("PATH=/usr/bin:/bin");
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        // Pipes, not files: a file size limit must not cut the command's own output.
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe";
            return {};
        }
        pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            if (fileSizeLimit >= 0) {
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        Outcome r;
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        std::string* texts[2] = {&r.out, &r.err};
        for (int open = 2; open > 0;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0) continue;
                char buffer[4096];
                ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    texts[i]->append(buffer, static_cast<size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        int status = 0;
        if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
        return r;
    }
};

const std::string kClock = "VEXA_FAKE_CLOCK=2026-12-22T10:00:00,300,0";

TEST_F(InitCommandTest, PrintsTheAcceptedRecordAndSavesIt) {
    WriteFile("[Init]\ndevice=3\nport=0\nsettings=4800,8,N,1\nstate=0\nlat=42 30\nlon=-71 30\n"
              "systime=1\ntimezone=1\noffset=-5.000000\n");
    Outcome r = Vexa({"init", "--auto"}, {kClock});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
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
        EXPECT_NE(r.out.find(std::string(c.date) + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(std::string(c.time) + "\n"), std::string::npos) << r.out;
        EXPECT_EQ(ReadFile(), c.saved);
    }
}

// The computer's own clock under TZ: whatever the zone and season, the GMT
// texts are the moment's (taken between a reading before and one after).
TEST_F(InitCommandTest, TheComputersZoneGivesTheTrueGmtTime) {
    if (!std::filesystem::exists("/usr/share/zoneinfo/Asia/Kolkata")) GTEST_SKIP() << "no zone database (Debian: tzdata)";
    struct Case { const char* tz; const char* timezone; const char* offset; };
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
        WriteFile("[Init]\ndevice=7\nport=0\nstate=5\ntimezone=1\noffset=-5\n");
        const std::time_t before = std::time(nullptr);
        Outcome r = Vexa({"init", "--auto"}, {std::string("TZ=") + c.tz});
        const std::time_t after = std::time(nullptr);
        ASSERT_EQ(r.status, 0) << r.err;
        bool matched = false;
        for (std::time_t at = before; at <= after && !matched; ++at)
            matched = r.out.find(gmt(at)) != std::string::npos;
        EXPECT_TRUE(matched) << r.out << "expected\n" << gmt(before);
        EXPECT_NE(ReadFile().find(std::string("timezone=") + c.timezone + "\n"), std::string::npos) << ReadFile();
        EXPECT_NE(ReadFile().find(std::string("offset=") + c.offset + "\n"), std::string::npos) << ReadFile();
    }
}

TEST_F(InitCommandTest, PrintsTheFirstFailingMessageAndChangesNothing) {
    struct Case { const char* file; const char* message; };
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
        std::filesystem::remove(file_);
        if (c.file) WriteFile(c.file);
        Outcome r = Vexa({"init", "--auto"}, {kClock});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.message);
        if (c.file) EXPECT_EQ(ReadFile(), c.file); else EXPECT_FALSE(std::filesystem::exists(file_));
    }
}

// Read as empty, the file would fail the first check for the wrong reason.
TEST_F(InitCommandTest, ASettingsFileThatCannotBeReadIsNamedWithItsReason) {
    std::filesystem::create_directory(file_);
    Outcome r = Vexa({"init", "--auto"}, {kClock});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "cannot read " + file_.string() + ": Is a directory\n");
    EXPECT_TRUE(std::filesystem::is_directory(file_));
    EXPECT_TRUE(std::filesystem::is_empty(file_));
}

// The record is accepted and printed; that it was not kept is said, not hidden.
TEST_F(InitCommandTest, ASaveThatFailsIsReportedOnStandardError) {
    constexpr const char* kSaved = "[Init]\ndevice=3\nport=0\nsettings=4800,8,N,1\nstate=0\nlat=42 30\nlon=-71 30\n"
                                   "systime=1\ntimezone=1\noffset=-5.000000\n";
    WriteFile(kSaved);
    Outcome full = Vexa({"init", "--auto"}, {kClock}, 16);
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.out.find("deviceIndex: 3\n"), std::string::npos) << full.out;
    EXPECT_EQ(full.err, "cannot save " + file_.string() + ": File too large\n");
    EXPECT_EQ(ReadFile(), kSaved);
    EXPECT_EQ(std::vector<std::filesystem::path>(std::filesystem::directory_iterator(dir_), {}).size(), 1u);

    // A folder the user may not write to; root may write anywhere.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    if (::access(dir_.c_str(), W_OK) != 0) {
        Outcome locked = Vexa({"init", "--auto"}, {kClock});
        EXPECT_EQ(locked.status, 1);
        EXPECT_EQ(locked.err, "cannot save " + file_.string() + ": Permission denied\n");
        EXPECT_EQ(ReadFile(), kSaved);
    }
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
}

TEST_F(InitCommandTest, RejectsABadFakeClockAndBadArguments) {
    for (const char* clock : {"2026-12-22", "2026-13-22T10:00:00,300,0", "2026-12-22T24:00:00,300,0",
                              "2026-12-22T10:00:00,abc,0", "2026-12-22T10:00:00,300,2", "2026-12-22T10:00:00,300"}) {
        Outcome r = Vexa({"init", "--auto"}, {std::string("VEXA_FAKE_CLOCK=") + clock});
        EXPECT_EQ(r.status, 2) << clock;
        EXPECT_NE(r.err.find("VEXA_FAKE_CLOCK"), std::string::npos) << clock;
    }
    Outcome bad = Vexa({"init", "--bogus"}, {});
    EXPECT_EQ(bad.status, 2);
    Outcome help = Vexa({"init", "--help"}, {});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--auto"), std::string::npos);
    EXPECT_NE(help.out.find("VEXA_FAKE_CLOCK"), std::string::npos);
}

}  // namespace
}  // namespace vexa
