#include "apps/qtpositioning/Demand.h"

#include <algorithm>
#include <utility>

namespace vexa::positioning {
namespace {

// Readings are sampled, so one may be seen a little before a full interval has
// passed; it still belongs to that interval.
constexpr int kSlackMs = 300;
// Receivers drop a report now and then; only this long a silence means the
// regular updates have stopped.
constexpr int kStallFloorMs = 10000;
// A reading this recent is the current position.
constexpr qint64 kFreshMs = 1500;
// A receiver's report is decoded one sentence at a time, and the time may come
// before the position ("$GPRMC" before the "$GPGSA" that makes its position the
// reported one): a new time at the old place is the old position, unless no
// new place comes within this long (a receiver standing still). At 4800 baud a
// report's sentences take about half a second.
constexpr int kSettleMs = 900;

}  // namespace

Demand::Demand(std::shared_ptr<Feed> feed, std::function<bool(const Reading&)> usable, QObject* parent,
               bool awaitPosition)
    : QObject(parent), feed_(std::move(feed)), usable_(std::move(usable)), awaitPosition_(awaitPosition) {
    requestTimer_.setSingleShot(true);
    stallTimer_.setSingleShot(true);
    settleTimer_.setSingleShot(true);
    connect(&settleTimer_, &QTimer::timeout, this, [this] {
        if (settling_ && regular_) Pass(waiting_);
    });
    connect(&requestTimer_, &QTimer::timeout, this, [this] {
        pending_ = false;
        if (!regular_) LetGo();
        emit TimedOut();
    });
    connect(&stallTimer_, &QTimer::timeout, this, &Demand::OnStalled);
    connect(feed_.get(), &Feed::Updated, this, &Demand::OnUpdated);
    connect(feed_.get(), &Feed::Ended, this, &Demand::OnEnded);
}

Demand::~Demand() { LetGo(); }

int Demand::SetInterval(int msec, int minimum) {
    interval_ = msec == 0 ? 0 : std::max(msec, minimum);
    if (stallTimer_.isActive()) stallTimer_.start(StallLimitMs());
    return interval_;
}

int Demand::StallLimitMs() const { return std::max(2 * std::max(interval_, 1000), kStallFloorMs); }

bool Demand::Hold(StartFailure& failure, QString& why) {
    if (held_) return true;
    failure = feed_->Acquire(why);
    held_ = failure == StartFailure::None;
    return held_;
}

void Demand::LetGo() {
    if (!held_) return;
    held_ = false;
    feed_->Release();
}

bool Demand::StartRegular(StartFailure& failure, QString& why) {
    if (regular_) return true;
    if (!Hold(failure, why)) return false;
    regular_ = true;
    stallReported_ = false;
    sinceDelivery_.invalidate();
    stallTimer_.start(StallLimitMs());
    if (feed_->AtEnd()) QTimer::singleShot(0, this, &Demand::OnEnded);
    return true;
}

void Demand::StopRegular() {
    if (!regular_) return;
    regular_ = false;
    stallTimer_.stop();
    settleTimer_.stop();
    settling_ = false;
    if (!pending_) LetGo();
}

bool Demand::Request(int timeoutMs, StartFailure& failure, QString& why) {
    if (pending_) return true;
    if (!Hold(failure, why)) return false;
    pending_ = true;
    requestTimer_.start(timeoutMs);
    const Reading& latest = feed_->Latest();
    if (usable_(latest) && latest.seenAt.msecsTo(QDateTime::currentDateTimeUtc()) < kFreshMs) {
        QTimer::singleShot(0, this, [this] {
            if (pending_) OnUpdated(feed_->Latest());
        });
    } else if (feed_->AtEnd()) {
        QTimer::singleShot(0, this, &Demand::OnEnded);
    }
    return true;
}

void Demand::OnUpdated(const Reading& reading) {
    if (!usable_(reading)) return;
    bool deliver = false;
    if (regular_ && !reading.SameReport(delivered_)) {
        stallTimer_.start(StallLimitMs());
        stallReported_ = false;
        deliver = !sinceDelivery_.isValid() || interval_ == 0 || sinceDelivery_.elapsed() >= interval_ - kSlackMs;
        if (deliver && awaitPosition_ && delivered_.seenAt.isValid() && reading.fix.latitude == delivered_.fix.latitude &&
            reading.fix.longitude == delivered_.fix.longitude) {
            waiting_ = reading;
            settling_ = true;
            if (!settleTimer_.isActive()) settleTimer_.start(kSettleMs);
            deliver = false;
        }
    }
    if (pending_) {
        pending_ = false;
        requestTimer_.stop();
        if (!regular_) LetGo();
        deliver = true;
    }
    if (!deliver) return;
    Pass(reading);
}

void Demand::Pass(const Reading& reading) {
    settleTimer_.stop();
    settling_ = false;
    sinceDelivery_.start();
    delivered_ = reading;
    emit Deliver(reading);
}

// A played log has nothing more to give: neither kind of update can come.
void Demand::OnEnded() {
    // What was waiting for its position is the last one there is.
    if (settling_ && regular_) Pass(waiting_);
    bool report = false;
    if (regular_ && !stallReported_) {
        stallReported_ = true;
        stallTimer_.stop();
        report = true;
    }
    if (pending_) {
        pending_ = false;
        requestTimer_.stop();
        if (!regular_) LetGo();
        report = true;
    }
    if (report) emit TimedOut();
}

void Demand::OnStalled() {
    if (!regular_ || stallReported_) return;
    stallReported_ = true;
    emit TimedOut();
}

}  // namespace vexa::positioning
