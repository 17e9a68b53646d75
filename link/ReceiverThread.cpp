#include "link/ReceiverThread.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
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

using SteadyClock = std::chrono::steady_clock;

constexpr size_t kChunkSize = 256;
constexpr std::chrono::milliseconds kReadWindow{100};

// A Garmin acknowledgement naming packet 0x22, whatever was received.
constexpr uint8_t kAcknowledgement[] = {0x10, 0x06, 0x02, 0x22, 0x00, 0xD6, 0x10, 0x03};

constexpr const char* kCantOpen = "Can't open specified COM port.";

enum LineSetting : int32_t { ConfiguredLine = 1, TransferLine = 2 };

// How one connection to the receiver ended.
enum class Outcome {
    Stopped,  // stopRequested rose
    Failed,   // a step failed: the worker ends
    Lost,     // the port hung up or failed: it is opened again
};

class Worker {
public:
    Worker(CGpsReceiver& r, const WorkerSetup& setup) : r_(r), setup_(setup) {}

    // The whole life of the worker: the first opening, and after a lost port
    // one attempt a reopening interval until it is back or Stop.
    void Run() {
        std::string why;
        std::unique_ptr<IPort> port = Open(&why);
        if (!port) {
            Fail(kCantOpen, why);
            return;
        }
        for (bool first = true;; first = false) {
            Outcome outcome = Connect(*port, first);
            Close(port);
            if (outcome != Outcome::Lost) return;
            port = Reopen();
            if (!port) return;
        }
    }

private:
    // The configuration's path, the same for every reopening: a receiver that
    // comes back is looked for where it was.
    std::unique_ptr<IPort> Open(std::string* why) {
        if (setup_.open) return setup_.open(r_.config.portIndex);
        return OpenConfiguredPort(r_.config, why);
    }

    // Waits a reopening interval, then tries the port again; null once Stop
    // is requested.
    std::unique_ptr<IPort> Reopen() {
        for (;;) {
            const auto due = SteadyClock::now() + setup_.timing.reopen;
            while (SteadyClock::now() < due) {
                if (r_.stopRequested) return nullptr;
                std::this_thread::sleep_for(std::min<SteadyClock::duration>(
                    kReadWindow, due - SteadyClock::now()));
            }
            if (r_.stopRequested) return nullptr;
            if (std::unique_ptr<IPort> port = Open(nullptr)) return port;
        }
    }

    // Start-up on a freshly opened port and then tracking. Failures of the
    // first connection end the worker, with their messages; a later one is a
    // receiver still not back, tried again without a word.
    Outcome Connect(IPort& port, bool first) {
        port_ = &port;
        r_.portHandle = &port;
        r_.lineSetting = ConfiguredLine;
        if (!first) {
            // A new start for the decoder's working state, as Reset leaves it.
            r_.inputLength = 0;
            r_.ackPending = 0;
        }
        lastValid_ = SteadyClock::now();
        if (!StartUp(first)) return first ? Outcome::Failed : Outcome::Lost;
        return Track();
    }

    // Clean-up of one connection: DTR down, the handle invalid, a purge, and
    // the port closed.
    void Close(std::unique_ptr<IPort>& port) {
        port->SetDtr(false);
        r_.portHandle = nullptr;
        port->Purge();
        port.reset();
        port_ = nullptr;
    }

    // Start-up steps 3 to 9 on the open port; false to close it again.
    bool StartUp(bool report) {
        char text[kChunkSize];
        size_t settingsLength = strnlen(r_.config.settings, sizeof r_.config.settings);
        SettingsFields fields =
            ParseSettingsText(std::string_view(r_.config.settings, settingsLength));
        if (FormatLineText(fields, text, sizeof text) == 0 ||
            !BuildLineSettings(text, configured_)) {
            if (report) Fail("Invalid COM settings specified.");
            return false;
        }
        if (!port_->SetTimeouts()) {
            if (report) Fail("Can't set timeout information for specified COM port.");
            return false;
        }
        port_->SetReadMode(setup_.readMode);
        if (!port_->SetLineSettings(configured_)) {
            if (report) Fail("Can't change settings on specified COM port.");
            return false;
        }
        port_->SetDtr(true);
        r_.linkDevice = r_.config.deviceIndex;
        if (!BuildLineSettings(kTransferLineText, transfer_)) {
            if (report) Fail("Invalid COM settings specified (GRMN).");
            return false;
        }
        if (!InitializeDevice(r_)) {
            // No message for this one; the host still learns why.
            if (report) Note("The receiver could not be initialized.");
            return false;
        }
        return true;
    }

    Outcome Track() {
        while (!r_.stopRequested) {
            if (!ServeCommands()) {
                Note("Can't change settings on specified COM port.");
                return Outcome::Failed;
            }
            if (!ReadUntilSilence()) {
                LoseStatus();
                return Outcome::Lost;
            }
        }
        return Outcome::Stopped;
    }

    // The host is told, and the message shown as a system-modal box with its
    // OK button alone, no icon. `reason` goes to the host only.
    void Fail(const char* text, const std::string& reason = {}) {
        Note(reason.empty() ? std::string(text) : std::string(text) + ' ' + reason);
        IUserInterface& ui = setup_.ui ? *setup_.ui : UserInterface();
        ui.ShowMessage(text, MessageIcon::None, &r_.stopRequested);
    }

    void Note(const std::string& text) {
        if (setup_.failed) setup_.failed(text);
    }

    // Nothing valid comes any more: the status says so, the position stays.
    void LoseStatus() {
        if (r_.status.load() == 0) return;
        {
            std::lock_guard<CCriticalSection> hold(r_.lock);
            r_.status = 0;
        }
        if (setup_.decoded) setup_.decoded();
    }

    bool SwitchLine(const LineSettings& settings, int32_t which) {
        if (!port_->SetLineSettings(settings)) return false;
        port_->SetDtr(true);
        // A transfer keeps the 100 ms read window unless it is to be quick.
        port_->SetReadMode(which != TransferLine ? setup_.readMode
                           : setup_.quickTransfers ? ReadMode::Arrival
                                                   : ReadMode::Window);
        r_.lineSetting = which;
        port_->Purge();
        return true;
    }

    void Send(size_t length) {
        if (length > 0) port_->Write(buffer_, length);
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
    // mailbox is looked at again. False when the port failed or hung up.
    bool ReadUntilSilence() {
        while (!r_.stopRequested) {
            const auto started = SteadyClock::now();
            long n = port_->Read(buffer_, kChunkSize);
            if (n < 0) return false;
            if (n == 0 || n > static_cast<long>(kChunkSize)) {
                // A read that returns early with nothing waits out its window,
                // so that no port can make the worker spin.
                std::this_thread::sleep_until(started + kReadWindow);
                CheckSilence();
                return true;
            }
            const bool decoded = DecodeInput(r_, buffer_, static_cast<int>(n)) > 0;
            if (decoded) lastValid_ = SteadyClock::now();
            {
                std::lock_guard<CCriticalSection> hold(r_.lock);
                r_.totalBytes += static_cast<int32_t>(n);
            }
            if (r_.stateSavePending.exchange(0) && setup_.saveState) profile::WriteString("Init", "state", "0");
            if (r_.ackPending) {
                port_->Write(kAcknowledgement, sizeof kAcknowledgement);
                r_.ackPending = 0;
            }
            // After the acknowledgement: the receiver is answered first.
            if (decoded && setup_.decoded) setup_.decoded();
            CheckSilence();
        }
        return true;
    }

    // A receiver that sends nothing valid for a while (unplugged without a
    // hang-up, jammed, garbled) no longer holds the status it had.
    void CheckSilence() {
        if (SteadyClock::now() - lastValid_ >= setup_.timing.silence) LoseStatus();
    }

    CGpsReceiver& r_;
    const WorkerSetup& setup_;
    IPort* port_ = nullptr;
    SteadyClock::time_point lastValid_{};
    LineSettings configured_{};
    LineSettings transfer_{};
    uint8_t buffer_[kChunkSize] = {};
};

}  // namespace

uint32_t RunReceiverThread(CGpsReceiver* receiver, const WorkerSetup& setup) {
    Worker(*receiver, setup).Run();
    receiver->threadRunning = 0;
    return 0;
}

uint32_t RunReceiverThread(CGpsReceiver* receiver, const PortOpener& open) {
    WorkerSetup setup;
    setup.open = open;
    return RunReceiverThread(receiver, setup);
}

uint32_t ReceiverThreadProc(CGpsReceiver* receiver) {
    return RunReceiverThread(receiver, WorkerSetup{});
}

}  // namespace vexa
