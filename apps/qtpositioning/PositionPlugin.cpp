// The "vexa" provider of Qt Positioning: positions and channel counts from the
// receiver of the saved settings, from one chosen by parameters, or from a log.
//
// It declines (returns no source) only where no receiver can ever be meant:
// without parameters while the saved settings name none, so that Qt's default
// source moves on to the next provider on a machine where nothing is set up;
// and for channel counts from a receiver type or a log that has none.

#include <algorithm>

#include <QGeoAreaMonitorSource>
#include <QGeoPositionInfoSourceFactory>
#include <QLoggingCategory>
#include <QObject>

#include <string_view>

#include "apps/qtpositioning/Feed.h"
#include "apps/qtpositioning/FeedOptions.h"
#include "apps/qtpositioning/Sources.h"
#include "protocols/DeviceTable.h"

Q_DECLARE_LOGGING_CATEGORY(lcVexaPositioning)

namespace vexa::positioning {
namespace {

bool Declines(const QVariantMap& parameters, const FeedOptions& options) {
    bool anyOfOurs = false;
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        anyOfOurs = anyOfOurs || it.key().startsWith(QLatin1StringView("vexa."));
    if (anyOfOurs || options.IsLog() || SavedReceiverChosen()) return false;
    qCWarning(lcVexaPositioning,
              "vexa positioning: no receiver is set up: run 'vexa init', or give vexa.device and vexa.port");
    return true;
}

}  // namespace

class VexaPositionFactory final : public QObject, public QGeoPositionInfoSourceFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.qt.position.sourcefactory/6.0" FILE "vexa.json")
    Q_INTERFACES(QGeoPositionInfoSourceFactory)

public:
    QGeoPositionInfoSource* positionInfoSource(QObject* parent, const QVariantMap& parameters) override {
        FeedOptions options;
        QString problem;
        if (!ParseOptions(parameters, options, problem)) return new PositionSource(nullptr, problem, parent);
        if (Declines(parameters, options)) return nullptr;
        return new PositionSource(Feed::For(options), {}, parent);
    }

    QGeoSatelliteInfoSource* satelliteInfoSource(QObject* parent, const QVariantMap& parameters) override {
        FeedOptions options;
        QString problem;
        if (!ParseOptions(parameters, options, problem)) return new SatelliteSource(nullptr, problem, parent);
        if (Declines(parameters, options)) return nullptr;
        if (options.IsLog()) {
            qCWarning(lcVexaPositioning, "vexa positioning: a log holds no channel counts");
            return nullptr;
        }
        const DeviceInfo* row = FindDevice(ChosenDevice(options));
        // Satellites by name come from GSV; the makers' own receivers count channels.
        const bool namesSatellites =
            row && std::any_of(row->sentences.begin(), row->sentences.end(),
                               [](const SentenceRow& sentence) { return sentence.type == "GSV"; });
        if (!row || (!row->reportsChannels && !namesSatellites)) {
            const std::string_view name = row ? row->name : std::string_view("no receiver type");
            qCWarning(lcVexaPositioning, "vexa positioning: %.*s reports no channel counts",
                      static_cast<int>(name.size()), name.data());
            return nullptr;
        }
        return new SatelliteSource(Feed::For(options), {}, parent);
    }

    QGeoAreaMonitorSource* areaMonitor(QObject*, const QVariantMap&) override { return nullptr; }
};

}  // namespace vexa::positioning

#include "PositionPlugin.moc"
