/*
 * Runs EventLoop work only when the test asks. post() queues functions under mutex_ and wakes
 * runUntil. Timers sit in a TimerQueue measured against the fake now_, which only advance() moves.
 * runPending() drains the queue, advance() fires due timers in order with a drain after each, and
 * runUntil() waits on real time for posts from other threads.
 */
#include "support/manual_event_loop.h"

namespace pomwix {

void ManualEventLoop::post(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(fn));
    }
    wake_.notify_one();
}

EventLoop::TimerId ManualEventLoop::startTimer(std::chrono::milliseconds interval, bool repeating,
                                               std::function<void()> fn) {
    return timers_.add(now_ + interval, interval, repeating, std::move(fn));
}

void ManualEventLoop::cancelTimer(TimerId id) { timers_.cancel(id); }

int ManualEventLoop::runPending() {
    int ran = 0;
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(mutex_);
            if (posted_.empty()) return ran;
            fn = std::move(posted_.front());
            posted_.pop_front();
        }
        // The lock is released before fn runs, so fn can post; its posts are picked up by the same
        // loop.
        fn();
        ++ran;
    }
}

void ManualEventLoop::advance(std::chrono::milliseconds by) {
    const auto target = now_ + by;
    runPending();
    for (;;) {
        Clock::time_point due;
        if (!timers_.next(due) || due > target) break;
        now_ = due;
        // One expiry at a time, so posted work runs between expiries as on a real loop.
        timers_.runOne(now_);
        runPending();
    }
    // The clock ends at target even when no timer falls due there.
    now_ = target;
    runPending();
}

bool ManualEventLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    runPending();
    while (!done()) {
        std::unique_lock lock(mutex_);
        // On the deadline it returns done() rather than false, so a condition met by the last run
        // still counts.
        if (!wake_.wait_until(lock, deadline, [&] { return !posted_.empty(); })) return done();
        lock.unlock();
        runPending();
    }
    return true;
}

}  // namespace pomwix
