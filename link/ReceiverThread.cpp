#include "link/ReceiverThread.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/CommSettings.h"
#include "platform/Port.h"
#include "platform/PrivateProfile.h"
#include "platform/UserInterface.h"
#include "protocols/Decoder.h"
#include "receiver/DeviceTable.h"
#include "receiver/GpsReceiver.h"
#include "link/LinkRunner.h"
#include "link/LinkStartup.h"

namespace vexa {
namespace {

constexpr size_t kChunkSize = 256;
constexpr std::chrono::milliseconds kReadWindow{100};

// A Garmin acknowledgement naming packet 0x22, whatever was received.
constexpr uint8_t kAcknowledgement[] = {0x10, 0x06, 0x02, 0x22, 0x00, 0xD6, 0x10, 0x03};

enum LineSetting : int32_t { ConfiguredLine = 1, TransferLine = 2 };

class Worker {
public:
    Worker(CGpsReceiver& r, IPort& port) : r_(r), port_(port) {}

    // Start-up steps 3 to 9 on the open port; false to close it again.
    bool StartUp() {
        char text[kChunkSize];
        size_t settingsLength = strnlen(r_.config.settings, sizeof r_.config.settings);
        SettingsFields fields =
            ParseSettingsText(std::string_view(r_.config.settings, settingsLength));
        if (FormatLineText(fields, text, sizeof text) == 0 ||
            !BuildLineSettings(text, configured_)) {
            Say("Invalid COM settings specified.");
            return false;
        }
        if (!port_.SetTimeouts()) {
            Say("Can't set timeout information for specified COM port.");
            return false;
        }
        if (!port_.SetLineSettings(configured_)) {
            Say("Can't change settings on specified COM port.");
            return false;
        }
        port_.SetDtr(true);
        r_.linkDevice = r_.config.deviceIndex;
        if (!BuildLineSettings(kTransferLineText, transfer_)) {
            Say("Invalid COM settings specified (GRMN).");
            return false;
        }
        return InitializeDevice(r_);
    }

    void Run() {
        while (!r_.stopRequested) {
            if (!ServeCommands()) return;
            ReadUntilSilence();
        }
    }

private:
    // A system-modal box with its OK button alone, no icon.
    void Say(const char* text) {
        UserInterface().ShowMessage(text, MessageIcon::None, &r_.stopRequested);
    }

    bool SwitchLine(const LineSettings& settings, int32_t which) {
        if (!port_.SetLineSettings(settings)) return false;
        port_.SetDtr(true);
        r_.lineSetting = which;
        port_.Purge();
        return true;
    }

    void Send(size_t length) {
        if (length > 0) port_.Write(buffer_, length);
    }

    // One pass over the mailbox: a waypoint request first, then at most one
    // of the other commands or the return to the configured line. False when
    // a line switch failed.
    bool ServeCommands() {
        if (r_.linkCommand == LinkGetWaypoints) {
            if (!SwitchLine(transfer_, TransferLine)) return false;
            Send(BuildGarminPacket(buffer_, PacketRequestWaypoints, 0));
            r_.linkCommand = LinkNone;
            r_.waypointCount = 0;
        }
        switch (r_.linkCommand.load()) {
            case LinkGetRoute:
                if (!SwitchLine(transfer_, TransferLine)) return false;
                Send(BuildGarminPacket(buffer_, PacketRequestRoutes, 0));
                r_.linkCommand = LinkNone;
                r_.waypointCount = 0;
                return true;
            case LinkSendWaypoints:
                if (!SwitchLine(transfer_, TransferLine)) return false;
                Send(BuildGarminPacket(buffer_, PacketRecords, r_.waypointCount));
                r_.linkCommand = LinkNone;
                r_.waypointCursor = 0;
                return true;
            case LinkSendRoute: {
                size_t length = 0;
                const DeviceInfo* device = FindDevice(r_.linkDevice);
                if (device && device->takesRoutes) {
                    if (!SwitchLine(transfer_, TransferLine)) return false;
                    length = BuildGarminPacket(buffer_, PacketRouteHeader, r_.routeNumber);
                }
                // Other receivers take their route through the decoder; the
                // line was not switched, but the switch back runs all the same.
                r_.lineSetting = TransferLine;
                Send(length);
                r_.linkCommand = LinkNone;
                r_.waypointCursor = 0;
                return true;
            }
            default: break;
        }
        if (r_.transferComplete && r_.lineSetting != ConfiguredLine)
            return SwitchLine(configured_, ConfiguredLine);
        return true;
    }

    // Reads and decodes until a read brings nothing, which is when the
    // mailbox is looked at again.
    void ReadUntilSilence() {
        while (!r_.stopRequested) {
            const auto started = std::chrono::steady_clock::now();
            long n = port_.Read(buffer_, kChunkSize);
            if (n <= 0 || n > static_cast<long>(kChunkSize)) {
                // A lost port fails at once, every time; waiting out the read's
                // window keeps it from spinning a core until Stop.
                std::this_thread::sleep_until(started + kReadWindow);
                return;
            }
            DecodeInput(r_, buffer_, static_cast<int>(n));
            {
                std::lock_guard<CCriticalSection> hold(r_.lock);
                r_.totalBytes += static_cast<int32_t>(n);
            }
            if (r_.stateSavePending.exchange(0)) profile::WriteString("Init", "state", "0");
            if (r_.ackPending) {
                port_.Write(kAcknowledgement, sizeof kAcknowledgement);
                r_.ackPending = 0;
            }
        }
    }

    CGpsReceiver& r_;
    IPort& port_;
    LineSettings configured_{};
    LineSettings transfer_{};
    uint8_t buffer_[kChunkSize] = {};
};

}  // namespace

uint32_t RunReceiverThread(CGpsReceiver* receiver, const PortOpener& open) {
    CGpsReceiver& r = *receiver;
    std::unique_ptr<IPort> port = open ? open(r.config.portIndex) : nullptr;
    if (!port) {
        UserInterface().ShowMessage("Can't open specified COM port.", MessageIcon::None,
                                    &r.stopRequested);
    } else {
        r.portHandle = port.get();
        r.lineSetting = ConfiguredLine;
        Worker worker(r, *port);
        if (worker.StartUp()) worker.Run();
        port->SetDtr(false);
        r.portHandle = nullptr;
        port->Purge();
        port.reset();
    }
    r.threadRunning = 0;
    return 0;
}

uint32_t ReceiverThreadProc(CGpsReceiver* receiver) {
    return RunReceiverThread(receiver, OpenConfiguredPort);
}

}  // namespace vexa
