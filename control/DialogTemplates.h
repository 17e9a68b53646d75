#pragma once
// The control's dialog templates as data: 1 the About box, 100 the property
// page, 204 "Monitor GPS Connection", 205 the notification owner. The Qt
// dialogs are built from these and the Windows resources generated from them.
// No Qt.

#include "ui/TemplateData.h"

namespace vexa {

struct AboutDlgIds {
    enum ControlId { IdOk = 1 };
    static constexpr const char* kTitle = "About VEXA Control";
    static constexpr const char* kVersionLine = "VEXA Control, Version 1.0";
    static constexpr const char* kSecondLine = "GPS receiver link for desktop hosts";
};

struct MonitorDlgIds {
    enum ControlId {
        IdContinue = 1,
        IdCancel = 2,
        IdLatitude = 202,
        IdLongitude = 203,
        IdTime = 205,
        IdDate = 213,
        IdElevation = 217,
        IdHeading = 218,
        IdSpeed = 219,
        IdStatus = 220,
        IdChannels = 221,
        IdStop = 225,
    };
};

inline constexpr TemplateItem kAboutTemplateItems[] = {
    {0, ControlKind::Icon, "", 10, 10, 21, 20},
    {0, ControlKind::Label, AboutDlgIds::kVersionLine, 40, 10, 170, 8},
    {0, ControlKind::Label, AboutDlgIds::kSecondLine, 40, 25, 170, 8},
    {AboutDlgIds::IdOk, ControlKind::DefaultButton, "OK", 221, 7, 32, 14},
};

inline constexpr DialogTemplate kAboutTemplate{
    AboutDlgIds::kTitle, 260, 55, 8, kAboutTemplateItems, {}, 1, DialogFrame::Modal, 34, 22};

// Template order, which is also the tab order of the controls that take focus.
inline constexpr TemplateItem kMonitorTemplateItems[] = {
    {MonitorDlgIds::IdContinue, ControlKind::DefaultButton, "Continue", 135, 76, 50, 14},
    {MonitorDlgIds::IdStop, ControlKind::Button, "Stop", 135, 93, 50, 14},
    {0, ControlKind::Label, "Status:", 10, 6, 23, 8},
    {0, ControlKind::Group, "Location", 4, 18, 106, 89},
    {0, ControlKind::Label, "Latitude:", 8, 30, 28, 8},
    {0, ControlKind::Label, "Longitude:", 8, 46, 34, 8},
    {0, ControlKind::Label, "Elevation:", 8, 62, 32, 8},
    {MonitorDlgIds::IdLatitude, ControlKind::Text, "", 48, 30, 56, 8},
    {MonitorDlgIds::IdLongitude, ControlKind::Text, "", 48, 46, 56, 8},
    {MonitorDlgIds::IdElevation, ControlKind::Text, "", 48, 62, 41, 8},
    {0, ControlKind::Label, "Heading:", 8, 78, 30, 8},
    {0, ControlKind::Label, "Speed:", 8, 94, 24, 8},
    {MonitorDlgIds::IdHeading, ControlKind::Text, "", 48, 78, 56, 8},
    {MonitorDlgIds::IdSpeed, ControlKind::Text, "", 48, 94, 40, 8},
    {0, ControlKind::Label, "feet", 92, 62, 13, 8},
    {0, ControlKind::Label, "mph", 88, 94, 14, 8},
    {0, ControlKind::Group, "Date/Time (GMT)", 120, 18, 77, 41},
    {0, ControlKind::Label, "Date:", 124, 30, 18, 8},
    {0, ControlKind::Label, "Time:", 124, 46, 18, 8},
    {MonitorDlgIds::IdDate, ControlKind::Text, "", 148, 30, 44, 8},
    {MonitorDlgIds::IdTime, ControlKind::Text, "", 148, 46, 44, 8},
    {MonitorDlgIds::IdStatus, ControlKind::Text, "Testing...", 38, 6, 154, 8},
    {MonitorDlgIds::IdChannels, ControlKind::CentredText, "", 120, 63, 76, 8},
    {MonitorDlgIds::IdCancel, ControlKind::HiddenButton, "", 116, 84, 12, 14},
};

inline constexpr ToolTipItem kMonitorToolTips[] = {
    {MonitorDlgIds::IdContinue, "Exit and continue tracking"},
    {MonitorDlgIds::IdStop, "Exit and stop tracking"},
};

inline constexpr DialogTemplate kMonitorTemplate{
    "Monitor GPS Connection", 201, 112, 8, kMonitorTemplateItems, kMonitorToolTips, 204};

// No controls; its caption is string 100, given when the page is shown.
inline constexpr DialogTemplate kPropPageTemplate{"", 250, 62, 8, {}, {}, 100, DialogFrame::Child};

// The invisible owner of a notification box.
inline constexpr DialogTemplate kNotifyHostTemplate{"", 21, 10, 8, {}, {}, 205, DialogFrame::HiddenPopup};

}  // namespace vexa
