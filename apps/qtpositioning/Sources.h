#pragma once
// The position and satellite sources of the "vexa" provider. A source made with
// parameters that were refused exists, so that the host hears why through
// errorOccurred (UnknownSourceError) when it starts it, instead of getting
// positions from a default it never chose.

#include <QGeoPositionInfoSource>
#include <QGeoSatelliteInfoSource>

#include <functional>
#include <memory>

#include "apps/qtpositioning/Demand.h"

namespace vexa::positioning {

// The position of a reading with a fix, stamped with the receiver's date and
// time, or with the time it was seen when the receiver gave none.
QGeoPositionInfo PositionOf(const Reading& reading);

// What both kinds of source do alike: the feed's demand started, stopped and
// asked for one update, the minimum interval, and the error last reported.
template <class Base>
class FeedSource : public Base {
public:
    using Error = typename Base::Error;

    void setUpdateInterval(int msec) override;
    int minimumUpdateInterval() const override;
    Error error() const override;

    void startUpdates() override;
    void stopUpdates() override;
    void requestUpdate(int timeout = 0) override;

protected:
    // `feed` null: the parameters were refused for `problem`. `usable` says
    // which readings make an update of this kind.
    FeedSource(std::shared_ptr<Feed> feed, QString problem, std::function<bool(const Reading&)> usable,
               QObject* parent);

    std::shared_ptr<Feed> feed_;
    Demand* demand_ = nullptr;  // null when refused

private:
    void Fail(Error error, const QString& why);
    void Refused(StartFailure failure, const QString& why);

    Error error_ = Base::NoError;
};

extern template class FeedSource<QGeoPositionInfoSource>;
extern template class FeedSource<QGeoSatelliteInfoSource>;

class PositionSource final : public FeedSource<QGeoPositionInfoSource> {
    Q_OBJECT

public:
    // `feed` null: the parameters were refused for `problem`.
    PositionSource(std::shared_ptr<Feed> feed, QString problem, QObject* parent);

    QGeoPositionInfo lastKnownPosition(bool fromSatellitePositioningMethodsOnly = false) const override;
    PositioningMethods supportedPositioningMethods() const override;
};

class SatelliteSource final : public FeedSource<QGeoSatelliteInfoSource> {
    Q_OBJECT

public:
    SatelliteSource(std::shared_ptr<Feed> feed, QString problem, QObject* parent);

private:
    void Publish(const Reading& reading);
};

}  // namespace vexa::positioning
