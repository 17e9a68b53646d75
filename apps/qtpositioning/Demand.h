#pragma once
// What one source asks of its feed, with the timing Qt documents for both kinds
// of source: regular updates at the update interval (0: each new reading), a
// single update within a deadline, or both; and a timeout when regular updates
// stop coming. The source turns the readings into its own kind of update.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

#include "apps/qtpositioning/Feed.h"

namespace vexa::positioning {

class Demand final : public QObject {
    Q_OBJECT

public:
    // `usable` says whether a reading can make an update of the source's kind.
    // With `awaitPosition`, a regular update whose report has brought a new
    // time but not yet a new position waits a moment for it (see Demand.cpp).
    Demand(std::shared_ptr<Feed> feed, std::function<bool(const Reading&)> usable, QObject* parent,
           bool awaitPosition = false);
    ~Demand() override;

    // Below `minimum` (but not 0) the minimum is used; returns what is used.
    int SetInterval(int msec, int minimum);

    // False, with `failure` and `why` filled in, when the feed cannot start.
    bool StartRegular(StartFailure& failure, QString& why);
    void StopRegular();
    // A single update within `timeoutMs`; nothing when one is already asked
    // for. False as StartRegular.
    bool Request(int timeoutMs, StartFailure& failure, QString& why);

    const Feed& Source() const { return *feed_; }

signals:
    void Deliver(const vexa::positioning::Reading& reading);
    // Regular updates stopped coming, or the single update did not come in time.
    void TimedOut();

private:
    bool Hold(StartFailure& failure, QString& why);
    void LetGo();
    void OnUpdated(const Reading& reading);
    void OnEnded();
    void OnStalled();
    int StallLimitMs() const;
    void Pass(const Reading& reading);

    std::shared_ptr<Feed> feed_;
    std::function<bool(const Reading&)> usable_;
    int interval_ = 0;
    bool held_ = false;
    bool regular_ = false;
    bool pending_ = false;
    bool stallReported_ = false;
    Reading delivered_;  // the last one passed on
    QElapsedTimer sinceDelivery_;
    QTimer requestTimer_;
    QTimer stallTimer_;
    bool awaitPosition_ = false;
    bool settling_ = false;  // `waiting_` waits for its report's position
    Reading waiting_;
    QTimer settleTimer_;
};

}  // namespace vexa::positioning
