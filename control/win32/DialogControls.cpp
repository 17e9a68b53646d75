/*
 * Reads and writes the controls of a dialog by their ids, converting between the UTF-8 of the
 * callers and the UTF-16 of the Win32 calls. The setters for texts and check boxes compare with
 * the present state first and write only a difference, so a repeated refresh leaves an unchanged
 * control alone. Text, enabling and tool tips pass over an id the dialog does not have.
 */
#include "control/win32/DialogControls.h"

#include <commctrl.h>

#include <vector>

#include "platform/WideText.h"
#include "settings/InitOpening.h"

namespace vexa::win32 {

std::string ItemText(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) return {};
    const int length = GetWindowTextLengthW(item);
    if (length <= 0) return {};
    // One more than the length, for the terminating null: 5 characters need room for 6. The count
    // GetWindowTextW returns leaves the null out, and it may be less than the length announced
    // before, so the view takes that count.
    std::vector<wchar_t> text(static_cast<size_t>(length) + 1);
    const int got = GetWindowTextW(item, text.data(), length + 1);
    return WithoutControlCharacters(Utf8FromWide(std::wstring_view(text.data(), got > 0 ? got : 0)));
}

void SetItemText(HWND dialog, int id, std::string_view text) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) return;
    const std::wstring wide = WideFromUtf8(text);
    const int length = GetWindowTextLengthW(item);
    // An empty control still gives a buffer of one, so it compares as an empty string and is
    // written only when the new text is not empty.
    std::vector<wchar_t> shown(static_cast<size_t>(length) + 1);
    const int got = GetWindowTextW(item, shown.data(), length + 1);
    if (std::wstring_view(shown.data(), got > 0 ? got : 0) != wide) SetWindowTextW(item, wide.c_str());
}

bool IsChecked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

void SetChecked(HWND dialog, int id, bool checked) {
    if (IsChecked(dialog, id) != checked) CheckDlgButton(dialog, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

int Selection(HWND dialog, int id) {
    const LRESULT index = SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0);
    return index == CB_ERR ? -1 : static_cast<int>(index);
}

void Select(HWND dialog, int id, int index) {
    const LRESULT count = SendDlgItemMessageW(dialog, id, CB_GETCOUNT, 0, 0);
    // CB_SETCURSEL with -1 clears the selection. In a list of 3, index 2 is selected, while 3 and
    // -1 both clear it.
    SendDlgItemMessageW(dialog, id, CB_SETCURSEL, index >= 0 && index < count ? index : -1, 0);
}

void AddEntry(HWND dialog, int id, std::string_view text) {
    const std::wstring wide = WideFromUtf8(text);
    SendDlgItemMessageW(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

void EnableItem(HWND dialog, int id, bool enabled) {
    if (HWND item = GetDlgItem(dialog, id)) EnableWindow(item, enabled);
}

HWND CreateToolTips(HWND dialog, std::span<const ToolTipItem> tips) {
    // The tool-tip window class has to be registered before the window below is created. A static
    // local runs this once, on the first call.
    static const bool initialised = [] {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
        return InitCommonControlsEx(&controls) != FALSE;
    }();
    (void)initialised;
    // The dialog owns this popup, so Windows destroys it along with the dialog and a caller may
    // drop the handle. TTS_NOPREFIX keeps an ampersand in a tip as it is written.
    HWND toolTips = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog, nullptr,
                                    reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE)), nullptr);
    if (!toolTips) return nullptr;
    for (const ToolTipItem& tip : tips) {
        HWND item = GetDlgItem(dialog, tip.id);
        if (!item) continue;
        std::wstring text = WideFromUtf8(tip.tip);
        TOOLINFOW info{};
        // This size leaves out the trailing lpReserved member, which older common controls refuse.
        info.cbSize = TTTOOLINFOW_V2_SIZE;
        // TTF_IDISHWND makes uId the control's window handle; TTF_SUBCLASS lets the tip watch the
        // mouse itself, so the dialog has no messages to relay.
        info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        info.hwnd = dialog;
        info.uId = reinterpret_cast<UINT_PTR>(item);
        info.lpszText = text.data();  // copied by the control
        SendMessageW(toolTips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
        // A greyed control gets no mouse messages, its dialog does: the same
        // tip over the control's place in the dialog.
        TOOLINFOW place{};
        place.cbSize = TTTOOLINFOW_V2_SIZE;
        place.uFlags = TTF_SUBCLASS;
        place.hwnd = dialog;
        // The control id, where the first tool used the handle, keeps the two tools of one dialog
        // apart.
        place.uId = static_cast<UINT_PTR>(tip.id);
        GetWindowRect(item, &place.rect);
        // Both corners go from screen to client coordinates. The place is taken once, so a control
        // moved later would leave this tip behind.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place.rect), 2);
        place.lpszText = text.data();
        SendMessageW(toolTips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&place));
    }
    SendMessageW(toolTips, TTM_ACTIVATE, TRUE, 0);
    return toolTips;
}

// Windows reads the real result of most messages from DWLP_MSGRESULT when the procedure returns
// TRUE. Return right after this call, as a nested message can overwrite the slot.
INT_PTR Handled(HWND dialog, LRESULT result) {
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, result);
    return TRUE;
}

}  // namespace vexa::win32
