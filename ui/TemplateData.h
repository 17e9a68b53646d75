#pragma once
// Dialog templates as data: each control's kind, id, text and rectangle in
// dialog units, in template order. The Qt dialogs are laid out from these
// (ui/TemplateDialog.h) and the Windows build's dialog resources are generated
// from the same records, so the two cannot drift apart. Plain C++, no Qt.

#include <span>

namespace vexa {

enum class ControlKind {
    DropList,       // a drop-down list; the height includes the dropped list
    Edit,           // a one-line entry field
    Check,          // a check box
    DefaultButton,  // a push button pressed by Enter
    Button,         // a push button
    HiddenButton,   // a push button never shown: a target for Escape and the close box
    Label,          // the template's text
    Text,           // a value: plain text, one line, not wrapped
    CentredText,    // the same, centred
    Group,          // a group box, lying beneath the controls it frames
    Icon,           // a picture, set by the dialog (the control's icon)
};

struct TemplateItem {
    int id;  // 0 for the unnamed labels and group boxes
    ControlKind kind;
    const char* text;
    int x, y, width, height;  // dialog units
};

struct ToolTipItem {
    int id;
    const char* tip;
};

// How the dialog's window is framed.
enum class DialogFrame {
    Modal,        // caption bar, system menu and modal frame
    Child,        // a page inside another window: no caption, no frame
    HiddenPopup,  // a transparent pop-up without caption, never shown
};

// The face every template names. The Qt dialogs take the application's family
// at the template's size instead, since this face is seldom installed there.
inline constexpr const char* kTemplateFontName = "MS Sans Serif";

struct DialogTemplate {
    const char* caption;
    int width, height;  // dialog units
    int pointSize;
    std::span<const TemplateItem> items;  // template order
    std::span<const ToolTipItem> toolTips;
    int resourceId = 0;  // the template's number
    DialogFrame frame = DialogFrame::Modal;
    int x = 0, y = 0;  // position in dialog units, where the template fixes one
};

}  // namespace vexa
