#pragma once
// The receiver settings the user accepted: device, port and the device path it
// maps to, line settings, start position and the GMT date and time the receiver
// is initialised with. A plain record of fixed-size fields, copied whole.

#include <cstdint>
#include <string>
#include <string_view>

namespace vexa {

// Room for a device path and its terminating zero, as the system limits it.
inline constexpr int kPortPathSize = 4096;

struct ReceiverConfig {
    int32_t deviceIndex = 0;
    int32_t portIndex = 0;
    // The device `portIndex` names, looked up once when the configuration is
    // made (settings/PortMap.h), so that a run never reads the settings file;
    // empty: the port is mapped to no device.
    char portPath[kPortPathSize] = {};
    char settings[80] = {};        // as entered, "4800,8,N,1"
    char latitudeText[20] = {};    // |lat| as ddmm.mmm, "4230.000"
    char latitudeHemisphere = 0;   // 'N' or 'S'
    char longitudeText[20] = {};   // |lon| as dddmm.mmm, "07130.000"
    char longitudeHemisphere = 0;  // 'E' or 'W'
    double latitude = 0.0;         // signed degrees, north positive
    double longitude = 0.0;        // signed degrees, east positive
    char dateText[10] = {};        // GMT, DDMMYY
    char timeText[10] = {};        // GMT, HHMMSS
    // The date and time are the computer's clock at the start: a receiver
    // that comes back in the same run is given the clock's time then.
    bool useSystemTime = false;
};

inline constexpr int kPortCount = 4;
// "COM1" to "COM4", or an empty view outside 0 to 3.
std::string_view PortName(int32_t portIndex);

// Sets the signed position and the NMEA texts and hemispheres made from it.
// Minutes that round to 60.000 carry into the degrees, so the text never reads
// "4260.000". Independent of the process locale.
void SetStartPosition(ReceiverConfig& config, double latitude, double longitude);

// Writes |degrees| as `degreeDigits` whole degrees followed by minutes with
// three decimals, padded to six characters ("%02d%06.3f" and "%03d%06.3f").
// Returns the length written, or 0 when `size` is too small.
int FormatDegreesMinutes(double degrees, int degreeDigits, char* out, int size);

// The record as `name: value` lines, one a field, in declaration order; the
// doubles in their shortest exact form. What `vexa init` prints.
std::string DescribeConfig(const ReceiverConfig& config);

}  // namespace vexa
