#include "ui/TemplateDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolTip>

#include <algorithm>

namespace vexa {
namespace {

// The edit height the templates use; a drop list shows its selection in the same.
constexpr int kFieldHeight = 14;
// A list row takes about one line of the font, eight vertical units.
constexpr int kListRowHeight = 8;

QLabel* ValueLabel(QWidget* parent, Qt::Alignment alignment) {
    auto* label = new QLabel(parent);
    // What a value shows comes from a receiver: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    label->setAlignment(alignment | Qt::AlignTop);
    return label;
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
    QFontMetrics metrics(font);
    // Windows takes the mean advance of the 52 Latin letters, rounded.
    int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    baseX_ = std::max(1, (letters / 26 + 1) / 2);
    baseY_ = std::max(1, metrics.height());
}

QRect DialogUnits::Map(int x, int y, int width, int height) const {
    auto mapX = [this](int v) { return (v * baseX_ + 2) / 4; };
    auto mapY = [this](int v) { return (v * baseY_ + 4) / 8; };
    int left = mapX(x), top = mapY(y);
    return QRect(left, top, mapX(x + width) - left, mapY(y + height) - top);
}

CTemplateDialog::CTemplateDialog(const DialogTemplate& dialogTemplate, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      toolTips_(dialogTemplate.toolTips) {
    setWindowTitle(QString::fromLatin1(dialogTemplate.caption));
    QFont dialogFont = QApplication::font();
    dialogFont.setPointSize(dialogTemplate.pointSize);
    setFont(dialogFont);
    const DialogUnits units(dialogFont);
    setFixedSize(units.Map(0, 0, dialogTemplate.width, dialogTemplate.height).size());

    QWidget* previousFocus = nullptr;
    QList<QGroupBox*> groups;
    for (const TemplateItem& item : dialogTemplate.items) {
        QRect rect = units.Map(item.x, item.y, item.width, item.height);
        QString text = QString::fromUtf8(item.text);
        QWidget* widget = nullptr;
        switch (item.kind) {
        case ControlKind::DropList: {
            auto* list = new QComboBox(this);
            list->setEditable(false);
            list->setMaxVisibleItems(std::max(1, (item.height - kFieldHeight) / kListRowHeight + 1));
            rect.setHeight(units.Map(item.x, item.y, item.width, kFieldHeight).height());
            widget = list;
            break;
        }
        case ControlKind::Edit:
            widget = new QLineEdit(this);
            break;
        case ControlKind::Check:
            widget = new QCheckBox(text, this);
            break;
        case ControlKind::DefaultButton:
        case ControlKind::Button:
        case ControlKind::HiddenButton: {
            auto* button = new QPushButton(text, this);
            // Enter presses the default button, or the push button that has the focus.
            button->setDefault(item.kind == ControlKind::DefaultButton);
            button->setAutoDefault(item.kind != ControlKind::HiddenButton);
            if (item.kind == ControlKind::HiddenButton) {
                button->setFocusPolicy(Qt::NoFocus);
                button->setVisible(false);
            }
            widget = button;
            break;
        }
        case ControlKind::Label:
            widget = new QLabel(text, this);
            break;
        case ControlKind::Text:
            widget = ValueLabel(this, Qt::AlignLeft);
            static_cast<QLabel*>(widget)->setText(text);
            break;
        case ControlKind::CentredText:
            widget = ValueLabel(this, Qt::AlignHCenter);
            static_cast<QLabel*>(widget)->setText(text);
            break;
        case ControlKind::Group: {
            auto* group = new QGroupBox(text, this);
            group->setFocusPolicy(Qt::NoFocus);
            groups.append(group);
            widget = group;
            break;
        }
        case ControlKind::Icon: {
            auto* icon = new QLabel(this);
            icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            widget = icon;
            break;
        }
        }
        widget->setGeometry(rect);
        widget->setProperty("controlId", item.id);
        widget->setObjectName(item.id ? QStringLiteral("ctl%1").arg(item.id) : QString());
        widget->installEventFilter(this);
        if (widget->focusPolicy() != Qt::NoFocus) {
            if (previousFocus) setTabOrder(previousFocus, widget);
            previousFocus = widget;
        }
    }
    // The group boxes frame controls that come before them in the template; they
    // must lie beneath those controls, or they would take their clicks.
    for (QGroupBox* group : groups) group->lower();
}

QWidget* CTemplateDialog::Control(int id) const {
    return findChild<QWidget*>(QStringLiteral("ctl%1").arg(id), Qt::FindDirectChildrenOnly);
}

QString FindToolTip(std::span<const ToolTipItem> tips, int id) {
    for (const ToolTipItem& item : tips)
        if (item.id == id) return QString::fromUtf8(item.tip);
    return {};
}

QString CTemplateDialog::ControlToolTip(int id) const { return FindToolTip(toolTips_, id); }

void CTemplateDialog::ApplyToolTips() {
    for (const ToolTipItem& item : toolTips_)
        if (QWidget* control = Control(item.id)) control->setToolTip(QString::fromUtf8(item.tip));
}

bool CTemplateDialog::ShowToolTipAt(const QPoint& globalPos) {
    QWidget* under = childAt(mapFromGlobal(globalPos));
    while (under && under != this && ControlToolTip(under->property("controlId").toInt()).isEmpty())
        under = under->parentWidget();
    if (!under || under == this) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(globalPos, ControlToolTip(under->property("controlId").toInt()), under,
                       under->rect());
    return true;
}

// Tool tips and F1 belong to the dialog whichever control an event came to: a
// disabled control gets no tool tip of its own on some platforms, and F1 is
// the dialog's help whichever control has the focus. Nothing when the event is
// not one of these.
std::optional<bool> CTemplateDialog::DialogWideEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::ToolTip:
        return ShowToolTipAt(static_cast<QHelpEvent*>(event)->globalPos());
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) return OnHelpInfo();
        break;
    default:
        break;
    }
    return std::nullopt;
}

bool CTemplateDialog::eventFilter(QObject* watched, QEvent* event) {
    if (std::optional<bool> handled = DialogWideEvent(event)) return *handled;
    return QDialog::eventFilter(watched, event);
}

bool CTemplateDialog::event(QEvent* event) {
    if (std::optional<bool> handled = DialogWideEvent(event)) return *handled;
    return QDialog::event(event);
}

}  // namespace vexa
