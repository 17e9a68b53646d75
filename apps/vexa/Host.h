#pragma once
// What the vexa commands that host the control share: the loop the control
// runs on, the end signals, starting with the saved settings, and printing
// the control's values. Host thread only. Nothing here needs Qt: where a
// display is configured the dialogs' library is loaded for message boxes and
// the dialogs; a headless run never maps it.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "control/core/ControlCore.h"
#include "platform/EndRequests.h"
#include "platform/EventLoop.h"

namespace vexa {
struct DialogTable;
}

namespace vexa::cli {

// The loop of one command, and the dialogs where a display is configured or
// the command needs them (then Qt's message boxes show the control's
// messages; otherwise they go to standard error).
class HostApplication {
public:
    // `allowDialogs` false: nothing of the dialogs' library, display or not.
    explicit HostApplication(bool needWidgets, bool allowDialogs = true);
    ~HostApplication();
    HostApplication(const HostApplication&) = delete;
    HostApplication& operator=(const HostApplication&) = delete;

    bool HasWidgets() const { return dialogs_ != nullptr; }
    const DialogTable* Dialogs() const { return dialogs_; }
    PollLoop& Loop() { return loop_; }
    // Runs the loop until Quit; returns the status given there.
    int Exec() { return loop_.Run(); }
    void Quit(int status) { loop_.Quit(status); }

private:
    PollLoop loop_;
    const DialogTable* dialogs_ = nullptr;
    int eventsTimer_ = 0;
};

// The control on the command's loop, its events as callbacks.
class HostedControl final : public IControlEvents {
public:
    explicit HostedControl(HostApplication& app) : control_(app.Loop(), *this) {}
    ControlCore& operator*() { return control_; }
    ControlCore* operator->() { return &control_; }

    std::function<void()> onTick, onEndOfLog, onRecordChanged, onPassthroughReady;
    std::function<void(bool ok)> onEndOfTransfer;
    std::function<void(const std::string& reason)> onLinkEnded, onRecordingFailed;
    std::function<void(int done, int total)> onTransferProgress;

    void Tick() override { Call(onTick); }
    void EndOfLog() override { Call(onEndOfLog); }
    void RecordChanged() override { Call(onRecordChanged); }
    void PassthroughReady() override { Call(onPassthroughReady); }
    void EndOfTransfer(bool ok) override {
        if (onEndOfTransfer) onEndOfTransfer(ok);
    }
    void LinkEnded(const std::string& reason) override {
        if (onLinkEnded) onLinkEnded(reason);
    }
    void RecordingFailed(const std::string& reason) override {
        if (onRecordingFailed) onRecordingFailed(reason);
    }
    void TransferProgress(int done, int total) override {
        if (onTransferProgress) onTransferProgress(done, total);
    }

private:
    static void Call(const std::function<void()>& f) {
        if (f) f();
    }
    ControlCore control_;
};

// Ctrl-C and SIGTERM (on Windows the console's Ctrl-C and Ctrl-Break),
// turned into a call of `onSignal` on the host's thread. SIGPIPE is ignored,
// so that a closed output shows as a write error.
class EndSignals {
public:
    EndSignals(HostApplication& app, std::function<void()> onSignal);
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    bool Raised() const { return raised_; }

private:
    std::function<void()> onSignal_;
    bool raised_ = false;
    EndRequests requests_;
};

// The end of a hosting command's run, decided once: by a signal, the end of
// its time, a failure to write, or the control's own events. Open modal
// windows (the settings dialog, the Monitor dialog, a notification) close at
// once, so that their loops return; the control is stopped, and the loop
// left, on a later turn of the loop, never from within a handler of one of
// the control's events.
class RunEnd {
public:
    RunEnd(HostedControl& control, HostApplication& app) : control_(control), app_(app) {}
    ~RunEnd();
    RunEnd(const RunEnd&) = delete;
    RunEnd& operator=(const RunEnd&) = delete;

    void Finish(int status);
    bool Ending() const { return ending_; }
    int Status() const { return status_; }

private:
    HostedControl& control_;
    HostApplication& app_;
    bool ending_ = false;
    int status_ = 0;
    int timer_ = 0;
};

// "vexa COMMAND: REASON" and "vexa COMMAND: the link ended" on standard error,
// as 'vexa link' says it.
void PrintLinkEnd(std::string_view command, const std::string& reason);

// The run ends with status 1, having said why, when the control's link ends
// by itself (a port that cannot be opened): no receiver would ever be read.
void EndWhenTheLinkEnds(HostedControl& control, RunEnd& end, std::string_view command);

// Start(-tick): the saved settings, accepted as the Initialize GPS dialog
// would; false, having said so on standard error, when they were not. Said
// nothing when `ends` was raised meanwhile: the user ended the run while the
// dialog was open for the settings.
bool StartWithSavedSettings(ControlCore& control, int tick, std::string_view command, const EndSignals& ends);

// Runs the loop until `done` holds, `patience` has passed or `give_up` holds;
// true only for `done`. Looks every 50 ms.
bool WaitFor(HostApplication& app, const std::function<bool()>& done, std::chrono::milliseconds patience,
             const std::function<bool()>& giveUp = {});

// Prints the control's values as one line (JSON or columns) on standard output
// and flushes it; false when the output cannot be written.
bool PrintValues(ControlCore& control, bool json, bool withBytes);

}  // namespace vexa::cli
