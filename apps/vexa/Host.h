#pragma once
// What the vexa commands that host the control share: the application object,
// the end signals, starting with the saved settings, and printing the
// control's values. Host thread only.

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class QCoreApplication;
class QSocketNotifier;
class QString;

namespace vexa {
class CVEXACtrl;
class QtUserInterface;
}  // namespace vexa

namespace vexa::cli {

// The Qt application of one command: a QApplication with Qt's message boxes
// when a display is configured or the command needs widgets, else a
// QCoreApplication, whose messages go to standard error.
class HostApplication {
public:
    explicit HostApplication(bool needWidgets);
    ~HostApplication();
    HostApplication(const HostApplication&) = delete;
    HostApplication& operator=(const HostApplication&) = delete;

    bool HasWidgets() const { return ui_ != nullptr; }
    // Runs the event loop until Quit; returns the status given there.
    int Exec();
    void Quit(int status);

private:
    std::unique_ptr<QCoreApplication> app_;
    std::unique_ptr<QtUserInterface> ui_;
};

// SIGINT and SIGTERM, turned into a call of `onSignal` on the host's thread.
// The handler only writes a byte to a pipe; a socket notifier reads it.
// SIGPIPE is ignored, so that a closed output shows as a write error.
class EndSignals {
public:
    explicit EndSignals(std::function<void()> onSignal);
    ~EndSignals();
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    bool Raised() const { return raised_; }

private:
    std::function<void()> onSignal_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool raised_ = false;
};

// The end of a hosting command's run, decided once: by a signal, the end of
// its time, a failure to write, or the control's own events. Open modal
// windows (the settings dialog, the Monitor dialog, a notification) close at
// once, so that their loops return; the control is stopped, and the event
// loop left, on a later turn of the loop, never from within a handler of one
// of the control's signals.
class RunEnd {
public:
    RunEnd(CVEXACtrl& control, HostApplication& app) : control_(control), app_(app) {}
    RunEnd(const RunEnd&) = delete;
    RunEnd& operator=(const RunEnd&) = delete;

    void Finish(int status);
    bool Ending() const { return ending_; }
    int Status() const { return status_; }

private:
    CVEXACtrl& control_;
    HostApplication& app_;
    bool ending_ = false;
    int status_ = 0;
};

// "vexa COMMAND: REASON" and "vexa COMMAND: the link ended" on standard error,
// as 'vexa link' says it.
void PrintLinkEnd(std::string_view command, const QString& reason);

// The run ends with status 1, having said why, when the control's link ends
// by itself (a port that cannot be opened): no receiver would ever be read.
void EndWhenTheLinkEnds(CVEXACtrl& control, RunEnd& end, std::string_view command);

// Closes every modal window, the topmost first (a notification box over the
// Monitor dialog, then the dialog), so that each one's exec returns; false
// when none was open.
bool CloseModalWindows();

// Start(-tick): the saved settings, accepted as the Initialize GPS dialog
// would; false, having said so on standard error, when they were not. Said
// nothing when `ends` was raised meanwhile: the user ended the run while the
// dialog was open for the settings.
bool StartWithSavedSettings(CVEXACtrl& control, int tick, std::string_view command, const EndSignals& ends);

// Runs the event loop until `done` holds, `patience` has passed or `give_up`
// holds; true only for `done`. Polls every 50 ms.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds patience,
             const std::function<bool()>& giveUp = {});

// Prints the control's values as one line (JSON or columns) on standard output
// and flushes it; false when the output cannot be written.
bool PrintValues(CVEXACtrl& control, bool json, bool withBytes);

}  // namespace vexa::cli
