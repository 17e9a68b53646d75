#pragma once
// The control's dialogs as the Qt face shows them: from the dialogs' library
// (control/core/Dialogs.h), loaded the first time one is shown, on the host's
// own QApplication, their messages and help going to the process's user
// interface as the host installed it. The face itself links no dialog. A host
// without widgets (a QCoreApplication or a QGuiApplication) loads nothing:
// each dialog says it could not show, and the control tells the user
// interface instead. Host thread only.

namespace vexa {

struct ControlDialogs;
struct DialogTable;

// The table for this host: null where it has no widgets, and, having said
// why on standard error once, where the library cannot be loaded.
const DialogTable* FaceDialogs();

// The dialogs a control of the face is given (ControlCore::SetDialogs).
ControlDialogs FaceControlDialogs();

// The control's property page in a frame, modal, as the form designer's
// "Properties..." shows it; false when it could not be shown.
bool ShowPropertyPage();

}  // namespace vexa
