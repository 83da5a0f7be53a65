// The EventLoop seam on Qt's event loop, for GUI tests and benchmarks: posted functions become
// queued calls on a context object of the GUI thread, timers are QTimers. post() is safe from any
// thread (the transport posts completions from its I/O thread); the rest is GUI thread only.
#pragma once

#include <QObject>
#include <QTimer>

#include <map>
#include <memory>

#include "platform/event_loop.h"

namespace pomwix::test {

class QtTestEventLoop final : public EventLoop {
public:
    ~QtTestEventLoop() override {
        for (auto& [id, timer] : timers_) timer->stop();
    }

    void post(std::function<void()> fn) override {
        QMetaObject::invokeMethod(
            &context_, [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
    }

    TimerId startTimer(std::chrono::milliseconds interval, bool repeating, std::function<void()> fn) override {
        const TimerId id = nextId_++;
        auto timer = std::make_unique<QTimer>();
        timer->setSingleShot(!repeating);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(interval);
        QObject::connect(timer.get(), &QTimer::timeout, &context_, [this, id, repeating, fn = std::move(fn)] {
            const auto call = fn;  // the connection goes with the timer
            if (!repeating) cancelTimer(id);
            call();
        });
        timer->start();
        timers_.emplace(id, std::move(timer));
        return id;
    }

    void cancelTimer(TimerId id) override {
        auto it = timers_.find(id);
        if (it == timers_.end()) return;
        it->second->stop();
        // Deleted later: the timer may be the one whose timeout is running now.
        it->second.release()->deleteLater();
        timers_.erase(it);
    }

    Clock::time_point now() const override { return Clock::now(); }

private:
    QObject context_;
    std::map<TimerId, std::unique_ptr<QTimer>> timers_;
    TimerId nextId_ = 1;
};

}  // namespace pomwix::test
