#pragma once
// "Monitor GPS Connection" on Windows: template 204 from the image's
// resources, refreshed once a second from the receiver record with the texts
// of settings/MonitorText.h. DoModal returns 1 for "Continue", Escape and the
// close box, 2 for "Stop", 0 when the dialog could not be shown. Host thread
// only; the record is copied under its lock at each refresh.

#include <windows.h>

#include <optional>

#include "control/DialogTemplates.h"
#include "platform/Win32UserInterface.h"

namespace vexa {
class CGpsReceiver;
}

namespace vexa::win32 {

class CMonitorDlg : public MonitorDlgIds {
public:
    static constexpr int kResultContinue = 1;
    static constexpr int kResultStop = 2;
    static constexpr uint32_t kHelpContext = 131276;  // template 204 + 131072
    static constexpr UINT_PTR kUpdateTimer = 1;
    static constexpr UINT kUpdateIntervalMs = 1000;

    // `receiver` is not owned and must outlive the dialog.
    CMonitorDlg(HINSTANCE resources, CGpsReceiver* receiver);
    CMonitorDlg(const CMonitorDlg&) = delete;
    CMonitorDlg& operator=(const CMonitorDlg&) = delete;

    int DoModal(HWND parent = nullptr);

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnTimer();

    HINSTANCE resources_;
    CGpsReceiver* receiver;
    HWND window_ = nullptr;
    UINT_PTR updateTimerId = 0;
    std::optional<ModalWindowScope> modal_;
};

}  // namespace vexa::win32
