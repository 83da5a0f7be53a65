// Ctrl-C, SIGTERM and a hang-up (the terminal closed) for the long-running commands: they stop the
// work the way the window's stop button does, so that it still ends as it should (run recorded,
// file written). The signals never interrupt engine code: they are blocked in every thread and
// taken by a thread of their own, which posts the stop to the loop.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/event_loop.h"

namespace pomwix::cli {

// Blocks the signals for the process while it lives. Create it before any other thread starts
// (threads inherit the mask), and before the loop whose watcher it serves.
class BlockedInterrupts {
public:
    BlockedInterrupts();
    ~BlockedInterrupts();
    BlockedInterrupts(const BlockedInterrupts&) = delete;
    BlockedInterrupts& operator=(const BlockedInterrupts&) = delete;
    const sigset_t& set() const { return set_; }

private:
    sigset_t set_{};
};

// Posts `onInterrupt` to `loop` for every signal taken. Create it after the loop, so that it is
// destroyed (and its thread joined) before the loop goes away.
class InterruptWatcher {
public:
    InterruptWatcher(const BlockedInterrupts& blocked, EventLoop& loop, std::function<void()> onInterrupt);
    ~InterruptWatcher();
    InterruptWatcher(const InterruptWatcher&) = delete;
    InterruptWatcher& operator=(const InterruptWatcher&) = delete;

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace pomwix::cli
