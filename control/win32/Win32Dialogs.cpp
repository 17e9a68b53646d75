#include "control/win32/Win32Dialogs.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "control/DialogTemplates.h"
#include "control/core/Dialogs.h"
#include "control/win32/DialogControls.h"
#include "control/win32/InitDlg.h"
#include "control/win32/MonitorDlg.h"
#include "platform/UserInterface.h"
#include "platform/Win32UserInterface.h"
#include "receiver/ReceiverConfig.h"

namespace vexa {
namespace {

// Often enough that a host's timers of a few tens of milliseconds keep their
// pace while a dialog runs.
constexpr UINT kPumpIntervalMs = 15;

constexpr const char* kNotificationCaption = "Varonel GPS Notification";
constexpr const char* kNotificationHelpFile = "ZEB4.hlp";
constexpr int16_t kNoPositionKind = 2;

HINSTANCE g_resources = nullptr;

struct Pump {
    void (*call)(void* context) = nullptr;
    void* context = nullptr;
};
Pump g_pump;

void SetPump(void (*pump)(void* context), void* context) {
    g_pump.call = pump;
    g_pump.context = pump ? context : nullptr;
}

void CALLBACK TurnPump(HWND, UINT, UINT_PTR, DWORD) {
    const Pump pump = g_pump;
    if (pump.call) pump.call(pump.context);
}

IUserInterface* HostUserInterface() {
    // Made once, on the host's thread; it lives as long as the process.
    static Win32UserInterface* ui = new Win32UserInterface;
    return ui;
}

// The host's own user interface, for a host that has one.
IUserInterface* g_hostUi = nullptr;

void SetHostUserInterface(IUserInterface* ui) { g_hostUi = ui; }

// What every modal run needs: message boxes for what the dialog says (the
// host's own user interface when it gave one), and the host's pump turning
// while the dialog's loop has the thread. The pump is a thread timer, so that
// it turns in every loop of the run, nested boxes' included.
class ModalRun {
public:
    ModalRun() : previous_(&UserInterface()) {
        SetUserInterface(g_hostUi ? g_hostUi : HostUserInterface());
        pumpTimer_ = SetTimer(nullptr, 0, kPumpIntervalMs, TurnPump);
    }
    ~ModalRun() {
        if (pumpTimer_) KillTimer(nullptr, pumpTimer_);
        SetUserInterface(previous_);
    }
    ModalRun(const ModalRun&) = delete;
    ModalRun& operator=(const ModalRun&) = delete;

private:
    IUserInterface* previous_;
    UINT_PTR pumpTimer_ = 0;
};

bool RunInit(bool silent, ReceiverConfig* accepted) {
    ModalRun run;
    win32::CInitDlg dialog(g_resources, silent);
    if (dialog.DoModal() != IDOK) return false;
    if (accepted) *accepted = *dialog.GetConfig();
    return true;
}

int RunMonitor(CGpsReceiver* receiver) {
    if (!receiver) return 0;
    ModalRun run;
    return win32::CMonitorDlg(g_resources, receiver).DoModal();
}

// The invisible owner of one notification box (template 205): the box's Help
// asks it, and it opens the topic of its kind.
INT_PTR CALLBACK NotifyHostProc(HWND window, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        return TRUE;
    }
    if (message == WM_HELP) {
        const auto helpKind = static_cast<int16_t>(GetWindowLongPtrW(window, DWLP_USER));
        UserInterface().ShowHelp(kNotificationHelpFile, helpKind == kNoPositionKind ? 60002 : 60001);
        return win32::Handled(window);
    }
    return FALSE;
}

void ShowNotification(int kind, const char* text) {
    ModalRun run;
    // Any kind but "no position" asks for the topic of "no receiver".
    const int16_t helpKind = kind == kNoPositionKind ? kNoPositionKind : 1;
    HWND host = CreateDialogParamW(g_resources, MAKEINTRESOURCEW(kNotifyHostTemplate.resourceId), nullptr,
                                   NotifyHostProc, helpKind);
    // Without its host the box opens the same topic itself.
    RunMessageBox(host, text ? text : "", kNotificationCaption, MB_OK | MB_ICONEXCLAMATION | MB_HELP | (host ? 0 : MB_TASKMODAL),
                  kNotificationHelpFile, helpKind == kNoPositionKind ? 60002 : 60001, nullptr);
    if (host) DestroyWindow(host);
}

INT_PTR CALLBACK AboutProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(new ModalWindowScope(window, IDOK)));
        return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(window, IDOK);
        return TRUE;
    }
    if (message == WM_DESTROY) delete reinterpret_cast<ModalWindowScope*>(GetWindowLongPtrW(window, DWLP_USER));
    return FALSE;
}

void RunAbout() {
    ModalRun run;
    DialogBoxParamW(g_resources, MAKEINTRESOURCEW(kAboutTemplate.resourceId), nullptr, AboutProc, 0);
}

int RunInitCommand(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        std::fprintf(stderr, "vexa init: unknown option '%s'\n", argv[i]);
        return 2;
    }
    ModalRun run;
    win32::CInitDlg dialog(g_resources, false);
    const INT_PTR result = dialog.DoModal();
    if (result == -1) {
        std::fprintf(stderr, "vexa init: the dialog cannot be shown\n");
        return 1;
    }
    return dialog.FinishInitCommand(result == IDOK);
}

// The property page is hosted in the COM frame of its own object.
bool RunPropertyPage() { return false; }

void ProcessEvents() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // The host's own loop is the one to end.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

const DialogTable kTable = {
    sizeof(DialogTable), SetPump,          RunInit,         RunMonitor,         ShowNotification, RunAbout,
    RunInitCommand,      CloseModalWindows, RunPropertyPage, HostUserInterface, ProcessEvents,
    SetHostUserInterface,
};

}  // namespace

const DialogTable* Win32DialogsTable(HINSTANCE resources) {
    g_resources = resources;
    return &kTable;
}

}  // namespace vexa
