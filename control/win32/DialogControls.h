#pragma once
// Small helpers over the controls of a Win32 dialog: texts in UTF-8, list
// selections and tool tips. Host thread only.

#include <windows.h>

#include <span>
#include <string>
#include <string_view>

#include "ui/TemplateData.h"

namespace vexa::win32 {

// The control's text with every control character turned into a space, as
// the fields hand text on.
std::string ItemText(HWND dialog, int id);
// Rewriting an unchanged field would move the caret and drop the user's
// selection once a second while the clock runs.
void SetItemText(HWND dialog, int id, std::string_view text);

bool IsChecked(HWND dialog, int id);
void SetChecked(HWND dialog, int id, bool checked);

// The selected index of a drop-down list, -1 for none.
int Selection(HWND dialog, int id);
// Selects `index`; one outside the list selects nothing.
void Select(HWND dialog, int id, int index);
void AddEntry(HWND dialog, int id, std::string_view text);

void EnableItem(HWND dialog, int id, bool enabled);

// A tool-tip control over the dialog, one tip for each listed control, shown
// also while the dialog is not the active window.
HWND CreateToolTips(HWND dialog, std::span<const ToolTipItem> tips);

// The result of a handled message in a dialog procedure.
INT_PTR Handled(HWND dialog, LRESULT result = TRUE);

}  // namespace vexa::win32
