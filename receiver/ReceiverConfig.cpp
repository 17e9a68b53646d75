/*
 * Turns a start position into the degree-and-minute texts kept beside it, and gives configurations
 * and port names as text. SetStartPosition puts the sign into the hemisphere letters and has
 * FormatDegreesMinutes write the magnitude, so numbers and texts agree only while a position is
 * set through it. DescribeConfig and PortName change nothing.
 */
#include "receiver/ReceiverConfig.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace vexa {

int FormatDegreesMinutes(double degrees, int degreeDigits, char* out, int size) {
    double value = std::fabs(degrees);
    // NaN, infinity and anything from 1000 up are written as zero degrees, which bounds the whole
    // part before the cast to long.
    if (!std::isfinite(value) || value >= 1000.0) value = 0.0;
    long whole = static_cast<long>(value);
    // Thousandths of a minute, rounded as "%.3f" would round them.
    long thousandths = std::lround((value - static_cast<double>(whole)) * 60000.0);
    // 42.999999 gives 59999.94, rounded to 60000, and so becomes 43 degrees 00.000 minutes.
    if (thousandths >= 60000) {
        ++whole;
        thousandths -= 60000;
    }
    char digits[32];
    int n = 0;
    char wholeText[8];
    auto w = std::to_chars(wholeText, wholeText + sizeof wholeText, whole);
    int wholeLength = static_cast<int>(w.ptr - wholeText);
    for (int i = wholeLength; i < degreeDigits; ++i) digits[n++] = '0';
    std::memcpy(digits + n, wholeText, static_cast<size_t>(wholeLength));
    n += wholeLength;
    // For 71.5 the 30000 thousandths split into 30 and 0, giving "07130.000" with three degree
    // digits.
    long minutes = thousandths / 1000, fraction = thousandths % 1000;
    digits[n++] = static_cast<char>('0' + minutes / 10);
    digits[n++] = static_cast<char>('0' + minutes % 10);
    digits[n++] = '.';
    digits[n++] = static_cast<char>('0' + fraction / 100);
    digits[n++] = static_cast<char>('0' + fraction / 10 % 10);
    digits[n++] = static_cast<char>('0' + fraction % 10);
    // The terminator needs room too; when it does not fit, `out` is left untouched.
    if (n + 1 > size) return 0;
    std::memcpy(out, digits, static_cast<size_t>(n));
    out[n] = '\0';
    return n;
}

void SetStartPosition(ReceiverConfig& config, double latitude, double longitude) {
    config.latitude = latitude;
    config.longitude = longitude;
    // Zero counts as north, and likewise as east below.
    config.latitudeHemisphere = latitude >= 0 ? 'N' : 'S';
    config.longitudeHemisphere = longitude >= 0 ? 'E' : 'W';
    FormatDegreesMinutes(latitude, 2, config.latitudeText, sizeof config.latitudeText);
    FormatDegreesMinutes(longitude, 3, config.longitudeText, sizeof config.longitudeText);
}

std::string DescribeConfig(const ReceiverConfig& c) {
    auto number = [](double value) {
        char buffer[32];
        return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
    };
    // An unset hemisphere is a zero byte, which would otherwise land in the output.
    auto letter = [](char c) { return c ? std::string(1, c) : std::string(); };
    return "deviceIndex: " + std::to_string(c.deviceIndex) + "\n" +
           "portIndex: " + std::to_string(c.portIndex) + "\n" +
           "portPath: " + c.portPath + "\n" +
           "settings: " + c.settings + "\n" +
           "latitudeText: " + c.latitudeText + "\n" +
           "latitudeHemisphere: " + letter(c.latitudeHemisphere) + "\n" +
           "longitudeText: " + c.longitudeText + "\n" +
           "longitudeHemisphere: " + letter(c.longitudeHemisphere) + "\n" +
           "latitude: " + number(c.latitude) + "\n" +
           "longitude: " + number(c.longitude) + "\n" +
           "dateText: " + c.dateText + "\n" +
           "timeText: " + c.timeText + "\n" +
           "useSystemTime: " + (c.useSystemTime ? "1" : "0") + "\n";
}

// The view points at string literals, so it stays valid after the call.
std::string_view PortName(int32_t portIndex) {
    static constexpr std::string_view kPorts[kPortCount] = {"COM1", "COM2", "COM3", "COM4"};
    return portIndex >= 0 && portIndex < kPortCount ? kPorts[portIndex] : std::string_view{};
}

}  // namespace vexa
