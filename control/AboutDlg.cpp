/*
 * Completes a template-built dialog by giving its icon label a picture and its OK button an
 * action, and paints that picture from vector shapes at the requested size.
 */
#include "control/AboutDlg.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace vexa {

CAboutDlg::CAboutDlg(QWidget* parent) : CTemplateDialog(kAboutTemplate, parent) {
    // An icon control takes the size of its picture, not of its rectangle.
    for (QLabel* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        // A label without text is taken to be the icon control; labels with text are left alone.
        if (label->text().isEmpty()) {
            const QPixmap icon = ControlIcon(32);
            label->setPixmap(icon);
            label->resize(icon.size());
            label->setObjectName(QStringLiteral("icon1"));
        }
    }
    connect(qobject_cast<QPushButton*>(Control(IdOk)), &QPushButton::clicked, this,
            &QDialog::accept);
}

QPixmap ControlIcon(int size) {
    size = std::max(size, 8);
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The shapes below use a 32-unit grid: at size 16 the factor is 0.5, so the 28-unit dial
    // becomes 14 pixels wide.
    p.scale(size / 32.0, size / 32.0);
    // A receiver's round dial with a north-pointing needle.
    p.setPen(QPen(QColor(0, 0, 128), 2));
    p.setBrush(QColor(0, 128, 128));
    p.drawEllipse(QRectF(2, 2, 28, 28));
    p.setPen(Qt::NoPen);
    QPainterPath north;
    north.moveTo(16, 5);
    north.lineTo(20, 16);
    north.lineTo(12, 16);
    north.closeSubpath();
    p.setBrush(QColor(255, 255, 0));
    p.drawPath(north);
    QPainterPath south;
    south.moveTo(16, 27);
    south.lineTo(20, 16);
    south.lineTo(12, 16);
    south.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(south);
    p.setBrush(QColor(0, 0, 128));
    // Drawn last, to cover the middle where the needle's two halves meet at y 16.
    p.drawEllipse(QRectF(14, 14, 4, 4));
    return pixmap;
}

}  // namespace vexa
