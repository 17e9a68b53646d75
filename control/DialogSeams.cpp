/*
 * Opens the control's dialogs on the host's QApplication. Each function asks DialogsCanShow first,
 * because Qt aborts the process when a widget is made without a QApplication. Past that test the
 * dialog is built, run modally and gone by the time the function returns.
 */
#include "control/DialogSeams.h"

#include <QApplication>

#include "control/AboutDlg.h"
#include "control/MonitorDlg.h"
#include "control/NotifyHostDlg.h"

namespace vexa {

void ShowNotificationBox(int kind, const QString& text) {
    if (!DialogsCanShow()) return;
    // Any kind but "no position" asks for the topic of "no receiver".
    const int16_t helpKind = kind == CNotifyHostDlg::kNoPositionKind ? CNotifyHostDlg::kNoPositionKind
                                                                      : CNotifyHostDlg::kNoReceiverKind;
    CNotifyHostDlg::Notify(helpKind, text);
}

int RunMonitorDialog(CGpsReceiver* receiver) {
    if (!DialogsCanShow()) return 0;
    CMonitorDlg dialog(receiver);
    return dialog.exec();
}

void RunAboutDialog() {
    if (!DialogsCanShow()) return;
    CAboutDlg dialog;
    dialog.exec();
}

}  // namespace vexa
