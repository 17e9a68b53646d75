#pragma once
// The control's About box: icon, name and version, OK. Host thread only.

#include <QPixmap>

#include "ui/TemplateDialog.h"

namespace vexa {

class CAboutDlg : public CTemplateDialog {
    Q_OBJECT

public:
    enum ControlId { IdOk = 1 };
    static constexpr const char* kTitle = "About VEXA Control";
    static constexpr const char* kVersionLine = "VEXA Control, Version 1.0";
    static constexpr const char* kSecondLine = "GPS receiver link for desktop hosts";

    explicit CAboutDlg(QWidget* parent = nullptr);
};

// The control's icon (icon 1) drawn at `size` pixels square: 32 for the About
// box, 16 for small views.
QPixmap ControlIcon(int size = 32);

}  // namespace vexa
