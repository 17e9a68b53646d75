// vexa link: the worker thread on a serial port, and what the record holds,
// once a second.

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "apps/vexa/Commands.h"
#include "platform/PrivateProfile.h"
#include "platform/UserInterface.h"
#include "receiver/DeviceTable.h"
#include "receiver/GpsReceiver.h"
#include "link/LinkRunner.h"
#include "receiver/ReceiverConfig.h"

namespace vexa::cli {
namespace {

volatile sig_atomic_t g_interrupted = 0;
void OnSignal(int) { g_interrupted = 1; }

int Help(FILE* out) {
    std::fprintf(out,
                 "usage: vexa link [--port COMn] [--device N] [--settings TEXT]\n"
                 "                 [--start LAT,LON] [--seconds N]\n"
                 "\n"
                 "Starts the worker thread on a serial port and prints, once a second, what\n"
                 "the receiver record holds: status, position, elevation, speed, heading, the\n"
                 "receiver's date and time, and the bytes read. Runs until Ctrl-C, or for N\n"
                 "seconds.\n"
                 "\n"
                 "  --port COMn       COM1 to COM4 (default: \"port\" of [Init], else COM1). The\n"
                 "                    device path is key COMn of section [Ports] of vexa32.ini,\n"
                 "                    default /dev/ttyS0 to /dev/ttyS3; e.g. COM1=/dev/ttyUSB0\n"
                 "                    or the path that 'vexa simulate' prints.\n"
                 "  --device N        receiver type 0 to 7 (default: \"device\" of [Init], else 7):\n");
    for (int i = 0; i < kDeviceCount; ++i) {
        const DeviceInfo* d = FindDevice(i);
        std::fprintf(out, "                      %d  %.*s (%.*s)\n", i, static_cast<int>(d->name.size()),
                     d->name.data(), static_cast<int>(d->defaultSettings.size()),
                     d->defaultSettings.data());
    }
    std::fprintf(out,
                 "  --settings TEXT   line settings \"baud,data,parity,stop\" (default: \"settings\"\n"
                 "                    of [Init], else the device's own, shown above)\n"
                 "  --start LAT,LON   starting position in signed decimal degrees (default: \"lat\"\n"
                 "                    and \"lon\" of [Init]); positions the receiver reports\n"
                 "                    outside its quadrant of the earth are ignored\n"
                 "  --seconds N       stop after N seconds\n"
                 "\n"
                 "vexa32.ini is $VEXA_CONFIG_DIR/vexa32.ini, else $XDG_CONFIG_HOME/vexa/vexa32.ini,\n"
                 "else ~/.config/vexa/vexa32.ini. The receiver is initialised with the current\n"
                 "GMT date and time. The status is 1 when the link could not be started or\n"
                 "vexa32.ini exists but cannot be read.\n");
    return out == stdout ? 0 : 2;
}

int Fail(const char* what, std::string_view value) {
    std::fprintf(stderr, "vexa link: %s: '%.*s' (see vexa link --help)\n", what,
                 static_cast<int>(value.size()), value.data());
    return 2;
}

bool ParseInt(std::string_view text, int& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size() && !text.empty();
}

// A plain decimal number: digits, one point, a leading sign; no exponent,
// "inf" or "nan".
bool ParseDegrees(std::string_view text, double& value) {
    std::string_view body = text;
    if (!body.empty() && (body.front() == '-' || body.front() == '+')) body.remove_prefix(1);
    if (body.empty() || body.find_first_not_of("0123456789.") != std::string_view::npos) return false;
    if (text.front() == '+') text.remove_prefix(1);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value,
                                     std::chars_format::fixed);
    return ec == std::errc{} && end == text.data() + text.size();
}

bool ParseStart(std::string_view text, double& latitude, double& longitude) {
    size_t comma = text.find(',');
    if (comma == std::string_view::npos) return false;
    return ParseDegrees(text.substr(0, comma), latitude) &&
           ParseDegrees(text.substr(comma + 1), longitude) && std::fabs(latitude) <= 90 &&
           std::fabs(longitude) <= 180 && latitude != 0 && longitude != 0;
}

// "COM3" is port index 2.
bool ParsePort(std::string_view text, int& index) {
    if (text.size() != 4 || (text.substr(0, 3) != "COM" && text.substr(0, 3) != "com")) return false;
    if (text[3] < '1' || text[3] > '0' + kPortCount) return false;
    index = text[3] - '1';
    return true;
}

void Number(std::string& out, double value, int decimals) {
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    out.append(text, result.ec == std::errc{} ? result.ptr : text);
}

constexpr const char* kStatusWords[] = {"No GPS device detected (check init settings)",
                                        "Acquiring satellites...", "Poor data quality", "GOOD"};

std::string Snapshot(CGpsReceiver& r, long second) {
    std::string line = "[" + std::to_string(second) + " s] status ";
    int32_t status = r.status;
    line += std::to_string(status);
    line += status >= 0 && status <= 3 ? std::string(" ") + kStatusWords[status] : std::string();
    std::lock_guard<CCriticalSection> hold(r.lock);
    line += ", position ";
    Number(line, r.latitude, 6);
    line += ' ';
    Number(line, r.longitude, 6);
    line += ", elevation ";
    Number(line, r.elevation, 1);
    line += " ft, speed ";
    Number(line, r.speed, 1);
    line += " mph, heading ";
    Number(line, r.heading, 1);
    line += ", date '";
    line += std::string_view(r.gpsDate, strnlen(r.gpsDate, sizeof r.gpsDate));
    line += "', time '";
    line += std::string_view(r.gpsTime, strnlen(r.gpsTime, sizeof r.gpsTime));
    line += "', bytes ";
    line += std::to_string(r.totalBytes.load());
    if (r.config.deviceIndex == DeviceOmbrix || r.config.deviceIndex == DeviceKetavo)
        line += ", V=" + std::to_string(r.satellitesV) + " E=" + std::to_string(r.satellitesE) +
                " N=" + std::to_string(r.satellitesN);
    return line;
}

void TwoDigits(char* out, int value) {
    value = value < 0 ? 0 : value % 100;
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
}

// The GMT date and time texts the receiver is initialised with: DDMMYY, HHMMSS.
void SetClockTexts(ReceiverConfig& config) {
    time_t now = time(nullptr);
    tm gmt{};
    gmtime_r(&now, &gmt);
    TwoDigits(config.dateText, gmt.tm_mday);
    TwoDigits(config.dateText + 2, gmt.tm_mon + 1);
    TwoDigits(config.dateText + 4, gmt.tm_year);
    config.dateText[6] = '\0';
    TwoDigits(config.timeText, gmt.tm_hour);
    TwoDigits(config.timeText + 2, gmt.tm_min);
    TwoDigits(config.timeText + 4, gmt.tm_sec);
    config.timeText[6] = '\0';
}

}  // namespace

int RunLink(int argc, char** argv) {
    // Read as empty, it would give a wrong port path or no starting position,
    // for the wrong reason.
    if (const std::string unreadable = profile::ReadError(); !unreadable.empty()) {
        for (int i = 0; i < argc; ++i)
            if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") return Help(stdout);
        std::fprintf(stderr, "vexa link: %s\n", unreadable.c_str());
        return 1;
    }
    int device = profile::GetInt("Init", "device", -1);
    if (device < 0 || device >= kDeviceCount) device = DeviceGenericNmea;
    int port = profile::GetInt("Init", "port", -1);
    if (port < 0 || port >= kPortCount) port = 0;
    std::string settings = profile::GetString("Init", "settings", "", 79);
    bool settingsGiven = false;
    double latitude = 0, longitude = 0;
    bool haveStart = ParseDegrees(profile::GetString("Init", "lat", "", 31), latitude) &&
                     ParseDegrees(profile::GetString("Init", "lon", "", 31), longitude) &&
                     latitude != 0 && longitude != 0;
    long seconds = -1;

    for (int i = 0; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") return Help(stdout);
        if (i + 1 >= argc) return Fail("missing value or unknown option", arg);
        std::string_view value = argv[++i];
        if (arg == "--port") {
            if (!ParsePort(value, port)) return Fail("not a port COM1 to COM4", value);
        } else if (arg == "--device") {
            if (!ParseInt(value, device) || !FindDevice(device))
                return Fail("not a device type 0 to 7", value);
        } else if (arg == "--settings") {
            if (value.size() >= sizeof ReceiverConfig{}.settings) return Fail("settings too long", value);
            settings = value;
            settingsGiven = true;
        } else if (arg == "--start") {
            if (!ParseStart(value, latitude, longitude))
                return Fail("not a start position LAT,LON in degrees, neither 0", value);
            haveStart = true;
        } else if (arg == "--seconds") {
            int n = 0;
            if (!ParseInt(value, n) || n < 0) return Fail("not a number of seconds", value);
            seconds = n;
        } else {
            return Fail("unknown option", arg);
        }
    }
    if (!haveStart) {
        std::fprintf(stderr,
                     "vexa link: no starting position: give --start LAT,LON (or run vexa init)\n");
        return 2;
    }
    const DeviceInfo* info = FindDevice(device);
    if (settings.empty() || (!settingsGiven && profile::GetInt("Init", "device", -1) != device))
        settings = info->defaultSettings;

    static CGpsReceiver receiver;  // large; lives as long as the process
    CGpsReceiver& r = receiver;
    r.config = ReceiverConfig{};
    r.config.deviceIndex = device;
    r.config.portIndex = port;
    std::snprintf(r.config.settings, sizeof r.config.settings, "%s", settings.c_str());
    SetStartPosition(r.config, latitude, longitude);
    SetClockTexts(r.config);
    r.latitude = r.candidateLatitude = latitude;
    r.longitude = r.candidateLongitude = longitude;
    r.linkDevice = device;
    r.Reset();

    const std::string path = ConfiguredPortPath(port);
    std::string_view portName = PortName(port);
    std::printf("vexa link: %.*s (%s), %.*s, settings \"%s\", start %s%c %s%c\n",
                static_cast<int>(portName.size()), portName.data(), path.c_str(),
                static_cast<int>(info->name.size()), info->name.data(), r.config.settings,
                r.config.latitudeText, r.config.latitudeHemisphere, r.config.longitudeText,
                r.config.longitudeHemisphere);
    std::fflush(stdout);

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    CLinkRunner runner;
    if (!runner.Start(r)) {
        std::fprintf(stderr, "vexa link: cannot start the worker thread\n");
        return 1;
    }
    const auto started = std::chrono::steady_clock::now();
    long printed = 0;
    bool failed = false;
    while (!g_interrupted) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (r.threadRunning == 0) {
            failed = true;
            break;
        }
        long elapsed = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(
                                             std::chrono::steady_clock::now() - started)
                                             .count());
        if (elapsed > printed) {
            printed = elapsed;
            std::printf("%s\n", Snapshot(r, elapsed).c_str());
            std::fflush(stdout);
        }
        if (seconds >= 0 && elapsed >= seconds) break;
    }
    runner.Stop();
    if (failed) {
        // The worker has shown its message; its runner also knows why.
        const std::string why = runner.LastFailure();
        if (!why.empty()) std::fprintf(stderr, "vexa link: %s\n", why.c_str());
        std::fprintf(stderr, "vexa link: the link ended\n");
        return 1;
    }
    return 0;
}

}  // namespace vexa::cli
