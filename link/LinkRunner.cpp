/*
 * Turns a port index and device path into an open serial port, and owns the thread that runs
 * RunReceiverThread on one record. Start clears the old failure, raises threadRunning and launches
 * the thread; Stop raises stopRequested and joins it. The worker stores its failure text through
 * setup_.failed while a host may be reading it, so failureLock_ guards that string.
 */
#include "link/LinkRunner.h"

#include <system_error>

#include "platform/PrivateProfile.h"
#include "platform/SerialPort.h"
#include "protocols/DeviceTable.h"
#include "receiver/GpsReceiver.h"

namespace vexa {

std::unique_ptr<IPort> OpenConfiguredPort(const ReceiverConfig& config, std::string* why) {
    return OpenPortPath(config.portIndex, config.portPath, why);
}

std::unique_ptr<IPort> OpenPortPath(int32_t portIndex, const std::string& path, std::string* why) {
    std::string name(PortName(portIndex));
    if (name.empty()) name = "port index " + std::to_string(portIndex);
    if (path.empty()) {
        if (why) {
            *why = name + " is mapped to no device";
            if (portIndex >= 0) *why += " in section [Ports] of " + profile::SettingsPath().string();
        }
        return nullptr;
    }
    PortError error = PortError::None;
    std::unique_ptr<IPort> port = SerialPort::Open(path.c_str(), &error);
    if (!port && why) *why = name + " (" + path + "): " + std::string(DescribePortError(error));
    return port;
}

CLinkRunner::CLinkRunner(PortOpener open, IUserInterface* ui, LinkTiming timing) {
    setup_.open = std::move(open);
    setup_.ui = ui;
    setup_.timing = timing;
    setup_.failed = [this](const std::string& text) {
        std::lock_guard<std::mutex> hold(failureLock_);
        failure_ = text;
    };
}

CLinkRunner::~CLinkRunner() { Stop(); }

bool CLinkRunner::Start(CGpsReceiver& receiver, bool saveState) {
    if (thread_.joinable()) return false;
    setup_.saveState = saveState;
    {
        std::lock_guard<std::mutex> hold(failureLock_);
        failure_.clear();
    }
    receiver_ = &receiver;
    // Raised before the thread exists, because the worker clears it on ending: set afterwards, it
    // could overwrite that clear and stay 1.
    receiver.threadRunning = 1;
    try {
        thread_ = std::thread([this, r = &receiver] {
            RunReceiverThread(r, setup_);
            if (!r->stopRequested && ended_) ended_();
        });
    } catch (const std::system_error&) {
        receiver.threadRunning = 0;
        receiver_ = nullptr;
        return false;
    }
    return true;
}

void CLinkRunner::RequestStop() {
    if (!thread_.joinable()) return;
    receiver_->stopRequested = 1;
    // Wakes a thread blocked in wait() on this atomic; storing the value alone would not.
    receiver_->stopRequested.notify_all();
}

void CLinkRunner::Stop() {
    if (!thread_.joinable()) return;
    RequestStop();
    // A worker that ended by itself is still joinable, so this join is needed before Start accepts
    // another run.
    thread_.join();
    receiver_ = nullptr;
}

std::string CLinkRunner::LastFailure() const {
    std::lock_guard<std::mutex> hold(failureLock_);
    return failure_;
}

}  // namespace vexa
