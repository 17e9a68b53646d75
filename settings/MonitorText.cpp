#include "settings/MonitorText.h"

#include <cmath>
#include <cstdio>

#include "platform/Decimal.h"
#include "protocols/DeviceTable.h"

namespace vexa {
namespace {

constexpr const char* kStatusTexts[] = {
    "No GPS device detected (check init settings)",
    "Acquiring satellites...",
    "Poor data quality",
    "GOOD",
};

constexpr const char* kDegreeSign = "\xC2\xB0";

}  // namespace

std::string MonitorStatusText(int32_t status) {
    if (status < 0 || status > 3) return {};
    return kStatusTexts[status];
}

std::string MonitorDegreesText(double degrees) {
    if (!std::isfinite(degrees)) degrees = 0.0;
    // Whole degrees stay a double: a wild value from a receiver is never
    // converted to an integer.
    const double magnitude = std::fabs(degrees);
    double whole = std::trunc(magnitude);
    std::string minutes = FormatFixed((magnitude - whole) * 60.0, 4, 7);
    // Minutes that round up to a whole one more degree carry into it.
    if (minutes == "60.0000") {
        whole += 1.0;
        minutes = " 0.0000";
    }
    // The sign goes with the degrees, so that -0.5 reads south of 0.5; a value
    // that shows as zero has none.
    const bool negative = degrees < 0.0 && (whole != 0.0 || minutes != " 0.0000");
    return (negative ? "-" : "") + FormatFixed(whole, 0) + kDegreeSign + " " + minutes + "'";
}

MonitorTexts MonitorTextsFor(const Fix& r) {
    MonitorTexts t;
    t.status = MonitorStatusText(r.status);
    t.latitude = MonitorDegreesText(r.latitude);
    t.longitude = MonitorDegreesText(r.longitude);
    const bool hasData = r.status >= 1 && r.status <= 3;
    const bool hasFix = r.status == 2 || r.status == 3;
    if (hasFix) {
        t.elevation = FormatFixed(r.elevation, 6);
        t.heading = FormatFixed(r.heading, 6);
        t.speed = FormatFixed(r.speed, 6);
    }
    if (hasData) {
        t.date = r.Date();
        t.time = r.Time();
    }
    const DeviceInfo* device = FindDevice(r.linkDevice);
    if (device && device->reportsChannels && r.playingLog == 0) {
        char counts[48];
        std::snprintf(counts, sizeof counts, "V=%d E=%d N=%d", static_cast<int>(r.satellitesV),
                      static_cast<int>(r.satellitesE), static_cast<int>(r.satellitesN));
        t.channels = counts;
    }
    return t;
}

}  // namespace vexa
