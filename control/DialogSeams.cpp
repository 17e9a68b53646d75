#include "control/DialogSeams.h"

#include <QMessageBox>
#include <QPushButton>

#include "control/VEXACtrlPrivate.h"
#include "platform/UserInterface.h"

namespace vexa {

void ShowNotificationBox(int kind, const QString& text) {
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kNotificationCaption), text,
                    QMessageBox::Ok | QMessageBox::Help);
    const uint32_t context = kind == NotifyNoPosition ? 60002 : 60001;
    // Help opens the topic and leaves the box open.
    QPushButton* help = qobject_cast<QPushButton*>(box.button(QMessageBox::Help));
    if (help) {
        help->disconnect();
        QObject::connect(help, &QPushButton::clicked,
                         [context] { UserInterface().ShowHelp("ZEB4.hlp", context); });
    }
    box.exec();
}

int RunMonitorDialog(CGpsReceiver*) { return 1; }

void RunAboutDialog() {}

}  // namespace vexa
