#pragma once
// A control in a settings folder of its own, with the user interface and the
// watchdog's notifications recorded instead of shown, and the receiver
// simulator on a pseudo-terminal mapped to COM1 when a test asks for it.
//
// Threads: the test's thread is the host's thread; it runs the control and
// pumps its events. The worker and the simulator run threads of their own.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apps/sim/Simulator.h"
#include "control/VEXACtrl.h"
#include "control/core/ControlCorePrivate.h"
#include "platform/Clock.h"
#include "platform/PrivateProfile.h"
#include "platform/UserInterface.h"
#include "tests/e2e/LinkHarness.h"

namespace vexa::test {

using namespace std::chrono_literals;

// Keeps messages and help requests instead of showing them; any thread.
class RecordingUi final : public IUserInterface {
public:
    void ShowMessage(std::string_view text, MessageIcon, const std::atomic<int32_t>*) override {
        std::lock_guard guard(mutex_);
        messages_.emplace_back(text);
    }
    void ShowHelp(std::string_view file, uint32_t context) override {
        std::lock_guard guard(mutex_);
        help_.push_back(std::string(file) + " " + std::to_string(context));
    }
    std::vector<std::string> Messages() const {
        std::lock_guard guard(mutex_);
        return messages_;
    }
    void Clear() {
        std::lock_guard guard(mutex_);
        messages_.clear();
        help_.clear();
    }
    std::vector<std::string> Help() const {
        std::lock_guard guard(mutex_);
        return help_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_, help_;
};

struct Notification {
    int kind = 0;
    QString text;
};

// Runs the host's event loop until `condition` holds or `limit` has passed.
inline bool Pump(const std::function<bool()>& condition,
                 std::chrono::milliseconds limit = e2e::kDeadline) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
    }
}

// Moves a fixed clock on by a second every few milliseconds, so that a wait
// measured in wall-clock seconds ends without the test waiting for it.
class RunningClock {
public:
    explicit RunningClock(FixedClock& clock) : clock_(clock), thread_([this] {
        while (!done_) {
            clock_.AdvanceSeconds(1);
            std::this_thread::sleep_for(2ms);
        }
    }) {}
    ~RunningClock() {
        done_ = true;
        thread_.join();
    }

private:
    FixedClock& clock_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class ControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUserInterface(&ui_);
        // COM1 is a device that does not exist, until a test starts the simulator.
        ASSERT_TRUE(profile::WriteString("Ports", "COM1", (config_.Path() / "no-port").string()));
        control_ = std::make_unique<CVEXACtrl>();
        D().notifier = [this](int kind, const std::string& text) {
            notifications_.push_back({kind, QString::fromStdString(text)});
        };
    }

    void TearDown() override {
        control_.reset();
        // A control destroyed while tracking stops beside the test; it has
        // stopped before the settings folder goes.
        FinishPendingStops();
        if (sim_) sim_->Stop();
        SetUserInterface(nullptr);
        SetClock(nullptr);
    }

    CVEXACtrl& Control() { return *control_; }
    CVEXACtrlAccess::Impl& D() { return CVEXACtrlAccess::Of(*control_); }
    CGpsReceiver& Receiver() { return D().receiver; }
    std::filesystem::path SettingsFile() const { return config_.Path() / "vexa32.ini"; }

    // Starts the simulator and maps COM1 to it.
    void StartSimulator(sim::Options options) {
        sim_ = std::make_unique<sim::Simulator>(std::move(options));
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
        ASSERT_TRUE(profile::WriteString("Ports", "COM1", sim_->SlavePath()));
    }

    // Saved settings that pass the entry check: `device` on COM1 at its
    // default line settings, starting at 42.5, -71.5.
    void SaveSettings(int device, const std::string& lineSettings = "") {
        std::string text = "[Init]\ndevice=" + std::to_string(device) +
                           "\nport=0\nstate=0\nlat=42 30\nlon=-71 30\n";
        if (!lineSettings.empty()) text += "settings=" + lineSettings + "\n";
        if (sim_) text += "[Ports]\nCOM1=" + sim_->SlavePath() + "\n";
        std::ofstream(SettingsFile(), std::ios::binary) << text;
    }

    std::string Saved(const char* key) {
        return profile::GetString("Init", key, "<missing>", 100, SettingsFile());
    }

    std::string Messages() const {
        std::string text;
        for (const std::string& m : ui_.Messages()) text += "[" + m + "] ";
        return text.empty() ? "no messages" : text;
    }

    e2e::TempConfigDir config_;
    RecordingUi ui_;
    std::unique_ptr<sim::Simulator> sim_;
    std::vector<Notification> notifications_;
    std::unique_ptr<CVEXACtrl> control_;
};

}  // namespace vexa::test
