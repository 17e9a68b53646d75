#pragma once
// gpsd's JSON protocol, the half a server speaks: requests read from a
// client's line, and the report objects written back, one line each.
//
//   ?WATCH={"enable":true,"json":true};
//   {"class":"TPV","device":"/dev/pts/3","mode":3,"time":"2026-12-25T08:30:00.000Z",...}
//
// Pure functions over values; the server does the I/O. Numbers are written
// without the process locale.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "receiver/Fix.h"

namespace vexa::serve {

// gpsd's protocol level whose objects these are.
inline constexpr int kProtoMajor = 3;
inline constexpr int kProtoMinor = 14;
// Longest request line read; longer lines get an ERROR and are skipped to
// their end. gpsd's own clients send well under 100 characters.
inline constexpr size_t kMaxRequestLine = 1024;

// What a server derives from successive fixes: the rate of climb from the
// altitudes of two 3-D fixes at different times.
class ClimbTracker {
public:
    // Takes the next fix; returns the climb in m/s, NaN when none is known.
    // The same report seen again keeps the climb it had.
    double Next(const Fix& fix);
    void Clear() { *this = ClimbTracker{}; }

private:
    double seconds_ = std::numeric_limits<double>::quiet_NaN();  // of the last 3-D fix
    double altitude_ = 0.0;                                      // its altitude, metres
    double climb_ = std::numeric_limits<double>::quiet_NaN();
};

// The one device a server publishes.
struct Device {
    std::string path;
    std::string driver;     // gpsd's name of the driver; empty: none
    std::string subtype;    // the receiver type, as VEXA names it
    std::string activated;  // ISO 8601 time the first data came; empty before
    // The line in use; bps 0 while it is not known.
    int32_t bps = 0;
    char parity = 'N';
    int32_t stopBits = 1;
    double cycle = 1.0;     // seconds between the receiver's reports
};

// gpsd's driver name for a receiver type of the device table, by its name:
// "NMEA0183" for the NMEA receivers, "Garmin NMEA", "Zodiac" for the
// Rockwell binary ones; empty for a name it does not know.
std::string_view GpsdDriverOf(std::string_view receiverName);

// What a client asked ?WATCH for.
struct WatchPolicy {
    bool enable = false;
    bool json = false;
    bool nmea = false;   // the receiver's sentences
    int raw = 0;         // 1 sentences and hex-dumped binary, 2 binary as it came
    std::string device;  // only this path's reports; empty: every device
};

struct Request {
    enum class Kind { Version, Devices, Device, Watch, Poll, Error };
    Kind kind = Kind::Error;
    // Watch: the fields the argument gave (none for a bare ?WATCH;).
    std::optional<bool> enable, json, nmea;
    std::optional<int> raw;
    std::optional<std::string> device;
    bool hasArgument = false;
    std::string error;  // Error: the message
};

// The requests of one line (without its line end): "?POLL;", "?WATCH={...}",
// several in a row. A blank line gives none; what cannot be read gives an
// Error request, and reading stops there.
std::vector<Request> ParseRequestLine(std::string_view line);

// "2026-12-25T08:30:00.000Z" from the receiver's "MM/DD/YY" and "HH:MM:SS";
// empty when either is missing, "N/A" or not a valid date and time.
std::string IsoTime(std::string_view date, std::string_view time);
// The ISO 8601 text of a Unix time in milliseconds.
std::string IsoTimeOfMillis(int64_t millis);

// The fix's time as a Unix time in seconds with its fraction; NaN without a
// valid date and time.
double FixSeconds(const Fix& fix);

// gpsd's mode: 0 unknown, 1 no fix, 2 2-D, 3 3-D.
int ModeOf(int32_t status);
// gpsd's status from GGA's fix quality: 0 no fix, 1 GPS, 2 DGPS, 3 RTK fixed,
// 4 RTK float, 5 dead reckoning, 7 time only (manual input), 8 simulated.
int StatusOf(const Fix& fix);

// The objects, each a JSON text without a line end.
std::string VersionJson(std::string_view release);
std::string DeviceJson(const Device& device);
std::string DevicesJson(const Device& device);
// The device gone, as gpsd tells it: its path and "activated":0.
std::string DeactivatedJson(const Device& device);
// What a client of `policy` is sent of one unit the receiver sent, with its
// line end; empty when it asked for none of it. A text unit (a sentence)
// goes as it came to clients of nmea or raw; a binary one (a Garmin packet,
// a Rockwell message) hex-dumped on a line for raw 1, as it came for raw 2.
std::string PassthroughText(const WatchPolicy& policy, std::string_view unit);
std::string WatchJson(const WatchPolicy& policy);
// Metres and m/s as gpsd sends them. The errors come from the dilutions
// scaled by gpsd's user-equivalent range errors, as gpsd derives them for a
// receiver that reports no error estimates; `climb` (m/s) from ClimbTracker.
std::string TpvJson(const Fix& fix, const Device& device,
                    double climb = std::numeric_limits<double>::quiet_NaN());
// The dilutions and the satellites (all in view from GSV, or those in use
// from GSA alone), or the channel counts where the receiver type gives those;
// empty when the fix has none of them.
std::string SkyJson(const Fix& fix, const Device& device);
std::string PollJson(const Fix& fix, const Device& device, bool active, int64_t nowMillis,
                     double climb = std::numeric_limits<double>::quiet_NaN());
std::string ErrorJson(std::string_view message);

}  // namespace vexa::serve
