/*
 * Binds the shared logic of CInitDlgLogic to real Qt widgets. The logic asks for texts, ticks,
 * selections and timers by control id through the overrides here, and signals from the widgets
 * call its handlers back. The opening runs once, before the first showing, whether that comes
 * through exec() or setVisible(); three flags record that it ran, is running, or closed the
 * dialog. Closing by accept or reject ends in done(), which stops the clock timer.
 */
#include "ui/InitDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimerEvent>
#include <QValidator>

#include "platform/UserInterface.h"
#include "settings/InitOpening.h"
#include "ui/InitTemplate.h"

namespace vexa {
namespace {

// A control character becomes a space, by the same rule as entries read from
// the settings file: "42<Tab>30" or a pasted "42\n30" still reads as degrees
// and minutes. Every control character is one UTF-16 unit, so positions in
// the text stay where they were.
QString WithoutControlCharacters(const QString& text) {
    return QString::fromStdString(vexa::WithoutControlCharacters(text.toStdString()));
}

// Typed or pasted text loses its tabs, line breaks and other control characters
// at once, so no field can carry one into the settings file.
class PlainTextValidator final : public QValidator {
public:
    using QValidator::QValidator;
    // Nothing is refused: the text is only rewritten, and judging the values is left to OK. The
    // cursor argument needs no change because each replaced character keeps its place.
    State validate(QString& input, int&) const override {
        input = WithoutControlCharacters(input);
        return Acceptable;
    }
};

std::string FieldText(const QLineEdit* edit) {
    return WithoutControlCharacters(edit->text()).toStdString();
}

// Rewriting an unchanged field would move the caret and drop the user's
// selection once a second while the clock runs.
void SetFieldText(QLineEdit* edit, const std::string& text) {
    QString value = QString::fromStdString(text);
    if (edit->text() != value) edit->setText(value);
}

// The length is passed on because a string_view need not end in a null.
QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

CInitDlg::CInitDlg(bool autoAcceptMode, QWidget* parent, std::filesystem::path settingsFile)
    : CTemplateDialog(kInitTemplate, parent), CInitDlgLogic(autoAcceptMode, std::move(settingsFile)) {
    BindControls();
}

// By the time the base destructors run, virtual calls no longer reach this class's overrides, so
// the clock is stopped while they still do.
CInitDlg::~CInitDlg() { StopClock(); }

QString CInitDlg::ToolTipFor(int controlId) { return FindToolTip(kInitToolTips, controlId); }

void CInitDlg::BindControls() {
    for (QLineEdit* edit : findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly))
        edit->setValidator(new PlainTextValidator(edit));

    // The casts in this method are used unchecked, so kInitTemplate must keep each of these ids
    // with the control kind named here.
    qobject_cast<QLineEdit*>(Control(IdLineSettings))->setMaxLength(kLineSettingsMaxLength);
    auto* portList = qobject_cast<QComboBox*>(Control(IdPort));
    for (int i = 0; i < kPortCount; ++i) portList->addItem(Text(PortName(i)));
    // Adding the first entry to an empty combo box selects it, so the selection is cleared again.
    portList->setCurrentIndex(-1);

    // The activated and clicked signals come only from the user's actions, so SelectInList and
    // SetControlChecked can change a control without setting off these handlers.
    connect(qobject_cast<QComboBox*>(Control(IdLocation)), &QComboBox::activated, this,
            [this] { OnSelChangeState(); });
    connect(qobject_cast<QCheckBox*>(Control(IdUseSystemTime)), &QCheckBox::clicked, this,
            [this] { OnUseSystemTime(); });
    connect(qobject_cast<QComboBox*>(Control(IdDevice)), &QComboBox::activated, this,
            [this] { OnSelChangeDevice(); });
    connect(qobject_cast<QComboBox*>(Control(IdZone)), &QComboBox::activated, this, [this] { OnSelChangeZone(); });
    connect(qobject_cast<QPushButton*>(Control(IdOk)), &QPushButton::clicked, this, [this] { OnOK(); });
    connect(qobject_cast<QPushButton*>(Control(IdCancel)), &QPushButton::clicked, this, &QDialog::reject);
}

void CInitDlg::EnsureOpened() {
    if (opened_) return;
    // Set before the opening starts, so a nested showing cannot start it again and a later one
    // keeps the entries.
    opened_ = true;
    opening_ = true;
    OnInitDialog();
    ApplyToolTips();
    opening_ = false;
}

int CInitDlg::exec() {
    // The opening comes first because it may already accept the dialog; the result that done()
    // stored is then returned and no window appears.
    EnsureOpened();
    if (closedWhileOpening_) return result();
    return QDialog::exec();
}

void CInitDlg::setVisible(bool visible) {
    if (visible) {
        EnsureOpened();
        if (closedWhileOpening_) return;
    }
    QDialog::setVisible(visible);
}

void CInitDlg::done(int result) {
    // The clock belongs to the open dialog.
    StopClock();
    // The flag is not cleared afterwards, so a dialog closed in its opening stays unshown by later
    // exec() or setVisible(true) calls.
    if (opening_) closedWhileOpening_ = true;
    QDialog::done(result);
}

std::string CInitDlg::ControlText(int id) {
    const auto* edit = qobject_cast<QLineEdit*>(Control(id));
    return edit ? FieldText(edit) : std::string();
}

void CInitDlg::SetControlText(int id, const std::string& text) {
    if (auto* edit = qobject_cast<QLineEdit*>(Control(id))) SetFieldText(edit, text);
}

bool CInitDlg::ControlChecked(int id) {
    const auto* box = qobject_cast<QCheckBox*>(Control(id));
    return box && box->isChecked();
}

void CInitDlg::SetControlChecked(int id, bool checked) {
    if (auto* box = qobject_cast<QCheckBox*>(Control(id)); box && box->isChecked() != checked) box->setChecked(checked);
}

int CInitDlg::ListSelection(int id) {
    const auto* list = qobject_cast<QComboBox*>(Control(id));
    return list ? list->currentIndex() : -1;
}

void CInitDlg::SelectInList(int id, int index) {
    // With five entries, indexes 0 to 4 are selected; 5 or -2 clears the selection.
    if (auto* list = qobject_cast<QComboBox*>(Control(id)))
        list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

void CInitDlg::AddListEntry(int id, std::string_view text) {
    if (auto* list = qobject_cast<QComboBox*>(Control(id))) list->addItem(Text(text));
}

void CInitDlg::EnableControl(int id, bool enabled) {
    if (QWidget* control = Control(id)) control->setEnabled(enabled);
}

void CInitDlg::FocusControl(int id) {
    if (auto* edit = qobject_cast<QLineEdit*>(Control(id))) {
        edit->setFocus(Qt::OtherFocusReason);
        // With the whole text selected, the next typing replaces the entry.
        edit->selectAll();
    }
}

int CInitDlg::StartClockTimer() { return startTimer(1000); }
void CInitDlg::StopClockTimer(int timerId) { killTimer(timerId); }
void CInitDlg::AcceptDialog() { accept(); }

bool CInitDlg::OnHelpInfo() {
    UserInterface().ShowHelp(kHelpFile, kHelpContext);
    return true;
}

void CInitDlg::timerEvent(QTimerEvent* event) {
    // A timer id of 0 stands for no running clock; timers that are not the clock's go on to
    // QDialog.
    if (ClockTimerId() != 0 && event->timerId() == ClockTimerId()) {
        OnTimer();
        return;
    }
    QDialog::timerEvent(event);
}

}  // namespace vexa
