/*
 * Turns the plugin's parameter map into a checked FeedOptions and works out which receiver type a
 * source will use. ParseOptions sends each value through a small parser that writes its result
 * only for a value it accepts or has its failure reported through Refuse, and then checks that the
 * keys fit together. The finished options go to Feed::For, which shares one feed among the sources
 * of a thread whose Key() is equal. The last two functions read the saved settings anew on each
 * call, so they follow a change without a restart.
 */
#include "apps/qtpositioning/FeedOptions.h"

#include <charconv>
#include <string_view>

#include "protocols/DeviceTable.h"
#include "platform/Decimal.h"
#include "settings/InitSettings.h"
#include "settings/PortMap.h"

namespace vexa::positioning {
namespace {

constexpr QLatin1StringView kPrefix("vexa.");
constexpr int kMaxLineSettings = 15;  // what the Initialize dialog's field takes

// The whole text must be the number: "12x" fails although from_chars reads the 12, and so do a
// leading space or plus sign. After a false return `value` may still have been written, so callers
// use it only on true.
bool ParseInt(std::string_view text, int& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc{} && end == text.data() + text.size();
}

bool ParseDevice(const QString& text, int& device) {
    // A text that reads as a number is settled by the table lookup alone and is never tried as a
    // name.
    if (ParseInt(text.toStdString(), device)) return FindDevice(device) != nullptr;
    for (int i = 0; i < kDeviceCount; ++i) {
        const std::string_view name = FindDevice(i)->name;
        if (text.trimmed().compare(QLatin1StringView(name.data(), qsizetype(name.size())),
                                   Qt::CaseInsensitive) == 0) {
            device = i;
            return true;
        }
    }
    return false;
}

// Port names match in any case, device paths only exactly. If two ports map to one path, the lower
// index wins.
bool ParsePort(const QString& text, int& port) {
    for (int i = 0; i < kPortCount; ++i) {
        const std::string_view name = PortName(i);
        if (text.compare(QLatin1StringView(name.data(), qsizetype(name.size())), Qt::CaseInsensitive) == 0 ||
            text.toStdString() == ConfiguredPortPath(i)) {
            port = i;
            return true;
        }
    }
    return false;
}

bool ParseStart(const QString& text, FeedOptions& options) {
    const qsizetype comma = text.indexOf(u',');
    if (comma < 0) return false;
    const std::string lat = text.left(comma).trimmed().toStdString();
    const std::string lon = text.mid(comma + 1).trimmed().toStdString();
    const std::optional<double> latitude = ParseWholeDecimal(lat);
    const std::optional<double> longitude = ParseWholeDecimal(lon);
    if (!latitude || !longitude || *latitude < -90 || *latitude > 90 || *longitude < -180 || *longitude > 180)
        return false;
    // Both texts are stored only once both have passed, which keeps the "both or neither" rule;
    // OverridesSettings relies on it by testing the latitude alone. The text is kept rather than
    // the number because StartCoordinates is filled from text.
    options.startLatitude = lat;
    options.startLongitude = lon;
    return true;
}

// Fills in why `value` of `key` was refused; false, for the caller to return.
bool Refuse(QString& error, const QString& key, const QString& value, const char* expected) {
    error = QStringLiteral("%1 '%2' is not %3").arg(key, value, QLatin1StringView(expected));
    return false;
}

}  // namespace

// Any new option that changes what a source delivers must go in here, or two different sources
// would share one feed. Options not given become -1 or "-": device 2 on port 0 and nothing else
// gives "live|2|0|-|-|-".
QString FeedOptions::Key() const {
    if (IsLog()) return QStringLiteral("log|%1|%2").arg(log).arg(speed);
    auto text = [](const std::optional<std::string>& s) { return s ? QString::fromStdString(*s) : QStringLiteral("-"); };
    return QStringLiteral("live|%1|%2|%3|%4|%5")
        .arg(device.value_or(-1))
        .arg(port.value_or(-1))
        .arg(text(settings), text(startLatitude), text(startLongitude));
}

// Stops at the first refusal, which leaves `options` partly filled, so it may be used only after
// true.
bool ParseOptions(const QVariantMap& parameters, FeedOptions& options, QString& error) {
    options = FeedOptions{};
    // The default speed is 1, so the value alone cannot tell whether vexa.speed was given.
    bool speedGiven = false;
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        const QString& key = it.key();
        if (!key.startsWith(kPrefix)) continue;
        if (!it.value().canConvert<QString>()) {
            error = QStringLiteral("%1 needs a text or a number").arg(key);
            return false;
        }
        const QString value = it.value().toString();
        const QStringView name = QStringView(key).mid(kPrefix.size());
        int number = 0;
        if (name == u"device") {
            if (!ParseDevice(value, number)) return Refuse(error, key, value, "a receiver type 0 to 8 or its name");
            options.device = number;
        } else if (name == u"port") {
            if (!ParsePort(value, number))
                return Refuse(error, key, value, "COM1 to COM4 or a device path of section [Ports]");
            options.port = number;
        } else if (name == u"settings") {
            // Only the length is checked here; the content is checked with the other settings in
            // Feed::StartReceiver.
            if (value.isEmpty() || value.size() > kMaxLineSettings)
                return Refuse(error, key, value, "line settings such as 4800,8,N,1");
            options.settings = value.toStdString();
        } else if (name == u"start") {
            if (!ParseStart(value, options))
                return Refuse(error, key, value, "a position LAT,LON in decimal degrees");
        } else if (name == u"log") {
            // An empty name would make IsLog() false and quietly select a live receiver instead.
            if (value.isEmpty()) return Refuse(error, key, value, "a log file");
            options.log = value;
        } else if (name == u"speed") {
            if (!ParseInt(value.trimmed().toStdString(), number) || number < 1 || number > 60)
                return Refuse(error, key, value, "a playback speed 1 to 60");
            options.speed = number;
            speedGiven = true;
        } else {
            error = QStringLiteral("unknown parameter %1 (known: vexa.device, vexa.port, vexa.settings, "
                                   "vexa.start, vexa.log, vexa.speed)")
                        .arg(key);
            return false;
        }
    }
    // Checked after the loop, since either of two conflicting keys may come first in the map.
    if (options.IsLog() && options.OverridesSettings()) {
        error = QStringLiteral("vexa.log plays a file; vexa.device, vexa.port, vexa.settings and vexa.start "
                               "choose a receiver: give one or the other");
        return false;
    }
    if (speedGiven && !options.IsLog()) {
        error = QStringLiteral("vexa.speed is the speed of a log: give vexa.log too");
        return false;
    }
    return true;
}

bool SavedReceiverChosen() {
    const InitSettings saved = LoadInitSettings();
    return FindDevice(saved.device) != nullptr && !PortName(saved.port).empty();
}

int ChosenDevice(const FeedOptions& options) {
    if (options.IsLog()) return -1;
    if (options.device) return *options.device;
    const int saved = LoadInitSettings().device;
    // A given device has already passed ParseDevice, but a saved one may name no table row, so it
    // is looked up before use.
    return FindDevice(saved) ? saved : -1;
}

}  // namespace vexa::positioning
