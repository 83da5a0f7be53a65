// The event-loop seam on Qt: posted functions travel through the Qt event queue of the GUI thread,
// timers are QTimers, and the clock is the steady clock. Everything the engines do therefore runs
// on the GUI thread between window events, and no handler ever spins a nested loop.
#pragma once

#include <QObject>

#include <map>
#include <memory>

#include "platform/event_loop.h"

class QTimer;

namespace pomwix::app {

class QtEventLoop final : public QObject, public EventLoop {
    Q_OBJECT
public:
    // Lives on the thread that creates it (the GUI thread); posted functions and timers run there.
    explicit QtEventLoop(QObject* parent = nullptr);
    ~QtEventLoop() override;

    // Any thread. A function posted after the loop object is gone is dropped.
    void post(std::function<void()> fn) override;
    // Loop thread only.
    TimerId startTimer(std::chrono::milliseconds interval, bool repeating, std::function<void()> fn) override;
    void cancelTimer(TimerId id) override;
    Clock::time_point now() const override { return Clock::now(); }

    // Timers set and not yet expired or cancelled (for tests).
    std::size_t activeTimers() const { return timers_.size(); }

private:
    void fire(TimerId id);

    struct Entry {
        std::unique_ptr<QTimer> timer;
        std::shared_ptr<std::function<void()>> fn;
        bool repeating = false;
    };
    std::map<TimerId, Entry> timers_;
    TimerId nextId_ = 1;
};

}  // namespace pomwix::app
