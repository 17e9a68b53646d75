#pragma once
// The control ids of template 201, "Initialize GPS": what the dialog's
// behaviour (settings/InitDialogLogic.h) and its layout (ui/InitTemplate.h)
// both name.

namespace vexa {

struct InitDlgIds {
    // Control ids of the template; every Qt control carries its id as the
    // property "controlId" and as the object name "ctl<id>".
    enum ControlId {
        IdOk = 1,
        IdCancel = 2,
        IdLocation = 201,
        IdLatitude = 202,
        IdLongitude = 203,
        IdZone = 204,
        IdTime = 205,
        IdDaylightSaving = 206,
        IdLatitudeLabel = 207,
        IdLongitudeLabel = 208,
        IdUseSystemTime = 209,
        IdTimeLabel = 210,
        IdZoneLabel = 211,
        IdDateLabel = 212,
        IdDate = 213,
        IdDevice = 214,
        IdPort = 215,
        IdLineSettings = 216,
        IdOffset = 222,
        IdOffsetLabel = 223,
        IdHoursLabel = 224,
    };
};

}  // namespace vexa
