#pragma once
// The invisible owner of one notification message box. The box's Help button
// (and F1 in it) asks the owner for help, which opens the topic that belongs to
// the notification: 60002 of "ZEB4.hlp" for kind 2 (no position acquired), 60001
// for every other kind (kind 1: no receiver detected). Host thread only.

#include <QDialog>
#include <QString>

#include <cstdint>

#include "control/DialogTemplates.h"

namespace vexa {

class CNotifyHostDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr int16_t kNoReceiverKind = 1;
    static constexpr int16_t kNoPositionKind = 2;
    static constexpr const char* kCaption = "Varonel GPS Notification";
    // Template 205, in dialog units and points.
    static constexpr int kTemplateWidth = kNotifyHostTemplate.width;
    static constexpr int kTemplateHeight = kNotifyHostTemplate.height;
    static constexpr int kTemplatePointSize = kNotifyHostTemplate.pointSize;

    explicit CNotifyHostDlg(int16_t helpKind, QWidget* parent = nullptr);

    int16_t HelpKind() const { return helpKind; }
    // The help topic of this host's kind.
    uint32_t HelpContext() const;

    // Opens this host's topic and reports the request as handled.
    bool OnHelpInfo();

    // Shows `text` in a modal box owned by a new host of `kind` (OK and Help,
    // the warning icon, caption "Varonel GPS Notification") and returns when the
    // user has closed it; Help leaves the box open. The host is ended and
    // destroyed with the box.
    static void Notify(int16_t kind, const QString& text);

private:
    int16_t helpKind;
};

}  // namespace vexa
