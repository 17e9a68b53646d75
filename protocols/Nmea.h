#pragma once
// NMEA sentences: pure parsers, each from the sentence text alone into a plain
// struct, and the handlers of the device table's sentence rows, which parse
// and then apply what they read to the record under its lock, by the rules of
// the receiver type.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vexa {

class CGpsReceiver;
class SentenceFields;
struct ReceiverConfig;
struct Unit;

struct LatLon {
    double latitude = 0.0;   // degrees, north positive
    double longitude = 0.0;  // degrees, east positive
    bool operator==(const LatLon&) const = default;
};

// A decoded position is taken only inside the quadrant of the configured start
// position; a coordinate of exactly 0 never is.
bool IsPlausiblePosition(const ReceiverConfig& config, double latitude, double longitude);

// "4230.5000" with "N", "07130.2500" with "W": false when either coordinate
// field is empty or not of the form ddmm.mmm / dddmm.mmm.
bool ParsePosition(std::string_view latitude, std::string_view northSouth, std::string_view longitude,
                   std::string_view eastWest, double& lat, double& lon);

// Fields that are absent read as empty views and zero characters; views point
// into the sentence.

// $GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A
// $GNRMC,001031.00,A,4404.13993,N,12118.86023,W,0.146,,100117,,,A,V*1B
struct Rmc {
    std::string_view time;         // hhmmss, maybe with decimals
    char status = 0;               // 'A' valid, 'V' warning
    std::optional<LatLon> position;
    double speedKnots = 0.0;       // 0 when empty
    double course = 0.0;           // degrees true, 0 when empty
    std::string_view date;         // ddmmyy
    std::optional<double> variation;  // magnetic, degrees, east positive
    char mode = 0;                 // from NMEA 2.3: 'A', 'D', 'E', 'F', 'R', 'M', 'S', 'N'
    char navStatus = 0;            // from NMEA 4.1: 'S', 'C', 'U', 'V'
    bool operator==(const Rmc&) const = default;
};
std::optional<Rmc> ParseRmc(std::string_view sentence);
std::optional<Rmc> ParseRmc(const SentenceFields& fields);

// $GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47
struct Gga {
    std::string_view time;
    std::optional<LatLon> position;
    int quality = 0;                 // 0 no fix, 1 GPS, 2 DGPS, 4 RTK, 5 float RTK, 6 estimated
    int satellites = 0;              // in use
    std::optional<double> hdop;
    std::optional<double> altitude;  // metres above mean sea level
    std::optional<double> geoidSeparation;  // metres from the ellipsoid up to mean sea level
    bool operator==(const Gga&) const = default;
};
std::optional<Gga> ParseGga(std::string_view sentence);
std::optional<Gga> ParseGga(const SentenceFields& fields);

// $GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39
// $GNGSA,A,3,80,71,73,79,69,,,,,,,,1.83,1.09,1.47,2*0C (NMEA 4.11: system id)
inline constexpr int kGsaSlots = 12;
struct Gsa {
    char selection = 0;             // 'A' automatic, 'M' manual
    int fix = 1;                    // 2 for "2", 3 for "3", else 1
    std::array<uint16_t, kGsaSlots> prns{};  // satellites in use, 0 for an empty slot
    std::optional<double> pdop, hdop, vdop;
    int systemId = 0;               // 1 GPS, 2 GLONASS, 3 Galileo, 4 BeiDou, 5 QZSS, 6 NavIC; 0 absent
    bool operator==(const Gsa&) const = default;
};
std::optional<Gsa> ParseGsa(std::string_view sentence);
std::optional<Gsa> ParseGsa(const SentenceFields& fields);

// $GNGNS,074150.799,4404.1399,N,12118.8602,W,AANN,12,0.9,1113.0,-21.3,,,V*hh
// The mode holds one letter a constellation: N none, A autonomous, D differential, ...
struct Gns {
    std::string_view time;
    std::optional<LatLon> position;
    std::string_view mode;
    int satellites = 0;
    std::optional<double> hdop;
    std::optional<double> altitude;  // metres above mean sea level
    std::optional<double> geoidSeparation;
    bool operator==(const Gns&) const = default;
};
std::optional<Gns> ParseGns(std::string_view sentence);
std::optional<Gns> ParseGns(const SentenceFields& fields);

// $GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00*74
// Up to four satellites a sentence; NMEA 4.10 adds a signal id at the end.
struct GsvSatellite {
    int prn = 0;
    int elevation = -1, azimuth = -1, snr = -1;  // -1 where empty
    bool operator==(const GsvSatellite&) const = default;
};
struct Gsv {
    std::string_view talker;  // "GP", "GL", ...
    int total = 0, number = 0, inView = 0;
    int count = 0;            // satellites in this sentence, 0 to 4
    std::array<GsvSatellite, 4> satellites{};
    int signalId = -1;        // -1 before NMEA 4.10
    bool operator==(const Gsv&) const = default;
};
std::optional<Gsv> ParseGsv(std::string_view sentence);
std::optional<Gsv> ParseGsv(const SentenceFields& fields);

// $GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A*25
struct Vtg {
    std::optional<double> course;      // degrees true
    std::optional<double> speedKnots;  // from the km/h field when the knots one is empty
    char mode = 0;
    bool operator==(const Vtg&) const = default;
};
std::optional<Vtg> ParseVtg(std::string_view sentence);
std::optional<Vtg> ParseVtg(const SentenceFields& fields);

// $GPZDA,201530.00,04,07,2002,00,00*60
struct Zda {
    std::string_view time;
    int day = 0, month = 0, year = 0;
    bool operator==(const Zda&) const = default;
};
std::optional<Zda> ParseZda(std::string_view sentence);
std::optional<Zda> ParseZda(const SentenceFields& fields);

// $GPGST,172814.0,0.006,0.023,0.020,273.6,0.023,0.020,0.031*6A
struct Gst {
    std::string_view time;
    std::optional<double> rms, latitudeError, longitudeError, altitudeError;  // metres
    bool operator==(const Gst&) const = default;
};
std::optional<Gst> ParseGst(std::string_view sentence);
std::optional<Gst> ParseGst(const SentenceFields& fields);

// A time field, hhmmss with optional decimal seconds.
struct ClockTime {
    int hours = 0, minutes = 0, seconds = 0;
    double fraction = 0.0;  // [0, 1)
    bool operator==(const ClockTime&) const = default;
};
std::optional<ClockTime> ParseClockTime(std::string_view field);

// $PGRMZ,126,f,3: the altitude and its unit, 'f' feet, else metres.
struct Pgrmz {
    double altitude = 0.0;  // 0 when empty
    bool feet = false;
    bool operator==(const Pgrmz&) const = default;
};
std::optional<Pgrmz> ParsePgrmz(std::string_view sentence);
std::optional<Pgrmz> ParsePgrmz(const SentenceFields& fields);

// $PRWIZCH,12,7,15,7,05,7,18,7,22,7,09,7,21,7,00,0,14,7,30,7,06,7,23,7*4A
// Channels with a satellite, counted by status bits 0, 1 and 2.
struct Prwizch {
    int satellitesN = 0, satellitesE = 0, satellitesV = 0;
    bool operator==(const Prwizch&) const = default;
};
std::optional<Prwizch> ParsePrwizch(std::string_view sentence);
std::optional<Prwizch> ParsePrwizch(const SentenceFields& fields);

// Sentence-row handlers of the receivers of the common path.
void OnRmc(const Unit& unit, const SentenceFields& fields);
void OnRmcAfterAnnouncement(const Unit& unit, const SentenceFields& fields);  // sends the pending initialisation first
void OnRmcSilentUntilFix(const Unit& unit, const SentenceFields& fields);     // every RMC is a fix, without a usable time
void OnGga(const Unit& unit, const SentenceFields& fields);
void OnGsa(const Unit& unit, const SentenceFields& fields);
void OnPgrmz(const Unit& unit, const SentenceFields& fields);
void OnPrwizch(const Unit& unit, const SentenceFields& fields);

// Shared with the multi-GNSS receivers' handlers.
namespace nmea {
// Whether the talker of `sentence` is followed by `type` ("RMC").
bool IsType(std::string_view sentence, std::string_view type);
// Under the lock: RMC's variation; GGA's quality and geoid separation; GSA's
// dilutions where they are numbers a receiver can mean.
void TakeVariation(CGpsReceiver& receiver, const Rmc& rmc);
void TakeQuality(CGpsReceiver& receiver, int quality, std::optional<double> geoidSeparation);
void TakeDilutions(CGpsReceiver& receiver, const Gsa& gsa);
// A metric value in other units; 0 when the product is no finite number.
double Scaled(double value, double scale);
// ddmmyy becomes "mm/dd/yy"; any other length gives "".
void SetDateText(char (&out)[10], std::string_view field);
inline constexpr double kKnotsToMph = 1.1508;
inline constexpr double kMetresToFeet = 3.28083989502;
}  // namespace nmea

}  // namespace vexa
