/*
 * Holds the fixed table of receiver types and the port names, and looks both up by index. The
 * lookups check the range themselves, so callers may pass an unchecked number but must test for
 * null or an empty view.
 */
#include "receiver/DeviceTable.h"

namespace vexa {
namespace {

using enum Framing;
using enum UnitHandler;
using enum StartupMessage;
using enum HandshakeInit;

// Rows are found by position, so their order must match DeviceType. A missing row still compiles
// and leaves a zero-filled entry at the end. The enumerators are used unqualified, so their names
// must not clash across the four enums.
constexpr DeviceInfo kDevices[kDeviceCount] = {
    // name                      settings      framing           handler           startup      handshake init    routes silent channels speed
    {"Varonel Ombrix",          "4800,8,N,1", LinesAndPackets,  AnnouncingNmea,   None,        SentenceAfterRmc, false, false, true, false},
    {"Varonel Ketavo",          "9600,8,N,1", MessagesAndWords, AnnouncingBinary, None,        MessageAfterFour, false, false, true, false},
    {"Garmin GPS 30",           "4800,8,N,1", LinesAndPackets,  CommonPath,       Pgrmi,       NoInit,           false, false, false, false},
    {"Garmin GPS 45",           "4800,8,N,1", LinesAndPackets,  CommonPath,       None,        NoInit,           true,  false, false, false},
    {"Rockwell (binary mode)",  "9600,8,O,1", Messages,         Message103,       Rockwell201, NoInit,           false, false, false, false},
    {"Trimble (NMEA mode)",     "4800,8,N,1", LinesAndPackets,  CommonPath,       None,        NoInit,           false, false, false, false},
    {"Magellan",                "4800,8,N,1", LinesAndPackets,  CommonPath,       None,        NoInit,           false, true,  false, false},
    {"generic NMEA",            "4800,8,N,1", LinesAndPackets,  CommonPath,       None,        NoInit,           false, false, false, false},
    {"NMEA 0183 (multi-GNSS)",  "auto,8,N,1", LinesAndPackets,  CommonPath,       None,        NoInit,           false, false, false, true},
};

constexpr std::string_view kPorts[kPortCount] = {"COM1", "COM2", "COM3", "COM4"};

}  // namespace

// The row lives as long as the program and must not be freed; -1 and 9 both give null.
const DeviceInfo* FindDevice(int32_t device) {
    return device >= 0 && device < kDeviceCount ? &kDevices[device] : nullptr;
}

std::string_view PortName(int32_t portIndex) {
    return portIndex >= 0 && portIndex < kPortCount ? kPorts[portIndex] : std::string_view{};
}

}  // namespace vexa
