/*
 * Forwards the widget's painting and destruction to the control it creates as its child.
 */
#include "control/VEXAWidget.h"

#include <QPaintEvent>
#include <QPainter>

namespace vexa {

CVEXAWidget::CVEXAWidget(QWidget* parent, bool designTime)
    : QWidget(parent), control_(new CVEXACtrl(this)) {
    setObjectName(QStringLiteral("VEXA"));
    if (!designTime) setVisible(false);
}

CVEXAWidget::~CVEXAWidget() { control_->OnDestroy(); }

void CVEXAWidget::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // A 32 by 32 widget passes 31 by 31, keeping a one-pixel outline inside.
    control_->OnDraw(painter, rect().adjusted(0, 0, -1, -1), event->rect());
}

}  // namespace vexa
