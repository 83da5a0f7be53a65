// The sitemap side as every front end needs it: the settings of the sitemap page, the crawler
// that walks the site, the sitemap being built from the links it reports, and the files written
// into the work folder (sitemaps.xml, results.txt, robots.txt).
//
// The protocol it runs for a front end: start() -> every link reported goes to the sitemap
// (an entry taken is announced) -> the link limit reached stops the crawl -> the crawl ends ->
// the sitemap is written in one step (the old file stays when the crawl failed or the write did).
//
// Threading: loop thread only, like the crawler. Commands return at once; progress arrives through
// SitemapObserver, whose calls run on the loop thread from inside the session. An observer may
// call stop() from a notification, but must not destroy the session there (post that instead).
//
// Lifetime: the event loop and the transport must outlive the session. Destroying the session
// ends a running crawl without writing anything and without notifications.
//
// Texts: every text here is UTF-8 (addresses, paths, messages); none is code page 936.
// Units: seconds for time-outs, counts for everything else.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/event_loop.h"
#include "platform/http_transport.h"
#include "platform/result.h"
#include "session/observer_list.h"
#include "sitemap/sitemap_writer.h"

namespace pomwix {

// The sitemap page's settings. Out-of-range numbers are clamped into their range by
// SitemapSession::setSettings (the link limit also down to its step).
struct SitemapSettings {
    std::string siteAddress;        // the site address as typed, e.g. "http://www.example.com/"
    int linkLimit = kMinLinkLimit;  // entries after the start page: 500..30000, step 500
    ChangeFreq changeFreq = ChangeFreq::Daily;
    std::filesystem::path workDir;      // empty: defaultWorkDir() (the home folder)
    std::filesystem::path sitemapFile;  // empty: workDir / "sitemaps.xml"
    std::filesystem::path resultsFile;  // empty: workDir / "results.txt"
    std::filesystem::path robotsFile;   // empty: workDir / "robots.txt"
    int timeoutSeconds = 300;           // a page that delivers nothing for this long fails: 10..3600
    int depth = 3;                      // link distance from the start page + 1: 1..100
    int connections = 6;                // downloads at once: 1..100

    // Options beyond the page's own crawl, all off by default.
    bool respectRobots = false;  // read the site's robots.txt (RFC 9309); neither fetch nor list what it disallows
    bool skipNoindex = false;    // leave out pages marked noindex; list a page under its canonical address
    bool lastmod = false;        // write <lastmod> from the answer's Last-Modified header
};

inline constexpr int kMinCrawlTimeout = 10;
inline constexpr int kMaxCrawlTimeout = 3600;
inline constexpr int kMaxCrawlDepth = 100;
inline constexpr int kMaxCrawlConnections = 100;

// The crawl's progress as a page shows it.
struct SitemapStatistics {
    int inQueue = 0;      // addresses waiting to be fetched
    int downloading = 0;  // fetches under way
    int done = 0;         // pages fetched and read
    int retries = 0;      // fetches queued again after a failure
    int notFound = 0;     // pages answered 404 or 410
    int errors = 0;       // pages that could not be had otherwise
    int inSitemap = 0;    // entries after the start page
    bool operator==(const SitemapStatistics&) const = default;
};

// A page that could not be had.
struct CrawlPageFailure {
    enum class Kind { NotFound, Error, TimedOut };
    std::string address;
    int status = 0;  // the HTTP status; 0 when no answer arrived (refused, name unknown, time-out)
    Kind kind = Kind::Error;
};

// How a crawl ended.
struct SitemapOutcome {
    // The sitemap file written, or why none was (the start page could not be fetched, robots.txt
    // forbids the site, the file could not be written); the old file stays then.
    Result<std::filesystem::path> sitemap = std::filesystem::path();
    // The results file: its path, or why it was not written (the old one stays then).
    Result<std::filesystem::path> results = std::filesystem::path();
    bool stopped = false;  // stop() or the link limit ended the crawl
    SitemapStatistics statistics;
    bool ok() const { return sitemap.ok() && results.ok(); }
};

// What the session reports. Every call has an empty default.
class SitemapObserver {
public:
    virtual ~SitemapObserver() = default;
    virtual void crawlStarted() {}  // the crawl of the start page begins ("正在检查网址...")
    virtual void statisticsChanged(const SitemapStatistics& /*statistics*/) {}
    // An entry was taken into the sitemap (the page's memo lists `address`).
    virtual void linkTaken(const std::string& /*address*/) {}
    virtual void pageFailed(const CrawlPageFailure& /*failure*/) {}
    virtual void stopping() {}  // the crawl is winding down ("正在终止...")
    virtual void crawlFinished(const SitemapOutcome& /*outcome*/) {}
};

class SitemapSession {
public:
    // `transport` and `loop` must outlive the session.
    SitemapSession(EventLoop& loop, HttpTransport& transport);
    ~SitemapSession();
    SitemapSession(const SitemapSession&) = delete;
    SitemapSession& operator=(const SitemapSession&) = delete;

    [[nodiscard]] Subscription subscribe(SitemapObserver& observer) { return observers_.subscribe(observer); }

    // The settings of the next crawl (clamped); a running crawl keeps those it started with.
    void setSettings(SitemapSettings settings);
    const SitemapSettings& settings() const { return settings_; }

    // Starts a crawl. An error says why nothing starts (a blank address: "请在信息描述中输入网址";
    // "Invalid Url : <address>"; a results folder that does not exist; a crawl already running);
    // the front end shows it. Otherwise the outcome arrives through crawlFinished.
    Status start();
    // The stop button: winds the crawl down; it still ends through crawlFinished with what was
    // found. False when no crawl runs or a stop is under way.
    bool stop();
    bool running() const;

    // Writes robots.txt for the site address into settings().robotsFile (or the work folder) and
    // returns its path, or an error (blank or invalid address, a write failure).
    Result<std::filesystem::path> writeRobotsTxt();
    // The address that tells the search engine at `pingHost` where the site's sitemap is, or an
    // error as writeRobotsTxt gives for the address.
    Result<std::string> pingAddress(std::string_view pingHost = kDefaultPingHost) const;

    const SitemapStatistics& statistics() const { return statistics_; }
    // The paths the current settings write to.
    std::filesystem::path sitemapPath() const;
    std::filesystem::path resultsPath() const;
    std::filesystem::path robotsPath() const;
    // Whether the crawl's files can be written where the settings put them (start() checks it):
    // an error names a missing folder, or the sitemap and results being the same file.
    Status checkOutputs() const;

    // The crawler's timer interval while a crawl runs (200 ms); tests and tools may shorten it.
    void setTickInterval(std::chrono::milliseconds interval);

private:
    struct Parts;
    void beginCrawl();
    void finish(SitemapOutcome outcome);

    EventLoop& loop_;
    HttpTransport& transport_;
    SitemapSettings settings_;
    SitemapStatistics statistics_;
    std::unique_ptr<Parts> parts_;
    ObserverList<SitemapObserver> observers_;
};

}  // namespace pomwix
