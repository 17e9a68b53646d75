/*
 * Shows the receiver's record in a dialog and keeps it current from a timer. The first showing
 * starts the timer by way of OnInitDialog; each tick copies the record, formats the copy into the
 * text members, and TransferOut carries these to the labels. Continue, Stop, Escape and the close
 * box all end in done, which stops the timer. The dialog only reports the user's choice as its
 * result; stopping the receiver is left to the caller.
 */
#include "control/MonitorDlg.h"

#include <QLabel>
#include <QPushButton>
#include <QTimerEvent>

#include "control/DialogTemplates.h"
#include "platform/UserInterface.h"
#include "receiver/GpsReceiver.h"
#include "settings/MonitorText.h"

namespace vexa {
namespace {

QString Utf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

CMonitorDlg::CMonitorDlg(CGpsReceiver* gpsReceiver, QWidget* parent)
    : CTemplateDialog(kMonitorTemplate, parent),
      receiver(gpsReceiver),
      statusText(QStringLiteral("Testing...")) {
    // The tips show whether or not the dialog is the active window.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    // QDialog::accept ends in done with QDialog::Accepted, which is 1 and so equals
    // kResultContinue.
    connect(qobject_cast<QPushButton*>(Control(IdContinue)), &QPushButton::clicked, this,
            &QDialog::accept);
    connect(qobject_cast<QPushButton*>(Control(IdStop)), &QPushButton::clicked, this,
            &CMonitorDlg::OnStop);
    connect(qobject_cast<QPushButton*>(Control(IdCancel)), &QPushButton::clicked, this,
            &CMonitorDlg::reject);
}

CMonitorDlg::~CMonitorDlg() { StopTimer(); }

QString CMonitorDlg::FormatDegrees(double degrees) { return Utf8(MonitorDegreesText(degrees)); }

QString CMonitorDlg::StatusText(int32_t status) { return Utf8(MonitorStatusText(status)); }

void CMonitorDlg::setVisible(bool visible) {
    // setVisible can be called more than once while the dialog is in use, so opened_ lets the
    // set-up run only the first time, before the window appears. The flag is not cleared: one
    // object serves one run, and RunMonitorDialog builds a new dialog each time.
    if (visible && !opened_) {
        opened_ = true;
        OnInitDialog();
    }
    CTemplateDialog::setVisible(visible);
}

void CMonitorDlg::OnInitDialog() {
    StopTimer();
    updateTimerId = startTimer(kUpdateIntervalMs);
    ApplyToolTips();
    // Fills the labels with "Testing..." and empty values; the first reading follows with the
    // first tick, one interval later.
    TransferOut();
}

void CMonitorDlg::done(int result) {
    // The refresh belongs to the open dialog.
    StopTimer();
    CTemplateDialog::done(result);
}

// QDialog's own reject would return 0, which RunMonitorDialog uses for a dialog that could not be
// shown.
void CMonitorDlg::reject() { done(kResultContinue); }

void CMonitorDlg::OnStop() { done(kResultStop); }

void CMonitorDlg::StopTimer() {
    if (updateTimerId != 0) {
        killTimer(updateTimerId);
        // Zero means that no timer runs, so a further call, as from the destructor after done,
        // does nothing.
        updateTimerId = 0;
    }
}

void CMonitorDlg::OnTimer() {
    // Without a receiver the opening texts stay as they are.
    if (!receiver) return;
    // One moment of the record, copied under its lock; formatted outside it.
    const Fix r = TakeSnapshot(*receiver);

    const MonitorTexts texts = MonitorTextsFor(r);
    statusText = Utf8(texts.status);
    latitudeValue = Utf8(texts.latitude);
    longitudeValue = Utf8(texts.longitude);
    elevationValue = Utf8(texts.elevation);
    headingValue = Utf8(texts.heading);
    speedValue = Utf8(texts.speed);
    // The receiver's texts are bytes, shown one character each.
    dateValue = QString::fromLatin1(texts.date.data(), static_cast<qsizetype>(texts.date.size()));
    timeValue = QString::fromLatin1(texts.time.data(), static_cast<qsizetype>(texts.time.size()));
    channelCounts = Utf8(texts.channels);

    TransferOut();
}

void CMonitorDlg::TransferOut() {
    const std::pair<int, const QString*> bindings[] = {
        {IdDate, &dateValue},         {IdElevation, &elevationValue},
        {IdHeading, &headingValue},   {IdLatitude, &latitudeValue},
        {IdLongitude, &longitudeValue}, {IdSpeed, &speedValue},
        {IdStatus, &statusText},      {IdTime, &timeValue},
        {IdChannels, &channelCounts},
    };
    // A label is touched only when its text differs, which spares it a repaint each second; an
    // identifier with no QLabel behind it is passed over.
    for (const auto& [id, value] : bindings)
        if (auto* label = qobject_cast<QLabel*>(Control(id)); label && label->text() != *value)
            label->setText(*value);
}

bool CMonitorDlg::OnHelpInfo() {
    UserInterface().ShowHelp("vexa32.hlp", kHelpContext);
    return true;
}

void CMonitorDlg::timerEvent(QTimerEvent* event) {
    // Events of any other timer on this object go to the base class.
    if (updateTimerId != 0 && event->timerId() == updateTimerId) {
        OnTimer();
        return;
    }
    CTemplateDialog::timerEvent(event);
}

}  // namespace vexa
