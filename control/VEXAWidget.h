#pragma once
// The control as a widget on a form. It owns a CVEXACtrl for the form's
// lifetime: destroying the form's window stops tracking and saves the
// position. At run time the widget is invisible, as the control is; in a form
// designer it shows the control's face, painted by CVEXACtrl::OnDraw.

#include <QWidget>

#include "VEXACtrl.h"

namespace vexa {

class CVEXAWidget : public QWidget {
    Q_OBJECT

public:
    // `designTime` is set by the form designer's plugin only.
    explicit CVEXAWidget(QWidget* parent = nullptr, bool designTime = false);
    ~CVEXAWidget() override;

    CVEXACtrl* control() { return control_; }
    QSize sizeHint() const override { return QSize(32, 32); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CVEXACtrl* control_;
};

}  // namespace vexa
