#pragma once
// The plugin's parameters, in Qt's convention of a prefix naming the plugin:
//
//   vexa.device    receiver type, 0 to 8 or its name as the device list shows it
//   vexa.port      COM1 to COM4, or a device path that section [Ports] maps
//   vexa.settings  line settings "baud,data,parity,stop"
//   vexa.start     starting position "LAT,LON" in signed decimal degrees
//   vexa.log       a log file to play instead of a receiver
//   vexa.speed     playback speed factor, 1 to 60 (with vexa.log only)
//
// None at all means the saved receiver settings. Keys of other plugins (another
// prefix) are left alone, since Qt hands one map to every plugin it tries.

#include <QString>
#include <QVariantMap>

#include <optional>
#include <string>

namespace vexa::positioning {

struct FeedOptions {
    std::optional<int> device;             // device table row
    std::optional<int> port;               // port index 0 to 3
    std::optional<std::string> settings;   // checked when the receiver starts
    std::optional<std::string> startLatitude, startLongitude;  // as given, both or neither
    QString log;                           // empty: a live receiver
    int speed = 1;

    bool IsLog() const { return !log.isEmpty(); }
    bool OverridesSettings() const { return device || port || settings || startLatitude; }
    // Equal for options that describe the same source.
    QString Key() const;
};

// False, with the reason in `error`, on an unknown vexa.* key, a value that does
// not read, or keys that do not go together.
bool ParseOptions(const QVariantMap& parameters, FeedOptions& options, QString& error);

// The saved settings name a receiver type and a port (the Initialize dialog was
// accepted once).
bool SavedReceiverChosen();

// The device table row the source will use: the given one, else the saved one;
// -1 for none or a log.
int ChosenDevice(const FeedOptions& options);

}  // namespace vexa::positioning
