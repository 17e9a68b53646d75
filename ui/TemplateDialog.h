#pragma once
// A dialog laid out from a dialog template: the controls' kinds, texts and
// rectangles in dialog units, converted with the dialog font's base units the
// way Windows does it (the average width of the 52 Latin letters and the font
// height; x * width / 4 and y * height / 8). The font is the application's
// family at the template's point size. The kinds become QComboBox, QLineEdit,
// QCheckBox, QPushButton (a hidden one for HiddenButton), QLabel and QGroupBox.
//
// Every control carries its id as the property "controlId" and as the object
// name "ctl<id>"; the template order is the tab order. Tool tips and F1 are
// handled for the whole dialog, so a disabled control shows its tip too and F1
// reaches OnHelpInfo whichever control has the focus. Host thread only.

#include <QDialog>
#include <QRect>
#include <QString>

#include <optional>
#include <span>

#include "ui/TemplateData.h"

class QFont;
class QPoint;

namespace vexa {

// Dialog units to pixels for one font.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    DialogUnits(int baseX, int baseY) : baseX_(baseX), baseY_(baseY) {}
    // Each edge is mapped on its own, so adjacent rectangles stay adjacent.
    QRect Map(int x, int y, int width, int height) const;
    int BaseX() const { return baseX_; }
    int BaseY() const { return baseY_; }

private:
    int baseX_;
    int baseY_;
};

// The tip of control `id` in `tips`, or empty.
QString FindToolTip(std::span<const ToolTipItem> tips, int id);

class CTemplateDialog : public QDialog {
    Q_OBJECT

public:
    // The control of template id `id`, or null.
    QWidget* Control(int id) const;
    // The tool tip of control `id` in the template's table, or empty.
    QString ControlToolTip(int id) const;

protected:
    // Builds every control of `dialogTemplate`, which must outlive the dialog.
    explicit CTemplateDialog(const DialogTemplate& dialogTemplate, QWidget* parent);

    // Gives each control of the tool-tip table its tip.
    void ApplyToolTips();

    // F1 anywhere in the dialog; true when the request was handled.
    virtual bool OnHelpInfo() { return false; }

    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool ShowToolTipAt(const QPoint& globalPos);
    std::optional<bool> DialogWideEvent(QEvent* event);

    std::span<const ToolTipItem> toolTips_;
};

}  // namespace vexa
