#include "protocols/Nmea.h"

#include <cstring>
#include <mutex>

#include "platform/Port.h"
#include "protocols/Fields.h"
#include "protocols/Sentences.h"
#include "receiver/DeviceTable.h"
#include "receiver/GpsReceiver.h"

namespace vexa {
namespace {

constexpr double kKnotsToMph = 1.1508;
constexpr double kMetresToFeet = 3.28083989502;

SentenceFields FieldsOf(const CGpsReceiver& receiver) {
    return SentenceFields(receiver.inputBuffer, static_cast<size_t>(receiver.inputLength));
}

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// ddmm.mmmm (two degree digits) or dddmm.mmmm (three); the minutes are the
// decimal number after the degrees, "48" alone reading as 48 degrees.
bool ParseCoordinate(std::string_view field, int degreeDigits, double& value) {
    if (field.size() < static_cast<size_t>(degreeDigits)) return false;
    int degrees = 0;
    for (int i = 0; i < degreeDigits; ++i) {
        if (!IsDigit(field[static_cast<size_t>(i)])) return false;
        degrees = degrees * 10 + (field[static_cast<size_t>(i)] - '0');
    }
    double minutes = 0.0;
    std::string_view rest = field.substr(static_cast<size_t>(degreeDigits));
    // Minutes are unsigned; text that is no number, or one out of range, is no position.
    if (!rest.empty() && ((!IsDigit(rest[0]) && rest[0] != '.') || !ParseDecimal(rest, minutes))) return false;
    value = degrees + minutes / 60.0;
    return true;
}

// hhmmss and ddmmyy become "hh:mm:ss" and "mm/dd/yy"; any other length gives "".
void SetTimeText(char (&out)[kTextSize], std::string_view field) {
    if (field.size() != 6) {
        out[0] = '\0';
        return;
    }
    const char text[] = {field[0], field[1], ':', field[2], field[3], ':', field[4], field[5], '\0'};
    std::memcpy(out, text, sizeof text);
}

void SetDateText(char (&out)[kTextSize], std::string_view field) {
    if (field.size() != 6) {
        out[0] = '\0';
        return;
    }
    const char text[] = {field[2], field[3], '/', field[0], field[1], '/', field[4], field[5], '\0'};
    std::memcpy(out, text, sizeof text);
}

void SetText(char (&out)[kTextSize], const char* text) {
    size_t n = std::strlen(text);
    if (n >= kTextSize) n = kTextSize - 1;
    std::memcpy(out, text, n);
    out[n] = '\0';
}

}  // namespace

bool IsPlausiblePosition(const ReceiverConfig& config, double latitude, double longitude) {
    if (!(latitude > -90.0 && latitude < 90.0 && longitude > -180.0 && longitude < 180.0)) return false;
    bool sameLat = (latitude > 0 && config.latitude > 0) || (latitude < 0 && config.latitude < 0);
    bool sameLon = (longitude > 0 && config.longitude > 0) || (longitude < 0 && config.longitude < 0);
    return sameLat && sameLon;
}

bool ParsePosition(std::string_view latitude, std::string_view northSouth, std::string_view longitude,
                   std::string_view eastWest, double& lat, double& lon) {
    double a = 0.0, b = 0.0;
    if (!ParseCoordinate(latitude, 2, a) || !ParseCoordinate(longitude, 3, b)) return false;
    lat = !northSouth.empty() && northSouth[0] == 'N' ? a : -a;
    lon = !eastWest.empty() && eastWest[0] == 'E' ? b : -b;
    return true;
}

// $GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A
void OnGprmc(CGpsReceiver& receiver) {
    SentenceFields f = FieldsOf(receiver);
    double lat = 0.0, lon = 0.0;
    bool position = ParsePosition(f[3], f[4], f[5], f[6], lat, lon);
    double speed = DecimalOrZero(f[7], kKnotsToMph);
    double heading = DecimalOrZero(f[8]);
    const bool magellan = receiver.linkDevice == DeviceMagellan;

    std::lock_guard guard(receiver.lock);
    if (receiver.linkDevice == DeviceOmbrix && receiver.initPending) {
        char sentence[kSentenceCapacity];
        size_t length = BuildSentence(receiver, sentence, sizeof sentence, SentenceInit, 0);
        if (receiver.portHandle && length > 0)
            receiver.portHandle->Write(reinterpret_cast<const uint8_t*>(sentence), length);
        receiver.initPending = 0;
    }
    SetTimeText(receiver.gpsTime, f[1]);
    SetDateText(receiver.gpsDate, f[9]);
    if (position && IsPlausiblePosition(receiver.config, lat, lon)) {
        receiver.candidateLatitude = lat;
        receiver.candidateLongitude = lon;
    }
    if (magellan) {
        // This receiver sends nothing until it has a fix, and no usable time.
        if (receiver.status.load() < 2) receiver.stateSavePending = 1;
        receiver.status = 3;
        receiver.positionAcquired = 1;
        receiver.latitude = receiver.candidateLatitude;
        receiver.longitude = receiver.candidateLongitude;
        SetText(receiver.gpsDate, "N/A");
        SetText(receiver.gpsTime, "N/A");
    }
    receiver.speed = speed;
    receiver.heading = heading;
}

// $GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47
void OnGpgga(CGpsReceiver& receiver) {
    SentenceFields f = FieldsOf(receiver);
    double lat = 0.0, lon = 0.0;
    bool position = ParsePosition(f[2], f[3], f[4], f[5], lat, lon);
    double elevation = DecimalOrZero(f[9], kMetresToFeet);

    std::lock_guard guard(receiver.lock);
    if (position && IsPlausiblePosition(receiver.config, lat, lon)) {
        receiver.candidateLatitude = lat;
        receiver.candidateLongitude = lon;
    }
    receiver.elevation = elevation;
}

// $GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39
void OnGpgsa(CGpsReceiver& receiver) {
    SentenceFields f = FieldsOf(receiver);
    std::string_view mode = f[2];
    int fix = mode == "2" ? 2 : mode == "3" ? 3 : 1;

    std::lock_guard guard(receiver.lock);
    int before = receiver.status.load();
    if (fix >= 2) {
        receiver.latitude = receiver.candidateLatitude;
        receiver.longitude = receiver.candidateLongitude;
        receiver.positionAcquired = 1;
        // The worker saves "state" = "0" once DecodeInput has returned.
        if (before < 2) receiver.stateSavePending = 1;
    }
    receiver.status = fix;
}

// $PGRMZ,126,f,3: the altitude and its unit, 'f' feet, else metres.
void OnPgrmz(CGpsReceiver& receiver) {
    SentenceFields f = FieldsOf(receiver);
    std::string_view unit = f[2];
    bool feet = !unit.empty() && (unit[0] == 'f' || unit[0] == 'F');
    double elevation = DecimalOrZero(f[1], feet ? 1.0 : kMetresToFeet);

    std::lock_guard guard(receiver.lock);
    receiver.elevation = elevation;
}

// $PRWIZCH,12,7,15,7,05,7,18,7,22,7,09,7,21,7,00,0,14,7,30,7,06,7,23,7*4A
void OnPrwizch(CGpsReceiver& receiver) {
    SentenceFields f = FieldsOf(receiver);
    int n = 0, e = 0, v = 0;
    for (int k = 0; k < 12; ++k) {
        if (!LeadingIntegerIsNonZero(f[2 * k + 1])) continue;
        std::string_view state = f[2 * k + 2];
        int bits = 0;
        if (!state.empty()) {
            char c = state[0];
            if (IsDigit(c))
                bits = c - '0';
            else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
                bits = c - 55;
        }
        n += bits & 1;
        e += (bits >> 1) & 1;
        v += (bits >> 2) & 1;
    }
    std::lock_guard guard(receiver.lock);
    receiver.satellitesN = n;
    receiver.satellitesE = e;
    receiver.satellitesV = v;
}

}  // namespace vexa
