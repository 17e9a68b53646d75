// Runs the built `vexa init --auto` as a user would, with its own settings
// directory and a fixed clock.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

std::string Slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class InitCommandTest : public test::SettingsFixture {
protected:
    Outcome Vexa(std::vector<std::string> args, std::vector<std::string> env) {
        args.insert(args.begin(), VEXA_COMMAND);
        env.push_back("VEXA_CONFIG_DIR=" + dir_.string());
        env.push_back("PATH=/usr/bin:/bin");
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const auto out = dir_ / "stdout", err = dir_ / "stderr";
        pid_t pid = ::fork();
        if (pid == 0) {
            int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(o, 1);
            ::dup2(e, 2);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        Outcome r;
        int status = 0;
        if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
        r.out = Slurp(out);
        r.err = Slurp(err);
        std::filesystem::remove(out);
        std::filesystem::remove(err);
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
              "settings: 4800,8,N,1\n"
              "latitudeText: 4230.000\n"
              "latitudeHemisphere: N\n"
              "longitudeText: 07130.000\n"
              "longitudeHemisphere: W\n"
              "latitude: 42.5\n"
              "longitude: -71.5\n"
              "dateText: 221226\n"
              "timeText: 150000\n");
}

TEST_F(InitCommandTest, UsesTheClocksDateZoneAndDaylightSaving) {
    struct Case { const char* file; const char* clock; const char* date; const char* time; const char* saved; };
    const Case cases[] = {
        // Pacific computer in summer: GMT is local + 7 hours.
        {"[Init]\ndevice=7\nport=1\nstate=5\n", "2026-06-30T20:30:15,480,1", "dateText: 010726", "timeText: 033015",
         "[Init]\ndevice=7\nport=1\nstate=5\nsettings=4800,8,N,1\nsystime=1\ntimezone=4\noffset=-8.000000\n"},
        // An unmapped zone keeps the saved manual offset.
        {"[Init]\ndevice=1\nport=3\nstate=59\ntimezone=0\noffset=-4\n", "2024-02-28T22:00:00,0,0", "dateText: 290224",
         "timeText: 020000",
         "[Init]\ndevice=1\nport=3\nstate=59\ntimezone=0\noffset=-4.000000\nsettings=9600,8,N,1\nsystime=1\n"},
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
