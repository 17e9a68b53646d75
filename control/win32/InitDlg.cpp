#include "control/win32/InitDlg.h"

#include "control/win32/DialogControls.h"
#include "platform/Clock.h"
#include "platform/Decimal.h"
#include "platform/UserInterface.h"
#include "platform/Win32UserInterface.h"
#include "protocols/DeviceTable.h"
#include "settings/InitOpening.h"
#include "settings/InitSettings.h"
#include "settings/ReferenceTables.h"

namespace vexa::win32 {

CInitDlg::CInitDlg(HINSTANCE resources, bool autoAcceptMode, std::filesystem::path settingsFile)
    : resources_(resources), settingsFile_(std::move(settingsFile)), autoAccept(autoAcceptMode) {}

INT_PTR CInitDlg::DoModal(HWND parent) {
    return DialogBoxParamW(resources_, MAKEINTRESOURCEW(kInitTemplate.resourceId), parent, DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CInitDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CInitDlg*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        self->window_ = window;
    }
    auto* self = reinterpret_cast<CInitDlg*>(GetWindowLongPtrW(window, DWLP_USER));
    return self ? self->OnMessage(message, wParam, lParam) : FALSE;
}

INT_PTR CInitDlg::OnMessage(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog();
        // The focus where the dialog manager puts it.
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        if (code == CBN_SELCHANGE) {
            if (id == IdLocation) OnSelChangeState();
            else if (id == IdDevice) OnSelChangeDevice();
            else if (id == IdZone) OnSelChangeZone();
            return TRUE;
        }
        if (code == BN_CLICKED) {
            if (id == IdUseSystemTime) OnUseSystemTime();
            else if (id == IDOK) OnOK();
            else if (id == IDCANCEL) End(IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    case WM_TIMER:
        if (clockTimerId != 0 && wParam == clockTimerId) {
            OnTimer();
            return TRUE;
        }
        return FALSE;
    case WM_HELP:
        UserInterface().ShowHelp("vexa32.hlp", kHelpContext);
        return Handled(window_);
    case WM_DESTROY:
        StopClock();
        modal_.reset();
        return FALSE;
    default: return FALSE;
    }
}

void CInitDlg::End(INT_PTR result) {
    // The clock belongs to the open dialog.
    StopClock();
    EndDialog(window_, result);
}

void CInitDlg::OnInitDialog() {
    modal_.emplace(window_, IDCANCEL);
    SendDlgItemMessageW(window_, IdLineSettings, EM_LIMITTEXT, kLineSettingsMaxLength, 0);
    for (int i = 0; i < kPortCount; ++i) AddEntry(window_, IdPort, PortName(i));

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

    AddEntry(window_, IdLocation, kLastLocationEntry);
    for (int row = 1; row <= kRegionCount; ++row) AddEntry(window_, IdLocation, Region(row)->name);
    Select(window_, IdLocation, opening.locationSelection);

    AddEntry(window_, IdZone, kManualZoneEntry);
    for (const TimeZoneRow& zone : TimeZones()) AddEntry(window_, IdZone, zone.name);

    for (int device = 0; device < kDeviceCount; ++device) AddEntry(window_, IdDevice, FindDevice(device)->name);
    Select(window_, IdDevice, opening.deviceSelection);

    initTime = opening.initTime;
    initDate = opening.initDate;
    daylightSaving = opening.daylightSaving;
    Select(window_, IdZone, opening.zoneSelection);
    SetOffset(opening.offsetHours);

    TransferOut();
    UpdateControlStates();

    // A file that cannot be read opens as defaults, which would only fail the
    // first check; say why instead, and accept nothing without the user.
    if (!saved.readError.empty())
        UserInterface().ShowMessage(saved.readError, MessageIcon::Warning, nullptr);
    else if (autoAccept)
        OnOK();

    CreateToolTips(window_, kInitToolTips);
}

void CInitDlg::TransferOut() {
    SetChecked(window_, IdDaylightSaving, daylightSaving);
    SetItemText(window_, IdLatitude, startLatitude);
    SetItemText(window_, IdLongitude, startLongitude);
    SetItemText(window_, IdTime, initTime);
    SetChecked(window_, IdUseSystemTime, useSystemTime);
    SetItemText(window_, IdDate, initDate);
    SetItemText(window_, IdLineSettings, lineSettings);
    Select(window_, IdPort, portChoice);
    // A field that already reads as the offset keeps the user's spelling
    // ("5.50"); one holding no number stays as typed until a new offset is set.
    const std::optional<double> shown = ParseWholeDecimal(ItemText(window_, IdOffset));
    const bool keep = shown ? *shown == offsetHours : offsetTextInvalid_;
    if (!keep) SetItemText(window_, IdOffset, FormatGeneral15(offsetHours));
}

bool CInitDlg::TransferIn(bool prompt) {
    daylightSaving = IsChecked(window_, IdDaylightSaving);
    startLatitude = ItemText(window_, IdLatitude);
    startLongitude = ItemText(window_, IdLongitude);
    initTime = ItemText(window_, IdTime);
    useSystemTime = IsChecked(window_, IdUseSystemTime);
    initDate = ItemText(window_, IdDate);
    lineSettings = ItemText(window_, IdLineSettings);
    portChoice = Selection(window_, IdPort);

    if (const std::optional<double> offset = ReadOffsetField(ItemText(window_, IdOffset))) {
        offsetHours = *offset;
        offsetTextInvalid_ = false;
        return true;
    }
    offsetTextInvalid_ = true;
    if (prompt) {
        UserInterface().ShowMessage(kOffsetPrompt, MessageIcon::Warning, nullptr);
        HWND field = GetDlgItem(window_, IdOffset);
        SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(field), TRUE);
        SendMessageW(field, EM_SETSEL, 0, -1);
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
    entries.deviceSelection = Selection(window_, IdDevice);
    entries.portChoice = portChoice;
    entries.lineSettings = lineSettings;
    entries.locationSelection = Selection(window_, IdLocation);
    entries.startLatitude = startLatitude;
    entries.startLongitude = startLongitude;
    entries.initDate = initDate;
    entries.initTime = initTime;
    entries.useSystemTime = useSystemTime;
    entries.zoneSelection = Selection(window_, IdZone);
    entries.offsetHours = offsetHours;
    entries.daylightSaving = daylightSaving;
    return entries;
}

void CInitDlg::FillFromComputerClock() {
    InitEntries shown;
    shown.zoneSelection = Selection(window_, IdZone);
    shown.offsetHours = offsetHours;
    const bool setOffset = FollowComputerClock(shown, Clock().Now(), clockZone_);
    initTime = shown.initTime;
    initDate = shown.initDate;
    daylightSaving = shown.daylightSaving;
    Select(window_, IdZone, shown.zoneSelection);
    if (setOffset) SetOffset(shown.offsetHours);
}

void CInitDlg::UpdateControlStates() {
    TransferIn(false);
    const InitControlStates states =
        InitControlStatesFor(Selection(window_, IdLocation), useSystemTime, Selection(window_, IdZone));
    for (int id : {IdLatitudeLabel, IdLongitudeLabel, IdLatitude, IdLongitude})
        EnableItem(window_, id, states.coordinates);
    for (int id : {IdDateLabel, IdTimeLabel, IdZoneLabel, IdZone, IdDate, IdTime, IdDaylightSaving})
        EnableItem(window_, id, states.typedTime);
    for (int id : {IdOffsetLabel, IdHoursLabel, IdOffset}) EnableItem(window_, id, states.manualOffset);
}

void CInitDlg::StartClock() {
    StopClock();
    clockTimerId = SetTimer(window_, kClockTimer, 1000, nullptr);
}

void CInitDlg::StopClock() {
    if (clockTimerId != 0) {
        KillTimer(window_, clockTimerId);
        clockTimerId = 0;
    }
}

void CInitDlg::OnSelChangeState() {
    TransferIn(false);
    const int selection = Selection(window_, IdLocation);
    if (Region(selection)) {
        const StartCoordinates centre = StartCoordinatesFor(selection, InitSettings{});
        startLatitude = centre.latitude;
        startLongitude = centre.longitude;
        if (!useSystemTime) Select(window_, IdZone, ZoneSelectionForRegion(selection));
    } else if (selection == 0) {
        const StartCoordinates last = LastLocation(settingsFile_);
        startLatitude = WithoutControlCharacters(last.latitude);
        startLongitude = WithoutControlCharacters(last.longitude);
    }
    TransferOut();
    UpdateControlStates();
}

void CInitDlg::OnSelChangeDevice() {
    TransferIn(false);
    if (const DeviceInfo* device = FindDevice(Selection(window_, IdDevice)))
        lineSettings = std::string(device->defaultSettings);
    TransferOut();
}

void CInitDlg::OnSelChangeZone() {
    TransferIn(false);
    const int selection = Selection(window_, IdZone);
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

void CInitDlg::OnOK() {
    if (!TransferIn(true)) return;
    const InitEntries entries = CurrentEntries();
    ReceiverConfig accepted{};
    const AcceptResult outcome = AcceptEntries(entries, accepted, settingsFile_);
    if (!outcome.accepted) {
        UserInterface().ShowMessage(outcome.message, MessageIcon::Warning, nullptr);
        return;
    }
    config = accepted;
    saveError_ = outcome.saveError;
    End(IDOK);
}

}  // namespace vexa::win32
