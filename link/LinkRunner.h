#pragma once
// Starting and stopping the worker thread of one tracking run, for the hosts
// (the control, `vexa link`) and the tests, so that none of them hand-rolls the
// thread and its flags.
//
// Threads: Start, Stop and the destructor are called from one host thread. The
// worker reads the record as described in receiver/GpsReceiver.h.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace vexa {

class CGpsReceiver;
class IPort;

// Opens the port of `portIndex` (0 is "COM1") for the worker; null when it
// cannot be opened. Called on the worker thread.
using PortOpener = std::function<std::unique_ptr<IPort>(int32_t portIndex)>;

// The device path of port index `portIndex`: key "COM<index + 1>" of section
// "Ports" of the settings file, by default /dev/ttyS<index>. Empty for a
// negative index.
std::string ConfiguredPortPath(int32_t portIndex);

// Opens the configured path of `portIndex` as an exclusive serial port.
std::unique_ptr<IPort> OpenConfiguredPort(int32_t portIndex);

// The worker's body with the port opening supplied by the caller (a recording
// port in tests). ReceiverThreadProc is this with OpenConfiguredPort.
uint32_t RunReceiverThread(CGpsReceiver* receiver, const PortOpener& open);

class CLinkRunner {
public:
    // An empty opener means OpenConfiguredPort.
    explicit CLinkRunner(PortOpener open = {});
    ~CLinkRunner();  // stops a running worker
    CLinkRunner(const CLinkRunner&) = delete;
    CLinkRunner& operator=(const CLinkRunner&) = delete;

    // Sets `threadRunning` and starts the worker on `receiver`, which must
    // outlive it. The caller resets the record first. False, changing nothing,
    // while a worker started here has not been stopped.
    bool Start(CGpsReceiver& receiver);

    // Raises `stopRequested` and waits until the worker has closed the port and
    // ended. Returns at once when no worker was started.
    void Stop();

    // True between a successful Start and the next Stop, even when the worker
    // has already ended on its own (a failure); see `threadRunning` for that.
    bool Started() const { return thread_.joinable(); }

    // The worker's thread, for measuring its CPU time.
    std::thread::native_handle_type NativeHandle() { return thread_.native_handle(); }

private:
    PortOpener open_;
    CGpsReceiver* receiver_ = nullptr;
    std::thread thread_;
};

}  // namespace vexa
