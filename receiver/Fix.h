#pragma once
// Fix: the values a host shows, as one plain value of fixed size. The control
// hands one out under the record's lock (CVEXACtrl::CurrentFix), so that its
// values belong to one moment; copying one allocates nothing. Installed with
// the control's header: it needs only the standard library.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace vexa {

inline constexpr int kMaxSatellites = 64;  // in view, every constellation together
inline constexpr int kTextSize = 10;       // gpsDate and gpsTime: nine characters and the zero

// The constellations, numbered as NMEA 4.11's GSA system id numbers them.
enum GnssSystem : uint8_t {
    GnssUnknown = 0,
    GnssGps = 1,
    GnssGlonass = 2,
    GnssGalileo = 3,
    GnssBeidou = 4,
    GnssQzss = 5,
    GnssNavic = 6,
};
inline constexpr int kGnssSystems = 7;

// One satellite the receiver reports. The numbers are as its GSV gives them;
// -1 where it gave none (a receiver that sends only GSA names the satellites
// it uses, not where they are).
struct SatelliteInfo {
    uint16_t prn = 0;           // as the receiver numbers it within its system
    uint8_t system = GnssUnknown;
    uint8_t used = 0;           // in the solution, from GSA
    int16_t elevation = -1;     // degrees
    int16_t azimuth = -1;       // degrees true
    int16_t snr = -1;           // dB-Hz
};

// The satellites known, bounded; fixed-size so that it is copied whole.
struct SkyView {
    int32_t count = 0;
    SatelliteInfo satellites[kMaxSatellites] = {};
    int UsedCount() const {
        int used = 0;
        for (int i = 0; i < count && i < kMaxSatellites; ++i) used += satellites[i].used != 0;
        return used;
    }
};

struct Fix {
    int32_t status = 0;               // 0 nothing, 1 data without fix, 2 2-D, 3 3-D
    double latitude = 0.0;            // reported position, degrees, north and east positive
    double longitude = 0.0;
    double candidateLatitude = 0.0;   // last plausible decoded position
    double candidateLongitude = 0.0;
    double elevation = 0.0;           // feet above mean sea level
    double speed = 0.0;               // miles per hour
    double heading = 0.0;             // degrees from true north
    char gpsDate[kTextSize + 1] = {};  // "MM/DD/YY", always terminated
    char gpsTime[kTextSize + 1] = {};  // GMT "HH:MM:SS", always terminated
    int32_t totalBytes = 0;
    int32_t positionAcquired = 0;
    // Channel counts of the Rockwell-based receivers (bits 2, 1 and 0 of a
    // channel's status: valid, ephemeris, used in the solution).
    int32_t satellitesV = 0;
    int32_t satellitesE = 0;
    int32_t satellitesN = 0;
    // The control's CurrentFix sets it where the counts are the receiver
    // type's own and live (not from a log); 0 otherwise.
    int32_t channelsReported = 0;
    int32_t linkDevice = -1;          // receiver type; -1 before a configuration
    int32_t playingLog = 0;
    int32_t lineBaud = 0;
    double timeFraction = 0.0;        // seconds after gpsTime, [0, 1)
    // Dilutions of precision; 0 where the receiver has not said.
    double hdop = 0.0;
    double vdop = 0.0;
    double pdop = 0.0;
    int32_t satellitesInUse = 0;      // as GGA or GNS count them
    // GGA's fix quality (0 none, 1 GPS, 2 DGPS, ...); -1 where none was read.
    int32_t fixQuality = -1;
    // Metres from the ellipsoid up to mean sea level, as GGA reports it; NaN
    // where the receiver has not said.
    double geoidSeparation = std::numeric_limits<double>::quiet_NaN();
    // RMC's magnetic variation, degrees, east positive; NaN where not sent.
    double magneticVariation = std::numeric_limits<double>::quiet_NaN();
    // Satellites in view from GSV with their use from GSA; from a receiver
    // that sends GSA alone, the satellites it uses.
    SkyView sky{};

    std::string_view Date() const { return {gpsDate, std::char_traits<char>::length(gpsDate)}; }
    std::string_view Time() const { return {gpsTime, std::char_traits<char>::length(gpsTime)}; }
    bool HasGeoidSeparation() const { return std::isfinite(geoidSeparation); }
};

}  // namespace vexa
