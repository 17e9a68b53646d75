/*
 * Builds an empty page of fixed size from kPropPageTemplate; the font gets the template's point
 * size first, because the dialog units are turned into pixels by that font.
 */
#include "control/PropPage.h"

#include <QFont>

#include "control/core/StringTable.h"
#include "ui/InitDlg.h"

namespace vexa {

CVEXAPropPage::CVEXAPropPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dlg%1").arg(kTemplate));
    setWindowTitle(Caption());
    QFont pageFont = font();
    pageFont.setPointSize(kPropPageTemplate.pointSize);
    setFont(pageFont);
    const QRect frame = DialogUnits(pageFont).Map(0, 0, kWidthUnits, kHeightUnits);
    setFixedSize(frame.size());
}

QString CVEXAPropPage::Caption() {
    return QString::fromLatin1(kStringGeneral.data(), static_cast<int>(kStringGeneral.size()));
}

}  // namespace vexa
