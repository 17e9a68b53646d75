#include "link/ReceiverThread.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "platform/CommSettings.h"
#include "platform/Port.h"
#include "platform/PrivateProfile.h"
#include "platform/UserInterface.h"
#include "protocols/Codec.h"
#include "protocols/Decoder.h"
#include "protocols/DeviceTable.h"
#include "protocols/Garmin.h"
#include "receiver/GpsReceiver.h"
#include "link/AutoBaud.h"
#include "receiver/ReceiverConfig.h"
#include "settings/EntryCheck.h"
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

class Worker final : public UnitObserver {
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
        // A receiver that comes back is given a start of its own; the record
        // keeps the one the host accepted, for its next run.
        const ReceiverConfig accepted = r_.config;
        for (bool first = true;; first = false) {
            Outcome outcome = Connect(*port, first);
            Close(port);
            if (outcome != Outcome::Lost) break;
            port = Reopen();
            if (!port) break;
        }
        if (renewed_) CopyStart(accepted, r_.config);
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
            decoder_.Reset();
            r_.ackPending = 0;
            // A transfer asked of the receiver that went away is not served
            // to the one that came back: the host has given up on it, or will.
            {
                std::lock_guard<CCriticalSection> hold(r_.lock);
                r_.linkCommand = LinkNone;
            }
            RenewStart();
        }
        lastValid_ = SteadyClock::now();
        portLost_ = false;
        if (!StartUp(first)) return first && !portLost_ ? Outcome::Failed : Outcome::Lost;
        return Track();
    }

    // The start a receiver that comes back is initialised with: where it was
    // last seen, when a fix came, and the computer's time now, when the
    // settings follow the computer's clock; otherwise what was configured.
    // The decoder's own initialisation messages read the same fields.
    void RenewStart() {
        renewed_ = true;
        ReceiverConfig& c = r_.config;
        if (r_.positionAcquired) {
            double latitude, longitude;
            {
                std::lock_guard<CCriticalSection> hold(r_.lock);
                latitude = r_.latitude;
                longitude = r_.longitude;
            }
            SetStartPosition(c, latitude, longitude);
        }
        if (c.useSystemTime) SetClockTexts(c, Clock().Now());
    }

    // The start position, date and time alone: the host reads the device and
    // the port of the record while the worker runs.
    static void CopyStart(const ReceiverConfig& from, ReceiverConfig& to) {
        to.latitude = from.latitude;
        to.longitude = from.longitude;
        to.latitudeHemisphere = from.latitudeHemisphere;
        to.longitudeHemisphere = from.longitudeHemisphere;
        std::memcpy(to.latitudeText, from.latitudeText, sizeof to.latitudeText);
        std::memcpy(to.longitudeText, from.longitudeText, sizeof to.longitudeText);
        std::memcpy(to.dateText, from.dateText, sizeof to.dateText);
        std::memcpy(to.timeText, from.timeText, sizeof to.timeText);
    }

    // Clean-up of one connection: DTR down, the handle invalid, a purge, and
    // the port closed.
    void Close(std::unique_ptr<IPort>& port) {
        port->SetDtr(false);
        r_.portHandle = nullptr;
        r_.lineBaud = 0;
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
        const DeviceInfo* row = FindDevice(r_.config.deviceIndex);
        // "auto" opens the line at the first speed the search tries.
        if (fields.autoBaud && row && row->findsSpeed) fields.baud = SearchedBauds().front();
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
        if (fields.autoBaud) {
            const SpeedFound found = FindLineSpeed(*port_, configured_, r_.stopRequested);
            if (found.outcome != SpeedOutcome::Found) {
                portLost_ = found.outcome == SpeedOutcome::PortFailed;
                return false;
            }
            configured_.baud = found.baud;
        }
        r_.lineBaud = static_cast<int32_t>(configured_.baud);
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

    // One pass: the mailbox, then one read. A receiver that never pauses
    // still has its transfers served.
    Outcome Track() {
        bool quiet = true;  // the last read brought nothing
        while (!r_.stopRequested) {
            if (!ServeCommands(quiet)) {
                Note("Can't change settings on specified COM port.");
                return Outcome::Failed;
            }
            const long n = ReadOnce();
            if (n < 0) {
                LoseStatus();
                return Outcome::Lost;
            }
            quiet = n == 0;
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

    // Takes the posted command, under the lock under which the control posts
    // it and withdraws it when its wait gives up, so that a command is served
    // once or not at all. The list or the cursor starts again with it.
    int32_t TakeCommand() {
        if (r_.linkCommand.load() == LinkNone) return LinkNone;
        std::lock_guard<CCriticalSection> hold(r_.lock);
        const int32_t command = r_.linkCommand.exchange(LinkNone);
        if (command == LinkGetWaypoints || command == LinkGetRoute) r_.waypointCount = 0;
        if (command == LinkSendWaypoints || command == LinkSendRoute) r_.waypointCursor = 0;
        return command;
    }

    // One pass over the mailbox: the posted command, or else the return to the
    // configured line once a transfer has ended (after a waypoint request,
    // in the same pass). The return waits for a read that brought nothing:
    // the purge that goes with it would otherwise take the acknowledgement of
    // the transfer's last packet off the line before the receiver has it.
    // False when a line switch failed.
    bool ServeCommands(bool quiet) {
        const int32_t command = TakeCommand();
        switch (command) {
            case LinkGetWaypoints:
                if (!SwitchLine(transfer_, TransferLine)) return false;
                Send(BuildGarminPacket(buffer_, PacketRequestWaypoints, 0));
                break;
            case LinkGetRoute:
                if (!SwitchLine(transfer_, TransferLine)) return false;
                Send(BuildGarminPacket(buffer_, PacketRequestRoutes, 0));
                return true;
            case LinkSendWaypoints:
                if (!SwitchLine(transfer_, TransferLine)) return false;
                Send(BuildGarminPacket(buffer_, PacketRecords, r_.waypointCount));
                return true;
            case LinkSendRoute: {
                size_t length = 0;
                const DeviceInfo* device = FindDevice(r_.linkDevice);
                if (device && device->takesRoutes) {
                    if (!SwitchLine(transfer_, TransferLine)) return false;
                    length = BuildRouteHeaderPacket(r_, buffer_);
                }
                // Other receivers take their route through the decoder; the
                // line was not switched, but the switch back runs all the same.
                r_.lineSetting = TransferLine;
                Send(length);
                return true;
            }
            default: break;
        }
        if (quiet && r_.transferComplete && r_.lineSetting != ConfiguredLine)
            return SwitchLine(configured_, ConfiguredLine);
        return true;
    }

    // One read, decoded: the count of bytes it brought, or -1 when the port
    // failed or hung up.
    long ReadOnce() {
        const auto started = SteadyClock::now();
        long n = port_->Read(buffer_, kChunkSize);
        if (n < 0) return -1;
        if (n == 0 || n > static_cast<long>(kChunkSize)) {
            // A read that returns early with nothing waits out its window,
            // so that no port can make the worker spin.
            std::this_thread::sleep_until(started + kReadWindow);
            CheckSilence();
            return 0;
        }
        const bool decoded = DecodeInput(r_, decoder_, buffer_, static_cast<int>(n), this) > 0;
        if (decoded) lastValid_ = SteadyClock::now();
        WriteReplies();
        {
            std::lock_guard<CCriticalSection> hold(r_.lock);
            r_.totalBytes += static_cast<int32_t>(n);
        }
        if (r_.stateSavePending.exchange(0) && setup_.saveState) profile::WriteStrings("Init", {{"state", "0"}});
        if (r_.ackPending) {
            port_->Write(kAcknowledgement, sizeof kAcknowledgement);
            r_.ackPending = 0;
        }
        // After the acknowledgement: the receiver is answered first.
        if (decoded && setup_.decoded) setup_.decoded();
        CheckSilence();
        return n;
    }

    // The decoder's replies go out as soon as the unit that asked for them
    // has been handled, one write each unit.
    void OnUnit(const DecodedUnit& unit) override {
        WriteReplies();
        if (unit.valid) PassOn(unit.bytes);
    }

    // A host that asked gets each checked unit as it came over the line: a
    // Garmin packet stuffed again, as the decoder holds it unstuffed.
    void PassOn(std::span<const uint8_t> unit) {
        if (!r_.tap.Enabled()) return;
        if (unit.size() >= 6 && unit[0] == kDle && unit.size() <= sizeof wire_ / 2) {
            std::memcpy(wire_, unit.data(), unit.size());
            r_.tap.Offer({wire_, StuffPacket(wire_, unit.size())});
            return;
        }
        r_.tap.Offer(unit);
    }

    void WriteReplies() {
        std::span<const uint8_t> replies = decoder_.replies.Pending();
        if (replies.empty()) return;
        port_->Write(replies.data(), replies.size());
        decoder_.replies.Clear();
    }

    // A receiver that sends nothing valid for a while (unplugged without a
    // hang-up, jammed, garbled) no longer holds the status it had.
    void CheckSilence() {
        if (SteadyClock::now() - lastValid_ >= setup_.timing.silence) LoseStatus();
    }

    CGpsReceiver& r_;
    const WorkerSetup& setup_;
    IPort* port_ = nullptr;
    bool portLost_ = false;  // the port went away during the start-up
    bool renewed_ = false;  // the start in the record is a reconnection's
    SteadyClock::time_point lastValid_{};
    LineSettings configured_{};
    LineSettings transfer_{};
    uint8_t buffer_[kChunkSize] = {};
    uint8_t wire_[CUnitTap::kMaxUnit] = {};
    DecoderState decoder_;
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
