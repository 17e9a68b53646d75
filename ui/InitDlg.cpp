#include "ui/InitDlg.h"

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
#include <QTimerEvent>
#include <QToolTip>
#include <QValidator>


#include "platform/Clock.h"
#include "platform/UserInterface.h"
#include "protocols/DeviceTable.h"
#include "platform/Decimal.h"
#include "settings/InitOpening.h"
#include "settings/InitSettings.h"
#include "settings/ReferenceTables.h"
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

void SetChecked(QCheckBox* box, bool checked) {
    if (box->isChecked() != checked) box->setChecked(checked);
}

void Select(QComboBox* list, int index) {
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

CInitDlg::CInitDlg(bool autoAcceptMode, QWidget* parent, std::filesystem::path settingsFile)
    : CTemplateDialog(kInitTemplate, parent),
      settingsFile_(std::move(settingsFile)),
      autoAccept(autoAcceptMode) {
    BindControls();
}

CInitDlg::~CInitDlg() { StopClock(); }

QString CInitDlg::ToolTipFor(int controlId) { return FindToolTip(kInitToolTips, controlId); }

void CInitDlg::BindControls() {
    for (QLineEdit* edit : findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly))
        edit->setValidator(new PlainTextValidator(edit));

    deviceList = qobject_cast<QComboBox*>(Control(IdDevice));
    portList_ = qobject_cast<QComboBox*>(Control(IdPort));
    locationList = qobject_cast<QComboBox*>(Control(IdLocation));
    zoneList = qobject_cast<QComboBox*>(Control(IdZone));
    dateLabel = qobject_cast<QLabel*>(Control(IdDateLabel));
    zoneLabel = qobject_cast<QLabel*>(Control(IdZoneLabel));
    timeLabel = qobject_cast<QLabel*>(Control(IdTimeLabel));
    longitudeLabel = qobject_cast<QLabel*>(Control(IdLongitudeLabel));
    latitudeLabel = qobject_cast<QLabel*>(Control(IdLatitudeLabel));
    offsetLabel_ = qobject_cast<QLabel*>(Control(IdOffsetLabel));
    hoursLabel_ = qobject_cast<QLabel*>(Control(IdHoursLabel));
    daylightSavingBox_ = qobject_cast<QCheckBox*>(Control(IdDaylightSaving));
    useSystemTimeBox_ = qobject_cast<QCheckBox*>(Control(IdUseSystemTime));
    latitudeEdit_ = qobject_cast<QLineEdit*>(Control(IdLatitude));
    longitudeEdit_ = qobject_cast<QLineEdit*>(Control(IdLongitude));
    timeEdit_ = qobject_cast<QLineEdit*>(Control(IdTime));
    dateEdit_ = qobject_cast<QLineEdit*>(Control(IdDate));
    settingsEdit_ = qobject_cast<QLineEdit*>(Control(IdLineSettings));
    offsetEdit_ = qobject_cast<QLineEdit*>(Control(IdOffset));

    settingsEdit_->setMaxLength(kLineSettingsMaxLength);
    for (int i = 0; i < kPortCount; ++i) portList_->addItem(Text(PortName(i)));
    portList_->setCurrentIndex(-1);

    connect(locationList, &QComboBox::activated, this, &CInitDlg::OnSelChangeState);
    connect(useSystemTimeBox_, &QCheckBox::clicked, this, &CInitDlg::OnUseSystemTime);
    connect(deviceList, &QComboBox::activated, this, &CInitDlg::OnSelChangeDevice);
    connect(zoneList, &QComboBox::activated, this, &CInitDlg::OnSelChangeZone);
    connect(qobject_cast<QPushButton*>(Control(IdOk)), &QPushButton::clicked, this, &CInitDlg::OnOK);
    connect(qobject_cast<QPushButton*>(Control(IdCancel)), &QPushButton::clicked, this,
            &QDialog::reject);
}

void CInitDlg::EnsureOpened() {
    if (opened_) return;
    opened_ = true;
    opening_ = true;
    OnInitDialog();
    opening_ = false;
}

int CInitDlg::exec() {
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
    if (opening_) closedWhileOpening_ = true;
    QDialog::done(result);
}

void CInitDlg::OnInitDialog() {
    // The opening steps a display-less auto-accept takes too, so that the
    // dialog and `vexa init --auto` accept the same entries.
    const InitSettings saved = LoadInitSettings(settingsFile_);
    const ClockReading now = Clock().Now();
    const InitEntries opening = InitEntriesFromSettings(saved, now);

    startLatitude = opening.startLatitude;
    startLongitude = opening.startLongitude;
    portChoice = opening.portChoice;
    lineSettings = opening.lineSettings;
    useSystemTime = opening.useSystemTime;
    if (useSystemTime) {
        StartClock();
        clockZone_ = now.standardMinutesWest;
    }

    TransferOut();
    TransferIn(false);

    locationList->addItem(QString::fromLatin1(kLastLocationEntry));
    for (int row = 1; row <= kRegionCount; ++row) locationList->addItem(Text(Region(row)->name));
    Select(locationList, opening.locationSelection);

    zoneList->addItem(QString::fromLatin1(kManualZoneEntry));
    for (const TimeZoneRow& zone : TimeZones()) zoneList->addItem(Text(zone.name));

    for (int device = 0; device < kDeviceCount; ++device)
        deviceList->addItem(Text(FindDevice(device)->name));
    Select(deviceList, opening.deviceSelection);

    initTime = opening.initTime;
    initDate = opening.initDate;
    daylightSaving = opening.daylightSaving;
    Select(zoneList, opening.zoneSelection);
    SetOffset(opening.offsetHours);

    TransferOut();
    UpdateControlStates();

    // A file that cannot be read opens as defaults, which would only fail the
    // first check; say why instead, and accept nothing without the user.
    if (!saved.readError.empty())
        UserInterface().ShowMessage(saved.readError, MessageIcon::Warning, nullptr);
    else if (autoAccept)
        OnOK();

    ApplyToolTips();
}

void CInitDlg::TransferOut() {
    SetChecked(daylightSavingBox_, daylightSaving);
    SetFieldText(latitudeEdit_, startLatitude);
    SetFieldText(longitudeEdit_, startLongitude);
    SetFieldText(timeEdit_, initTime);
    SetChecked(useSystemTimeBox_, useSystemTime);
    SetFieldText(dateEdit_, initDate);
    SetFieldText(settingsEdit_, lineSettings);
    Select(portList_, portChoice);
    // A field that already reads as the offset keeps the user's spelling ("5.50");
    // one holding no number stays as typed until a new offset is assigned.
    std::optional<double> shown = ParseWholeDecimal(FieldText(offsetEdit_));
    bool keep = shown ? *shown == offsetHours : offsetTextInvalid_;
    if (!keep) SetFieldText(offsetEdit_, FormatGeneral15(offsetHours));
}

bool CInitDlg::TransferIn(bool prompt) {
    daylightSaving = daylightSavingBox_->isChecked();
    startLatitude = FieldText(latitudeEdit_);
    startLongitude = FieldText(longitudeEdit_);
    initTime = FieldText(timeEdit_);
    useSystemTime = useSystemTimeBox_->isChecked();
    initDate = FieldText(dateEdit_);
    lineSettings = FieldText(settingsEdit_);
    portChoice = portList_->currentIndex();

    std::optional<double> offset = ReadOffsetField(FieldText(offsetEdit_));
    if (offset) {
        offsetHours = *offset;
        offsetTextInvalid_ = false;
        return true;
    }
    offsetTextInvalid_ = true;
    if (prompt) {
        UserInterface().ShowMessage(kOffsetPrompt, MessageIcon::Warning, nullptr);
        offsetEdit_->setFocus(Qt::OtherFocusReason);
        offsetEdit_->selectAll();
    }
    return false;
}

void CInitDlg::SetOffset(double hours) {
    offsetHours = hours;
    offsetTextInvalid_ = false;
}

InitEntries CInitDlg::CurrentEntries() {
    TransferIn(false);
    InitEntries entries;
    entries.deviceSelection = deviceList->currentIndex();
    entries.portChoice = portChoice;
    entries.lineSettings = lineSettings;
    entries.locationSelection = locationList->currentIndex();
    entries.startLatitude = startLatitude;
    entries.startLongitude = startLongitude;
    entries.initDate = initDate;
    entries.initTime = initTime;
    entries.useSystemTime = useSystemTime;
    entries.zoneSelection = zoneList->currentIndex();
    entries.offsetHours = offsetHours;
    entries.daylightSaving = daylightSaving;
    return entries;
}

void CInitDlg::FillFromComputerClock() {
    InitEntries shown;
    shown.zoneSelection = zoneList->currentIndex();
    shown.offsetHours = offsetHours;
    const bool setOffset = FollowComputerClock(shown, Clock().Now(), clockZone_);
    initTime = shown.initTime;
    initDate = shown.initDate;
    daylightSaving = shown.daylightSaving;
    zoneList->setCurrentIndex(shown.zoneSelection);
    if (setOffset) SetOffset(shown.offsetHours);
}

void CInitDlg::UpdateControlStates() {
    TransferIn(false);
    const InitControlStates states =
        InitControlStatesFor(locationList->currentIndex(), useSystemTime, zoneList->currentIndex());
    for (QWidget* w : {static_cast<QWidget*>(latitudeLabel), static_cast<QWidget*>(longitudeLabel),
                       static_cast<QWidget*>(latitudeEdit_), static_cast<QWidget*>(longitudeEdit_)})
        w->setEnabled(states.coordinates);

    for (QWidget* w : {static_cast<QWidget*>(dateLabel), static_cast<QWidget*>(timeLabel),
                       static_cast<QWidget*>(zoneLabel), static_cast<QWidget*>(zoneList),
                       static_cast<QWidget*>(dateEdit_), static_cast<QWidget*>(timeEdit_),
                       static_cast<QWidget*>(daylightSavingBox_)})
        w->setEnabled(states.typedTime);

    for (QWidget* w : {static_cast<QWidget*>(offsetLabel_), static_cast<QWidget*>(hoursLabel_),
                       static_cast<QWidget*>(offsetEdit_)})
        w->setEnabled(states.manualOffset);
}

void CInitDlg::StartClock() {
    StopClock();
    clockTimerId = startTimer(1000);
}

void CInitDlg::StopClock() {
    if (clockTimerId != 0) {
        killTimer(clockTimerId);
        clockTimerId = 0;
    }
}

void CInitDlg::OnSelChangeState() {
    TransferIn(false);
    const int selection = locationList->currentIndex();
    if (Region(selection)) {
        const StartCoordinates centre = StartCoordinatesFor(selection, InitSettings{});
        startLatitude = centre.latitude;
        startLongitude = centre.longitude;
        if (!useSystemTime) Select(zoneList, ZoneSelectionForRegion(selection));
    } else if (selection == 0) {
        const StartCoordinates last = LastLocation(settingsFile_);
        startLatitude = last.latitude;
        startLongitude = last.longitude;
    }
    TransferOut();
    UpdateControlStates();
}

void CInitDlg::OnSelChangeDevice() {
    TransferIn(false);
    if (const DeviceInfo* device = FindDevice(deviceList->currentIndex()))
        lineSettings = std::string(device->defaultSettings);
    TransferOut();
}

void CInitDlg::OnSelChangeZone() {
    TransferIn(false);
    const int selection = zoneList->currentIndex();
    if (selection != 0) {
        if (selection >= 1 && selection <= kTimeZoneCount)
            SetOffset(TimeZones()[static_cast<size_t>(selection - 1)].hours);
        TransferOut();
    }
    UpdateControlStates();
}

void CInitDlg::OnUseSystemTime() {
    TransferIn(false);
    if (useSystemTime) {
        StartClock();
        clockZone_.reset();  // the computer's offset again, over one typed meanwhile
        OnTimer();
    } else {
        StopClock();
    }
    UpdateControlStates();
}

void CInitDlg::OnTimer() {
    if (clockTimerId == 0) return;
    TransferIn(false);
    FillFromComputerClock();
    TransferOut();
    // The computer may have moved to a zone without a row, which frees the
    // offset field.
    UpdateControlStates();
}

bool CInitDlg::OnHelpInfo() {
    UserInterface().ShowHelp("vexa32.hlp", kHelpContext);
    return true;
}

void CInitDlg::OnOK() {
    if (!TransferIn(true)) return;
    const InitEntries entries = CurrentEntries();
    ReceiverConfig accepted{};
    AcceptResult outcome = AcceptEntries(entries, accepted, settingsFile_);
    if (!outcome.accepted) {
        UserInterface().ShowMessage(outcome.message, MessageIcon::Warning, nullptr);
        return;
    }
    config = accepted;
    saveError_ = outcome.saveError;
    accept();
}

void CInitDlg::timerEvent(QTimerEvent* event) {
    if (clockTimerId != 0 && event->timerId() == clockTimerId) {
        OnTimer();
        return;
    }
    QDialog::timerEvent(event);
}

}  // namespace vexa
