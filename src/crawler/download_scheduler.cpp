#include "crawler/download_scheduler.h"

namespace pomwix {

DownloadScheduler::DownloadScheduler(HttpTransport& transport, EventLoop& loop) : transport_(transport), loop_(loop) {}

DownloadScheduler::~DownloadScheduler() = default;

void DownloadScheduler::EnqueueUrl(const std::string& address, const std::string& referer, int depth, int retryCount) {
    if (stopping_) return;
    if (!running_) {
        Reset();
        SetRunning(true);
    }
    Queue.Add(address, QueuedUrl{referer, depth, retryCount});
}

void DownloadScheduler::Reset() {
    Done = Errors = Requeued = 0;
    for (int& v : lastReported_) v = 99999;
    IdleCountdown = 10;
    if (OnStats) OnStats(*this, 0, 0, 0, 0, 0, 0);
    Queue.Clear();
}

void DownloadScheduler::SetRunning(bool v) {
    running_ = v;
    if (OnRunningChanged) OnRunningChanged(*this, v);
    if (!v) stopping_ = false;
}

void DownloadScheduler::SetStopping(bool v) {
    stopping_ = v;
    if (v)
        for (auto& slot : Slots) slot->Abort();
}

void DownloadScheduler::ResizeSlots() {
    const auto want = static_cast<std::size_t>(std::max(ConcurrentDownloads, 0));
    while (Slots.size() < want) {
        auto slot = std::make_unique<PageFetcher>(transport_, loop_);
        slot->state = PageFetcher::Idle;
        slot->OnSlotFinished = [this](PageFetcher& s) { slotFinished(s); };
        Slots.push_back(std::move(slot));
    }
    if (Slots.size() > want) {
        bool allRetired = true;
        for (std::size_t i = want; i < Slots.size(); ++i) {
            if (Slots[i]->state == PageFetcher::Idle) Slots[i]->state = PageFetcher::Retired;
            if (Slots[i]->state != PageFetcher::Retired) allRetired = false;
        }
        if (allRetired) Slots.resize(want);
    }
}

bool DownloadScheduler::StartNext(std::size_t i) {
    PageFetcher& slot = *Slots[i];
    if (slot.state != PageFetcher::Idle) return false;
    slot.state = PageFetcher::Starting;
    if (Queue.Count() == 0) {
        slot.state = PageFetcher::Idle;
        return false;
    }
    const std::string address = Queue.Strings(0);
    const QueuedUrl data = Queue.Objects(0);

    slot.OnSlotLog = [this](PageFetcher&, const std::string& text) {
        if (OnFetchLog) OnFetchLog(*this, text);
    };
    slot.OnSlotProgress = nullptr;
    slot.OnSlotHeader = [this](PageFetcher&, const std::string& url, const std::string& headers, int status,
                               const std::string& contentType, int contentLength, int depth, bool& accept) {
        if (stopping_) return;
        if (HtmlOnly && contentType.find("htm") == std::string::npos)
            accept = false;
        else if (OnFetchHeader)
            OnFetchHeader(*this, url, headers, status, contentType, contentLength, depth, accept);
    };
    slot.Url.Parse(address);
    slot.TimeOut = TimeOut * 1000;
    slot.RetryCount = data.RetryCount;
    slot.Depth = data.Depth;
    slot.Referer = data.Referer;
    slot.Agent = Agent;
    slot.UserName = UserName;
    slot.Password = Password;
    slot.ProxyType = ProxyType;
    slot.ProxyAddress = ProxyAddress;
    slot.ProxyPort = ProxyPort;
    slot.ProxyUser = ProxyUser;
    slot.ProxyPassword = ProxyPassword;
    Queue.Delete(0);

    if (stopping_) {
        slot.state = PageFetcher::Idle;
        return false;
    }
    if (OnFetchLog) OnFetchLog(*this, "starting download for " + address);
    slot.Get();
    return true;
}

void DownloadScheduler::stepSlot(std::size_t i) {
    PageFetcher& slot = *Slots[i];
    switch (slot.state) {
        case PageFetcher::Idle: StartNext(i); break;
        case PageFetcher::Downloading:
            if (slot.pastDeadline()) {
                if (slot.Aborted) break;
                if (!stopping_ && OnFetchError) OnFetchError(*this, "timeout : " + slot.Url.GetUrl(), 0, "TimeOut", slot.Referer);
                ++Errors;
                slot.Abort();
            } else if (stopping_) {
                slot.Abort();
            }
            break;
        case PageFetcher::Finished:
            slot.ThreadDone();
            slot.state = slot.Success ? PageFetcher::Received : slot.Skipped ? PageFetcher::Idle : PageFetcher::Failed;
            break;
        case PageFetcher::Received: {
            slot.state = PageFetcher::Idle;
            const int code = slot.StatusCode;
            if (code == 200) {
                ++Done;
                if (!stopping_ && OnPageDone) OnPageDone(*this, slot);
            } else if ((code >= 201 && code <= 299) || (code >= 500 && code <= 599)) {
                slot.state = PageFetcher::Failed;
            } else if (!stopping_ && OnFetchError) {
                OnFetchError(*this, slot.Url.GetUrl(), code, "ERROR", slot.Referer);
            }
            break;
        }
        case PageFetcher::Failed:
            if (slot.RetryCount < Retries) {
                if (!stopping_) {
                    Queue.Add(slot.Url.GetUrl(), QueuedUrl{slot.Referer, slot.Depth, slot.RetryCount + 1});
                    ++Requeued;
                }
            } else if (!stopping_) {
                if (OnFetchError) OnFetchError(*this, slot.Url.GetUrl(), slot.StatusCode, "", slot.Referer);
                if (OnFetchLog) OnFetchLog(*this, "GetHttp_Error " + slot.Url.GetUrl());
                ++Errors;
            }
            slot.state = PageFetcher::Idle;
            break;
        case PageFetcher::Retired:
        case PageFetcher::Starting: break;
    }
}

void DownloadScheduler::slotFinished(PageFetcher& slot) {
    if (!running_ || inSlotStep_) return;  // the next tick takes it
    std::size_t i = 0;
    while (i < Slots.size() && Slots[i].get() != &slot) ++i;
    if (i == Slots.size()) return;
    inSlotStep_ = true;
    // Finished -> Received/Failed/Idle -> Idle (events raised on the way) -> next address.
    for (int steps = 0; steps < 4 && Slots.size() > i && Slots[i]->state >= PageFetcher::Finished; ++steps) stepSlot(i);
    inSlotStep_ = false;
    startIdleSlots();
}

void DownloadScheduler::startIdleSlots() {
    if (stopping_ || !running_) return;
    const std::size_t n = std::min(Slots.size(), static_cast<std::size_t>(std::max(ConcurrentDownloads, 0)));
    for (std::size_t i = 0; i < n && Queue.Count() > 0 && !stopping_; ++i) StartNext(i);
}

void DownloadScheduler::Tick() {
    if (Slots.size() != static_cast<std::size_t>(std::max(ConcurrentDownloads, 0))) ResizeSlots();
    if (!stopping_) {
        const std::size_t n = std::min(Slots.size(), static_cast<std::size_t>(std::max(ConcurrentDownloads, 0)));
        for (std::size_t i = 0; i < n && !stopping_; ++i) StartNext(i);
    } else {
        Queue.Clear();
    }
    inSlotStep_ = true;
    for (std::size_t i = 0; i < Slots.size(); ++i) stepSlot(i);
    inSlotStep_ = false;
}

bool DownloadScheduler::Stats() {
    int downloading = 0, toAnalyze = 0;
    bool busy = false;
    for (const auto& slot : Slots) {
        if (slot->state == PageFetcher::Downloading) ++downloading;
        if (slot->state == PageFetcher::Received) ++toAnalyze;
        if (slot->state > PageFetcher::Idle) busy = true;
    }
    const int inQueue = QueueCount();
    const int now[6] = {inQueue, toAnalyze, downloading, Done, Errors, Requeued};
    bool changed = false;
    for (int k = 0; k < 6; ++k)
        if (now[k] != lastReported_[k]) changed = true;
    if (changed) {
        // Stored even without a handler: the quiet test below must see the change only once.
        if (OnStats) OnStats(*this, inQueue, downloading, toAnalyze, Done, Requeued, Errors);
        for (int k = 0; k < 6; ++k) lastReported_[k] = now[k];
    }
    if (inQueue == 0 && downloading == 0 && !changed && !busy) {
        if (IdleCountdown == 0) return false;
        --IdleCountdown;
        return true;
    }
    IdleCountdown = 10;
    return true;
}

}  // namespace pomwix
