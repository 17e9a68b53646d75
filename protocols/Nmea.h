#pragma once
// Handlers of the NMEA sentences of the common path. Each is called with a
// checked sentence at the start of the input buffer, reads its fields, and
// applies what it decoded to the record as one unit under the record's lock.

#include <string_view>

namespace vexa {

class CGpsReceiver;
struct ReceiverConfig;

// A decoded position is taken only inside the quadrant of the configured start
// position; a coordinate of exactly 0 never is.
bool IsPlausiblePosition(const ReceiverConfig& config, double latitude, double longitude);

// "4230.5000" with "N", "07130.2500" with "W": false when either coordinate
// field is empty or not of the form ddmm.mmm / dddmm.mmm.
bool ParsePosition(std::string_view latitude, std::string_view northSouth, std::string_view longitude,
                   std::string_view eastWest, double& lat, double& lon);

void OnGprmc(CGpsReceiver& receiver);
void OnGpgga(CGpsReceiver& receiver);
void OnGpgsa(CGpsReceiver& receiver);
void OnPgrmz(CGpsReceiver& receiver);
void OnPrwizch(CGpsReceiver& receiver);

}  // namespace vexa
