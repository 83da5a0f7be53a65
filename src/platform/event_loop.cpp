/*
 * Runs a single-threaded loop in which posted functions and timer expiries are both handled on the
 * thread that calls run(). post() and quit() may come from any thread: they change the queue or
 * flag under the mutex and then wake the waiting loop. Each pass takes the whole posted batch,
 * runs it outside the lock, then runs every due timer. TimerQueue keeps its timers in a map
 * ordered by id.
 */
#include "platform/event_loop.h"

#include <algorithm>

namespace pomwix {

EventLoop::TimerId TimerQueue::add(EventLoop::Clock::time_point due, std::chrono::milliseconds interval, bool repeating,
                                   std::function<void()> fn) {
    const auto id = nextId_++;
    timers_.emplace(id, Timer{due, interval, repeating, std::move(fn)});
    return id;
}

void TimerQueue::cancel(EventLoop::TimerId id) { timers_.erase(id); }

bool TimerQueue::next(EventLoop::Clock::time_point& due) const {
    if (timers_.empty()) return false;
    due = EventLoop::Clock::time_point::max();
    for (const auto& [id, t] : timers_)
        if (t.due < due) due = t.due;
    return true;
}

bool TimerQueue::runOne(EventLoop::Clock::time_point now) {
    // The earliest due timer; ties go to the older one (smaller id, map order).
    auto best = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->second.due <= now && (best == timers_.end() || it->second.due < best->second.due)) best = it;
    if (best == timers_.end()) return false;
    auto fn = best->second.fn;  // a copy: the handler may cancel its own timer
    if (best->second.repeating)
        best->second.due += std::max(best->second.interval, std::chrono::milliseconds(1));
    else
        timers_.erase(best);
    fn();
    return true;
}

int TimerQueue::runDue(EventLoop::Clock::time_point now) {
    int ran = 0;
    while (runOne(now)) ++ran;
    return ran;
}

void PlainEventLoop::post(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(fn));
    }
    wake_.notify_one();
}

EventLoop::TimerId PlainEventLoop::startTimer(std::chrono::milliseconds interval, bool repeating,
                                              std::function<void()> fn) {
    return timers_.add(now() + interval, interval, repeating, std::move(fn));
}

void PlainEventLoop::cancelTimer(TimerId id) { timers_.cancel(id); }

void PlainEventLoop::quit() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_one();
}

void PlainEventLoop::run() {
    for (;;) {
        std::deque<std::function<void()>> batch;
        {
            std::unique_lock lock(mutex_);
            if (quit_) {
                // Resetting the flag lets run() be called again after it returns.
                quit_ = false;
                return;
            }
            if (posted_.empty()) {
                Clock::time_point due;
                if (timers_.next(due))
                    wake_.wait_until(lock, due, [&] { return quit_ || !posted_.empty(); });
                else
                    wake_.wait(lock, [&] { return quit_ || !posted_.empty(); });
            }
            // Handlers run after the lock is released, so they can call post() without deadlock.
            batch.swap(posted_);
        }
        for (auto& fn : batch) fn();
        timers_.runDue(now());
    }
}

}  // namespace pomwix
