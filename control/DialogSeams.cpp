#include "control/DialogSeams.h"

#include <QApplication>

#include <string_view>

#include "control/AboutDlg.h"
#include "control/MonitorDlg.h"
#include "control/NotifyHostDlg.h"
#include "control/core/ControlCorePrivate.h"

namespace vexa {

static_assert(std::string_view(kNotificationCaption) == CNotifyHostDlg::kCaption);
static_assert(NotifyNoReceiver == CNotifyHostDlg::kNoReceiverKind &&
              NotifyNoPosition == CNotifyHostDlg::kNoPositionKind);

bool DialogsCanShow() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

void ShowNotificationBox(int kind, const QString& text) {
    if (!DialogsCanShow()) return;
    // Any kind but "no position" asks for the topic of "no receiver".
    CNotifyHostDlg::Notify(
        kind == NotifyNoPosition ? CNotifyHostDlg::kNoPositionKind : CNotifyHostDlg::kNoReceiverKind,
        text);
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
