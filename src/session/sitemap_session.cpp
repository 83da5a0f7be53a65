/*
 * Builds a sitemap by crawling a site and reports progress to observers. The constructor
 * configures a SiteCrawler and routes its events: found links go into the SitemapPage, received
 * pages can add Last-Modified dates, drop noindex pages or swap in canonical addresses, statistics
 * and failures go to observers, and the end of the crawl writes the sitemap file. start() checks
 * the address and output paths and copies the settings into Parts::run. It then either runs the
 * crawler at once, or first fetches the origin's robots.txt, installs a fetch filter built from
 * its rules and calls beginCrawl. Parts::active and Parts::stopping are shared by start(), stop()
 * and finish(), and the weak `alive` token lets the robots.txt callback notice that the session is
 * gone.
 */
#include "session/sitemap_session.h"

#include <curl/curl.h>

#include <algorithm>
#include <ctime>

#include "crawler/robots_rules.h"
#include "crawler/site_crawler.h"
#include "crawler/url_parts.h"
#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace pomwix {

namespace {

// The crawler's product token, as robots.txt groups name it.
constexpr std::string_view kRobotsProductToken = "pomwix";

// The crawler's settings of the sitemap page.
constexpr int kRetries = 3;
// Given to the crawler once in the constructor, together with kRetries; unlike the page's
// settings, these never change between crawls.
constexpr int kMaxQueueSize = 5000;

// Maps the crawler's failure kind to the kind observers see. Error breaks out of the switch, and
// so would any value outside the three cases, so both reach the Error return.
CrawlPageFailure::Kind kindOf(PageFailureKind k) {
    switch (k) {
        case PageFailureKind::NotFound:
            return CrawlPageFailure::Kind::NotFound;
        case PageFailureKind::TimedOut:
            return CrawlPageFailure::Kind::TimedOut;
        case PageFailureKind::Error:
            break;
    }
    return CrawlPageFailure::Kind::Error;
}

std::string describe(const PageFailure& f) {
    if (f.kind == PageFailureKind::TimedOut) return f.address + ": timed out";
    if (f.status != 0) return f.address + ": status " + std::to_string(f.status);
    return f.address + ": no answer";
}

// ASCII case-insensitive prefix test, used for header names, the robots product token and the
// origin of a link. An empty prefix always matches.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (asciiLower(s[i]) != asciiLower(prefix[i])) return false;
    return true;
}

// The value of every header line `name` of a raw head.
std::vector<std::string_view> headerValues(std::string_view headers, std::string_view name) {
    // The views point into `headers`, so they stay valid only while the caller's header text does.
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < headers.size()) {
        // A last line without '\n' runs to the end of the text; start then becomes size + 1 and
        // the loop ends.
        std::size_t end = headers.find('\n', start);
        if (end == std::string_view::npos) end = headers.size();
        std::string_view line = headers.substr(start, end - start);
        start = end + 1;
        // Removing the '\r' lets CRLF heads match as well as bare LF ones.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The colon must follow the name directly: "Last-Modified: x" matches, but
        // "Last-Modified-Since: x" and "Last-Modified : x" do not. The size check keeps
        // line[name.size()] in range.
        if (line.size() > name.size() && line[name.size()] == ':' && startsWithNoCase(line, name)) {
            // Only leading blanks are removed, so "X-Robots-Tag:  noindex" gives "noindex", while
            // trailing spaces stay in the value.
            std::string_view v = line.substr(name.size() + 1);
            while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
            out.push_back(v);
        }
    }
    return out;
}

// An HTTP date as a W3C date-time in UTC; empty when it does not parse.
std::string w3cDateTime(std::string_view httpDate) {
    // curl_getdate needs a NUL-terminated string, which a string_view does not guarantee, hence
    // the copy.
    const std::string text(httpDate);
    const std::time_t t = curl_getdate(text.c_str(), nullptr);
    // curl_getdate gives -1 for text it cannot read; the test also turns away the epoch itself.
    if (t <= 0) return {};
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return {};
    char buf[40];
    // The tm is UTC, so the offset is always written as +00:00: "Wed, 21 Oct 2015 07:28:00 GMT"
    // becomes "2015-10-21T07:28:00+00:00". A zero return means the text did not fit, and the
    // result is then empty.
    if (std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S+00:00", &tm) == 0) return {};
    return buf;
}

// The attributes of every `<tagName ...>` before the body starts, names lower-cased.
template <class Fn>
void forEachHeadTag(std::string_view html, std::string_view tagName, Fn&& fn) {
    // Only the first 256 KiB is lower-cased and searched. `lower` has the same length as that
    // prefix, so its offsets also index `html`, which is where values keep their original case.
    const std::string lower = asciiLower(html.substr(0, std::min<std::size_t>(html.size(), 256 * 1024)));
    // Without "<body" every tag in the scanned prefix counts.
    const std::size_t bodyAt = std::min(lower.find("<body"), lower.size());
    const std::string open = "<" + std::string(tagName);
    // Searching again from at + 1 finds every occurrence.
    for (std::size_t at = lower.find(open); at != std::string::npos && at < bodyAt; at = lower.find(open, at + 1)) {
        std::size_t i = at + open.size();
        // The tag name must end in a blank or '/', so "<metadata" or "<linked" do not count as
        // "<meta" or "<link".
        if (i >= lower.size() ||
            !(lower[i] == ' ' || lower[i] == '\t' || lower[i] == '\n' || lower[i] == '\r' || lower[i] == '/'))
            continue;
        std::vector<std::pair<std::string, std::string>> attrs;
        // Each pass reads one attribute; a '>' inside a quoted value is skipped along with the
        // value and does not end the tag.
        while (i < lower.size() && lower[i] != '>') {
            while (i < lower.size() &&
                   (lower[i] == ' ' || lower[i] == '\t' || lower[i] == '\n' || lower[i] == '\r' || lower[i] == '/'))
                ++i;
            const std::size_t nameStart = i;
            while (i < lower.size() && lower[i] != '=' && lower[i] != '>' && lower[i] != ' ' && lower[i] != '\t' &&
                   lower[i] != '\n' && lower[i] != '\r')
                ++i;
            // Names come from `lower`, so callers compare against lower-case names.
            std::string name = lower.substr(nameStart, i - nameStart);
            std::string value;
            if (i < lower.size() && lower[i] == '=') {
                ++i;
                // A quoted value ends at the same kind of quote; an unclosed one runs to the end
                // of the scanned text. i may then pass the end, which the loop conditions allow.
                if (i < lower.size() && (lower[i] == '"' || lower[i] == '\'')) {
                    const char q = lower[i];
                    const std::size_t close = lower.find(q, i + 1);
                    const std::size_t end = close == std::string::npos ? lower.size() : close;
                    value.assign(html.substr(i + 1, end - i - 1));
                    i = end + 1;
                } else {
                    // An unquoted value ends at '>' or a blank, e.g. content=noindex> gives
                    // "noindex".
                    const std::size_t vs = i;
                    while (i < lower.size() && lower[i] != '>' && lower[i] != ' ' && lower[i] != '\t' &&
                           lower[i] != '\n')
                        ++i;
                    value.assign(html.substr(vs, i - vs));
                }
            }
            // A bare attribute such as "async" is kept with an empty value.
            if (!name.empty()) attrs.emplace_back(std::move(name), std::move(value));
        }
        // The callback runs once per matching tag, even one with no attributes.
        fn(attrs);
    }
}

// The first attribute with that name wins. A missing attribute and an empty one both give an empty
// string.
std::string attribute(const std::vector<std::pair<std::string, std::string>>& attrs, std::string_view name) {
    for (const auto& [n, v] : attrs)
        if (n == name) return v;
    return {};
}

// Splits a directive list on commas, trims spaces and compares case-insensitively: "index,
// NoIndex" and "none" both count as noindex.
bool saysNoindex(std::string_view directives) {
    const std::string lower = asciiLower(directives);
    // The `<=` lets the last segment, or an empty input, be looked at. For "" the only segment is
    // empty, start becomes 1 and the result is false.
    for (std::size_t start = 0; start <= lower.size();) {
        std::size_t end = lower.find(',', start);
        if (end == std::string::npos) end = lower.size();
        std::string_view d = std::string_view(lower).substr(start, end - start);
        while (!d.empty() && d.front() == ' ') d.remove_prefix(1);
        while (!d.empty() && d.back() == ' ') d.remove_suffix(1);
        if (d == "noindex" || d == "none") return true;
        start = end + 1;
    }
    return false;
}

// An X-Robots-Tag value applies to us when it names no crawler ("noindex, nofollow") or ours
// ("pomwix: noindex").
bool headerSaysNoindex(std::string_view value) {
    // A colon may separate an agent name from its directives.
    if (const auto colon = value.find(':'); colon != std::string_view::npos) {
        std::string_view agent = value.substr(0, colon);
        while (!agent.empty() && agent.back() == ' ') agent.remove_suffix(1);
        // An agent part that contains a comma or a space is not an agent, as in "noindex,
        // unavailable_after: 25 Jun 2010 15:00:00 PST", so the whole value is read as directives.
        if (agent.find_first_of(", ") == std::string_view::npos) {
            // A line for another crawler, e.g. "otherbot: noindex", never applies.
            if (agent.size() != kRobotsProductToken.size() || !startsWithNoCase(agent, kRobotsProductToken))
                return false;
            // For our own token, only the directives after the colon are read.
            value = value.substr(colon + 1);
        }
    }
    return saysNoindex(value);
}

}  // namespace

struct SitemapSession::Parts {
    Parts(EventLoop& loop, HttpTransport& transport) : crawler(loop, transport) {}
    SiteCrawler crawler;
    SitemapPage page;
    // The event handlers read run rather than settings_, so setSettings during a crawl does not
    // change how the crawl treats its pages.
    SitemapSettings run;  // the settings the running crawl started with
    bool active = false;  // from start() to crawlFinished
    bool stopping = false;
    // Nonzero only while the robots.txt request is outstanding; stop() and the destructor test it
    // to cancel that request.
    TransferId robotsTransfer = 0;
    std::string origin;  // scheme://host[:port] of the start address, for robots.txt
    std::string startAddress;
    // Only weak copies leave Parts. They expire when Parts, and with it the session, is destroyed,
    // which the robots.txt callback checks before touching `this`.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

SitemapSession::SitemapSession(EventLoop& loop, HttpTransport& transport)
    : loop_(loop), transport_(transport), parts_(std::make_unique<Parts>(loop, transport)) {
    // Passing the defaults through setSettings makes settings_ clamped from the start.
    setSettings(SitemapSettings{});
    SiteCrawler& crawler = parts_->crawler;
    crawler.setLinkScan(LinkScan::InitialSite);
    crawler.setLinkReport(LinkReport::CurrentSiteLinks);
    crawler.setRetries(kRetries);
    crawler.setMaxQueueSize(kMaxQueueSize);

    CrawlerEvents events;
    // The page decides whether the link becomes an entry and whether the link limit has been
    // reached.
    events.linkFound = [this](FoundLink& link) {
        const auto d = parts_->page.linkFound(link.urlFound);
        if (d.taken) {
            // The count is updated before linkTaken, so an observer reading statistics() there
            // already sees the new entry.
            statistics_.inSitemap = parts_->page.mapcount();
            const std::string address(link.urlFound);
            observers_.notify([&](SitemapObserver& o) { o.linkTaken(address); });
        }
        // Reaching the limit stops the crawl like the stop button, so the outcome is marked as
        // stopped.
        if (d.stop) stop();
    };
    events.pageReceived = [this](const ReceivedPage& page) {
        const SitemapSettings& run = parts_->run;
        if (page.depth == 1 && page.address == parts_->startAddress && page.finalAddress != page.address)
            parts_->page.startMovedTo(page.finalAddress);
        if (run.lastmod) {
            const auto values = headerValues(page.headers, "Last-Modified");
            if (!values.empty()) {
                // Only the first Last-Modified header is used; a date that does not parse leaves
                // the entry without lastmod.
                const std::string date = w3cDateTime(values.front());
                if (!date.empty()) parts_->page.setLastModified(page.address, date);
            }
        }
        if (run.skipNoindex) {
            bool noindex = false;
            // Any one X-Robots-Tag line that applies is enough to mark the page noindex.
            for (const auto v : headerValues(page.headers, "X-Robots-Tag")) noindex = noindex || headerSaysNoindex(v);
            std::string canonical;
            forEachHeadTag(page.body, "meta", [&](const auto& attrs) {
                const std::string name = asciiLower(attribute(attrs, "name"));
                // A meta tag addressed to all robots or to our product token counts.
                if (name == "robots" || name == kRobotsProductToken)
                    noindex = noindex || saysNoindex(attribute(attrs, "content"));
            });
            forEachHeadTag(page.body, "link", [&](const auto& attrs) {
                const std::string rel = asciiLower(attribute(attrs, "rel"));
                // Any rel that contains "canonical", such as "canonical nofollow", counts, and the
                // first such link wins.
                if (canonical.empty() && (rel == "canonical" || rel.find("canonical") != std::string::npos))
                    canonical = attribute(attrs, "href");
            });
            // noindex wins over a canonical link: the page is dropped instead of being renamed.
            if (noindex) {
                parts_->page.dropEntry(page.address);
            } else if (!canonical.empty()) {
                if (auto resolved = resolveReference(page.finalAddress, canonical)) {
                    if (const auto hash = resolved->find('#'); hash != std::string::npos) resolved->resize(hash);
                    parts_->page.useCanonical(page.address, *resolved);
                }
            }
            // Dropping or renaming an entry can change the count, so it is taken again.
            statistics_.inSitemap = parts_->page.mapcount();
        }
    };
    events.statsChanged = [this](const CrawlStats& s) {
        // Starting from the current statistics keeps any field the crawler does not report;
        // inSitemap always comes from the page.
        SitemapStatistics next = statistics_;
        next.inQueue = s.inQueue;
        next.downloading = s.downloading;
        next.done = s.done;
        next.retries = s.retries;
        next.notFound = s.notFound;
        next.errors = s.errors;
        next.inSitemap = parts_->page.mapcount();
        statistics_ = next;
        observers_.notify([&](SitemapObserver& o) { o.statisticsChanged(statistics_); });
    };
    events.pageFailed = [this](const PageFailure& f) {
        const CrawlPageFailure failure{f.address, f.status, kindOf(f.kind)};
        observers_.notify([&](SitemapObserver& o) { o.pageFailed(failure); });
    };
    events.finished = [this](const CrawlEnd& end) {
        SitemapOutcome outcome;
        outcome.stopped = end.stopped;
        // With no start page there is no sitemap: finish() still closes the page, but its text is
        // thrown away and any old file stays.
        if (end.startPageFailure) {
            parts_->page.finish();
            outcome.sitemap = makeError(ErrorCode::Network,
                                        "the start page could not be fetched: " + describe(*end.startPageFailure));
        } else {
            const auto path = sitemapPath();
            // A bare file name is written into the current folder.
            auto written = writeWorkFile(path.parent_path().empty() ? "." : path.parent_path(),
                                         path.filename().string(), parts_->page.finish());
            if (written)
                outcome.sitemap = *written;
            else
                outcome.sitemap = written.error();
        }
        // The results file is reported separately: the sitemap can be written while the results
        // failed, and the other way round.
        if (!end.results)
            outcome.results = end.results.error();
        else
            outcome.results = resultsPath();
        finish(std::move(outcome));
    };
    crawler.setEvents(std::move(events));
}

SitemapSession::~SitemapSession() {
    // Cancelling the robots.txt request keeps it from ending after the session is gone.
    if (parts_->robotsTransfer) transport_.cancel(parts_->robotsTransfer);
    // Clearing the events keeps the crawler's teardown from calling handlers that capture `this`.
    parts_->crawler.setEvents({});  // a crawl still running ends silently with the crawler
}

void SitemapSession::setSettings(SitemapSettings s) {
    // The limit is clamped, then rounded down to its step. With a minimum and step of 500, 1234
    // becomes 1234 - (734 % 500) = 1000.
    s.linkLimit = std::clamp(s.linkLimit, kMinLinkLimit, kMaxLinkLimit);
    s.linkLimit -= (s.linkLimit - kMinLinkLimit) % kLinkLimitStep;
    s.timeoutSeconds = std::clamp(s.timeoutSeconds, kMinCrawlTimeout, kMaxCrawlTimeout);
    s.depth = std::clamp(s.depth, 1, kMaxCrawlDepth);
    s.connections = std::clamp(s.connections, 1, kMaxCrawlConnections);
    settings_ = std::move(s);
}

// True from start() to finish(), including the time spent fetching robots.txt.
bool SitemapSession::running() const { return parts_->active; }

std::filesystem::path SitemapSession::sitemapPath() const {
    // An explicit file is made absolute against the current folder; otherwise the name goes into
    // the work folder or the default one.
    if (!settings_.sitemapFile.empty()) return std::filesystem::absolute(settings_.sitemapFile);
    return (settings_.workDir.empty() ? defaultWorkDir() : settings_.workDir) / std::string(kSitemapFileName);
}

std::filesystem::path SitemapSession::resultsPath() const {
    if (!settings_.resultsFile.empty()) return std::filesystem::absolute(settings_.resultsFile);
    return (settings_.workDir.empty() ? defaultWorkDir() : settings_.workDir) / std::string(kResultsFileName);
}

std::filesystem::path SitemapSession::robotsPath() const {
    if (!settings_.robotsFile.empty()) return std::filesystem::absolute(settings_.robotsFile);
    return (settings_.workDir.empty() ? defaultWorkDir() : settings_.workDir) / std::string(kRobotsFileName);
}

void SitemapSession::setTickInterval(std::chrono::milliseconds interval) { parts_->crawler.setTickInterval(interval); }

// The files a crawl writes, checked before it begins rather than after the whole crawl: each one's
// folder must exist, and the sitemap and the results file must be two files.
Status SitemapSession::checkOutputs() const {
    namespace fs = std::filesystem;
    // A bare file name lives in the current folder.
    const auto folderOf = [](const fs::path& file) {
        return file.parent_path().empty() ? fs::path(".") : file.parent_path();
    };
    // Only the sitemap and the results file are checked; the robots.txt file is written by
    // writeRobotsTxt.
    for (const fs::path& file : {sitemapPath(), resultsPath()}) {
        std::error_code ec;
        // The error_code form turns a failed check into "does not exist" instead of throwing.
        if (!fs::is_directory(folderOf(file), ec))
            return makeError(ErrorCode::InvalidInput,
                             file.string() + ": the folder " + folderOf(file).string() + " does not exist");
    }
    std::error_code ec;
    // weakly_canonical resolves "." and ".." and links in the part that exists, so
    // "./x/../sitemaps.xml" and "sitemaps.xml" compare equal.
    const fs::path sitemap = fs::weakly_canonical(fs::absolute(sitemapPath()), ec);
    const fs::path results = fs::weakly_canonical(fs::absolute(resultsPath()), ec);
    if (sitemap == results)
        return makeError(ErrorCode::InvalidInput,
                         "the sitemap and the results file are the same file: " + sitemap.string());
    return Status{};
}

Status SitemapSession::start() {
    if (parts_->active) return makeError(ErrorCode::Busy, "a crawl is running");
    const std::string address(trimBlanks(settings_.siteAddress));
    if (address.empty()) return makeError(ErrorCode::InvalidInput, std::string(kNoSiteAddressText));
    UrlParts start;
    if (!start.parse(address)) return makeError(ErrorCode::InvalidInput, "Invalid Url : " + address);
    // Every check comes before Parts is touched, so a refused start leaves the session as it was.
    if (Status s = checkOutputs(); !s) return s;

    Parts& p = *parts_;
    // From here the crawl uses this copy of the settings; settings_ may change while it runs.
    p.run = settings_;
    p.startAddress = address;
    p.origin = start.origin;
    p.stopping = false;
    SiteCrawler& crawler = p.crawler;
    crawler.setTimeOut(p.run.timeoutSeconds);
    crawler.setDepthSearchLevel(p.run.depth);
    crawler.setConcurrentDownloads(p.run.connections);
    crawler.setFileOfResults(resultsPath().string());
    // A filter left from an earlier robots.txt run would otherwise judge this crawl.
    crawler.setFetchFilter(nullptr);
    statistics_ = {};

    if (!p.run.respectRobots) {
        p.page.start(settings_.siteAddress, p.run.linkLimit, p.run.changeFreq);
        // If the crawler refuses, active stays false and no crawlStarted is sent.
        if (Status s = crawler.execute(address); !s) return s;
        p.active = true;
        observers_.notify([](SitemapObserver& o) { o.crawlStarted(); });
        return Status{};
    }

    // robots.txt first; the crawl begins when its answer is in.
    const auto folder = resultsPath().parent_path();
    std::error_code ec;
    if (!std::filesystem::is_directory(folder.empty() ? "." : folder, ec))
        return makeError(ErrorCode::Io, "unable to create file: " + resultsPath().string());
    // active is set before the request, so running() and stop() already cover the robots.txt
    // phase.
    p.active = true;
    observers_.notify([](SitemapObserver& o) { o.crawlStarted(); });
    TransferRequest req;
    req.url = p.origin + "/robots.txt";
    req.userAgent = crawler.agent();
    req.maxRedirects = 5;
    req.maxBodyBytes = RobotsRules::kMaxBytes;
    req.timeout = std::chrono::seconds(p.run.timeoutSeconds);
    // The start address's credentials are sent for robots.txt as well.
    req.userName = start.userName;
    req.password = start.password;
    std::weak_ptr<int> alive = p.alive;
    p.robotsTransfer = transport_.start(std::move(req), [this, alive](TransferResult r) {
        if (alive.expired()) return;
        // Cleared first, so that from here stop() asks the crawler instead of cancelling a request
        // that has ended.
        parts_->robotsTransfer = 0;
        // A stop during the robots.txt phase ends with an error and stopped = true, and the crawl
        // never starts.
        if (parts_->stopping) {
            finish(SitemapOutcome{makeError(ErrorCode::InvalidInput, "the crawl was stopped before it began"),
                                  std::filesystem::path(), true, statistics_});
            return;
        }
        // An answer that did not complete counts as status 0.
        const int status = r.outcome == TransferOutcome::Completed ? r.head.status : 0;
        // 2xx: the file's rules for our token; 4xx, e.g. 404 for a site with no robots.txt:
        // everything allowed; anything else (0, 3xx, 5xx): nothing allowed.
        RobotsRules rules = status >= 200 && status < 300   ? RobotsRules::parse(r.body, kRobotsProductToken)
                            : status >= 400 && status < 500 ? RobotsRules::allowAll()
                                                            : RobotsRules::disallowAll();
        const std::string origin = parts_->origin;
        UrlParts startPage;
        startPage.parse(parts_->startAddress);
        const std::string startPath =
            startPage.encodedUrl.substr(std::min(startPage.encodedUrl.size(), startPage.origin.size()));
        // A start page the rules forbid ends the run before any page is fetched, not as a stop.
        if (!rules.allowed(startPath)) {
            const std::string why = status >= 200 && status < 300
                                        ? "robots.txt of " + origin + " disallows the start page"
                                        : "robots.txt of " + origin + " could not be read (" +
                                              (status ? "status " + std::to_string(status) : std::string("no answer")) +
                                              "): the site is not crawled";
            finish(
                SitemapOutcome{makeError(ErrorCode::InvalidInput, why), std::filesystem::path(), false, statistics_});
            return;
        }
        // The filter keeps its own copies of the rules and the origin, so it does not depend on
        // Parts.
        parts_->crawler.setFetchFilter([rules = std::move(rules), origin](std::string_view link) {
            // The rules are the start host's; addresses of other hosts are not judged by them.
            if (!startsWithNoCase(link, origin)) return true;
            const std::string_view rest = link.substr(origin.size());
            if (!rest.empty() && rest.front() != '/' && rest.front() != '?') return true;  // a longer host name
            // The rules see the path and query, e.g. "/private?id=1"; an address that is just the
            // origin passes "".
            return rules.allowed(rest);
        });
        beginCrawl();
    });
    return Status{};
}

// Runs after robots.txt allows the start page. active is already true, so a refusal from the
// crawler must go through finish() to clear it.
void SitemapSession::beginCrawl() {
    Parts& p = *parts_;
    p.page.start(p.run.siteAddress, p.run.linkLimit, p.run.changeFreq);
    if (Status s = p.crawler.execute(p.startAddress); !s)
        finish(SitemapOutcome{s.error(), std::filesystem::path(), false, statistics_});
}

bool SitemapSession::stop() {
    Parts& p = *parts_;
    // Refused before start(), after finish(), and during a stop already under way.
    if (!p.active || p.stopping) return false;
    if (p.robotsTransfer) {
        // stopping is set before cancel, so that a callback for the cancelled request finds it and
        // reports a stopped crawl.
        p.stopping = true;
        transport_.cancel(p.robotsTransfer);
    } else if (!p.crawler.stop()) {
        return false;
    }
    p.stopping = true;
    observers_.notify([](SitemapObserver& o) { o.stopping(); });
    return true;
}

void SitemapSession::finish(SitemapOutcome outcome) {
    // The flags are cleared before observers are told, so an observer may call start() from
    // crawlFinished.
    parts_->active = false;
    parts_->stopping = false;
    // The outcome always carries the latest statistics, whatever the caller filled in.
    outcome.statistics = statistics_;
    observers_.notify([&](SitemapObserver& o) { o.crawlFinished(outcome); });
}

Result<std::filesystem::path> SitemapSession::writeRobotsTxt() {
    // Address errors come from robotsTxt and are passed on unchanged.
    auto text = robotsTxt(settings_.siteAddress);
    if (!text) return text.error();
    const auto path = robotsPath();
    return writeWorkFile(path.parent_path().empty() ? "." : path.parent_path(), path.filename().string(), *text);
}

Result<std::string> SitemapSession::pingAddress(std::string_view pingHost) const {
    // The namespace qualification reaches the free function; an unqualified name would find this
    // member again.
    return pomwix::pingAddress(settings_.siteAddress, pingHost);
}

}  // namespace pomwix
