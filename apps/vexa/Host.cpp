#include "apps/vexa/Host.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>

#include "apps/vexa/FixLine.h"
#include "control/VEXACtrl.h"
#include "platform/UserInterface.h"
#include "platform/qt/QtUserInterface.h"
#include "ui/InitDialogMain.h"

namespace vexa::cli {
namespace {

int g_signalPipe[2] = {-1, -1};

void OnEndSignal(int) {
    const int saved = errno;
    const char byte = 1;
    ssize_t ignored = ::write(g_signalPipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

// Qt takes its arguments by reference for the life of the application.
int g_qtArgc = 1;
char g_program[] = "vexa";
char* g_qtArgv[] = {g_program, nullptr};

}  // namespace

HostApplication::HostApplication(bool needWidgets) {
    if (needWidgets || DisplayConfigured()) {
        app_ = std::make_unique<QApplication>(g_qtArgc, g_qtArgv);
        ui_ = std::make_unique<QtUserInterface>();
        SetUserInterface(ui_.get());
    } else {
        app_ = std::make_unique<QCoreApplication>(g_qtArgc, g_qtArgv);
    }
}

HostApplication::~HostApplication() {
    if (ui_) SetUserInterface(nullptr);
}

int HostApplication::Exec() { return app_->exec(); }

void HostApplication::Quit(int status) { app_->exit(status); }

EndSignals::EndSignals(std::function<void()> onSignal) : onSignal_(std::move(onSignal)) {
    ::signal(SIGPIPE, SIG_IGN);
    if (g_signalPipe[0] < 0 && ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("vexa: pipe");
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        char bytes[16];
        while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        raised_ = true;
        if (onSignal_) onSignal_();
    });
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

EndSignals::~EndSignals() {
    // A signal from now on ends the process as it would without us.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
}

void RunEnd::Finish(int status) {
    if (ending_) return;
    ending_ = true;
    status_ = status;
    CloseModalWindows();
    // Dropped with the control when the run ends before the loop serves it.
    QTimer::singleShot(0, &control_, [this] {
        control_.Stop();
        app_.Quit(status_);
    });
}

void PrintLinkEnd(std::string_view command, const QString& reason) {
    const std::string name(command);
    std::fprintf(stderr, "vexa %s: %s\nvexa %s: the link ended\n", name.c_str(), reason.toLocal8Bit().constData(),
                 name.c_str());
    std::fflush(stderr);
}

void EndWhenTheLinkEnds(CVEXACtrl& control, RunEnd& end, std::string_view command) {
    QObject::connect(&control, &CVEXACtrl::LinkEnded, &control, [&end, name = std::string(command)](const QString& reason) {
        if (end.Ending()) return;
        PrintLinkEnd(name, reason);
        end.Finish(1);
    });
}

bool CloseModalWindows() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    bool closed = false;
    // Bounded: a window that will not hide must not hold the loop.
    for (int i = 0; i < 16; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) break;
        modal->hide();
        closed = true;
    }
    return closed;
}

bool StartWithSavedSettings(CVEXACtrl& control, int tick, std::string_view command, const EndSignals& ends) {
    if (control.Start(-tick)) return true;
    if (ends.Raised()) return false;
    std::fprintf(stderr, "vexa %.*s: the saved receiver settings were not accepted; 'vexa init' changes them\n",
                 static_cast<int>(command.size()), command.data());
    return false;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds patience,
             const std::function<bool()>& giveUp) {
    if (done()) return true;
    QEventLoop loop;
    QTimer poll;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    bool result = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) {
            result = true;
            loop.quit();
        } else if ((giveUp && giveUp()) || std::chrono::steady_clock::now() >= deadline) {
            loop.quit();
        }
    });
    poll.start(50);
    loop.exec();
    return result;
}

bool PrintValues(CVEXACtrl& control, bool json, bool withBytes) {
    const Fix fix = control.CurrentFix();
    const std::optional<int64_t> bytes = withBytes ? std::optional<int64_t>(fix.totalBytes) : std::nullopt;
    const std::string line = json ? JsonLine(fix, bytes) : TextLine(fix, bytes);
    return std::fwrite(line.data(), 1, line.size(), stdout) == line.size() && std::fflush(stdout) == 0;
}

}  // namespace vexa::cli
