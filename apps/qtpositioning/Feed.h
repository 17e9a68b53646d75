#pragma once
// One control behind every source made with the same parameters on one thread:
// a position source and a satellite source of one receiver share its port, which
// only one control can hold. The control runs while any source uses it.
//
// Threads: everything runs on the thread that made the sources, which is the
// control's host thread and must run an event loop.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>

#include "apps/qtpositioning/FeedOptions.h"
#include "control/core/ControlCore.h"
#include "platform/qt/QtEventLoop.h"

namespace vexa::positioning {

// What the control reported at one sample: its Fix, and when the plugin saw it.
struct Reading {
    Fix fix;
    QDateTime seenAt;          // when this sample was taken, UTC

    // Same values; when they were seen does not count.
    bool SameValues(const Reading& other) const;
    // Both come from one report of the receiver: it gave the same date and time.
    // A receiver's report is decoded one sentence or message at a time, so its
    // values change several times before the next report; without a time every
    // change counts as a report.
    bool SameReport(const Reading& other) const;
    // A position worth passing on: a 2-D or 3-D fix at a place on the earth.
    bool HasFix() const;
};

// Forbidden: this user may not read what the source needs (Qt's AccessError);
// every other refusal is Refused.
enum class StartFailure { None, Refused, Forbidden };

// The control without Qt's widgets, on the thread's Qt loop: a host of the
// plugin maps Qt Core and Qt Positioning only, unless a dialog is shown.
class Feed final : public QObject, private IControlEvents {
    Q_OBJECT

public:
    // The feed for `options` on the calling thread, made on first use.
    static std::shared_ptr<Feed> For(const FeedOptions& options);
    ~Feed() override;

    // One more user; the first one starts the receiver (or the log). On failure
    // nothing runs and `why` says what went wrong.
    StartFailure Acquire(QString& why);
    // One user less; the control stops once none is left.
    void Release();

    bool IsLog() const { return options_.IsLog(); }
    bool AtEnd() const { return ended_; }
    const Reading& Latest() const { return latest_; }
    // The last reading that held a fix; its seenAt is invalid when there was none.
    const Reading& LastFix() const { return lastFix_; }

signals:
    // New values were seen.
    void Updated(const vexa::positioning::Reading& reading);
    // The log has played to its end; no more updates follow.
    void Ended();

private:
    explicit Feed(FeedOptions options);
    StartFailure StartReceiver(QString& why);
    void Sample();
    void Shutdown();
    void RecordChanged() override;
    void EndOfLog() override;

    FeedOptions options_;
    // In this order, so that the control goes first, its loop still there.
    QtEventLoop loop_;
    std::unique_ptr<ControlCore> control_;
    int users_ = 0;
    bool running_ = false;
    bool ended_ = false;
    Reading latest_, lastFix_;
};

}  // namespace vexa::positioning
