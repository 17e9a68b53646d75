/*
 * Presents the readings of a Feed as Qt Positioning sources, one for positions and one for
 * satellites. FeedSource holds what both share: it passes Qt's start, stop, interval and
 * single-request calls to a Demand, which decides when a reading is due, and turns refusals and
 * timeouts into Qt errors. Each derived source gives the Demand a filter for usable readings and
 * converts what it delivers, through PositionOf or Publish. A source made without a feed has no
 * Demand, so the shared methods test for it first.
 */
#include "apps/qtpositioning/Sources.h"

#include <QGeoCoordinate>
#include <QGeoSatelliteInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>

#include "settings/EntryCheck.h"

// Defined outside the namespace because PositionPlugin.cpp declares the same category at global
// scope and logs to it.
Q_LOGGING_CATEGORY(lcVexaPositioning, "vexa.positioning")

namespace vexa::positioning {
namespace {

constexpr int kMinimumIntervalMs = 1000;  // the receivers report once a second
// requestUpdate(0): long enough for a receiver that starts cold.
constexpr int kDefaultRequestTimeoutMs = 180000;
// Fix holds elevation in feet and speed in miles per hour, while Qt expects metres and metres per
// second: 100 feet become 30.48 m, and 60 mph become 26.8224 m/s.
constexpr double kMetresPerFoot = 0.3048;
constexpr double kMetresPerSecondPerMph = 0.44704;

// Accepts one to four ASCII digits and nothing else, so signs, blanks and fractions fail. The
// length limit keeps the value at 9999 or below, and the sum cannot overflow.
std::optional<int> Digits(QStringView text) {
    if (text.isEmpty() || text.size() > 4) return std::nullopt;
    int value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// "MM/DD/YY" from a receiver; a played log gives the years since 1900
// ("03/07/105").
QDate ReceiverDate(const QString& text) {
    const QList<QStringView> parts = QStringView(text).split(u'/');
    if (parts.size() != 3) return {};
    const std::optional<int> month = Digits(parts[0]), day = Digits(parts[1]), year = Digits(parts[2]);
    if (!month || !day || !year || parts[2].size() < 2 || parts[2].size() > 3) return {};
    // The number of year digits selects the rule: "105" is 1900 + 105 = 2005, while two digits go
    // through YearFromTyped. An impossible month or day makes an invalid QDate, which callers
    // treat like a text that does not read.
    return QDate(parts[2].size() == 3 ? 1900 + *year : YearFromTyped(*year), *month, *day);
}

// "HH:MM:SS".
QTime ReceiverTime(const QString& text) {
    const QList<QStringView> parts = QStringView(text).split(u':');
    if (parts.size() != 3) return {};
    const std::optional<int> h = Digits(parts[0]), m = Digits(parts[1]), s = Digits(parts[2]);
    if (!h || !m || !s) return {};
    return QTime(*h, *m, *s);
}

// Prefers the receiver's own date and time. Without a readable time the date is not used either,
// and the moment the reading was seen stands in.
QDateTime Stamp(const Reading& r) {
    const QTime time = ReceiverTime(QString::fromLatin1(r.fix.Time()));
    if (!time.isValid()) return r.seenAt;
    const QDate date = ReceiverDate(QString::fromLatin1(r.fix.Date()));
    if (date.isValid()) return QDateTime(date, time, Qt::UTC);
    // A time without a date: the day it was seen, or a neighbour across midnight.
    QDateTime stamp(r.seenAt.date(), time, Qt::UTC);
    // More than half a day apart means the two clocks lie on either side of midnight. A time of
    // 23:59:59 seen at 00:00:02 is first stamped 86397 seconds ahead, over the limit of 43200, and
    // so moves to the day before.
    const qint64 ahead = r.seenAt.secsTo(stamp);
    if (ahead > 12 * 3600) stamp = stamp.addDays(-1);
    if (ahead < -12 * 3600) stamp = stamp.addDays(1);
    return stamp;
}

// The text is passed as an argument and not as the format, so a percent sign in a file name prints
// as it stands.
void Warn(const QString& why) { qCWarning(lcVexaPositioning, "vexa positioning: %s", qUtf8Printable(why)); }

}  // namespace

// Values the receiver did not give sensibly are left unset rather than sent as zero, so a listener
// can tell them from real ones. Altitude needs status 3 or more; a reading with status 2 gives a
// coordinate without it.
QGeoPositionInfo PositionOf(const Reading& r) {
    const Fix& fix = r.fix;
    QGeoCoordinate coordinate(fix.latitude, fix.longitude);
    if (fix.status >= 3 && std::isfinite(fix.elevation)) coordinate.setAltitude(fix.elevation * kMetresPerFoot);
    QGeoPositionInfo info(coordinate, Stamp(r));
    if (std::isfinite(fix.speed) && fix.speed >= 0)
        info.setAttribute(QGeoPositionInfo::GroundSpeed, fix.speed * kMetresPerSecondPerMph);
    if (std::isfinite(fix.heading) && fix.heading >= 0 && fix.heading < 360)
        info.setAttribute(QGeoPositionInfo::Direction, fix.heading);
    return info;
}

// --- Both kinds ---------------------------------------------------------------

template <class Base>
FeedSource<Base>::FeedSource(std::shared_ptr<Feed> feed, QString problem,
                             std::function<bool(const Reading&)> usable, QObject* parent)
    : Base(parent), feed_(std::move(feed)) {
    // No signal is emitted here, since nobody can be connected during construction. The error is
    // kept for error(), and later start and request calls emit it.
    if (!feed_) {
        Warn(problem);
        error_ = Base::UnknownSourceError;
        return;
    }
    // A position waits for its report's place; channel counts need no such wait.
    demand_ = new Demand(feed_, std::move(usable), this, std::is_same_v<Base, QGeoPositionInfoSource>);
    // The Demand is a child of this source and is destroyed with it, which also releases its hold
    // on the feed. The empty reason keeps timeouts out of the log.
    QObject::connect(demand_, &Demand::TimedOut, this, [this] { Fail(Base::UpdateTimeoutError, {}); });
}

template <class Base>
void FeedSource<Base>::setUpdateInterval(int msec) {
    // Both branches apply the same rule: 0 stays 0, and 200 becomes 1000. The base class gets the
    // adjusted value, so updateInterval() reports what is really used.
    const int used = demand_ ? demand_->SetInterval(msec, kMinimumIntervalMs)
                             : (msec == 0 ? 0 : std::max(msec, kMinimumIntervalMs));
    Base::setUpdateInterval(used);
}

template <class Base>
int FeedSource<Base>::minimumUpdateInterval() const { return kMinimumIntervalMs; }

template <class Base>
typename FeedSource<Base>::Error FeedSource<Base>::error() const { return error_; }

// The error is stored before the signal goes out, so a slot that calls error() already sees it. An
// empty `why` emits without logging.
template <class Base>
void FeedSource<Base>::Fail(Error error, const QString& why) {
    if (!why.isEmpty()) Warn(why);
    error_ = error;
    emit this->errorOccurred(error);
}

template <class Base>
void FeedSource<Base>::Refused(StartFailure failure, const QString& why) {
    Fail(failure == StartFailure::Forbidden ? Base::AccessError : Base::UnknownSourceError, why);
}

template <class Base>
void FeedSource<Base>::startUpdates() {
    if (!demand_) return Fail(Base::UnknownSourceError, {});  // told at creation
    // Cleared before the attempt, so that a refusal below is what remains in error().
    error_ = Base::NoError;
    StartFailure failure = StartFailure::None;
    QString why;
    if (!demand_->StartRegular(failure, why)) Refused(failure, why);
}

template <class Base>
void FeedSource<Base>::stopUpdates() {
    // A single request still pending keeps the feed running until it is answered or times out.
    if (demand_) demand_->StopRegular();
}

template <class Base>
void FeedSource<Base>::requestUpdate(int timeout) {
    if (!demand_) return Fail(Base::UnknownSourceError, {});  // told at creation
    // A deadline shorter than the receivers' one-second report, negative ones included, fails at
    // once without starting the feed.
    if (timeout != 0 && timeout < kMinimumIntervalMs) return Fail(Base::UpdateTimeoutError, {});
    error_ = Base::NoError;
    StartFailure failure = StartFailure::None;
    QString why;
    // While one request is pending, another does not extend it: Demand keeps the first deadline.
    if (!demand_->Request(timeout == 0 ? kDefaultRequestTimeoutMs : timeout, failure, why)) Refused(failure, why);
}

// The template's members are defined in this file only, so both kinds are instantiated here for
// other files to link against.
template class FeedSource<QGeoPositionInfoSource>;
template class FeedSource<QGeoSatelliteInfoSource>;

// --- Positions ----------------------------------------------------------------

PositionSource::PositionSource(std::shared_ptr<Feed> feed, QString problem, QObject* parent)
    : FeedSource(std::move(feed), std::move(problem), [](const Reading& r) { return r.HasFix(); }, parent) {
    if (demand_)
        connect(demand_, &Demand::Deliver, this, [this](const Reading& r) { emit positionUpdated(PositionOf(r)); });
}

// The flag is ignored because every position here comes from satellites. The fix belongs to the
// shared feed, so it may come from another source with the same parameters, and it outlasts a stop
// of the receiver.
QGeoPositionInfo PositionSource::lastKnownPosition(bool) const {
    if (!feed_ || !feed_->LastFix().seenAt.isValid()) return {};
    return PositionOf(feed_->LastFix());
}

QGeoPositionInfoSource::PositioningMethods PositionSource::supportedPositioningMethods() const {
    return SatellitePositioningMethods;
}

// --- Satellites ---------------------------------------------------------------

SatelliteSource::SatelliteSource(std::shared_ptr<Feed> feed, QString problem, QObject* parent)
    : FeedSource(std::move(feed), std::move(problem),
                 [](const Reading& r) { return r.fix.channelsReported != 0 || r.fix.sky.count > 0; }, parent) {
    // The filter above admits a reading with channel counts or with a satellite list, the two
    // cases Publish handles.
    if (demand_) connect(demand_, &Demand::Deliver, this, &SatelliteSource::Publish);
}

namespace {

QGeoSatelliteInfo::SatelliteSystem SystemOf(uint8_t system) {
    switch (system) {
        case GnssGps: return QGeoSatelliteInfo::GPS;
        case GnssGlonass: return QGeoSatelliteInfo::GLONASS;
        case GnssGalileo: return QGeoSatelliteInfo::GALILEO;
        case GnssBeidou: return QGeoSatelliteInfo::BEIDOU;
        case GnssQzss: return QGeoSatelliteInfo::QZSS;
        default: return QGeoSatelliteInfo::Undefined;
    }
}

QGeoSatelliteInfo InfoOf(const SatelliteInfo& s) {
    QGeoSatelliteInfo info;
    info.setSatelliteIdentifier(s.prn);
    info.setSatelliteSystem(SystemOf(s.system));
    // Negative values mean "not sent". Qt uses -1 for an unknown strength, while elevation and
    // azimuth are simply left without an attribute.
    info.setSignalStrength(s.snr >= 0 ? s.snr : -1);
    if (s.elevation >= 0) info.setAttribute(QGeoSatelliteInfo::Elevation, s.elevation);
    if (s.azimuth >= 0) info.setAttribute(QGeoSatelliteInfo::Azimuth, s.azimuth);
    return info;
}

}  // namespace

// A receiver that names its satellites (GSV and GSA, or GSA alone) gives each
// as it is: number, system, signal, elevation and azimuth where sent. The
// makers' own receivers report only how many channels have a valid
// measurement, how many have ephemeris and how many the solution uses: each
// counted channel is one entry without an identifier or a signal strength, and
// the largest count is the fewest satellites that can be in view.
void SatelliteSource::Publish(const Reading& r) {
    const SkyView& sky = r.fix.sky;
    // A satellite list takes precedence; the bare counts serve only when it is empty.
    if (sky.count > 0) {
        QList<QGeoSatelliteInfo> inView, inUse;
        // Bounded by kMaxSatellites as well, so a larger count cannot lead past that many entries.
        for (int i = 0; i < sky.count && i < kMaxSatellites; ++i) {
            const QGeoSatelliteInfo info = InfoOf(sky.satellites[i]);
            inView.append(info);
            if (sky.satellites[i].used) inUse.append(info);
        }
        emit satellitesInViewUpdated(inView);
        emit satellitesInUseUpdated(inUse);
        return;
    }
    // Zero or negative counts give an empty list, and 64 entries are the most one list can hold.
    auto entries = [](int32_t count) {
        QList<QGeoSatelliteInfo> list;
        if (count > 0) list.resize(std::min<int32_t>(count, 64));
        return list;
    };
    // With counts V 8, E 6 and N 5, eight entries are in view and five in use. Both signals go out
    // even with empty lists, so listeners learn that a count fell to zero.
    emit satellitesInViewUpdated(
        entries(std::max({r.fix.satellitesV, r.fix.satellitesE, r.fix.satellitesN})));
    emit satellitesInUseUpdated(entries(r.fix.satellitesN));
}

}  // namespace vexa::positioning
