/*
 * Runs the Initialize GPS dialog through controls it reaches only by virtual operations.
 * OnInitDialog fills them from the saved settings and one clock reading, and OnOK hands the
 * entries to AcceptEntries, which checks, converts and saves them. In between, the handlers share
 * one cycle: TransferIn copies the controls into the members, the handler changes members, and
 * TransferOut writes them back. A member changed but not written out is lost at the next
 * TransferIn. The device, location and zone selections have no member and are read from their
 * lists when needed.
 */
#include "settings/InitDialogLogic.h"

#include <cstdio>

#include "platform/Clock.h"
#include "platform/Decimal.h"
#include "platform/UserInterface.h"
#include "protocols/DeviceTable.h"
#include "settings/InitOpening.h"
#include "settings/InitSettings.h"
#include "settings/ReferenceTables.h"

namespace vexa {

// Touches no control: a derived face's overrides cannot be reached while its base is being
// constructed, so the filling waits for OnInitDialog.
CInitDlgLogic::CInitDlgLogic(bool autoAcceptMode, std::filesystem::path settingsFile)
    : settingsFile_(std::move(settingsFile)), autoAccept(autoAcceptMode) {}

int CInitDlgLogic::FinishInitCommand(bool accepted) const {
    if (!accepted) {
        std::fprintf(stderr, "vexa init: cancelled, nothing saved\n");
        return 1;
    }
    // Printed before the save error is looked at, so an accepted configuration reaches standard
    // output even when the exit status is 1.
    std::fputs(DescribeConfig(config).c_str(), stdout);
    if (!saveError_.empty()) {
        std::fprintf(stderr, "%s\n", saveError_.c_str());
        return 1;
    }
    return 0;
}

void CInitDlgLogic::OnInitDialog() {
    // The opening steps a display-less auto-accept takes too, so that the
    // dialog and `vexa init --auto` accept the same entries.
    const InitSettings saved = LoadInitSettings(settingsFile_);
    // One reading serves both the entries and clockZone_, so the offset shown and the zone it is
    // recorded for agree.
    const ClockReading now = Clock().Now();
    const InitEntries opening = InitEntriesFromSettings(saved, now);

    startLatitude = opening.startLatitude;
    startLongitude = opening.startLongitude;
    portChoice = opening.portChoice;
    lineSettings = opening.lineSettings;
    useSystemTime = opening.useSystemTime;
    if (useSystemTime) {
        StartClock();
        // Marks the zone as already followed, since the opening entries carry its offset; in a
        // zone without a row, the first tick then leaves the offset field alone.
        clockZone_ = now.standardMinutesWest;
    }

    // Reading back straight after writing leaves the members with what the controls took: a port
    // index the list lacks returns as -1.
    TransferOut();
    TransferIn(false);

    // With this entry at index 0, a region's list index equals its number in the region table.
    AddListEntry(IdLocation, kLastLocationEntry);
    for (int row = 1; row <= kRegionCount; ++row) AddListEntry(IdLocation, Region(row)->name);
    SelectInList(IdLocation, opening.locationSelection);

    // Takes index 0, so zone row r sits at index r + 1.
    AddListEntry(IdZone, kManualZoneEntry);
    for (const TimeZoneRow& zone : TimeZones()) AddListEntry(IdZone, zone.name);

    for (int device = 0; device < kDeviceCount; ++device) AddListEntry(IdDevice, FindDevice(device)->name);
    SelectInList(IdDevice, opening.deviceSelection);

    // Assigned only now because the TransferIn above would have replaced these with the contents
    // of fields not yet filled.
    initTime = opening.initTime;
    initDate = opening.initDate;
    daylightSaving = opening.daylightSaving;
    SelectInList(IdZone, opening.zoneSelection);
    SetOffset(opening.offsetHours);

    // Must precede UpdateControlStates, whose own TransferIn would otherwise overwrite the new
    // members with the old field contents.
    TransferOut();
    UpdateControlStates();

    // A file that cannot be read opens as defaults, which would only fail the
    // first check; say why instead, and accept nothing without the user.
    if (!saved.readError.empty())
        UserInterface().ShowMessage(saved.readError, MessageIcon::Warning, nullptr);
    else if (autoAccept)
        OnOK();

}

void CInitDlgLogic::TransferOut() {
    SetControlChecked(IdDaylightSaving, daylightSaving);
    SetControlText(IdLatitude, startLatitude);
    SetControlText(IdLongitude, startLongitude);
    SetControlText(IdTime, initTime);
    SetControlChecked(IdUseSystemTime, useSystemTime);
    SetControlText(IdDate, initDate);
    SetControlText(IdLineSettings, lineSettings);
    SelectInList(IdPort, portChoice);
    // A field that already reads as the offset keeps the user's spelling
    // ("5.50"); one holding no number stays as typed until a new offset is set.
    const std::optional<double> shown = ParseWholeDecimal(ControlText(IdOffset));
    // With "abc" in the field, TransferIn has set the flag and the text stays; after SetOffset(-5)
    // the flag is clear and the text is replaced.
    const bool keep = shown ? *shown == offsetHours : offsetTextInvalid_;
    if (!keep) SetControlText(IdOffset, FormatGeneral15(offsetHours));
}

bool CInitDlgLogic::TransferIn(bool prompt) {
    daylightSaving = ControlChecked(IdDaylightSaving);
    startLatitude = ControlText(IdLatitude);
    startLongitude = ControlText(IdLongitude);
    initTime = ControlText(IdTime);
    useSystemTime = ControlChecked(IdUseSystemTime);
    initDate = ControlText(IdDate);
    lineSettings = ControlText(IdLineSettings);
    portChoice = ListSelection(IdPort);

    // Read last, so that a false return still leaves the other members up to date.
    if (const std::optional<double> offset = ReadOffsetField(ControlText(IdOffset))) {
        offsetHours = *offset;
        offsetTextInvalid_ = false;
        return true;
    }
    offsetTextInvalid_ = true;
    if (prompt) {
        UserInterface().ShowMessage(kOffsetPrompt, MessageIcon::Warning, nullptr);
        FocusControl(IdOffset);
    }
    return false;
}

void CInitDlgLogic::SetOffset(double hours) {
    offsetHours = hours;
    offsetTextInvalid_ = false;
}

InitEntries CInitDlgLogic::CurrentEntries() {
    TransferIn(false);
    InitEntries entries;
    entries.deviceSelection = ListSelection(IdDevice);
    entries.portChoice = portChoice;
    entries.lineSettings = lineSettings;
    entries.locationSelection = ListSelection(IdLocation);
    entries.startLatitude = startLatitude;
    entries.startLongitude = startLongitude;
    entries.initDate = initDate;
    entries.initTime = initTime;
    entries.useSystemTime = useSystemTime;
    entries.zoneSelection = ListSelection(IdZone);
    entries.offsetHours = offsetHours;
    entries.daylightSaving = daylightSaving;
    return entries;
}

void CInitDlgLogic::FillFromComputerClock() {
    InitEntries shown;
    shown.zoneSelection = ListSelection(IdZone);
    shown.offsetHours = offsetHours;
    const bool setOffset = FollowComputerClock(shown, Clock().Now(), clockZone_);
    initTime = shown.initTime;
    initDate = shown.initDate;
    daylightSaving = shown.daylightSaving;
    SelectInList(IdZone, shown.zoneSelection);
    // Skipped when the offset is to stay, because SetOffset would clear the invalid flag and the
    // next TransferOut would wipe out half-typed text.
    if (setOffset) SetOffset(shown.offsetHours);
}

void CInitDlgLogic::UpdateControlStates() {
    TransferIn(false);
    const InitControlStates states =
        InitControlStatesFor(ListSelection(IdLocation), useSystemTime, ListSelection(IdZone));
    for (int id : {IdLatitudeLabel, IdLongitudeLabel, IdLatitude, IdLongitude})
        EnableControl(id, states.coordinates);
    for (int id : {IdDateLabel, IdTimeLabel, IdZoneLabel, IdZone, IdDate, IdTime, IdDaylightSaving})
        EnableControl(id, states.typedTime);
    // Depends on the zone list alone, so the offset stays editable under "[manual]" even while the
    // clock is followed.
    for (int id : {IdOffsetLabel, IdHoursLabel, IdOffset}) EnableControl(id, states.manualOffset);
}

void CInitDlgLogic::StartClock() {
    // Keeps at most one timer running when the clock is started again.
    StopClock();
    clockTimerId = StartClockTimer();
}

void CInitDlgLogic::StopClock() {
    if (clockTimerId != 0) {
        StopClockTimer(clockTimerId);
        clockTimerId = 0;
    }
}

void CInitDlgLogic::OnSelChangeState() {
    TransferIn(false);
    const int selection = ListSelection(IdLocation);
    if (Region(selection)) {
        const StartCoordinates centre = StartCoordinatesFor(selection, InitSettings{});
        startLatitude = centre.latitude;
        startLongitude = centre.longitude;
        // While the clock is followed, the zone comes from the computer, so a region changes only
        // the coordinates.
        if (!useSystemTime) SelectInList(IdZone, ZoneSelectionForRegion(selection));
    } else if (selection == 0) {
        // Reads the file again rather than the opening values, so coordinates saved since then are
        // picked up.
        const StartCoordinates last = LastLocation(settingsFile_);
        startLatitude = WithoutControlCharacters(last.latitude);
        startLongitude = WithoutControlCharacters(last.longitude);
    }
    TransferOut();
    UpdateControlStates();
}

void CInitDlgLogic::OnSelChangeDevice() {
    TransferIn(false);
    // With no known device selected, the line settings stay as typed.
    if (const DeviceInfo* device = FindDevice(ListSelection(IdDevice)))
        lineSettings = std::string(device->defaultSettings);
    TransferOut();
}

void CInitDlgLogic::OnSelChangeZone() {
    TransferIn(false);
    const int selection = ListSelection(IdZone);
    // "[manual]" keeps the current offset as the starting point for typing; index 1 takes row 0,
    // which is -5 hours.
    if (selection != 0) {
        if (selection >= 1 && selection <= kTimeZoneCount)
            SetOffset(TimeZones()[static_cast<size_t>(selection - 1)].hours);
        TransferOut();
    }
    UpdateControlStates();
}

void CInitDlgLogic::OnUseSystemTime() {
    TransferIn(false);
    if (useSystemTime) {
        StartClock();
        clockZone_.reset();  // the computer's offset again, over one typed meanwhile
        // Fills the fields at once instead of a second later; it has to follow StartClock, because
        // OnTimer does nothing without a timer id.
        OnTimer();
    } else {
        StopClock();
    }
    UpdateControlStates();
}

void CInitDlgLogic::OnTimer() {
    // A tick delivered after StopClock must not overwrite a time the user is now typing.
    if (clockTimerId == 0) return;
    TransferIn(false);
    FillFromComputerClock();
    TransferOut();
    // The computer may have moved to a zone without a row, which frees the
    // offset field.
    UpdateControlStates();
}

void CInitDlgLogic::OnOK() {
    // The only prompting transfer: an unreadable offset stops here, before CurrentEntries would
    // quietly use the last valid one.
    if (!TransferIn(true)) return;
    const InitEntries entries = CurrentEntries();
    ReceiverConfig accepted{};
    const AcceptResult outcome = AcceptEntries(entries, accepted, settingsFile_);
    if (!outcome.accepted) {
        UserInterface().ShowMessage(outcome.message, MessageIcon::Warning, nullptr);
        return;
    }
    // Reached only on acceptance; a refusal leaves the dialog open and config as it was. A failed
    // save still closes the dialog as accepted, with the reason kept for FinishInitCommand.
    config = accepted;
    saveError_ = outcome.saveError;
    AcceptDialog();
}

}  // namespace vexa
