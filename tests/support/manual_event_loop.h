// A deterministic event loop for tests: nothing runs until the test says so, and time moves only
// by advance().
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/event_loop.h"

namespace pomwix {

// A deterministic loop for tests: nothing runs until the test says so, and time moves only by
// advance(). post() is still safe from other threads (the real transport posts completions).
class ManualEventLoop final : public EventLoop {
public:
    void post(std::function<void()> fn) override;
    TimerId startTimer(std::chrono::milliseconds interval, bool repeating, std::function<void()> fn) override;
    void cancelTimer(TimerId id) override;
    Clock::time_point now() const override { return now_; }

    // Runs posted functions until none is left (including those they post). Returns how many ran.
    int runPending();
    // Moves the clock forward by `by`, firing every timer that falls due on the way, in order,
    // with posted functions run after each expiry.
    void advance(std::chrono::milliseconds by);
    // Runs posted work (waiting up to `timeout` of real time for posts from other threads) until
    // `done()` holds. Returns done(). For tests against real servers.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> posted_;  // guarded by mutex_
    TimerQueue timers_;
    Clock::time_point now_{std::chrono::seconds(1000)};
};

}  // namespace pomwix
