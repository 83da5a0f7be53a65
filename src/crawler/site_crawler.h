// The crawler component: downloads a site page by page from a starting address, finds the links
// of each page, reports every new link through CrawlerEvents::linkFound and follows those that
// pass its site, depth and size rules, until nothing is left or it is told to stop. While a crawl
// runs, a timer on the event loop (200 ms) drives the download scheduler, enforces time-outs and
// ends the crawl after eleven quiet ticks; a crawl whose last fetch has ended with nothing left to
// fetch ends at once. No timer runs between crawls.
//
// Threading: loop thread only. Every event is raised on the loop thread from inside the crawler;
// a handler may call stop() but must not destroy the crawler.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "crawler/download_scheduler.h"
#include "crawler/link_extraction.h"
#include "crawler/string_list.h"
#include "crawler/url_parts.h"
#include "platform/result.h"

namespace pomwix {

enum class LinkScan { AllLinks, InitialSite, InitialPath };
enum class LinkReport { AllLinks, CurrentSiteLinks, CurrentPathLinks };

// The host in the crawler's user agent is a setting; the text after it stays " sitemap robot".
inline constexpr std::string_view kDefaultCrawlerAgentHost = "www.pomwix.example";

// One new link, as linkFound reports it. The views are valid during the call only;
// writeToFile and followIfHtmlLink may be changed by the handler.
struct FoundLink {
    std::string_view urlFound;
    std::string_view typeLink;
    std::string_view fromUrl;
    std::string_view hostName;
    std::string_view urlPath;
    std::string_view urlPathWithFile;
    std::string_view extraInfos;
    std::string writeToFile;  // "x": the standard results line; empty: none; else this line
    char hrefOrSrc = ' ';     // 'H' for a link, 'S' for a source, ' ' otherwise
    int countArea = 0;
    bool followIfHtmlLink = true;
};

struct MetaTag {
    std::string url, referringUrl, tagType;
    std::string tag1stAttrib, tag1stValue, tag2ndAttrib, tag2ndValue, tag3rdAttrib, tag3rdValue;
};

// A page fetched and about to be read. Views valid during the call only.
struct ReceivedPage {
    std::string_view address;       // the address asked for (as reported and queued)
    std::string_view finalAddress;  // the address that answered, after redirects
    std::string_view hostName;
    std::string_view headers;  // raw header lines of the answer, each ending CR LF
    std::string_view body;
    int depth = 1;
};

// How a crawl ended.
struct CrawlEnd {
    CrawlStats stats;
    bool stopped = false;  // stop() ended it
    // The start page could not be had (no answer, a 4xx, a 5xx after the retries, a time-out):
    // nothing of the site was seen.
    std::optional<PageFailure> startPageFailure;
    // The results file: written, or why not (the old file is kept then).
    Status results;
};

// Every event may be left unset.
struct CrawlerEvents {
    std::function<void(FoundLink& link)> linkFound;
    std::function<void(const ReceivedPage& page)> pageReceived;
    std::function<void(const MetaTag& tag)> metaTag;  // only set when the head tags are wanted
    std::function<void(const CrawlStats& stats)> statsChanged;
    std::function<void(const PageFailure& failure)> pageFailed;
    std::function<void()> started;                      // a crawl has begun
    std::function<void(const CrawlEnd& end)> finished;  // the crawl has ended (the timer stopped)
};

class SiteCrawler {
public:
    SiteCrawler(EventLoop& loop, HttpTransport& transport);
    ~SiteCrawler();
    SiteCrawler(const SiteCrawler&) = delete;
    SiteCrawler& operator=(const SiteCrawler&) = delete;

    void setEvents(CrawlerEvents events) { events_ = std::move(events); }

    // Starts a crawl of `address` (or of the last starting address when empty). An error says why
    // nothing starts: "no URL specified", "Invalid Url : <address>", "unable to create file: <path>".
    // A second call while the crawl runs queues the address unless it was seen.
    Status execute(const std::string& address);
    // Winds the crawl down; it ends through the timer like any other. False when no crawl runs
    // or a stop is already under way.
    bool stop();

    // Properties; setters refuse values out of range as the component always did.
    int timeOut() const { return dwnld_.fetch_.timeOutMs / 1000; }
    void setTimeOut(int seconds);  // at least 10 s
    const std::string& fileOfResults() const { return fileOfResults_; }
    // Empty: no results file. A bare file name goes into "Download" under the current folder.
    void setFileOfResults(const std::string& name);
    bool leavesFirst() const { return dwnld_.leavesFirst_; }
    void setLeavesFirst(bool v) { dwnld_.leavesFirst_ = v; }
    const std::string& userName() const { return dwnld_.fetch_.userName; }
    void setUserName(const std::string& v) { dwnld_.fetch_.userName = v; }
    const std::string& password() const { return dwnld_.fetch_.password; }
    void setPassword(const std::string& v) { dwnld_.fetch_.password = v; }
    const std::string& agent() const { return dwnld_.fetch_.agent; }
    void setAgent(const std::string& v) { dwnld_.fetch_.agent = v; }
    const std::string& startingUrl() const { return startingUrl_; }
    int retries() const { return dwnld_.retries_; }
    void setRetries(int v) {
        if (v > 0) dwnld_.retries_ = v;
    }
    LinkScan linkScan() const { return linkScan_; }
    void setLinkScan(LinkScan v) { linkScan_ = v; }
    LinkReport linkReport() const { return linkReport_; }
    void setLinkReport(LinkReport v) { linkReport_ = v; }
    int depthSearchLevel() const { return dwnld_.depthSearchLevel_; }
    void setDepthSearchLevel(int v) {
        if (v > 0) dwnld_.depthSearchLevel_ = v;
    }
    void setTypeFilterEnabled(bool v) { typeFilterEnabled_ = v; }
    void setKeywordsFilterEnabled(bool v) { keywordsFilterEnabled_ = v; }
    void setKeywordsLimiterEnabled(bool v) { keywordsLimiterEnabled_ = v; }
    ProxyMode proxyType() const { return dwnld_.fetch_.proxyMode; }
    void setProxyType(ProxyMode v) { dwnld_.fetch_.proxyMode = v; }
    void setProxy(const std::string& address, int port, const std::string& user, const std::string& password);
    int maxQueueSize() const { return maxQueueSize_; }
    void setMaxQueueSize(int v) {
        if (v > 9) maxQueueSize_ = v;
    }
    void setSeekRobotsTxt(bool v) { seekRobotsTxt_ = v; }
    int concurrentDownloads() const { return dwnld_.concurrentDownloads_; }
    void setConcurrentDownloads(int v) {
        if (v > 0) dwnld_.concurrentDownloads_ = v;
    }
    // Addresses this filter refuses are neither reported nor fetched (the start page excepted).
    void setFetchFilter(std::function<bool(std::string_view address)> allowed) { fetchFilter_ = std::move(allowed); }

    // typeList := the lines of the lower-cased text, sorted, empty lines removed.
    void setTypeList(std::string_view text);
    StringList& keywordFilterList() { return keywordFilterList_; }
    StringList& keywordLimiterList() { return keywordLimiterList_; }

    // The timer's interval while a crawl runs; 200 ms unless a test or a tool changes it.
    void setTickInterval(std::chrono::milliseconds interval);
    bool timerRunning() const { return timer_ != 0; }

    bool running() const { return dwnld_.running(); }
    bool stopping() const { return dwnld_.stopping(); }
    const CrawlStats& stats() const { return dwnld_.counters(); }
    const FoldedStringSet& visitedSet() const { return visitedSet_; }

private:
    void startTimer();
    void stopTimer();
    void timerTick();
    void finishCrawl();
    void pageDone(PageFetcher& slot);
    void processLink(const std::string& value, char code, PageFetcher& page, const std::string& pageAddress,
                     UrlParts& scratch);
    void closeResults();

    EventLoop& loop_;
    DownloadScheduler dwnld_;
    CrawlerEvents events_;
    std::string startingUrl_;
    std::string fileOfResults_;
    int maxQueueSize_ = 5000;
    LinkScan linkScan_ = LinkScan::AllLinks;
    LinkReport linkReport_ = LinkReport::AllLinks;
    bool typeFilterEnabled_ = false;
    bool keywordsFilterEnabled_ = false;
    bool keywordsLimiterEnabled_ = false;
    bool seekRobotsTxt_ = false;
    StringList typeList_;
    StringList keywordFilterList_;
    StringList keywordLimiterList_;
    std::function<bool(std::string_view)> fetchFilter_;
    FoldedStringSet visitedSet_{32000};
    FoldedStringSet hostSet_{10000};
    UrlParts startParser_;
    // The results lines of the running crawl, written in one step over the target at its end.
    bool resultsOpen_ = false;
    std::string results_;
    std::filesystem::path resultsTarget_;
    Status resultsStatus_;
    bool stopRequested_ = false;
    std::optional<PageFailure> startFailure_;
    std::chrono::milliseconds tickInterval_{200};
    EventLoop::TimerId timer_ = 0;
    bool inTimer_ = false;
    bool drainPosted_ = false;
    // Posted work holds this weakly: it does nothing once the crawler is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace pomwix
