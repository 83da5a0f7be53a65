/*
 * Runs a crawl's downloads: a FIFO queue of addresses feeds a pool of PageFetcher slots, each
 * moved through a small state machine. tick drives every slot: it starts idle slots on queued
 * addresses, times out or aborts downloading ones, and carries finished ones through status checks
 * and retries. slotFinished does the same at once for a single slot when its fetcher reports, then
 * refills idle slots and signals a drained queue. Results leave through the onPageDone_,
 * onFetchError_ and onStats_ handlers. stats recounts slot states and tells the caller when the
 * crawl has gone quiet.
 */
#include "crawler/download_scheduler.h"

#include <algorithm>

namespace pomwix {

DownloadScheduler::DownloadScheduler(HttpTransport& transport, EventLoop& loop) : transport_(transport), loop_(loop) {}

DownloadScheduler::~DownloadScheduler() = default;

// The first address of a run resets counters and queue and marks the scheduler running. While
// stopping, new addresses are dropped.
void DownloadScheduler::enqueueUrl(const std::string& address, const std::string& referer, int depth, int retryCount) {
    if (stopping_) return;
    if (!running_) {
        reset();
        setRunning(true);
    }
    queue_.add(address, QueuedUrl{referer, depth, retryCount});
}

void DownloadScheduler::reset() {
    counters_ = {};
    reportedOnce_ = false;
    idleCountdown_ = 10;
    if (onStats_) onStats_(counters_);
    queue_.clear();
}

void DownloadScheduler::setRunning(bool v) {
    running_ = v;
    if (onRunningChanged_) onRunningChanged_(v);
    // Leaving the running state also ends a stop, so the next enqueue starts a fresh run.
    if (!v) stopping_ = false;
}

void DownloadScheduler::setStopping(bool v) {
    stopping_ = v;
    if (v)
        for (auto& slot : slots_) slot->abort();
}

// Growing adds idle slots at once. Shrinking retires surplus idle slots; a busy surplus slot keeps
// working and is retired on a later call once it is Idle again. Slots are removed only when every
// one past the new size is Retired.
void DownloadScheduler::resizeSlots() {
    const auto want = static_cast<std::size_t>(std::max(concurrentDownloads_, 0));
    while (slots_.size() < want) {
        auto slot = std::make_unique<PageFetcher>(transport_, loop_);
        slot->state_ = PageFetcher::Idle;
        slot->onFinished_ = [this](PageFetcher& s) { slotFinished(s); };
        slots_.push_back(std::move(slot));
    }
    if (slots_.size() > want) {
        bool allRetired = true;
        for (std::size_t i = want; i < slots_.size(); ++i) {
            if (slots_[i]->state_ == PageFetcher::Idle) slots_[i]->state_ = PageFetcher::Retired;
            if (slots_[i]->state_ != PageFetcher::Retired) allRetired = false;
        }
        if (allRetired) slots_.resize(want);
    }
}

bool DownloadScheduler::startNext(std::size_t i) {
    PageFetcher& slot = *slots_[i];
    if (slot.state_ != PageFetcher::Idle) return false;
    if (queue_.count() == 0 || stopping_) return false;
    auto [address, data] = queue_.takeFirst();

    slot.onProgress_ = nullptr;
    slot.onHeader_ = [this](PageFetcher&, const std::string&, const std::string&, int, const std::string& contentType,
                            int, int, bool& accept) {
        if (stopping_) return;
        // With htmlOnly_, a response whose Content-Type lacks "htm" is refused through accept.
        if (htmlOnly_ && contentType.find("htm") == std::string::npos) accept = false;
    };
    slot.url_.parse(address);
    slot.settings_ = fetch_;
    // When credentialsHost_ is set, only a slot for that host keeps the user name and password;
    // other slots get them cleared from their copy of the settings. When it is empty, every host
    // gets them.
    if (!credentialsHost_.empty() && slot.url_.hostName != credentialsHost_) {
        slot.settings_.userName.clear();
        slot.settings_.password.clear();
    }
    slot.retryCount_ = data.retryCount;
    slot.depth_ = data.depth;
    slot.referer_ = std::move(data.referer);
    slot.get();
    return true;
}

void DownloadScheduler::fail(PageFetcher& slot, PageFailureKind kind) {
    if (kind == PageFailureKind::NotFound)
        ++counters_.notFound;
    else
        ++counters_.errors;
    if (!stopping_ && onFetchError_)
        onFetchError_(PageFailure{slot.url_.url, slot.statusCode_, kind, slot.referer_, slot.depth_});
}

void DownloadScheduler::stepSlot(std::size_t i) {
    PageFetcher& slot = *slots_[i];
    switch (slot.state_) {
        case PageFetcher::Idle:
            startNext(i);
            break;
        case PageFetcher::Downloading:
            if (slot.pastDeadline()) {
                // A slot already aborted is skipped, so a timeout is reported and counted only
                // once while the fetcher winds down.
                if (slot.aborted_) break;
                slot.statusCode_ = 0;
                fail(slot, PageFailureKind::TimedOut);
                slot.abort();
            } else if (stopping_) {
                slot.abort();
            }
            break;
        case PageFetcher::Finished:
            slot.threadDone();
            // A success goes to Received for the status check, a skipped response goes straight
            // back to Idle, and anything else goes to Failed.
            slot.state_ = slot.success_   ? PageFetcher::Received
                          : slot.skipped_ ? PageFetcher::Idle
                                          : PageFetcher::Failed;
            break;
        case PageFetcher::Received: {
            slot.state_ = PageFetcher::Idle;
            const int code = slot.statusCode_;
            if (code == 200) {
                ++counters_.done;
                if (!stopping_ && onPageDone_) onPageDone_(slot);
            } else if ((code >= 201 && code <= 299) || (code >= 500 && code <= 599)) {
                slot.state_ = PageFetcher::Failed;
            } else {
                fail(slot, code == 404 || code == 410 ? PageFailureKind::NotFound : PageFailureKind::Error);
            }
            break;
        }
        case PageFetcher::Failed:
            // With retries_ = 2 an address is tried three times: retryCount 0 and 1 requeue it,
            // and 2 reports it. While stopping, it is neither requeued nor reported.
            if (slot.retryCount_ < retries_) {
                if (!stopping_) {
                    queue_.add(slot.url_.url, QueuedUrl{slot.referer_, slot.depth_, slot.retryCount_ + 1});
                    ++counters_.retries;
                }
            } else if (!stopping_) {
                fail(slot, slot.timedOut_ ? PageFailureKind::TimedOut : PageFailureKind::Error);
            }
            slot.state_ = PageFetcher::Idle;
            break;
        case PageFetcher::Retired:
        case PageFetcher::Starting:
            break;
    }
}

void DownloadScheduler::slotFinished(PageFetcher& slot) {
    // inSlotStep_ stops a report raised while tick or another slotFinished is stepping slots from
    // stepping them again; tick picks that slot up instead.
    if (!running_ || inSlotStep_) return;  // the next tick takes it
    std::size_t i = 0;
    while (i < slots_.size() && slots_[i].get() != &slot) ++i;
    if (i == slots_.size()) return;
    inSlotStep_ = true;
    // Finished -> Received/Failed/Idle -> Idle (events raised on the way) -> next address.
    for (int steps = 0; steps < 4 && slots_.size() > i && slots_[i]->state_ >= PageFetcher::Finished; ++steps)
        stepSlot(i);
    inSlotStep_ = false;
    startIdleSlots();
    if (onDrained_ && drained()) onDrained_();
}

bool DownloadScheduler::drained() const {
    if (queue_.count() > 0) return false;
    for (const auto& slot : slots_)
        if (slot->state_ > PageFetcher::Idle) return false;
    return true;
}

void DownloadScheduler::startIdleSlots() {
    if (stopping_ || !running_) return;
    // Only the first concurrentDownloads_ slots get new work, so surplus slots waiting to be
    // retired stay idle.
    const std::size_t n = std::min(slots_.size(), static_cast<std::size_t>(std::max(concurrentDownloads_, 0)));
    for (std::size_t i = 0; i < n && queue_.count() > 0 && !stopping_; ++i) startNext(i);
}

void DownloadScheduler::tick() {
    if (slots_.size() != static_cast<std::size_t>(std::max(concurrentDownloads_, 0))) resizeSlots();
    if (!stopping_) {
        const std::size_t n = std::min(slots_.size(), static_cast<std::size_t>(std::max(concurrentDownloads_, 0)));
        for (std::size_t i = 0; i < n && !stopping_; ++i) startNext(i);
    } else {
        // While stopping, waiting addresses are discarded instead of started.
        queue_.clear();
    }
    inSlotStep_ = true;
    for (std::size_t i = 0; i < slots_.size(); ++i) stepSlot(i);
    inSlotStep_ = false;
}

// Returns true while anything is queued, downloading, busy or has just changed. Once all is quiet
// it returns true for ten more calls, counting idleCountdown_ down, then false on the eleventh.
// Any activity sets the countdown back to 10.
bool DownloadScheduler::stats() {
    counters_.downloading = counters_.toAnalyze = 0;
    bool busy = false;
    for (const auto& slot : slots_) {
        if (slot->state_ == PageFetcher::Downloading) ++counters_.downloading;
        if (slot->state_ == PageFetcher::Received) ++counters_.toAnalyze;
        if (slot->state_ > PageFetcher::Idle) busy = true;
    }
    counters_.inQueue = queueCount();
    // The first call after a reset always reports, even when every counter is zero.
    const bool changed = !reportedOnce_ || !(counters_ == lastReported_);
    if (changed) {
        // Stored even without a handler: the quiet test below must see the change only once.
        if (onStats_) onStats_(counters_);
        lastReported_ = counters_;
        reportedOnce_ = true;
    }
    if (counters_.inQueue == 0 && counters_.downloading == 0 && !changed && !busy) {
        if (idleCountdown_ == 0) return false;
        --idleCountdown_;
        return true;
    }
    idleCountdown_ = 10;
    return true;
}

}  // namespace pomwix
