#pragma once
// The control's dialogs, each behind one function, so that the control's logic
// does not depend on how they are built. Host thread only. Without a
// QApplication (a host without widgets) they show nothing and return as a
// dialog that could not open does; telling such a host is the caller's part.
// The dialogs' library (control/dialogs) shows them so; the Qt face shows them
// through that library (FaceDialogs.h).

#include <QCoreApplication>
#include <QString>

namespace vexa {

class CGpsReceiver;

// Widgets can be created: the host made a QApplication, not a QCoreApplication.
// Asked by name, so that a host without widgets need not map them to ask.
inline bool DialogsCanShow() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && app->inherits("QApplication");
}

// The notification box, owned by an invisible CNotifyHostDlg of `kind`: text,
// caption "Varonel GPS Notification", OK and Help buttons, the exclamation
// icon; Help opens 60002 of "ZEB4.hlp" for kind 2, 60001 for any other.
// Returns when the user has closed it.
void ShowNotificationBox(int kind, const QString& text);

// The Monitor GPS Connection dialog on `receiver`, modal: 1 Continue (also
// Escape and the close box), 2 Stop, 0 when it could not be shown.
int RunMonitorDialog(CGpsReceiver* receiver);

// The About box, modal.
void RunAboutDialog();

}  // namespace vexa
