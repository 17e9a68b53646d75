#pragma once
// One tracking run as a host would make it, against the receiver simulator:
// a private settings folder whose section "Ports" maps COM1 to the
// simulator's pseudo-terminal and whose section "Init" holds what a user would
// have saved, the record set up from it as a host's silent start does, and the
// real worker thread on the real serial port.
//
// Threads: the test's own thread drives everything here; the worker and the
// simulator each run one thread of their own. The test reads doubles and
// texts of the record only through Take(), which takes the record's lock.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apps/sim/Simulator.h"
#include "platform/RecordingPort.h"
#include "platform/UserInterface.h"
#include "receiver/GpsReceiver.h"
#include "link/LinkRunner.h"

namespace vexa::e2e {

using namespace std::chrono_literals;

// Generous: the tests run on loaded machines and under ThreadSanitizer.
inline constexpr std::chrono::milliseconds kDeadline = 20s;

// Polls `condition` every 10 ms until it holds or `limit` has passed.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = kDeadline);

// A settings folder of its own, named by VEXA_CONFIG_DIR for the whole process.
// Set before any thread starts, removed on destruction.
class TempConfigDir {
public:
    TempConfigDir();
    ~TempConfigDir();
    TempConfigDir(const TempConfigDir&) = delete;
    TempConfigDir& operator=(const TempConfigDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Keeps the worker's failure messages instead of showing them.
class RecordingUserInterface final : public IUserInterface {
public:
    void ShowMessage(std::string_view text, MessageIcon icon,
                     const std::atomic<int32_t>* abandon) override;
    void ShowHelp(std::string_view file, uint32_t context) override;
    std::vector<std::string> Messages() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
};

struct LinkOptions {
    std::string settings;          // the link's settings text; empty: the device's default
    double startLatitude = 42.3;   // the configured start, in the simulator's quadrant
    double startLongitude = -71.2;
};

class LinkHarness {
public:
    LinkHarness(sim::Options simOptions, LinkOptions linkOptions = {});
    ~LinkHarness();
    LinkHarness(const LinkHarness&) = delete;
    LinkHarness& operator=(const LinkHarness&) = delete;

    // Starts the simulator and maps COM1 to it; false (with the reason) when
    // the simulator cannot start.
    bool StartSimulator(std::string* error);
    // Saves the settings (keys of section "Init" the test has not saved
    // itself), accepts them as the dialog's auto-accept does, sets the record
    // up and starts the worker, as Start would. Throws when they are refused.
    void StartWorker();
    // Called on the worker's thread before each read of its port, once what
    // the read before brought has been decoded: each moment of the record
    // between two reads. Set before StartWorker.
    void BeforeEachRead(std::function<void()> observer);
    // Raises the stop flag and waits for the worker to end.
    void StopWorker();
    bool WorkerRunning() const;

    CGpsReceiver& Receiver() { return *receiver_; }
    CLinkRunner& Runner() { return runner_; }
    sim::Simulator& Sim() { return *sim_; }
    RecordingUserInterface& Ui() { return ui_; }
    const std::filesystem::path& ConfigDir() const { return config_.Path(); }
    Fix Take();

    // Waits until the record shows a fix (status 2 or 3) and the simulator has
    // sent `moreFixes` further reports after it was first seen.
    bool WaitForFix(size_t moreFixes = 2);

    // Waits until no byte has been counted for half a second.
    bool WaitForQuiet();

    // The failure messages shown so far, joined for an assertion's output.
    std::string MessagesText() const;

    // The writes and line settings the worker made on its port, in its own
    // order: what no delay of the simulator's thread can reorder.
    std::vector<RecordingPort::Event> PortCalls() const;

private:
    std::unique_ptr<IPort> OpenLogged(int32_t portIndex);

    std::function<void()> beforeRead_;
    mutable std::mutex portCallsMutex_;
    std::vector<RecordingPort::Event> portCalls_;
    TempConfigDir config_;
    sim::Options simOptions_;
    LinkOptions linkOptions_;
    std::unique_ptr<sim::Simulator> sim_;
    std::unique_ptr<CGpsReceiver> receiver_;
    RecordingUserInterface ui_;
    CLinkRunner runner_;
};

// Posts a transfer as the control does: under the record's lock clear
// `transferComplete`, set the cursor, the route number and, for an upload, the
// list; for a download empty the list; then the command.
void PostUpload(CGpsReceiver& receiver, int32_t route, const std::vector<Waypoint>& list);
void PostDownload(CGpsReceiver& receiver, int32_t route);

// Waits for the end of a posted transfer as the control does: true once
// `transferComplete` is set, false after 10 s without progress of the cursor
// (uploads) or the count (downloads). Withdraws a command still posted and
// sets `transferComplete` afterwards in either case, which returns the line to
// the configured settings.
bool WaitForTransfer(CGpsReceiver& receiver, bool upload);

// The line the link applies for a settings text, as the simulator compares it.
sim::Line ExpectedLine(const std::string& settings);

}  // namespace vexa::e2e
