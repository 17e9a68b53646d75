#pragma once
// The control's property page: the page a form designer shows under
// "Properties". The control has no persistent properties, so the page holds no
// controls; it exists so that designers list the control with its page.

#include <QWidget>

#include "control/DialogTemplates.h"

namespace vexa {

class CVEXAPropPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTemplate = kPropPageTemplate.resourceId;
    static constexpr int kWidthUnits = kPropPageTemplate.width;  // dialog units
    static constexpr int kHeightUnits = kPropPageTemplate.height;

    explicit CVEXAPropPage(QWidget* parent = nullptr);

    // The page's caption, string 100.
    static QString Caption();
};

}  // namespace vexa
