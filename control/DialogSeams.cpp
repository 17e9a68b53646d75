#include "control/DialogSeams.h"

#include <QApplication>

#include <cstdint>
#include <string>
#include <string_view>

#include "control/AboutDlg.h"
#include "control/MonitorDlg.h"
#include "control/NotifyHostDlg.h"
#include "control/VEXACtrlPrivate.h"
#include "platform/UserInterface.h"

namespace vexa {

static_assert(std::string_view(kNotificationCaption) == CNotifyHostDlg::kCaption);
static_assert(NotifyNoReceiver == CNotifyHostDlg::kNoReceiverKind &&
              NotifyNoPosition == CNotifyHostDlg::kNoPositionKind);

bool DialogsCanShow() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

void ShowNotificationBox(int kind, const QString& text) {
    if (!DialogsCanShow()) {
        UserInterface().ShowMessage(text.toStdString(), MessageIcon::Warning, nullptr);
        return;
    }
    // Any kind but "no position" asks for the topic of "no receiver".
    CNotifyHostDlg::Notify(
        kind == NotifyNoPosition ? CNotifyHostDlg::kNoPositionKind : CNotifyHostDlg::kNoReceiverKind,
        text);
}

int RunMonitorDialog(CGpsReceiver* receiver) {
    if (!DialogsCanShow()) {
        UserInterface().ShowMessage("The Monitor GPS Connection dialog needs a display.",
                                    MessageIcon::Error, nullptr);
        return 0;
    }
    CMonitorDlg dialog(receiver);
    return dialog.exec();
}

void RunAboutDialog() {
    if (!DialogsCanShow()) {
        UserInterface().ShowMessage(std::string(CAboutDlg::kVersionLine) + "\n" +
                                        CAboutDlg::kSecondLine,
                                    MessageIcon::Information, nullptr);
        return;
    }
    CAboutDlg dialog;
    dialog.exec();
}

}  // namespace vexa
