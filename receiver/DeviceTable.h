#pragma once
// The receivers the system knows. Everything that differs between receiver
// types is a column here, so that what one type does is read in one row.

#include <cstdint>
#include <string_view>

namespace vexa {

// Index into the device table.
enum DeviceType : int32_t {
    DeviceOmbrix = 0,     // the maker's NMEA model, announces itself
    DeviceKetavo = 1,     // the maker's binary model, announces itself
    DeviceGarmin30 = 2,
    DeviceGarmin45 = 3,
    DeviceRockwell = 4,
    DeviceTrimble = 5,
    DeviceMagellan = 6,
    DeviceGenericNmea = 7,
    DeviceMultiGnss = 8,  // today's NMEA 0183 receivers, several constellations
};
inline constexpr int kDeviceCount = 9;

// How the input stream is cut into units.
enum class Framing : uint8_t {
    LinesAndPackets,      // NMEA lines and Garmin DLE packets
    MessagesAndWords,     // Rockwell messages and the announcement words
    Messages,             // Rockwell messages only
};

// Which decoder a valid unit goes to.
enum class UnitHandler : uint8_t {
    CommonPath,           // Garmin packets and NMEA sentences
    AnnouncingNmea,       // AnnounceWord1, else the common path
    AnnouncingBinary,     // announcement words, else messages 1000 and 1002
    Message103,
};

// What the link start-up sends before the first read.
enum class StartupMessage : uint8_t { None, Pgrmi, Rockwell201 };

// How an answered announcement is followed by the receiver's initialisation.
enum class HandshakeInit : uint8_t {
    NoInit,
    SentenceAfterRmc,     // the initialisation sentence, on the next "$GPRMC"
    MessageAfterFour,     // message 1200, after the fourth message
};

struct DeviceInfo {
    std::string_view name;             // as the device list shows it
    std::string_view defaultSettings;  // what the settings field receives
    Framing framing;
    UnitHandler handler;
    StartupMessage startup;
    HandshakeInit handshakeInit;
    bool takesRoutes;                  // route uploads go only to this receiver
    bool silentUntilFix;               // says nothing before it has a fix
    bool reportsChannels;              // the monitor shows its channel counts
    bool findsSpeed;                   // its speed may be "auto": sought on the line
};

// The row for `device`, or null outside the table.
const DeviceInfo* FindDevice(int32_t device);

inline constexpr int kPortCount = 4;
// "COM1" to "COM4", or an empty view outside 0 to 3.
std::string_view PortName(int32_t portIndex);

}  // namespace vexa
