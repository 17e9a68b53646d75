// libFuzzer target of the settings file, vexa32.ini: its reader, the reading
// of section "Init" and the dialog's opening steps and entry check over it, as
// a silent start takes them, and the change of one key.
//
// Input layout:
//   byte 0  the computer's clock: bits 0-2 its zone, bit 3 daylight saving,
//           bits 4-7 the hour
//   rest    the settings file
//
// Checks: the keys read within their documented bounds; accepted settings give
// a configuration a receiver can be initialised with (finite coordinates in
// range, whole texts); writing one key changes that key alone.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "protocols/DeviceTable.h"
#include "platform/Clock.h"
#include "platform/PrivateProfile.h"
#include "receiver/ReceiverConfig.h"
#include "settings/InitOpening.h"
#include "settings/InitSettings.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// Eastern, GMT, Paris, India, Alaska, Chatham, Kiribati, west of the date line.
constexpr int kZonesMinutesWest[8] = {300, 0, -60, -330, 540, -765, -840, 720};

bool Digits(const char* text, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return text[count] == '\0';
}

bool Terminated(const char* text, size_t size) { return std::memchr(text, '\0', size) != nullptr; }

void CheckLoaded(const vexa::InitSettings& s) {
    VEXA_FUZZ_CHECK(s.settings.size() < vexa::kSettingsBufferSize);
    VEXA_FUZZ_CHECK(s.lat.size() < vexa::kCoordinateBufferSize && s.lon.size() < vexa::kCoordinateBufferSize);
    VEXA_FUZZ_CHECK(s.offset.size() < vexa::kOffsetBufferSize);
    VEXA_FUZZ_CHECK(s.systime == 0 || s.systime == 1);
    VEXA_FUZZ_CHECK(s.timezone >= 0 && s.timezone <= 6);
}

void CheckAccepted(const vexa::ReceiverConfig& c) {
    VEXA_FUZZ_CHECK(c.deviceIndex >= 0 && c.deviceIndex < vexa::kDeviceCount);
    VEXA_FUZZ_CHECK(c.portIndex >= 0 && c.portIndex <= 3);
    VEXA_FUZZ_CHECK(Terminated(c.settings, sizeof c.settings));
    VEXA_FUZZ_CHECK(std::isfinite(c.latitude) && std::fabs(c.latitude) <= 90);
    VEXA_FUZZ_CHECK(std::isfinite(c.longitude) && std::fabs(c.longitude) <= 180);
    VEXA_FUZZ_CHECK(Terminated(c.latitudeText, sizeof c.latitudeText));
    VEXA_FUZZ_CHECK(Terminated(c.longitudeText, sizeof c.longitudeText));
    VEXA_FUZZ_CHECK(c.latitudeHemisphere == 'N' || c.latitudeHemisphere == 'S');
    VEXA_FUZZ_CHECK(c.longitudeHemisphere == 'E' || c.longitudeHemisphere == 'W');
    VEXA_FUZZ_CHECK(Digits(c.dateText, 6) && Digits(c.timeText, 6));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    vexa::ClockReading reading{2026, 12, 25, (data[0] >> 4) + 8, 30, 0, kZonesMinutesWest[data[0] & 7],
                               (data[0] & 8) != 0};
    if (reading.daylightSaving) reading.month = 7;
    const vexa::FixedClock clock(reading);
    const std::filesystem::path file = vexa::fuzz::WriteScratch("vexa32.ini", data + 1, size - 1);

    const vexa::InitSettings saved = vexa::LoadInitSettings(file);
    VEXA_FUZZ_CHECK(saved.readError.empty());
    CheckLoaded(saved);

    // The steps of a silent start (AcceptSavedSettings) on what was read, so
    // that the file is not read a second time.
    vexa::ReceiverConfig config;
    const vexa::AcceptResult result = vexa::CheckEntries(vexa::InitEntriesFromSettings(saved, clock.Now()), config);
    if (result.accepted) CheckAccepted(config);
    else VEXA_FUZZ_CHECK(!result.message.empty());

    // One key written; every other one reads as before.
    const std::string port = vexa::profile::GetString("Ports", "COM1", "-", 256, file);
    std::string error;
    VEXA_FUZZ_CHECK(vexa::profile::WriteString("Init", "lat", "12.5", file, &error));
    vexa::InitSettings after = vexa::LoadInitSettings(file);
    VEXA_FUZZ_CHECK(after.lat == "12.5");
    after.lat = saved.lat;
    VEXA_FUZZ_CHECK(after.device == saved.device && after.port == saved.port && after.settings == saved.settings &&
                    after.state == saved.state && after.lon == saved.lon && after.systime == saved.systime &&
                    after.timezone == saved.timezone && after.offset == saved.offset);
    VEXA_FUZZ_CHECK(vexa::profile::GetString("Ports", "COM1", "-", 256, file) == port);
    return 0;
}
