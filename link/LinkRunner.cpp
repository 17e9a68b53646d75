#include "link/LinkRunner.h"

#include <charconv>
#include <system_error>

#include "platform/PrivateProfile.h"
#include "platform/SerialPort.h"
#include "receiver/GpsReceiver.h"
#include "link/ReceiverThread.h"

namespace vexa {

std::string ConfiguredPortPath(int32_t portIndex) {
    if (portIndex < 0) return {};
    char key[16] = "COM";
    char* end = std::to_chars(key + 3, key + sizeof key - 1, static_cast<long>(portIndex) + 1).ptr;
    *end = '\0';
    std::string fallback = "/dev/ttyS" + std::to_string(portIndex);
    return profile::GetString("Ports", key, fallback, 4096);
}

std::unique_ptr<IPort> OpenConfiguredPort(int32_t portIndex) {
    std::string path = ConfiguredPortPath(portIndex);
    if (path.empty()) return nullptr;
    return SerialPort::Open(path.c_str());
}

CLinkRunner::CLinkRunner(PortOpener open) : open_(open ? std::move(open) : OpenConfiguredPort) {}

CLinkRunner::~CLinkRunner() { Stop(); }

bool CLinkRunner::Start(CGpsReceiver& receiver) {
    if (thread_.joinable()) return false;
    receiver_ = &receiver;
    receiver.threadRunning = 1;
    try {
        thread_ = std::thread([this, r = &receiver] { RunReceiverThread(r, open_); });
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

}  // namespace vexa
