// The download scheduler: turns the crawl queue into parallel fetches on a row of slots. The
// crawler calls tick() and stats() on its timer; besides, a slot whose fetch has ended is
// settled and handed its next address at once, so the timer's rhythm does not cap the speed.
// Loop thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crawler/crawl_queue.h"
#include "crawler/page_fetcher.h"

namespace pomwix {

// The crawl's counters as the progress shows them.
struct CrawlStats {
    int inQueue = 0;      // addresses waiting
    int downloading = 0;  // fetches under way
    int toAnalyze = 0;    // pages received, not yet read
    int done = 0;         // pages fetched and read
    int retries = 0;      // fetches queued again after a failure
    int notFound = 0;     // pages answered 404 or 410
    int errors = 0;       // pages that could not be had otherwise (status, failure, time-out)
    bool operator==(const CrawlStats&) const = default;
};

// Why a page could not be had.
enum class PageFailureKind { NotFound, Error, TimedOut };

struct PageFailure {
    std::string address;  // the address asked for
    int status = 0;       // the answer's HTTP status; 0 when none arrived
    PageFailureKind kind = PageFailureKind::Error;
    std::string referer;  // the page it was found on; the start page refers to itself
    int depth = 0;        // 1 for the start page
};

class DownloadScheduler {
public:
    DownloadScheduler(HttpTransport& transport, EventLoop& loop);
    ~DownloadScheduler();
    DownloadScheduler(const DownloadScheduler&) = delete;
    DownloadScheduler& operator=(const DownloadScheduler&) = delete;

    void enqueueUrl(const std::string& address, const std::string& referer, int depth, int retryCount);
    int queueCount() const { return queue_.count(); }
    void reset();
    void setRunning(bool v);
    void setStopping(bool v);
    void tick();
    // False once the crawl has been quiet for eleven calls in a row (it has ended).
    bool stats();

    int concurrentDownloads_ = 3;
    int depthSearchLevel_ = 2;  // kept here for the crawler; the scheduler does not use it
    int retries_ = 3;
    bool htmlOnly_ = false;
    FetchSettings fetch_;
    // When set, fetch_'s user name and password go to this host only (credentials that came with
    // the start address belong to its server).
    std::string credentialsHost_;
    // Stored and published; entries are taken from the front of the queue either way.
    bool leavesFirst_ = false;

    bool running() const { return running_; }
    bool stopping() const { return stopping_; }
    const CrawlStats& counters() const { return counters_; }
    int idleCountdown_ = 10;

    CrawlQueue queue_;
    std::vector<std::unique_ptr<PageFetcher>> slots_;

    std::function<void(const CrawlStats&)> onStats_;
    std::function<void(PageFetcher& slot)> onPageDone_;
    std::function<void(const PageFailure&)> onFetchError_;
    std::function<void(bool running)> onRunningChanged_;
    // Raised when a fetch has ended and nothing is left: the queue is empty and every slot idle.
    std::function<void()> onDrained_;

    // True when nothing is queued and no slot holds an address.
    bool drained() const;

private:
    void resizeSlots();
    bool startNext(std::size_t i);
    // One step of a slot's state as the tick takes it (Idle, Downloading, Finished, Received, Failed).
    void stepSlot(std::size_t i);
    // A slot's fetch has ended: settle it and start queued addresses on idle slots now.
    void slotFinished(PageFetcher& slot);
    void startIdleSlots();
    void fail(PageFetcher& slot, PageFailureKind kind);

    HttpTransport& transport_;
    EventLoop& loop_;
    bool running_ = false;
    bool stopping_ = false;
    CrawlStats counters_;
    CrawlStats lastReported_;
    bool reportedOnce_ = false;
    bool inSlotStep_ = false;  // a slot step is raising events; nested settling waits for the tick
};

}  // namespace pomwix
