#pragma once
// Starting and stopping the worker thread of one tracking run, for the hosts
// (the control, `vexa link`) and the tests, so that none of them hand-rolls the
// thread and its flags.
//
// Threads: Start, Stop and the destructor are called from one host thread;
// LastFailure from any. The worker reads the record as described in
// receiver/GpsReceiver.h.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Port.h"

namespace vexa {

class CGpsReceiver;
class IPort;
struct ReceiverConfig;
class IUserInterface;

// Opens the port of `portIndex` (0 is "COM1") for the worker; null when it
// cannot be opened. Called on the worker thread.
using PortOpener = std::function<std::unique_ptr<IPort>(int32_t portIndex)>;

// Opens the port of `config`, its resolved device path (settings/PortMap.h),
// as an exclusive serial port. On failure `why`, when given, says which port
// and path and why, e.g. "COM1 (/dev/ttyUSB0): no such device".
std::unique_ptr<IPort> OpenConfiguredPort(const ReceiverConfig& config, std::string* why = nullptr);
// The same on the path `path` of port index `portIndex`.
std::unique_ptr<IPort> OpenPortPath(int32_t portIndex, const std::string& path,
                                    std::string* why = nullptr);

// How long the worker keeps a status without a valid unit from the receiver,
// and how long it waits between attempts to reopen a port that went away.
struct LinkTiming {
    std::chrono::milliseconds silence{10000};
    std::chrono::milliseconds reopen{1000};
};

// Everything a worker is given besides its record.
struct WorkerSetup {
    // Empty: the port path of the configuration.
    PortOpener open;
    // Shows the failure messages; null: the process's one (UserInterface()),
    // looked up when a message is shown.
    IUserInterface* ui = nullptr;
    LinkTiming timing;
    // Told the text of a failure that ends the worker, before its message is
    // shown; for an open failure the text ends with the reason.
    std::function<void(const std::string& text)> failed;
    // Writes "state" = "0" to the settings file when the receiver reaches a
    // fix; off for a run on a configuration a host made for itself.
    bool saveState = true;
    // How reads on the configured line end: Quiet for hosts that publish each
    // fix as it arrives.
    ReadMode readMode = ReadMode::Window;
    // Reads on the transfer line end once the receiver's answer has arrived
    // (ReadMode::Arrival), not after the whole read time-out, so a transfer
    // runs at the line's pace.
    bool quickTransfers = false;
    // Told on the worker's thread after a read whose units the decoder took,
    // and when the status fell for a receiver gone quiet: the record may
    // have changed. Must not block.
    std::function<void()> decoded;
};

// The worker's body. ReceiverThreadProc is this with the default setup.
uint32_t RunReceiverThread(CGpsReceiver* receiver, const WorkerSetup& setup);
uint32_t RunReceiverThread(CGpsReceiver* receiver, const PortOpener& open);

class CLinkRunner {
public:
    // An empty opener means the configuration's port; a null `ui` the process's
    // user interface. Several runners, each with its own interface, may live
    // in one process.
    explicit CLinkRunner(PortOpener open = {}, IUserInterface* ui = nullptr,
                         LinkTiming timing = {});
    ~CLinkRunner();  // stops a running worker
    CLinkRunner(const CLinkRunner&) = delete;
    CLinkRunner& operator=(const CLinkRunner&) = delete;

    // Sets `threadRunning` and starts the worker on `receiver`, which must
    // outlive it. The caller resets the record first. False, changing nothing,
    // while a worker started here has not been stopped. Clears LastFailure.
    // `saveState` as in WorkerSetup, for this run.
    bool Start(CGpsReceiver& receiver, bool saveState = true);

    // For the runs started from now on: the read mode of the configured line
    // and quick transfers, as in WorkerSetup.
    void SetReads(ReadMode configured, bool quickTransfers) {
        setup_.readMode = configured;
        setup_.quickTransfers = quickTransfers;
    }
    // Told as WorkerSetup::decoded. Set before Start.
    void OnDecoded(std::function<void()> decoded) { setup_.decoded = std::move(decoded); }

    // Raises `stopRequested` and waits until the worker has closed the port and
    // ended. Returns at once when no worker was started.
    void Stop();
    // Raises `stopRequested` without waiting: stopping many runners, raise
    // every one first and then Stop each, so that their waits overlap.
    void RequestStop();

    // True between a successful Start and the next Stop, even when the worker
    // has already ended on its own (a failure); see `threadRunning` for that.
    bool Started() const { return thread_.joinable(); }

    // Why the last worker ended on its own: the message it showed, and for a
    // port that would not open the port, its path and the reason, e.g.
    // "Can't open specified COM port. COM1 (/dev/ttyUSB0): no such device".
    // Empty while it runs or when it ended on Stop. Kept after Stop until the
    // next Start.
    std::string LastFailure() const;

    // Told on the worker's thread, after `threadRunning` cleared, each time a
    // worker started here ends on its own (not on Stop). Set before Start.
    void OnEndedByItself(std::function<void()> ended) { ended_ = std::move(ended); }

    // The worker's thread, for measuring its CPU time.
    std::thread::native_handle_type NativeHandle() { return thread_.native_handle(); }

private:
    WorkerSetup setup_;
    CGpsReceiver* receiver_ = nullptr;
    mutable std::mutex failureLock_;
    std::string failure_;
    std::function<void()> ended_;
    std::thread thread_;
};

}  // namespace vexa
