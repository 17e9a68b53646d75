#pragma once
// What the link tests share on every platform: a settings folder of their
// own, user interfaces that record or hold messages, and a scripted port that
// logs every call the worker makes on it. LinkTestSupport.h adds what needs a
// pseudo-terminal.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Environment.h"
#include "platform/Port.h"
#include "platform/PrivateProfile.h"
#include "platform/RecordingPort.h"
#include "platform/UserInterface.h"
#include "receiver/GpsReceiver.h"
#include "receiver/ReceiverConfig.h"
#include "settings/PortMap.h"

namespace vexa::test {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Generous: only a broken worker takes this long.
inline constexpr auto kPatience = 20s;

// Polls `done` every few milliseconds until it holds or kPatience runs out.
inline bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = SteadyClock::now() + kPatience;
    while (!done()) {
        if (SteadyClock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A settings folder of the test's own, with VEXA_CONFIG_DIR pointing at it.
class SettingsFolder {
public:
    SettingsFolder() {
        // A name of its own: create_directory fails on one that exists.
        std::random_device random;
        for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
            const auto dir = std::filesystem::temp_directory_path() / ("vexa-link-" + std::to_string(random()));
            std::error_code ec;
            if (std::filesystem::create_directory(dir, ec)) dir_ = dir;
        }
        if (dir_.empty()) ADD_FAILURE() << "no settings folder could be made";
        SetEnvironment("VEXA_CONFIG_DIR", dir_.string());
    }
    ~SettingsFolder() {
        UnsetEnvironment("VEXA_CONFIG_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    const std::filesystem::path& Dir() const { return dir_; }
    void MapPort(int number, const std::string& path) {
        ASSERT_TRUE(profile::WriteString("Ports", "COM" + std::to_string(number), path));
    }

private:
    std::filesystem::path dir_;
};

// Records each message; returns at once, or, when holding, stays until the
// abandon flag rises (or kPatience passes, which the test reports). Installed
// as the process's interface unless it is handed to a runner alone.
class TestUi final : public IUserInterface {
public:
    enum Scope { Process, Own };
    explicit TestUi(bool hold = false, Scope scope = Process) : hold_(hold), scope_(scope) {
        if (scope_ == Process) SetUserInterface(this);
    }
    ~TestUi() override {
        if (scope_ == Process) SetUserInterface(nullptr);
    }

    void ShowMessage(std::string_view text, MessageIcon icon,
                     const std::atomic<int32_t>* abandon) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            messages_.emplace_back(text);
            icons_.push_back(icon);
            abandons_.push_back(abandon);
            open_ = true;
        }
        changed_.notify_all();
        if (hold_ && abandon != nullptr) {
            const auto deadline = SteadyClock::now() + kPatience;
            while (abandon->load() == 0 && SteadyClock::now() < deadline)
                std::this_thread::sleep_for(2ms);
            std::lock_guard<std::mutex> guard(mutex_);
            abandoned_ = abandon->load() != 0;
        }
        std::lock_guard<std::mutex> guard(mutex_);
        open_ = false;
    }
    void ShowHelp(std::string_view, uint32_t) override {}

    bool WaitForOpenMessage() {
        std::unique_lock<std::mutex> guard(mutex_);
        return changed_.wait_for(guard, kPatience, [&] { return open_; });
    }
    std::vector<std::string> Messages() {
        std::lock_guard<std::mutex> guard(mutex_);
        return messages_;
    }
    std::vector<const std::atomic<int32_t>*> Abandons() {
        std::lock_guard<std::mutex> guard(mutex_);
        return abandons_;
    }
    std::vector<MessageIcon> Icons() {
        std::lock_guard<std::mutex> guard(mutex_);
        return icons_;
    }
    bool Abandoned() {
        std::lock_guard<std::mutex> guard(mutex_);
        return abandoned_;
    }

private:
    bool hold_;
    Scope scope_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> messages_;
    std::vector<MessageIcon> icons_;
    std::vector<const std::atomic<int32_t>*> abandons_;
    bool open_ = false;
    bool abandoned_ = false;
};

// The far side of a scripted port: a recording port behind a mutex, the
// reads it serves, and a transcript of every call in order ("READ 5",
// "SET 4800 N 8 1", "WRITE", "CLOSE", ...). A hook runs on the worker thread at
// the start of each read, before the read is served: the test posts commands
// there, between two reads, as the control would. Inspect it after the worker
// has been joined.
struct Script {
    struct Reply {
        long result;
        std::vector<uint8_t> bytes;
    };
    std::mutex mutex;
    RecordingPort recording;
    std::vector<std::string> transcript;
    std::vector<Reply> replies;  // served in order; then reads bring nothing
    size_t nextReply = 0;
    int reads = 0;
    std::function<void(int read)> onRead;  // read counts from 1
    bool failTimeouts = false;
    int failSettingsCall = 0;  // the n-th SetLineSettings fails (1-based), 0 never
    std::vector<ReadMode> modes;  // each read mode set, in order

    void Data(std::string_view bytes) {
        replies.push_back({static_cast<long>(bytes.size()), {bytes.begin(), bytes.end()}});
    }
    void Silence() { replies.push_back({0, {}}); }

    std::string Transcript() {
        std::string all;
        for (const std::string& word : transcript) all += (all.empty() ? "" : " ") + word;
        return all;
    }
};

class ScriptedPort final : public IPort {
public:
    explicit ScriptedPort(std::shared_ptr<Script> script) : s_(std::move(script)) {}
    ~ScriptedPort() override { Log("CLOSE"); }

    long Read(uint8_t* buffer, size_t capacity) override {
        int read;
        {
            std::lock_guard<std::mutex> guard(s_->mutex);
            read = ++s_->reads;
        }
        if (s_->onRead) s_->onRead(read);
        std::lock_guard<std::mutex> guard(s_->mutex);
        long result = 0;
        if (s_->nextReply < s_->replies.size()) {
            Script::Reply& reply = s_->replies[s_->nextReply++];
            result = reply.result;
            if (result > 0) {
                result = std::min<long>(result, static_cast<long>(capacity));
                std::copy(reply.bytes.begin(), reply.bytes.begin() + result, buffer);
            }
        }
        s_->transcript.push_back("READ " + std::to_string(result));
        return result;
    }
    long Write(const uint8_t* data, size_t length) override {
        std::lock_guard<std::mutex> guard(s_->mutex);
        s_->transcript.push_back("WRITE");
        return s_->recording.Write(data, length);
    }
    bool SetTimeouts() override {
        std::lock_guard<std::mutex> guard(s_->mutex);
        if (s_->failTimeouts) {
            s_->transcript.push_back("TIMEOUTS!");
            return false;
        }
        s_->transcript.push_back("TIMEOUTS");
        return s_->recording.SetTimeouts();
    }
    bool SetLineSettings(const LineSettings& settings) override {
        std::lock_guard<std::mutex> guard(s_->mutex);
        ++settingsCalls_;
        std::string word = "SET " + std::to_string(settings.baud) + ' ' + settings.parity + ' ' +
                           std::to_string(settings.dataBits) + ' ' +
                           std::to_string(settings.stopBits);
        if (settingsCalls_ == s_->failSettingsCall) {
            s_->transcript.push_back(word + '!');
            return false;
        }
        s_->transcript.push_back(word);
        return s_->recording.SetLineSettings(settings);
    }
    bool SetDtr(bool raised) override {
        std::lock_guard<std::mutex> guard(s_->mutex);
        s_->transcript.push_back(raised ? "DTR+" : "DTR-");
        return s_->recording.SetDtr(raised);
    }
    bool SetRts(bool raised) override {
        std::lock_guard<std::mutex> guard(s_->mutex);
        s_->transcript.push_back(raised ? "RTS+" : "RTS-");
        return s_->recording.SetRts(raised);
    }
    bool Purge() override {
        std::lock_guard<std::mutex> guard(s_->mutex);
        s_->transcript.push_back("PURGE");
        return s_->recording.Purge();
    }
    void SetReadMode(ReadMode mode) override {
        std::lock_guard<std::mutex> guard(s_->mutex);
        s_->modes.push_back(mode);
    }

private:
    void Log(const char* word) {
        std::lock_guard<std::mutex> guard(s_->mutex);
        s_->transcript.push_back(word);
    }
    std::shared_ptr<Script> s_;
    int settingsCalls_ = 0;
};

// A record configured as the Initialize dialog would leave it, its port
// resolved through the settings folder of the moment.
inline void Configure(CGpsReceiver& r, int device, const char* settings, int portIndex = 0) {
    ReceiverConfig config{};
    config.deviceIndex = device;
    config.portIndex = portIndex;
    ResolvePortPath(config);
    std::snprintf(config.settings, sizeof config.settings, "%s", settings);
    SetStartPosition(config, 42.5, -71.5);
    std::snprintf(config.dateText, sizeof config.dateText, "%s", "040798");
    std::snprintf(config.timeText, sizeof config.timeText, "%s", "123000");
    PrepareRun(r, config);
}

}  // namespace vexa::test
