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
// A metric value in other units; 0 when the product is no finite number.
double Scaled(double value, double scale);
}  // namespace nmea

}  // namespace vexa
