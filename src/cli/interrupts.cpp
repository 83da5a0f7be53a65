/*
 * Blocks SIGINT, SIGTERM and SIGHUP in the constructing thread while a BlockedInterrupts lives. A
 * watcher thread waits for those signals with a timeout and posts the handler to the loop once for
 * each signal it takes.
 */
#include "cli/interrupts.h"

#include <pthread.h>

#include <ctime>

namespace pomwix::cli {

BlockedInterrupts::BlockedInterrupts() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
}

BlockedInterrupts::~BlockedInterrupts() { pthread_sigmask(SIG_UNBLOCK, &set_, nullptr); }

InterruptWatcher::InterruptWatcher(const BlockedInterrupts& blocked, EventLoop& loop, std::function<void()> onInterrupt)
    : thread_([this, set = blocked.set(), &loop, onInterrupt = std::move(onInterrupt)] {
          // Wakes every 100 ms to see whether it should end.
          const timespec tick{0, 100'000'000};
          while (!done_)
              if (sigtimedwait(&set, nullptr, &tick) > 0) loop.post(onInterrupt);
      }) {}

InterruptWatcher::~InterruptWatcher() {
    // Set before the join, so the thread notices it within one 100 ms wait and leaves its loop.
    done_ = true;
    thread_.join();
}

}  // namespace pomwix::cli
