#pragma once
// The event-loop seam driven by Qt's own loop: timers are QTimers and watches
// QSocketNotifiers, all on the thread that made the adapter, which must run a
// Qt event loop (modal dialogs included).

#include <map>
#include <memory>

#include "platform/EventLoop.h"

class QObject;
class QSocketNotifier;
class QTimer;

namespace vexa {

class QtEventLoop final : public IEventLoop {
public:
    // `context` owns nothing here; callbacks stop with it or the adapter.
    explicit QtEventLoop(QObject* context = nullptr);
    ~QtEventLoop() override;
    QtEventLoop(const QtEventLoop&) = delete;
    QtEventLoop& operator=(const QtEventLoop&) = delete;

    int AddTimer(int milliseconds, std::function<void()> fire) override;
    void RemoveTimer(int id) override;
    int AddWatch(int fd, unsigned events, std::function<void(unsigned ready)> ready) override;
    void SetWatchEvents(int id, unsigned events) override;
    void RemoveWatch(int id) override;

private:
    struct Watch;
    QObject* context_;
    int nextId_ = 0;
    std::map<int, std::unique_ptr<QTimer>> timers_;
    std::map<int, std::unique_ptr<Watch>> watches_;
};

}  // namespace vexa
