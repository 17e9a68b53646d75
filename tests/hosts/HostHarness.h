#pragma once
// What the tests of the host commands share: a settings folder of the test's
// own, the simulated receiver on a pseudo-terminal mapped to COM1, and the vexa
// program run as a user runs it, without a display unless asked for.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/sim/Simulator.h"

extern char** environ;

namespace vexa::hosts::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Generous: only a broken command takes this long, also under a sanitizer on
// two loaded cores.
inline constexpr auto kPatience = 90s;

inline std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct Outcome {
    int status = -1;  // exit status; 128 + signal when killed; -1 when it did not end
    std::string out, err;
};

// One run of vexa with its output in files of the folder.
class Running {
public:
    Running(const fs::path& dir, std::vector<std::string> args, const std::vector<std::string>& environment)
        : out_(dir / ("run" + std::to_string(Number()) + ".out")), err_(dir / ("run" + std::to_string(Number()) + ".err")) {
        ++Number();
        args.insert(args.begin(), VEXA_PROGRAM);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        env_ = environment;
        std::vector<char*> envp;
        for (std::string& e : env_) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (pid_ < 0) ADD_FAILURE() << "cannot run " << VEXA_PROGRAM;
    }
    ~Running() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    std::string Out() const { return ReadWhole(out_); }
    std::string Err() const { return ReadWhole(err_); }

    // Waits until `done` holds for what it printed so far; false when it ended
    // first or kPatience passed.
    bool WaitForOutput(const std::function<bool(const std::string& out, const std::string& err)>& done) {
        const auto deadline = SteadyClock::now() + kPatience;
        while (SteadyClock::now() < deadline) {
            if (done(Out(), Err())) return true;
            if (Ended()) return done(Out(), Err());
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    void Signal(int number) {
        if (pid_ > 0) ::kill(pid_, number);
    }

    // What the running program maps (/proc/PID/maps); empty once it ended.
    std::string Maps() const { return pid_ > 0 ? ReadWhole("/proc/" + std::to_string(pid_) + "/maps") : std::string(); }

    // Waits for the end; a run that outlives kPatience is killed and fails.
    Outcome Finish() {
        const auto deadline = SteadyClock::now() + kPatience;
        while (!Ended()) {
            if (SteadyClock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &raw_, 0);
                pid_ = -1;
                ADD_FAILURE() << "vexa did not end; it printed:\n" << Out() << Err();
                return Outcome{-1, Out(), Err()};
            }
            std::this_thread::sleep_for(20ms);
        }
        Outcome o;
        o.status = WIFEXITED(raw_) ? WEXITSTATUS(raw_) : 128 + WTERMSIG(raw_);
        o.out = Out();
        o.err = Err();
        return o;
    }

private:
    static int& Number() {
        static int n = 0;
        return n;
    }

    bool Ended() {
        if (pid_ <= 0) return true;
        if (::waitpid(pid_, &raw_, WNOHANG) != pid_) return false;
        pid_ = -1;
        return true;
    }

    fs::path out_, err_;
    std::vector<std::string> env_;
    pid_t pid_ = -1;
    int raw_ = 0;
};

class HostCommand : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = fs::temp_directory_path() / ("vexa-host-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "config");
    }
    void TearDown() override {
        simulator_.reset();
        fs::remove_all(dir_);
    }

    fs::path Config() const { return dir_ / "config" / "vexa32.ini"; }

    // The settings a user would have saved for receiver type `device` on COM1,
    // starting near the simulator's track.
    void SaveSettings(int device, const std::string& lineSettings = "4800,8,N,1") {
        std::ofstream(Config(), std::ios::app) << "[Init]\ndevice=" << device
                                               << "\nport=0\nsettings=" << lineSettings
                                               << "\nstate=0\nlat=42.4\nlon=-71.6\nsystime=1\ntimezone=0\noffset=0\n";
    }
    void MapCom1(const std::string& path) { std::ofstream(Config(), std::ios::app) << "[Ports]\nCOM1=" << path << "\n"; }

    // Plays receiver type `device` on COM1, its track starting at 42.5,-71.5.
    sim::Simulator& Simulate(int device) {
        sim::Options options;
        options.device = device;
        simulator_ = std::make_unique<sim::Simulator>(options);
        std::string error;
        EXPECT_TRUE(simulator_->Start(&error)) << error;
        MapCom1(simulator_->SlavePath());
        return *simulator_;
    }

    // The environment of a user's shell, without a display unless `display`,
    // with the test's settings folder.
    std::vector<std::string> Environment(bool display = false) const {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string_view entry = *e;
            bool dropped = false;
            for (std::string_view name : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "VEXA_CONFIG_DIR="})
                dropped = dropped || entry.substr(0, name.size()) == name;
            if (!dropped) env.emplace_back(entry);
        }
        env.push_back("VEXA_CONFIG_DIR=" + (dir_ / "config").string());
        if (display) env.push_back("QT_QPA_PLATFORM=offscreen");
        return env;
    }

    std::unique_ptr<Running> Start(std::vector<std::string> args, bool display = false) {
        return std::make_unique<Running>(dir_, std::move(args), Environment(display));
    }
    Outcome Vexa(std::vector<std::string> args, bool display = false) { return Start(std::move(args), display)->Finish(); }

    fs::path dir_;
    std::unique_ptr<sim::Simulator> simulator_;
};

}  // namespace vexa::hosts::test

namespace vexa::hosts::test {

// The text of `key`'s value in one JSON line as printed ("42.5", "\"07:00:01\""),
// empty when the key is missing. The lines hold no nested objects.
inline std::string JsonField(const std::string& line, const std::string& key) {
    const std::string tag = "\"" + key + "\":";
    size_t at = line.find(tag);
    if (at == std::string::npos) return {};
    at += tag.size();
    size_t end = at;
    if (end < line.size() && line[end] == '"') {
        for (++end; end < line.size() && line[end] != '"'; ++end)
            if (line[end] == '\\') ++end;
        ++end;
    } else {
        end = line.find_first_of(",}", at);
    }
    return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

inline double JsonNumber(const std::string& line, const std::string& key) {
    std::string text = JsonField(line, key);
    double value = -1e300;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The value of `key` in section [Init] of a settings file, empty when missing.
inline std::string InitValue(const fs::path& file, const std::string& key) {
    bool inInit = false;
    for (const std::string& line : Lines(ReadWhole(file))) {
        if (!line.empty() && line[0] == '[') inInit = line.rfind("[Init]", 0) == 0;
        else if (inInit && line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return {};
}

}  // namespace vexa::hosts::test
