/*
 * Describes the dialog as constant tables that CTemplateDialog's constructor walks in order to
 * create, place and chain its controls. The item table gives each control its id, kind, text and
 * rectangle, the tip table pairs ids with hints, and kInitTemplate ties both together. The ids
 * link the layout to the code: CInitDlg finds its widgets by them, so an id or kind changed here
 * must also suit its casts. Group boxes may follow the controls they frame, because the
 * constructor lowers them beneath.
 */
#pragma once
// Template 201, "Initialize GPS", as data: the control ids CInitDlg answers to
// and the layout it is built from. No Qt, so that the Windows resources can be
// generated from it.

#include "settings/InitDialogIds.h"
#include "ui/TemplateData.h"

namespace vexa {

// Template order, which is also the tab order of the controls that take focus.
inline constexpr TemplateItem kInitTemplateItems[] = {
    {InitDlgIds::IdDevice, ControlKind::DropList, "", 37, 18, 85, 78},
    {InitDlgIds::IdPort, ControlKind::DropList, "", 37, 36, 44, 46},
    {InitDlgIds::IdLineSettings, ControlKind::Edit, "", 37, 55, 85, 14},
    {InitDlgIds::IdLocation, ControlKind::DropList, "", 165, 18, 65, 90},
    {InitDlgIds::IdLatitude, ControlKind::Edit, "", 181, 37, 52, 14},
    {InitDlgIds::IdLongitude, ControlKind::Edit, "", 181, 55, 52, 14},
    {InitDlgIds::IdUseSystemTime, ControlKind::Check, "Use Current System Date/Time", 262, 16, 116, 10},
    {InitDlgIds::IdDate, ControlKind::Edit, "", 276, 31, 41, 14},
    {InitDlgIds::IdTime, ControlKind::Edit, "", 342, 31, 41, 14},
    {InitDlgIds::IdZone, ControlKind::DropList, "", 276, 50, 53, 82},
    {InitDlgIds::IdDaylightSaving, ControlKind::Check, "DST", 341, 51, 29, 10},
    {InitDlgIds::IdOffset, ControlKind::Edit, "", 325, 66, 22, 14},
    {InitDlgIds::IdOk, ControlKind::DefaultButton, "OK", 138, 88, 50, 14},
    {InitDlgIds::IdCancel, ControlKind::Button, "Cancel", 198, 88, 50, 14},
    {InitDlgIds::IdLatitudeLabel, ControlKind::Label, "Latitude:", 141, 40, 28, 8},
    {InitDlgIds::IdLongitudeLabel, ControlKind::Label, "Longitude:", 141, 57, 34, 8},
    {InitDlgIds::IdTimeLabel, ControlKind::Label, "Time:", 320, 34, 18, 8},
    {0, ControlKind::Label, "State:", 141, 20, 20, 8},
    {0, ControlKind::Group, "Location", 134, 4, 106, 80},
    {0, ControlKind::Group, "Date/Time", 247, 4, 141, 80},
    {InitDlgIds::IdZoneLabel, ControlKind::Label, "Zone:", 254, 52, 20, 8},
    {InitDlgIds::IdDateLabel, ControlKind::Label, "Date:", 254, 33, 18, 8},
    {0, ControlKind::Group, "Interface", 4, 4, 124, 80},
    {0, ControlKind::Label, "Device:", 8, 20, 26, 8},
    {0, ControlKind::Label, "Port:", 8, 38, 16, 8},
    {0, ControlKind::Label, "Settings:", 8, 57, 28, 8},
    {InitDlgIds::IdOffsetLabel, ControlKind::Label, "Offset from GMT:", 265, 68, 55, 8},
    {InitDlgIds::IdHoursLabel, ControlKind::Label, "hours", 351, 68, 18, 8},
};

// Tips are found by id, so the order here is free. The labels have no row, and the pointer over
// one shows no tip. No row may carry id 0, as the unnamed labels and group boxes share it and
// would all show that tip.
inline constexpr ToolTipItem kInitToolTips[] = {
    {InitDlgIds::IdDevice, "GPS device"},
    {InitDlgIds::IdPort, "Communications port"},
    {InitDlgIds::IdLineSettings, "Communications settings (baud,bits,parity,stop)"},
    {InitDlgIds::IdLocation, "Starting location"},
    {InitDlgIds::IdLatitude, "Starting latitude"},
    {InitDlgIds::IdLongitude, "Starting longitude"},
    {InitDlgIds::IdUseSystemTime, "Initialize with current computer date and time"},
    {InitDlgIds::IdDate, "Initialization date"},
    {InitDlgIds::IdTime, "Initialization time"},
    {InitDlgIds::IdZone, "Initialization time zone"},
    {InitDlgIds::IdDaylightSaving, "Daylight savings in effect"},
    {InitDlgIds::IdOffset, "Manual time difference from Greenwich Mean Time"},
    {InitDlgIds::IdOk, "Accept changes and exit"},
    {InitDlgIds::IdCancel, "Ignore changes and exit"},
};

// The size is in dialog units and leaves a margin: the Date/Time box ends at 247 + 141 = 388 of
// 393 across, and the buttons at 88 + 14 = 102 of 106 down. Frame and position keep their
// defaults, a modal frame at 0, 0. The template only views the two tables, so they need static
// storage, which namespace scope gives them.
inline constexpr DialogTemplate kInitTemplate{"Initialize GPS", 393, 106, 8, kInitTemplateItems, kInitToolTips, 201};

}  // namespace vexa
