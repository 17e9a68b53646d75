/*
 * Runs timers and descriptor watches as Qt objects held in two maps, keyed by ids from one counter
 * that starts at 1. Qt's loop delivers their signals straight to the callbacks given on adding.
 * Removal silences the object at once and leaves its deletion to the loop, so a callback may
 * remove its own entry. Ids that are not in the map are ignored.
 */
#include "platform/qt/QtEventLoop.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

namespace vexa {

// A QSocketNotifier reports one kind of event, so each watch needs a pair.
struct QtEventLoop::Watch {
    std::unique_ptr<QSocketNotifier> read, write;
};

QtEventLoop::QtEventLoop(QObject* context) : context_(context) {}

QtEventLoop::~QtEventLoop() = default;

int QtEventLoop::AddTimer(int milliseconds, std::function<void()> fire) {
    const int id = ++nextId_;
    auto timer = std::make_unique<QTimer>();
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(milliseconds < 0 ? 0 : milliseconds);
    // With a context the callback ends when that object is destroyed; without one the timer itself
    // takes that part.
    QObject::connect(timer.get(), &QTimer::timeout, context_ ? context_ : timer.get(), std::move(fire));
    timer->start();
    timers_[id] = std::move(timer);
    return id;
}

void QtEventLoop::RemoveTimer(int id) {
    const auto it = timers_.find(id);
    if (it == timers_.end()) return;
    // A timer may remove itself from its own timeout: Qt deletes it later.
    QTimer* timer = it->second.release();
    timers_.erase(it);
    timer->stop();
    timer->deleteLater();
}

int QtEventLoop::AddWatch(int fd, unsigned events, std::function<void(unsigned)> ready) {
    const int id = ++nextId_;
    auto watch = std::make_unique<Watch>();
    // Both handlers share one function object, so state it keeps is common to read and write
    // readiness.
    auto shared = std::make_shared<std::function<void(unsigned)>>(std::move(ready));
    watch->read = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    watch->write = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    QObject* owner = context_ ? context_ : watch->read.get();
    QObject::connect(watch->read.get(), &QSocketNotifier::activated, owner, [shared] { (*shared)(WatchRead); });
    QObject::connect(watch->write.get(), &QSocketNotifier::activated, owner, [shared] { (*shared)(WatchWrite); });
    // Notifiers start out enabled; without this an idle writable descriptor would report write
    // readiness over and over.
    watch->read->setEnabled((events & WatchRead) != 0);
    watch->write->setEnabled((events & WatchWrite) != 0);
    watches_[id] = std::move(watch);
    return id;
}

void QtEventLoop::SetWatchEvents(int id, unsigned events) {
    const auto it = watches_.find(id);
    if (it == watches_.end()) return;
    it->second->read->setEnabled((events & WatchRead) != 0);
    it->second->write->setEnabled((events & WatchWrite) != 0);
}

void QtEventLoop::RemoveWatch(int id) {
    const auto it = watches_.find(id);
    if (it == watches_.end()) return;
    std::unique_ptr<Watch> watch = std::move(it->second);
    watches_.erase(it);
    watch->read->setEnabled(false);
    watch->write->setEnabled(false);
    // Possibly from within its own activation: Qt deletes the notifiers later.
    watch->read.release()->deleteLater();
    watch->write.release()->deleteLater();
}

}  // namespace vexa
