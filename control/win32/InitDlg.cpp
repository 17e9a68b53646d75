/*
 * Runs a modal settings dialog and turns its window messages into calls on the shared logic of
 * CInitDlgLogic, which reaches the controls through the overrides at the end. DoModal passes the
 * object to DialogProc, which stores it with the window on WM_INITDIALOG and forwards messages to
 * OnMessage. Cancel and AcceptDialog both close through End. The overrides use window_, so they
 * need an open dialog.
 */
#include "control/win32/InitDlg.h"

#include "control/win32/DialogControls.h"
#include "platform/UserInterface.h"
#include "settings/InitOpening.h"
#include "ui/InitTemplate.h"

namespace vexa::win32 {

CInitDlg::CInitDlg(HINSTANCE resources, bool autoAcceptMode, std::filesystem::path settingsFile)
    : CInitDlgLogic(autoAcceptMode, std::move(settingsFile)), resources_(resources) {}

INT_PTR CInitDlg::DoModal(HWND parent) {
    return DialogBoxParamW(resources_, MAKEINTRESOURCEW(kInitTemplate.resourceId), parent, DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CInitDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        reinterpret_cast<CInitDlg*>(lParam)->window_ = window;
    }
    // Windows sends messages such as WM_SETFONT before WM_INITDIALOG. The slot is still null then,
    // and FALSE leaves them to the default handling.
    auto* self = reinterpret_cast<CInitDlg*>(GetWindowLongPtrW(window, DWLP_USER));
    return self ? self->OnMessage(message, wParam, lParam) : FALSE;
}

INT_PTR CInitDlg::OnMessage(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        modal_.emplace(window_, IDCANCEL);
        // The limit holds for what the user types or pastes; a text set by SetControlText is not
        // cut.
        SendDlgItemMessageW(window_, IdLineSettings, EM_LIMITTEXT, kLineSettingsMaxLength, 0);
        for (int i = 0; i < kPortCount; ++i) AddListEntry(IdPort, PortName(i));
        // The ports are listed by now, so a port index selected from here finds its entry; Select
        // would turn it into no selection on an empty list. If the logic accepts at once,
        // EndDialog only marks the dialog as ending, and the window still exists for the tool tips
        // below.
        OnInitDialog();
        CreateToolTips(window_, kInitToolTips);
        // The focus where the dialog manager puts it.
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        if (code == CBN_SELCHANGE) {
            if (id == IdLocation) OnSelChangeState();
            else if (id == IdDevice) OnSelChangeDevice();
            else if (id == IdZone) OnSelChangeZone();
            return TRUE;
        }
        // Enter and Escape arrive as IDOK and IDCANCEL with code 0, which is also BN_CLICKED, so
        // keys and buttons share this path.
        if (code == BN_CLICKED) {
            if (id == IdUseSystemTime) OnUseSystemTime();
            else if (id == IDOK) OnOK();
            else if (id == IDCANCEL) End(IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    case WM_TIMER:
        // StartClockTimer answers 0 when it gets no timer, so 0 must not match a message.
        if (ClockTimerId() != 0 && wParam == static_cast<WPARAM>(ClockTimerId())) {
            OnTimer();
            return TRUE;
        }
        return FALSE;
    case WM_HELP:
        UserInterface().ShowHelp(kHelpFile, kHelpContext);
        return Handled(window_);
    case WM_DESTROY:
        // After End the clock has already been stopped once; this call covers a window destroyed
        // by another way, while window_ can still be used to kill the timer.
        StopClock();
        modal_.reset();
        return FALSE;
    default: return FALSE;
    }
}

void CInitDlg::End(INT_PTR result) {
    // The clock belongs to the open dialog.
    StopClock();
    EndDialog(window_, result);
}

std::string CInitDlg::ControlText(int id) { return ItemText(window_, id); }
void CInitDlg::SetControlText(int id, const std::string& text) { SetItemText(window_, id, text); }
bool CInitDlg::ControlChecked(int id) { return IsChecked(window_, id); }
void CInitDlg::SetControlChecked(int id, bool checked) { SetChecked(window_, id, checked); }
int CInitDlg::ListSelection(int id) { return Selection(window_, id); }
void CInitDlg::SelectInList(int id, int index) { Select(window_, id, index); }
void CInitDlg::AddListEntry(int id, std::string_view text) { AddEntry(window_, id, text); }
void CInitDlg::EnableControl(int id, bool enabled) { EnableItem(window_, id, enabled); }

void CInitDlg::FocusControl(int id) {
    HWND field = GetDlgItem(window_, id);
    // WM_NEXTDLGCTL, unlike a bare SetFocus, keeps the default button in step with the focus. TRUE
    // says that wParam is a window handle.
    SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(field), TRUE);
    // From 0 to -1 selects the whole text, so typing replaces the entry.
    SendMessageW(field, EM_SETSEL, 0, -1);
}

// WM_TIMER carries the id given here, so the constant is returned and not the value of SetTimer,
// which only tells success.
int CInitDlg::StartClockTimer() { return SetTimer(window_, kClockTimer, 1000, nullptr) ? static_cast<int>(kClockTimer) : 0; }
void CInitDlg::StopClockTimer(int timerId) { KillTimer(window_, static_cast<UINT_PTR>(timerId)); }
void CInitDlg::AcceptDialog() { End(IDOK); }

}  // namespace vexa::win32
