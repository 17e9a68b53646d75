/*
 * Carries a hosting command from start to end: dialogs are set up on its loop, the control is
 * started, the loop turns, and RunEnd stops the control and leaves the loop. EndSignals and
 * EndWhenTheLinkEnds are sources of that end, and Finish lets the first one decide the status.
 * WaitFor turns the same loop in short steps for a command that waits on a condition.
 */
#include "apps/vexa/Host.h"

#include <cstdio>
#include <string>

#include "apps/vexa/FixLine.h"
#include "control/core/Dialogs.h"
#include "platform/Process.h"
#include "platform/UserInterface.h"

namespace vexa::cli {

HostApplication::HostApplication(bool needWidgets, bool allowDialogs) {
    // Without a display nothing of Qt is loaded, not even to find that out.
    if (!allowDialogs || (!needWidgets && !DisplayConfigured())) return;
    dialogs_ = ShowMessagesInDialogBoxes(loop_, &eventsTimer_);
}

HostApplication::~HostApplication() {
    if (!dialogs_) return;
    // The pump is cleared before its timer and the user interface go, while loop_ still exists.
    dialogs_->setPump(nullptr, nullptr);
    loop_.RemoveTimer(eventsTimer_);
    SetUserInterface(nullptr);
}

// requests_ is the last member, so onSignal_ and raised_ exist before its handler can run and
// outlive it.
EndSignals::EndSignals(HostApplication& app, std::function<void()> onSignal)
    : onSignal_(std::move(onSignal)), requests_(&app.Loop(), [this] {
          raised_ = true;
          if (onSignal_) onSignal_();
      }) {
    IgnoreBrokenPipes();
}

RunEnd::~RunEnd() { app_.Loop().RemoveTimer(timer_); }

void RunEnd::Finish(int status) {
    // The flag is set before the windows are closed, so a second call, even one made while they
    // close, changes nothing.
    if (ending_) return;
    ending_ = true;
    status_ = status;
    if (const DialogTable* dialogs = app_.Dialogs()) dialogs->closeModalWindows();
    timer_ = app_.Loop().AddTimer(0, [this] {
        // The timer removes itself first, so that it fires once, and the 0 tells the destructor
        // that none is pending.
        app_.Loop().RemoveTimer(timer_);
        timer_ = 0;
        control_->Stop();
        app_.Quit(status_);
    });
}

void PrintLinkEnd(std::string_view command, const std::string& reason) {
    const std::string name(command);
    std::fprintf(stderr, "vexa %s: %s\nvexa %s: the link ended\n", name.c_str(), reason.c_str(), name.c_str());
    std::fflush(stderr);
}

void EndWhenTheLinkEnds(HostedControl& control, RunEnd& end, std::string_view command) {
    // The name is copied because the view may not last as long as the callback; `end` is held by
    // reference and must outlive it.
    control.onLinkEnded = [&end, name = std::string(command)](const std::string& reason) {
        if (end.Ending()) return;
        PrintLinkEnd(name, reason);
        end.Finish(1);
    };
}

bool StartWithSavedSettings(ControlCore& control, int tick, std::string_view command, const EndSignals& ends) {
    if (control.Start(-tick)) return true;
    if (ends.Raised()) return false;
    std::fprintf(stderr, "vexa %.*s: the saved receiver settings were not accepted; 'vexa init' changes them\n",
                 static_cast<int>(command.size()), command.data());
    return false;
}

bool WaitFor(HostApplication& app, const std::function<bool()>& done, std::chrono::milliseconds patience,
             const std::function<bool()>& giveUp) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        // `done` is asked before the deadline, so it is looked at once even with no patience left.
        if (done()) return true;
        if ((giveUp && giveUp()) || std::chrono::steady_clock::now() >= deadline || app.Loop().QuitCalled())
            return false;
        app.Loop().ProcessFor(50);
    }
}

bool PrintValues(ControlCore& control, bool json, bool withBytes) {
    const Fix fix = control.CurrentFix();
    const std::optional<int64_t> bytes = withBytes ? std::optional<int64_t>(fix.totalBytes) : std::nullopt;
    const std::string line = json ? JsonLine(fix, bytes) : TextLine(fix, bytes);
    // fwrite may only fill the buffer; a closed output can first show in the flush.
    return std::fwrite(line.data(), 1, line.size(), stdout) == line.size() && std::fflush(stdout) == 0;
}

}  // namespace vexa::cli
