// The entry point of libvexa32-dialogs.so.1: the control's and the commands'
// dialogs for hosts that have no Qt of their own. Everything but
// vexa_dialogs_table stays inside the library (exports.map), so the platform
// code linked in here keeps its own state apart from the host's copy.

#include <QApplication>
#include <QDialog>
#include <QVBoxLayout>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "control/AboutDlg.h"
#include "control/DialogSeams.h"
#include "control/PropPage.h"
#include "control/core/Dialogs.h"
#include "platform/qt/QtUserInterface.h"
#include "receiver/ReceiverConfig.h"
#include "ui/InitDialogMain.h"
#include "ui/InitDlg.h"

namespace vexa {
namespace {

// Often enough that a host's timers of a few tens of milliseconds keep their
// pace while a dialog runs.
constexpr int kPumpIntervalMs = 15;

struct Pump {
    void (*call)(void* context) = nullptr;
    void* context = nullptr;
};
Pump g_pump;
// The host's own user interface, for a host with widgets of its own.
IUserInterface* g_hostUi = nullptr;

// The host's application when it has one; otherwise one of our own that lives
// as long as the process, as the module makes it, since Qt cannot be started
// twice.
bool EnsureApplication() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "vexa";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    return DialogsCanShow();
}

// What every modal run needs: the host's user interface or else Qt's message
// boxes for what the dialog says, and the host's pump turning while Qt's loop
// has the thread.
class ModalRun {
public:
    ModalRun() {
        if (g_hostUi) {
            previous_ = &UserInterface();
            SetUserInterface(g_hostUi);
        } else {
            qtUi_.emplace();
        }
        QObject::connect(&pump_, &QTimer::timeout, &pump_, [] {
            const Pump pump = g_pump;
            if (pump.call) pump.call(pump.context);
        });
        pump_.start(kPumpIntervalMs);
    }
    ~ModalRun() {
        if (previous_) SetUserInterface(previous_);
    }
    ModalRun(const ModalRun&) = delete;
    ModalRun& operator=(const ModalRun&) = delete;

private:
    IUserInterface* previous_ = nullptr;
    std::optional<InstalledQtUserInterface> qtUi_;
    QTimer pump_;
};

void SetPump(void (*pump)(void* context), void* context) {
    g_pump.call = pump;
    g_pump.context = pump ? context : nullptr;
}

bool RunInit(bool silent, ReceiverConfig* accepted) {
    if (!EnsureApplication()) return false;
    ModalRun run;
    CInitDlg dialog(silent);
    if (dialog.exec() != QDialog::Accepted) return false;
    if (accepted) *accepted = *dialog.GetConfig();
    return true;
}

int RunMonitor(CGpsReceiver* receiver) {
    if (!receiver || !EnsureApplication()) return 0;
    ModalRun run;
    return RunMonitorDialog(receiver);
}

void ShowNotification(int kind, const char* text) {
    if (!EnsureApplication()) return;
    ModalRun run;
    ShowNotificationBox(kind, QString::fromUtf8(text ? text : ""));
}

void RunAbout() {
    if (!EnsureApplication()) return;
    ModalRun run;
    RunAboutDialog();
}

int RunInitCommand(int argc, char** argv) {
    if (!EnsureApplication()) {
        std::fprintf(stderr, "vexa init: the host has no widgets to show the dialog with\n");
        return 1;
    }
    ModalRun run;
    return RunInitDialog(argc, argv);
}

bool CloseModalWindows() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    // A window that will not close (a box without a way out) is asked once.
    std::vector<QWidget*> asked;
    while (QWidget* top = QApplication::activeModalWidget()) {
        if (std::find(asked.begin(), asked.end(), top) != asked.end()) break;
        asked.push_back(top);
        if (auto* dialog = qobject_cast<QDialog*>(top)) dialog->reject();
        else top->close();
    }
    return !asked.empty();
}

bool RunPropertyPage() {
    if (!EnsureApplication()) return false;
    ModalRun run;
    QDialog frame;
    frame.setWindowTitle(CVEXAPropPage::Caption());
    auto* layout = new QVBoxLayout(&frame);
    layout->addWidget(new CVEXAPropPage(&frame));
    frame.exec();
    return true;
}

// The host's messages as Qt's boxes, made once on the host's thread; null
// where widgets cannot be shown, so that the host keeps its own.
IUserInterface* HostUserInterface() {
    if (!EnsureApplication()) return nullptr;
    static QtUserInterface* ui = new QtUserInterface;
    return ui;
}

void ProcessEvents() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

void SetHostUserInterface(IUserInterface* ui) { g_hostUi = ui; }

const DialogTable kTable = {
    sizeof(DialogTable), SetPump,         RunInit,           RunMonitor,   ShowNotification, RunAbout,
    RunInitCommand,      CloseModalWindows, RunPropertyPage, HostUserInterface, ProcessEvents,
    SetHostUserInterface,
};

}  // namespace
}  // namespace vexa

extern "C" __attribute__((visibility("default"))) const vexa::DialogTable* vexa_dialogs_table() {
    return &vexa::kTable;
}
