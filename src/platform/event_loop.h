// The event-loop seam. All engine logic runs on one thread, the loop's thread; work arrives as
// posted functions and timer expiries, and every handler runs to completion before the next.
// Implementations: PlainEventLoop (the CLI), a Qt one in the GUI, and a manual one with a fake
// clock in the tests' support folder.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace pomwix {

class EventLoop {
public:
    using Clock = std::chrono::steady_clock;
    using TimerId = std::uint64_t;

    virtual ~EventLoop() = default;

    // Queues `fn` to run on the loop's thread after the current handler. Safe from any thread.
    virtual void post(std::function<void()> fn) = 0;
    // Runs `fn` after `interval`, once or every interval until cancelled. Loop thread only.
    // Ids are never reused, so cancelling an expired or cancelled timer is harmless.
    virtual TimerId startTimer(std::chrono::milliseconds interval, bool repeating, std::function<void()> fn) = 0;
    virtual void cancelTimer(TimerId id) = 0;
    // A monotonic clock (the fake one in tests).
    virtual Clock::time_point now() const = 0;
};

// Shared timer bookkeeping of the two loops below; not thread-safe (loop thread only).
class TimerQueue {
public:
    EventLoop::TimerId add(EventLoop::Clock::time_point due, std::chrono::milliseconds interval, bool repeating,
                           std::function<void()> fn);
    void cancel(EventLoop::TimerId id);
    // The earliest due time, if any timer is set.
    bool next(EventLoop::Clock::time_point& due) const;
    // Runs the earliest timer due at `now` (ties: the older one). Returns false when none is due.
    bool runOne(EventLoop::Clock::time_point now);
    // Runs every timer due at `now`, one expiry at a time. Returns how many ran.
    int runDue(EventLoop::Clock::time_point now);
    bool empty() const { return timers_.empty(); }

private:
    struct Timer {
        EventLoop::Clock::time_point due;
        std::chrono::milliseconds interval;
        bool repeating;
        std::function<void()> fn;
    };
    std::map<EventLoop::TimerId, Timer> timers_;
    EventLoop::TimerId nextId_ = 1;
};

// A real loop for the command line: run() processes posted functions and timers until quit().
class PlainEventLoop final : public EventLoop {
public:
    void post(std::function<void()> fn) override;
    TimerId startTimer(std::chrono::milliseconds interval, bool repeating, std::function<void()> fn) override;
    void cancelTimer(TimerId id) override;
    Clock::time_point now() const override { return Clock::now(); }

    // Runs until quit() is called (from a handler or any thread).
    void run();
    void quit();

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> posted_;  // guarded by mutex_
    bool quit_ = false;                         // guarded by mutex_
    TimerQueue timers_;                         // loop thread only
};

// Ties callbacks to the lifetime of their receiver. The receiver keeps a LifeToken as a member;
// `guard(fn)` wraps a callback (posted work, a timer, a completion handler) so that it does nothing
// once the token has expired: when the receiver is destroyed, or earlier through expire(). Loop
// thread only: the check is not synchronised with a destruction on another thread.
class LifeToken {
public:
    template <class Fn>
    auto guard(Fn fn) const {
        return [alive = std::weak_ptr<const int>(token_), fn = std::move(fn)](auto&&... args) mutable {
            if (!alive.expired()) fn(std::forward<decltype(args)>(args)...);
        };
    }
    void expire() { token_.reset(); }

private:
    std::shared_ptr<const int> token_ = std::make_shared<const int>(0);
};

}  // namespace pomwix
