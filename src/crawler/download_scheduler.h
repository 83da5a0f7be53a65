// The download scheduler: turns the crawl queue into parallel fetches on a row of slots. The
// crawler calls Tick() and Stats() on its timer; besides, a slot whose fetch has ended is
// settled and handed its next address at once, so the timer's rhythm does not cap the speed.
// Loop thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crawler/page_fetcher.h"
#include "crawler/crawl_queue.h"

namespace pomwix {

class DownloadScheduler {
public:
    DownloadScheduler(HttpTransport& transport, EventLoop& loop);
    ~DownloadScheduler();
    DownloadScheduler(const DownloadScheduler&) = delete;
    DownloadScheduler& operator=(const DownloadScheduler&) = delete;

    void EnqueueUrl(const std::string& address, const std::string& referer, int depth, int retryCount);
    int QueueCount() const { return Queue.Count(); }
    void Reset();
    void SetRunning(bool v);
    void SetStopping(bool v);
    void Tick();
    // False once the crawl has been quiet for eleven calls in a row (it has ended).
    bool Stats();

    int ConcurrentDownloads = 3;
    int DepthSearchLevel = 2;  // kept here for the crawler; the scheduler does not use it
    int Retries = 3;
    int TimeOut = 300;  // seconds
    bool HtmlOnly = false;
    std::string Agent, UserName, Password;
    ProxyMode ProxyType = ProxyMode::PROXY_DEFAULT;
    std::string ProxyAddress;
    int ProxyPort = 80;
    std::string ProxyUser, ProxyPassword;
    // Stored and published; entries are taken from the front of the queue either way.
    bool LeavesFirst = false;

    bool Running() const { return running_; }
    bool Stopping() const { return stopping_; }
    int Done = 0;
    int Errors = 0;
    int Requeued = 0;
    int IdleCountdown = 10;

    CrawlQueue Queue;
    std::vector<std::unique_ptr<PageFetcher>> Slots;

    std::function<void(DownloadScheduler& sender, int inQueue, int downloading, int toAnalyze, int done, int retries, int errors)>
        OnStats;
    std::function<void(DownloadScheduler& sender, PageFetcher& slot)> OnPageDone;
    std::function<void(DownloadScheduler& sender, const std::string& url, int code, const std::string& message,
                       const std::string& referer)>
        OnFetchError;
    std::function<void(DownloadScheduler& sender, bool running)> OnRunningChanged;
    std::function<void(DownloadScheduler& sender, const std::string& url, const std::string& headers, int status,
                       const std::string& contentType, int contentLength, int depth, bool& accept)>
        OnFetchHeader;
    std::function<void(DownloadScheduler& sender, const std::string& text)> OnFetchLog;

private:
    void ResizeSlots();
    bool StartNext(std::size_t i);
    // One step of a slot's state as the tick takes it (Idle, Downloading, Finished, Received, Failed).
    void stepSlot(std::size_t i);
    // A slot's fetch has ended: settle it and start queued addresses on idle slots now.
    void slotFinished(PageFetcher& slot);
    void startIdleSlots();

    HttpTransport& transport_;
    EventLoop& loop_;
    bool running_ = false;
    bool stopping_ = false;
    int lastReported_[6] = {99999, 99999, 99999, 99999, 99999, 99999};
    bool inSlotStep_ = false;  // a slot step is raising events; nested settling waits for the tick
};

}  // namespace pomwix
