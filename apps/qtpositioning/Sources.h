#pragma once
// The position and satellite sources of the "vexa" provider. A source made with
// parameters that were refused exists, so that the host hears why through
// errorOccurred (UnknownSourceError) when it starts it, instead of getting
// positions from a default it never chose.

#include <QGeoPositionInfoSource>
#include <QGeoSatelliteInfoSource>

#include <memory>

#include "apps/qtpositioning/Demand.h"

namespace vexa::positioning {

// The position of a reading with a fix, stamped with the receiver's date and
// time, or with the time it was seen when the receiver gave none.
QGeoPositionInfo PositionOf(const Reading& reading);

class PositionSource final : public QGeoPositionInfoSource {
    Q_OBJECT

public:
    // `feed` null: the parameters were refused for `problem`.
    PositionSource(std::shared_ptr<Feed> feed, QString problem, QObject* parent);

    void setUpdateInterval(int msec) override;
    QGeoPositionInfo lastKnownPosition(bool fromSatellitePositioningMethodsOnly = false) const override;
    PositioningMethods supportedPositioningMethods() const override;
    int minimumUpdateInterval() const override;
    Error error() const override;

    void startUpdates() override;
    void stopUpdates() override;
    void requestUpdate(int timeout = 0) override;

private:
    void Fail(Error error, const QString& why);
    void Refused(StartFailure failure, const QString& why);

    std::shared_ptr<Feed> feed_;
    QString problem_;
    Demand* demand_ = nullptr;
    Error error_ = NoError;
};

class SatelliteSource final : public QGeoSatelliteInfoSource {
    Q_OBJECT

public:
    SatelliteSource(std::shared_ptr<Feed> feed, QString problem, QObject* parent);

    void setUpdateInterval(int msec) override;
    int minimumUpdateInterval() const override;
    Error error() const override;

    void startUpdates() override;
    void stopUpdates() override;
    void requestUpdate(int timeout = 0) override;

private:
    void Fail(Error error, const QString& why);
    void Refused(StartFailure failure, const QString& why);
    void Publish(const Reading& reading);

    std::shared_ptr<Feed> feed_;
    QString problem_;
    Demand* demand_ = nullptr;
    Error error_ = NoError;
};

}  // namespace vexa::positioning
