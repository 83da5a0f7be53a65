#include "app/qt_event_loop.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

namespace pomwix::app {

QtEventLoop::QtEventLoop(QObject* parent) : QObject(parent) {}

QtEventLoop::~QtEventLoop() = default;

void QtEventLoop::post(std::function<void()> fn) {
    // A queued call with this object as context: Qt drops it when the object is deleted first,
    // and delivers it on the object's thread whatever thread posts.
    QMetaObject::invokeMethod(
        this, [fn = std::move(fn)]() { fn(); }, Qt::QueuedConnection);
}

EventLoop::TimerId QtEventLoop::startTimer(std::chrono::milliseconds interval, bool repeating,
                                           std::function<void()> fn) {
    const TimerId id = nextId_++;
    Entry entry;
    entry.timer = std::make_unique<QTimer>();
    entry.timer->setTimerType(Qt::PreciseTimer);
    entry.timer->setSingleShot(!repeating);
    entry.timer->setInterval(std::max<std::chrono::milliseconds>(interval, std::chrono::milliseconds(0)));
    entry.fn = std::make_shared<std::function<void()>>(std::move(fn));
    entry.repeating = repeating;
    connect(entry.timer.get(), &QTimer::timeout, this, [this, id]() { fire(id); });
    entry.timer->start();
    timers_.emplace(id, std::move(entry));
    return id;
}

void QtEventLoop::cancelTimer(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second.timer->stop();
    // The timer may be the one whose handler is running now: delete it from the event queue.
    it->second.timer.release()->deleteLater();
    timers_.erase(it);
}

void QtEventLoop::fire(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    // Keep the function alive while it runs: it may cancel its own timer or start others.
    const auto fn = it->second.fn;
    if (!it->second.repeating) {
        it->second.timer.release()->deleteLater();
        timers_.erase(it);
    }
    (*fn)();
}

}  // namespace pomwix::app
