#pragma once
// What the Monitor GPS Connection dialog shows for one moment of the receiver
// record, as texts (UTF-8): the one formatting both faces' dialogs use.

#include <string>

#include "receiver/Fix.h"

namespace vexa {

struct MonitorTexts {
    std::string status;
    std::string latitude;
    std::string longitude;
    std::string elevation;
    std::string heading;
    std::string speed;
    std::string date;
    std::string time;
    std::string channels;
};

// The status line for status 0 to 3; empty for any other value.
std::string MonitorStatusText(int32_t status);

// A latitude or longitude as the dialog shows it: the sign and whole degrees,
// then the minutes to four decimals: 42.5 -> "42° 30.0000'", -0.5 ->
// "-0° 30.0000'". Minutes that round to 60 carry: 42.99999999 -> "43° 0.0000'".
std::string MonitorDegreesText(double degrees);

// Every field of the dialog for `fix`: elevation, heading and speed with a
// fix only, date and time with data, channel counts for the receivers that
// report them and not while a log plays.
MonitorTexts MonitorTextsFor(const Fix& fix);

}  // namespace vexa
