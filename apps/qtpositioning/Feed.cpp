#include "apps/qtpositioning/Feed.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cmath>
#include <map>
#include <mutex>
#include <utility>

#include "receiver/ReceiverConfig.h"
#include "settings/EntryCheck.h"
#include "settings/InitOpening.h"

namespace vexa::positioning {
namespace {

using Registry = std::map<std::pair<QThread*, QString>, std::weak_ptr<Feed>>;

std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}

Registry& Feeds() {
    static Registry feeds;
    return feeds;
}

}  // namespace

bool Reading::SameValues(const Reading& other) const {
    const Fix &a = fix, &o = other.fix;
    const bool channels = a.channelsReported != 0;
    return a.status == o.status && a.latitude == o.latitude && a.longitude == o.longitude &&
           a.elevation == o.elevation && a.speed == o.speed && a.heading == o.heading && a.Date() == o.Date() &&
           a.Time() == o.Time() && channels == (o.channelsReported != 0) &&
           (!channels || (a.satellitesV == o.satellitesV && a.satellitesE == o.satellitesE &&
                          a.satellitesN == o.satellitesN));
}

bool Reading::SameReport(const Reading& o) const {
    return !fix.Time().empty() && fix.Time() == o.fix.Time() && fix.Date() == o.fix.Date() && seenAt.isValid() &&
           o.seenAt.isValid();
}

bool Reading::HasFix() const {
    return fix.status >= 2 && std::isfinite(fix.latitude) && std::isfinite(fix.longitude) &&
           std::fabs(fix.latitude) <= 90 && std::fabs(fix.longitude) <= 180;
}

std::shared_ptr<Feed> Feed::For(const FeedOptions& options) {
    std::lock_guard guard(RegistryLock());
    Registry& feeds = Feeds();
    std::erase_if(feeds, [](const auto& entry) { return entry.second.expired(); });
    const auto key = std::make_pair(QThread::currentThread(), options.Key());
    if (std::shared_ptr<Feed> feed = feeds[key].lock()) return feed;
    std::shared_ptr<Feed> feed(new Feed(options));
    feeds[key] = feed;
    return feed;
}

Feed::Feed(FeedOptions options)
    : options_(std::move(options)), loop_(this), control_(std::make_unique<ControlCore>(loop_, static_cast<IControlEvents&>(*this))) {
    // Each sentence is read as soon as it has arrived, and sampled as soon as
    // it changed the record: positionUpdated follows it within milliseconds.
    control_->SetPromptReads(true);
    // A host with Qt's widgets (a QApplication) gets the control's dialogs, a
    // notification among them, from the dialogs' library; any other gets
    // their messages and never maps widgets.
    const QCoreApplication* app = QCoreApplication::instance();
    ControlDialogs dialogs;
    dialogs.useLibrary = app && app->inherits("QApplication");
    control_->SetDialogs(std::move(dialogs));
}

void Feed::RecordChanged() {
    if (running_) Sample();
}

void Feed::EndOfLog() {
    Sample();  // the last record first
    ended_ = true;
    emit Ended();
}

Feed::~Feed() = default;  // the control stops as it goes

StartFailure Feed::Acquire(QString& why) {
    if (running_) {
        ++users_;
        return StartFailure::None;
    }
    ended_ = false;  // before the start: a log of one record ends within it
    const StartFailure failure = StartReceiver(why);
    if (failure != StartFailure::None) return failure;
    running_ = true;
    latest_ = Reading{};  // the first sample of a run is always news
    ++users_;
    // Sampled from the event loop, once the caller is ready for what it shows.
    QTimer::singleShot(0, this, &Feed::Sample);
    return StartFailure::None;
}

StartFailure Feed::StartReceiver(QString& why) {
    if (options_.IsLog()) {
        // The control only says whether it plays; the reason decides the error.
        const QFileInfo file(options_.log);
        if (!file.exists()) {
            why = QStringLiteral("log %1 cannot be read: there is no such file").arg(options_.log);
            return StartFailure::Refused;
        }
        if (file.isFile() && !file.isReadable()) {
            why = QStringLiteral("log %1 cannot be read: permission denied").arg(options_.log);
            return StartFailure::Forbidden;
        }
        if (!control_->PlayLog(QFile::encodeName(options_.log).toStdString(), 0)) {
            why = QStringLiteral("log %1 cannot be read or holds no whole 56-byte record").arg(options_.log);
            return StartFailure::Refused;
        }
        control_->SetLogSpeed(options_.speed);
        return StartFailure::None;
    }
    // The parameters are taken as the Initialize dialog takes its entries, over the
    // saved settings, and checked; the control runs on them and writes nothing to
    // the settings file, which stays the user's (another program may run another
    // receiver from it). Without parameters this is the same check Start makes,
    // done first so that a refusal reaches the caller rather than a dialog.
    SettingsOverrides overrides;
    overrides.device = options_.device;
    overrides.port = options_.port;
    overrides.lineSettings = options_.settings;
    if (options_.startLatitude && options_.startLongitude)
        overrides.start = StartCoordinates{*options_.startLatitude, *options_.startLongitude};
    const bool own = options_.OverridesSettings();
    ReceiverConfig config;
    const AcceptResult accepted = AcceptSavedSettings(config, overrides, own ? SaveAccepted::No : SaveAccepted::Yes);
    if (!accepted.accepted) {
        why = QStringLiteral("the receiver settings were refused: %1").arg(QString::fromStdString(accepted.message));
        return StartFailure::Refused;
    }
    if (!(own ? control_->StartFrom(config, 1) : control_->Start(-1))) {
        why = QStringLiteral("the receiver settings were refused");
        return StartFailure::Refused;
    }
    return StartFailure::None;
}

void Feed::Release() {
    if (users_ == 0 || --users_ > 0) return;
    // Stop waits for the worker; done from the event loop, a source that is
    // stopped and started again at once keeps the receiver running.
    QTimer::singleShot(0, this, [this] {
        if (users_ == 0) Shutdown();
    });
}

void Feed::Shutdown() {
    if (!running_) return;
    control_->Stop();
    running_ = false;
    ended_ = false;
}

void Feed::Sample() {
    Reading r;
    r.fix = control_->CurrentFix();
    if (r.SameValues(latest_) && latest_.seenAt.isValid()) return;
    r.seenAt = QDateTime::currentDateTimeUtc();
    latest_ = r;
    if (r.HasFix()) lastFix_ = r;
    emit Updated(latest_);
}

}  // namespace vexa::positioning
