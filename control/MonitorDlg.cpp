#include "control/MonitorDlg.h"

#include <QLabel>
#include <QPushButton>
#include <QTimerEvent>

#include <cmath>

#include "platform/UserInterface.h"
#include "protocols/DeviceTable.h"
#include "receiver/GpsReceiver.h"
#include "platform/Decimal.h"
#include "control/DialogTemplates.h"

namespace vexa {
namespace {

constexpr const char* kStatusTexts[] = {
    "No GPS device detected (check init settings)",
    "Acquiring satellites...",
    "Poor data quality",
    "GOOD",
};

QString Fixed(double value, int decimals, int width = 0) {
    return QString::fromStdString(FormatFixed(value, decimals, width));
}

}  // namespace

CMonitorDlg::CMonitorDlg(CGpsReceiver* gpsReceiver, QWidget* parent)
    : CTemplateDialog(kMonitorTemplate, parent),
      receiver(gpsReceiver),
      statusText(QStringLiteral("Testing...")) {
    // The tips show whether or not the dialog is the active window.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    connect(qobject_cast<QPushButton*>(Control(IdContinue)), &QPushButton::clicked, this,
            &QDialog::accept);
    connect(qobject_cast<QPushButton*>(Control(IdStop)), &QPushButton::clicked, this,
            &CMonitorDlg::OnStop);
    connect(qobject_cast<QPushButton*>(Control(IdCancel)), &QPushButton::clicked, this,
            &CMonitorDlg::reject);
}

CMonitorDlg::~CMonitorDlg() { StopTimer(); }

QString CMonitorDlg::FormatDegrees(double degrees) {
    if (!std::isfinite(degrees)) degrees = 0.0;
    // Whole degrees stay a double: a wild value from a receiver is never
    // converted to an integer.
    const double magnitude = std::fabs(degrees);
    double whole = std::trunc(magnitude);
    std::string minutes = FormatFixed((magnitude - whole) * 60.0, 4, 7);
    // Minutes that round up to a whole one more degree carry into it.
    if (minutes == "60.0000") {
        whole += 1.0;
        minutes = " 0.0000";
    }
    // The sign goes with the degrees, so that -0.5 reads south of 0.5; a value
    // that shows as zero has none.
    const bool negative = degrees < 0.0 && (whole != 0.0 || minutes != " 0.0000");
    return (negative ? QStringLiteral("-") : QString()) + Fixed(whole, 0) + QChar(0x00B0) + QLatin1Char(' ') +
           QString::fromStdString(minutes) + QLatin1Char('\'');
}

QString CMonitorDlg::StatusText(int32_t status) {
    if (status < 0 || status > 3) return {};
    return QString::fromLatin1(kStatusTexts[status]);
}

void CMonitorDlg::setVisible(bool visible) {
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
    TransferOut();
}

void CMonitorDlg::done(int result) {
    // The refresh belongs to the open dialog.
    StopTimer();
    CTemplateDialog::done(result);
}

void CMonitorDlg::reject() { done(kResultContinue); }

void CMonitorDlg::OnStop() { done(kResultStop); }

void CMonitorDlg::StopTimer() {
    if (updateTimerId != 0) {
        killTimer(updateTimerId);
        updateTimerId = 0;
    }
}

void CMonitorDlg::OnTimer() {
    if (!receiver) return;
    // One moment of the record, copied under its lock; formatted outside it.
    const Fix r = TakeSnapshot(*receiver);

    statusText = StatusText(r.status);
    latitudeValue = FormatDegrees(r.latitude);
    longitudeValue = FormatDegrees(r.longitude);
    const bool hasData = r.status >= 1 && r.status <= 3;
    const bool hasFix = r.status == 2 || r.status == 3;
    elevationValue = hasFix ? Fixed(r.elevation, 6) : QString();
    headingValue = hasFix ? Fixed(r.heading, 6) : QString();
    speedValue = hasFix ? Fixed(r.speed, 6) : QString();
    dateValue = hasData ? QString::fromLatin1(r.Date()) : QString();
    timeValue = hasData ? QString::fromLatin1(r.Time()) : QString();

    const DeviceInfo* device = FindDevice(r.linkDevice);
    if (device && device->reportsChannels && r.playingLog == 0)
        channelCounts = QStringLiteral("V=%1 E=%2 N=%3")
                            .arg(r.satellitesV)
                            .arg(r.satellitesE)
                            .arg(r.satellitesN);
    else
        channelCounts.clear();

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
    for (const auto& [id, value] : bindings)
        if (auto* label = qobject_cast<QLabel*>(Control(id)); label && label->text() != *value)
            label->setText(*value);
}

bool CMonitorDlg::OnHelpInfo() {
    UserInterface().ShowHelp("vexa32.hlp", kHelpContext);
    return true;
}

void CMonitorDlg::timerEvent(QTimerEvent* event) {
    if (updateTimerId != 0 && event->timerId() == updateTimerId) {
        OnTimer();
        return;
    }
    CTemplateDialog::timerEvent(event);
}

}  // namespace vexa
