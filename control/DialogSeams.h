#pragma once
// The control's dialogs, each behind one function, so that the control's logic
// does not depend on how they are built. Host thread only, with a QApplication.

#include <QString>

namespace vexa {

class CGpsReceiver;

// The notification box: text, caption "Varonel GPS Notification", OK and Help
// buttons, the exclamation icon; Help opens the notification's topic.
void ShowNotificationBox(int kind, const QString& text);

// The Monitor GPS Connection dialog, modal: 1 Continue, 2 Stop.
int RunMonitorDialog(CGpsReceiver* receiver);

// The About box, modal.
void RunAboutDialog();

}  // namespace vexa
