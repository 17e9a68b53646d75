#pragma once
// The control's About box: icon, name and version, OK. Host thread only.

#include <QPixmap>

#include "control/DialogTemplates.h"
#include "ui/TemplateDialog.h"

namespace vexa {

class CAboutDlg : public CTemplateDialog, public AboutDlgIds {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

// The control's icon (icon 1) drawn at `size` pixels square: 32 for the About
// box, 16 for small views.
QPixmap ControlIcon(int size = 32);

}  // namespace vexa
