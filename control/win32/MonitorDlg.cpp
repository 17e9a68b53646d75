/*
 * Shows a receiver's values in a modal dialog and refreshes them by a timer. DoModal passes the
 * object to DialogProc, WM_INITDIALOG starts the timer, and each tick writes the texts of one
 * snapshot into the controls. The choice of Stop is only returned to the caller; nothing here
 * stops the receiver itself.
 */
#include "control/win32/MonitorDlg.h"

#include <utility>

#include "control/win32/DialogControls.h"
#include "platform/UserInterface.h"
#include "receiver/GpsReceiver.h"
#include "settings/MonitorText.h"

namespace vexa::win32 {

CMonitorDlg::CMonitorDlg(HINSTANCE resources, CGpsReceiver* gpsReceiver)
    : resources_(resources), receiver(gpsReceiver) {}

int CMonitorDlg::DoModal(HWND parent) {
    const INT_PTR result = DialogBoxParamW(resources_, MAKEINTRESOURCEW(kMonitorTemplate.resourceId), parent,
                                           DialogProc, reinterpret_cast<LPARAM>(this));
    // DialogBoxParamW answers -1 or 0 on failure; both come out as 0, so a caller has only 0, 1
    // and 2 to tell apart.
    return result == kResultContinue || result == kResultStop ? static_cast<int>(result) : 0;
}

INT_PTR CALLBACK CMonitorDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        reinterpret_cast<CMonitorDlg*>(lParam)->window_ = window;
    }
    // Until WM_INITDIALOG has stored the object the slot is null, and earlier messages get the
    // default handling.
    auto* self = reinterpret_cast<CMonitorDlg*>(GetWindowLongPtrW(window, DWLP_USER));
    return self ? self->OnMessage(message, wParam, lParam) : FALSE;
}

INT_PTR CMonitorDlg::OnMessage(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        modal_.emplace(window_, kResultContinue);
        // Until the first tick the dialog shows "Testing..." and empty values.
        updateTimerId = SetTimer(window_, kUpdateTimer, kUpdateIntervalMs, nullptr);
        CreateToolTips(window_, kMonitorToolTips);
        return TRUE;
    case WM_COMMAND:
        // Escape and the close box come as a command with code 0, the value of BN_CLICKED, and so
        // pass this test.
        if (HIWORD(wParam) != BN_CLICKED) return FALSE;
        switch (LOWORD(wParam)) {
        case IdContinue:
        case IdCancel: EndDialog(window_, kResultContinue); return TRUE;
        case IdStop: EndDialog(window_, kResultStop); return TRUE;
        default: return FALSE;
        }
    case WM_TIMER:
        // The id is 0 when SetTimer failed; the dialog then stays open without refreshing.
        if (updateTimerId != 0 && wParam == updateTimerId) {
            OnTimer();
            return TRUE;
        }
        return FALSE;
    case WM_HELP:
        UserInterface().ShowHelp("vexa32.hlp", kHelpContext);
        return Handled(window_);
    case WM_DESTROY:
        // The timer goes while the window still exists. Clearing the id keeps a late tick from
        // passing the test in WM_TIMER.
        if (updateTimerId != 0) {
            KillTimer(window_, updateTimerId);
            updateTimerId = 0;
        }
        modal_.reset();
        return FALSE;
    default: return FALSE;
    }
}

void CMonitorDlg::OnTimer() {
    // Without a receiver the dialog keeps the texts it opened with.
    if (!receiver) return;
    // One moment of the record, copied under its lock; formatted outside it.
    const MonitorTexts texts = MonitorTextsFor(TakeSnapshot(*receiver));
    // The pointers lead into texts, which outlives the loop, so no string is copied. SetItemText
    // then rewrites only the fields that changed since the last tick.
    const std::pair<int, const std::string*> bindings[] = {
        {IdDate, &texts.date},           {IdElevation, &texts.elevation}, {IdHeading, &texts.heading},
        {IdLatitude, &texts.latitude},   {IdLongitude, &texts.longitude}, {IdSpeed, &texts.speed},
        {IdStatus, &texts.status},       {IdTime, &texts.time},           {IdChannels, &texts.channels},
    };
    for (const auto& [id, text] : bindings) SetItemText(window_, id, *text);
}

}  // namespace vexa::win32
