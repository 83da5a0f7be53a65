// The crawler component: downloads a site page by page from a starting address, finds the links
// of each page, reports every new link through OnLinkFound and follows those that pass its
// site, depth and size rules, until nothing is left or it is told to stop. A timer on the event
// loop (200 ms) drives the download scheduler, enforces time-outs and ends a crawl after eleven
// quiet ticks. Loop thread only.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "crawler/url_parts.h"
#include "crawler/download_scheduler.h"
#include "crawler/link_extraction.h"
#include "crawler/string_list.h"

namespace pomwix {

enum class LinkScan { scanAllLinks, scanInitialSite, scanInitialPath };
enum class LinkReport { reportAllLinks, reportCurrentSiteLinks, reportCurrentPathLinks };

// The host in the crawler's user agent is a setting; the text after it stays " sitemap robot".
inline constexpr std::string_view kDefaultCrawlerAgentHost = "www.pomwix.example";

// The values of one OnLinkFound call; WriteToFile and FollowIfHtmlLink may be changed.
struct FoundLink {
    std::string UrlFound;
    std::string TypeLink;
    std::string FromUrl;
    std::string HostName;
    std::string UrlPath;
    std::string UrlPathWithFile;
    std::string ExtraInfos;
    std::string WriteToFile;  // "x": the standard results line; empty: none; else this line
    char HrefOrSrc = ' ';     // 'H' for a link, 'S' for a source, ' ' otherwise
    int CountArea = 0;
    bool FollowIfHtmlLink = true;
};

struct MetaTag {
    std::string Url, ReferringUrl, TagType;
    std::string Tag1stAttrib, Tag1stValue, Tag2ndAttrib, Tag2ndValue, Tag3rdAttrib, Tag3rdValue;
};

class SiteCrawler {
public:
    SiteCrawler(EventLoop& loop, HttpTransport& transport);
    ~SiteCrawler();
    SiteCrawler(const SiteCrawler&) = delete;
    SiteCrawler& operator=(const SiteCrawler&) = delete;

    // Starts a crawl of `address` (or of StartingUrl when empty). False when nothing starts.
    bool Execute(const std::string& address);
    // Winds the crawl down; it ends through the timer like any other. False when no crawl runs
    // or a stop is already under way.
    bool Stop();
    // TypeList := the lines of the lower-cased text, sorted, empty lines removed.
    void SetTypeList(std::string_view text);

    // Properties; setters refuse values out of range as the component always did.
    int TimeOut() const { return timeOut_; }
    void SetTimeOut(int seconds);
    const std::string& FileOfResults() const { return fileOfResults_; }
    void SetFileOfResults(const std::string& name);
    bool LeavesFirst() const { return dwnld_.LeavesFirst; }
    void SetLeavesFirst(bool v) { dwnld_.LeavesFirst = v; }
    const std::string& UserName() const { return dwnld_.UserName; }
    void SetUserName(const std::string& v) { dwnld_.UserName = v; }
    const std::string& Password() const { return dwnld_.Password; }
    void SetPassword(const std::string& v) { dwnld_.Password = v; }
    const std::string& Agent() const { return dwnld_.Agent; }
    void SetAgent(const std::string& v) { dwnld_.Agent = v; }
    std::string Referer;      // stored only
    std::string StartingUrl;  // set by Execute
    int HttpPort = 80;        // stored only; the port comes from each address
    int Retries() const { return dwnld_.Retries; }
    void SetRetries(int v) {
        if (v > 0) dwnld_.Retries = v;
    }
    LinkScan linkScan = LinkScan::scanAllLinks;
    LinkReport linkReport = LinkReport::reportAllLinks;
    int DepthSearchLevel() const { return dwnld_.DepthSearchLevel; }
    void SetDepthSearchLevel(int v) {
        if (v > 0) dwnld_.DepthSearchLevel = v;
    }
    bool TypeFilterEnabled = false;
    bool KeywordsFilterEnabled = false;
    bool KeywordsLimiterEnabled = false;
    ProxyMode ProxyType() const { return dwnld_.ProxyType; }
    void SetProxyType(ProxyMode v) { dwnld_.ProxyType = v; }
    void SetProxy(const std::string& address, int port, const std::string& user, const std::string& password);
    int MaxQueueSize() const { return maxQueueSize_; }
    void SetMaxQueueSize(int v) {
        if (v > 9) maxQueueSize_ = v;
    }
    bool SeekRobotsTxt = false;
    int ConcurrentDownloads() const { return dwnld_.ConcurrentDownloads; }
    void SetConcurrentDownloads(int v);

    // The timer's interval; 200 ms unless a test or a tool changes it before a crawl.
    void SetTickInterval(std::chrono::milliseconds interval);

    StringList TypeList;
    StringList KeywordFilterList;
    StringList KeywordLimiterList;

    // Events; each may be left unset.
    std::function<void(SiteCrawler& sender, FoundLink& link)> OnLinkFound;
    std::function<void(DownloadScheduler& sender, bool working)> OnWorking;
    std::function<void(SiteCrawler& sender, const std::string& hostName, const std::string& url, const std::string& head,
                       const std::string& body)>
        OnPageReceived;
    std::function<void(SiteCrawler& sender, int inQueue, int downloading, int toAnalyze, int done, int retries, int errors)>
        OnUpdatedStats;
    std::function<void(DownloadScheduler& sender, const std::string& url, int errorCode, const std::string& errorMsg)> OnError;
    std::function<void(SiteCrawler& sender, const MetaTag& tag)> OnMetaTag;
    // The component's message boxes ("no URL specified", "Invalid Url : ...", "unable to create
    // file: ..."): the front end shows the text.
    std::function<void(const std::string& text)> OnMessage;

    bool running() const { return dwnld_.Running(); }
    bool stopping() const { return dwnld_.Stopping(); }
    DownloadScheduler& scheduler() { return dwnld_; }
    const StringList& visitedSet() const { return visitedSet_; }

private:
    bool Start();
    void timerTick();
    void pageDone(PageFetcher& slot);
    void ProcessLink(const std::string& value, char code, PageFetcher& page, const std::string& pageAddress,
                     UrlParts& scratch);
    bool openResults();
    void writeResultLine(const std::string& line);
    void closeResults();
    void message(const std::string& text);

    EventLoop& loop_;
    DownloadScheduler dwnld_;
    int timeOut_ = 300;
    std::string fileOfResults_;
    int maxQueueSize_ = 5000;
    StringList visitedSet_{32000};
    StringList hostSet_{10000};
    UrlParts startParser_;
    std::FILE* results_ = nullptr;            // open while a crawl writes its results
    std::filesystem::path resultsTemp_;       // written here, renamed over the target at close
    std::filesystem::path resultsTarget_;
    EventLoop::TimerId timer_ = 0;
    bool inStart_ = false;
    bool inTimer_ = false;
};

}  // namespace pomwix
