// libFuzzer target of the parameters a Qt Positioning host hands the vexa
// plugin. Input: one parameter a line, "KEY=TEXT" for a text or "KEY#NUMBER"
// for a number; a line with neither gives KEY an empty QVariant.
//
// Checks: parameters that are accepted describe one source with every value
// in its range (a receiver type, a port, line settings the dialog's field
// takes, a position, or a log with its speed); refused ones say why.

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "apps/qtpositioning/FeedOptions.h"
#include "protocols/DeviceTable.h"
#include "platform/Decimal.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

QString Qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QVariantMap Parameters(std::string_view input) {
    QVariantMap map;
    while (!input.empty()) {
        const size_t end = input.find('\n');
        std::string_view line = input.substr(0, end);
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
        const size_t text = line.find('='), number = line.find('#');
        if (text != std::string_view::npos && (number == std::string_view::npos || text < number)) {
            map.insert(Qt(line.substr(0, text)), Qt(line.substr(text + 1)));
        } else if (number != std::string_view::npos) {
            long long n = 0;
            const std::string_view digits = line.substr(number + 1);
            std::from_chars(digits.data(), digits.data() + digits.size(), n);
            map.insert(Qt(line.substr(0, number)), static_cast<qlonglong>(n));
        } else {
            map.insert(Qt(line), QVariant());
        }
    }
    return map;
}

bool InRange(const std::optional<std::string>& text, double limit) {
    const std::optional<double> value = vexa::ParseWholeDecimal(*text);
    return value && std::isfinite(*value) && std::fabs(*value) <= limit;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Port paths are looked up in section [Ports] of a settings file of our own.
    const std::filesystem::path config = vexa::fuzz::ScratchFolder() / "config";
    std::filesystem::create_directories(config);
    const std::string ini = "[Ports]\nCOM1=/dev/ttyUSB0\nCOM2=/dev/serial/by-id/usb-gps\nCOM3=\n";
    vexa::fuzz::WriteScratch("config/vexa32.ini", reinterpret_cast<const uint8_t*>(ini.data()), ini.size());
    setenv("VEXA_CONFIG_DIR", config.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QVariantMap parameters = Parameters(vexa::fuzz::Text(data, size));
    vexa::positioning::FeedOptions options;
    QString error;
    if (!vexa::positioning::ParseOptions(parameters, options, error)) {
        VEXA_FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    if (options.device) VEXA_FUZZ_CHECK(*options.device >= 0 && *options.device < vexa::kDeviceCount);
    if (options.port) VEXA_FUZZ_CHECK(*options.port >= 0 && *options.port <= 3);
    if (options.settings) VEXA_FUZZ_CHECK(!options.settings->empty() && QString::fromStdString(*options.settings).size() <= 15);
    VEXA_FUZZ_CHECK(options.startLatitude.has_value() == options.startLongitude.has_value());
    if (options.startLatitude) VEXA_FUZZ_CHECK(InRange(options.startLatitude, 90) && InRange(options.startLongitude, 180));
    VEXA_FUZZ_CHECK(options.speed >= 1 && options.speed <= 60);
    VEXA_FUZZ_CHECK(!(options.IsLog() && options.OverridesSettings()));
    if (!options.IsLog()) VEXA_FUZZ_CHECK(options.speed == 1);
    VEXA_FUZZ_CHECK(!options.Key().isEmpty());
    return 0;
}
