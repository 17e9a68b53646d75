#include "link/LinkRunner.h"

#include <charconv>
#include <system_error>

#include "platform/PrivateProfile.h"
#include "platform/SerialPort.h"
#include "protocols/DeviceTable.h"
#include "receiver/GpsReceiver.h"

namespace vexa {

std::string ConfiguredPortPath(int32_t portIndex) {
    if (portIndex < 0) return {};
    char key[16] = "COM";
    char* end = std::to_chars(key + 3, key + sizeof key - 1, static_cast<long>(portIndex) + 1).ptr;
    *end = '\0';
    std::string fallback = "/dev/ttyS" + std::to_string(portIndex);
    return profile::GetString("Ports", key, fallback, 4096);
}

std::unique_ptr<IPort> OpenConfiguredPort(int32_t portIndex, std::string* why) {
    return OpenPortPath(portIndex, ConfiguredPortPath(portIndex), why);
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

bool CLinkRunner::Start(CGpsReceiver& receiver) {
    if (thread_.joinable()) return false;
    {
        std::lock_guard<std::mutex> hold(failureLock_);
        failure_.clear();
    }
    receiver_ = &receiver;
    receiver.threadRunning = 1;
    try {
        thread_ = std::thread([this, r = &receiver] { RunReceiverThread(r, setup_); });
    } catch (const std::system_error&) {
        receiver.threadRunning = 0;
        receiver_ = nullptr;
        return false;
    }
    return true;
}

void CLinkRunner::Stop() {
    if (!thread_.joinable()) return;
    receiver_->stopRequested = 1;
    receiver_->stopRequested.notify_all();
    thread_.join();
    receiver_ = nullptr;
}

std::string CLinkRunner::LastFailure() const {
    std::lock_guard<std::mutex> hold(failureLock_);
    return failure_;
}

}  // namespace vexa
