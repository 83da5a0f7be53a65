/*
 * Drives a site crawl on top of a DownloadScheduler: execute queues the start address and starts a
 * repeating timer, each tick runs the scheduler until its stats report the crawl over, and each
 * fetched page goes through pageDone, which raises the page events and feeds every link it finds
 * to processLink. processLink filters, reports and records each link, then queues the links to
 * follow. visitedSet_ and hostSet_ are shared by all pages of one crawl and are emptied when the
 * scheduler stops running. The results lines collect in memory and are written once, by stop or at
 * the end of the crawl.
 */
#include "crawler/site_crawler.h"

#include <system_error>
#include <utility>

#include "crawler/text_helpers.h"
#include "platform/files.h"

namespace pomwix {

SiteCrawler::SiteCrawler(EventLoop& loop, HttpTransport& transport) : loop_(loop), dwnld_(transport, loop) {
    dwnld_.htmlOnly_ = true;
    dwnld_.concurrentDownloads_ = 6;
    dwnld_.depthSearchLevel_ = 3;
    dwnld_.fetch_.timeOutMs = 300 * 1000;
    dwnld_.fetch_.agent = std::string(kDefaultCrawlerAgentHost) + " sitemap robot";
    typeList_.setText("gif");
    // With the keyword filter enabled, addresses containing any of these words are neither
    // reported nor followed.
    keywordFilterList_.setText("track\nhitbox\nreferer\nstat\ncount");
    keywordFilterList_.sort();

    dwnld_.onPageDone_ = [this](PageFetcher& slot) { pageDone(slot); };
    dwnld_.onStats_ = [this](const CrawlStats& stats) {
        if (events_.statsChanged) events_.statsChanged(stats);
    };
    dwnld_.onFetchError_ = [this](const PageFailure& failure) {
        // Only the first failure of the start page itself is kept for CrawlEnd; execute clears it
        // for each new crawl.
        if (failure.depth == 1 && failure.address == startingUrl_ && !startFailure_) startFailure_ = failure;
        if (events_.pageFailed) events_.pageFailed(failure);
    };
    // A crawl with nothing left ends at once; the quiet ticks remain the rule for anything else.
    dwnld_.onDrained_ = [this] {
        // Several drained reports before the posted check runs lead to a single check.
        if (drainPosted_) return;
        drainPosted_ = true;
        std::weak_ptr<int> alive = alive_;
        loop_.post([this, alive] {
            if (alive.expired()) return;
            drainPosted_ = false;
            // Everything is checked again when the posted task runs, because the crawl may have
            // gone on, or a tick may be in progress, since the post.
            if (dwnld_.running() && dwnld_.drained() && !inTimer_) finishCrawl();
        });
    };
    dwnld_.onRunningChanged_ = [this](bool running) {
        if (running) {
            if (events_.started) events_.started();
            return;
        }
        // Both sets are emptied once the scheduler stops running, so the next crawl sees every
        // address and host as new.
        visitedSet_.clear();
        hostSet_.clear();
    };
}

SiteCrawler::~SiteCrawler() { stopTimer(); }

void SiteCrawler::startTimer() {
    if (!timer_) timer_ = loop_.startTimer(tickInterval_, true, [this] { timerTick(); });
}

void SiteCrawler::stopTimer() {
    // std::exchange zeroes timer_ before the cancel, so timerRunning() is false from then on and a
    // second call does nothing.
    if (timer_) loop_.cancelTimer(std::exchange(timer_, 0));
}

void SiteCrawler::setTickInterval(std::chrono::milliseconds interval) {
    tickInterval_ = interval;
    // A running timer is restarted so that the new interval applies; otherwise the value waits for
    // the next startTimer.
    if (timer_) {
        stopTimer();
        startTimer();
    }
}

void SiteCrawler::setTimeOut(int seconds) {
    // Values of 9 or less are ignored; 30 gives 30000 ms.
    if (seconds > 9) dwnld_.fetch_.timeOutMs = seconds * 1000;
}

void SiteCrawler::setFileOfResults(const std::string& name) {
    // A bare file name goes into the "Download" folder of the current directory.
    if (!name.empty() && name.find('/') == std::string::npos)
        fileOfResults_ = (std::filesystem::current_path() / "Download" / name).string();
    else
        fileOfResults_ = name;
}

void SiteCrawler::setProxy(const std::string& address, int port, const std::string& user, const std::string& password) {
    dwnld_.fetch_.proxyAddress = address;
    dwnld_.fetch_.proxyPort = port;
    dwnld_.fetch_.proxyUser = user;
    dwnld_.fetch_.proxyPassword = password;
}

void SiteCrawler::setTypeList(std::string_view text) {
    typeList_.setText(asciiLower(text));
    typeList_.sort();
}

// The lines were gathered in memory; they replace the target in one step (the old file stays
// when anything fails), so a crash or a full disk never leaves half a results file.
void SiteCrawler::closeResults() {
    if (!resultsOpen_) return;
    // resultsOpen_ is cleared before the write, so stop followed by finishCrawl writes the file
    // once; a failure is reported later through CrawlEnd::results.
    resultsOpen_ = false;
    if (Status s = writeFileAtomic(resultsTarget_, results_); !s)
        resultsStatus_ = makeError(ErrorCode::Io, "unable to write file: " + resultsTarget_.string());
    // Swapping with an empty string releases the buffer's memory, which clear() would keep.
    std::string().swap(results_);
}

Status SiteCrawler::execute(const std::string& address) {
    if (!address.empty()) startingUrl_ = address;
    if (startingUrl_.empty()) return makeError(ErrorCode::InvalidInput, "no URL specified");
    UrlParts start;
    if (!start.parse(startingUrl_)) return makeError(ErrorCode::InvalidInput, "Invalid Url : " + startingUrl_);
    // Returns success even when the address was not queued because it had been seen or a stop is
    // under way.
    if (dwnld_.running()) {
        // A further address for the running crawl.
        if (!dwnld_.stopping() && visitedSet_.insert(startingUrl_)) dwnld_.enqueueUrl(startingUrl_, startingUrl_, 1, 0);
        return Status{};
    }
    if (!fileOfResults_.empty()) {
        resultsTarget_ = fileOfResults_;
        std::error_code ec;
        const auto folder =
            resultsTarget_.has_parent_path() ? resultsTarget_.parent_path() : std::filesystem::path(".");
        // Only the folder is checked here; the file itself is written by closeResults.
        if (!std::filesystem::is_directory(folder, ec))
            return makeError(ErrorCode::Io, "unable to create file: " + fileOfResults_);
        resultsOpen_ = true;
        results_.clear();
    }
    resultsStatus_ = Status{};
    startParser_ = std::move(start);
    startFailure_.reset();
    stopRequested_ = false;
    // Credentials in the start address serve the pages of its server (links never carry them);
    // they are forgotten when the crawl of another address begins.
    if (!dwnld_.credentialsHost_.empty()) {
        dwnld_.fetch_.userName.clear();
        dwnld_.fetch_.password.clear();
        dwnld_.credentialsHost_.clear();
    }
    if (dwnld_.fetch_.userName.empty() && !startParser_.userName.empty()) {
        dwnld_.fetch_.userName = startParser_.userName;
        dwnld_.fetch_.password = startParser_.password;
        dwnld_.credentialsHost_ = startParser_.hostName;
    }
    // Marking the start address as visited keeps links back to it from being queued again.
    visitedSet_.insert(startingUrl_);
    dwnld_.enqueueUrl(startingUrl_, startingUrl_, 1, 0);
    startTimer();
    return Status{};
}

bool SiteCrawler::stop() {
    if (!dwnld_.running() || dwnld_.stopping()) return false;
    stopRequested_ = true;
    // The results are written before stopping begins, so links found while the crawl winds down
    // are left out of the file.
    closeResults();
    dwnld_.setStopping(true);
    return true;
}

void SiteCrawler::finishCrawl() {
    stopTimer();
    dwnld_.stats();  // the final counters reach statsChanged
    closeResults();
    dwnld_.setRunning(false);
    CrawlEnd end;
    end.stats = dwnld_.counters();
    end.stopped = stopRequested_;
    end.startPageFailure = std::move(startFailure_);
    // A moved-from optional still holds a value, so it is reset explicitly.
    startFailure_.reset();
    end.results = resultsStatus_;
    if (events_.finished) events_.finished(end);
}

void SiteCrawler::timerTick() {
    // Events raised during a tick could reach this tick again; the flag also holds off the posted
    // drain check.
    if (inTimer_) return;
    inTimer_ = true;
    // The guard is released and the crawl ended even when a handler throws.
    struct Release {
        SiteCrawler& self;
        ~Release() {
            self.inTimer_ = false;
            // After a throw, the timer stops and the results are written, but the scheduler is
            // left running.
            if (std::uncaught_exceptions() > 0) {
                self.stopTimer();
                self.closeResults();
            }
        }
    } release{*this};
    if (!dwnld_.running()) {
        stopTimer();
        return;
    }
    dwnld_.tick();
    // A false result from stats() means the crawl has nothing more to do.
    if (!dwnld_.stats()) finishCrawl();
}

void SiteCrawler::pageDone(PageFetcher& slot) {
    const std::string& pageAddress = slot.url_.url;
    if (events_.pageReceived)
        events_.pageReceived(ReceivedPage{pageAddress, slot.finalUrl_.url, slot.url_.hostName, slot.headers_,
                                          slot.document_, slot.depth_});
    if (events_.metaTag) {
        headScan(slot.document_, [&](const HeadTag& t) {
            events_.metaTag(MetaTag{pageAddress, slot.referer_, t.tagType, t.attrib[0], t.value[0], t.attrib[1],
                                    t.value[1], t.attrib[2], t.value[2]});
        });
    }
    UrlParts scratch;
    // A fetched robots.txt (the last 10 characters compared case-insensitively) is passed to
    // processLink itself, with code ' ', so that it gets reported.
    if (pageAddress.size() >= 10 &&
        asciiLower(std::string_view(pageAddress).substr(pageAddress.size() - 10)) == "robots.txt")
        processLink(pageAddress, ' ', slot, pageAddress, scratch);
    std::string text = normalize(escapeQuotedAddresses(slot.document_), true, false);
    if (markTags(text)) {
        balanceMarkers(text);
        // Links resolve against the address that answered (a redirect's target).
        parseLinks(
            text, slot.finalUrl_, [this] { return dwnld_.stopping(); },
            [&](const std::string& value, char code) { processLink(value, code, slot, pageAddress, scratch); });
    }
}

void SiteCrawler::processLink(const std::string& value, char code, PageFetcher& page, const std::string& pageAddress,
                              UrlParts& scratch) {
    bool accept = true;
    bool isWeb = true;
    std::string type = "unknown";
    std::string address = resolveLink(page.finalUrl_, value, type);
    if (address.empty()) return;

    if ((keywordsFilterEnabled_ && keywordFilterList_.count() > 0) ||
        (keywordsLimiterEnabled_ && keywordLimiterList_.count() > 0)) {
        const std::string lower = asciiLower(address);
        auto containsWordOf = [&](const StringList& words) {
            for (const auto& w : words.items())
                if (!w.empty() && lower.find(w) != std::string::npos) return true;
            return false;
        };
        if (keywordsFilterEnabled_ && keywordFilterList_.count() > 0 && containsWordOf(keywordFilterList_)) return;
        if (keywordsLimiterEnabled_ && keywordLimiterList_.count() > 0 && !containsWordOf(keywordLimiterList_)) return;
    }

    std::string scheme = "http";
    if (type == "mail") {
        isWeb = false;
    } else {
        UrlClass cls = classifyUrl(address);
        type = std::move(cls.type);
        scheme = std::move(cls.scheme);
        // Links that classifyUrl cannot type are dropped before any set is touched.
        if (type == "unknown") return;
    }
    // Only schemes starting with "http" (https included) count as web links.
    if (scheme.rfind("http", 0) != 0) isWeb = false;
    if (isWeb && !address.empty() && address.back() == ')') address.pop_back();

    // A known address ends here; its host was taken when it was first seen (the start page's
    // host is taken by its first link, which is why a seen address still counts for the hosts
    // while robots.txt files are sought).
    const bool known = visitedSet_.contains(address);
    // While robots.txt files are being sought, a known web address goes on far enough to record
    // its host, then returns at the visitedSet_ test.
    if (known && !(isWeb && seekRobotsTxt_)) return;

    const bool linkParsed = scratch.parse(address);
    // An address that does not split cannot be judged against the site: it is refused (a mail
    // address, which never splits, is still reported where all links are).
    if (!linkParsed && type != "mail") return;

    bool newHost = false;
    if (isWeb) newHost = hostSet_.insert(scratch.hostName);
    // The address is marked as visited before fetchFilter_ runs, so a refused address is not
    // evaluated again.
    if (known || !visitedSet_.insert(address)) return;
    if (fetchFilter_ && isWeb && !fetchFilter_(address)) return;

    const bool sameSite = linkParsed && scratch.domain == startParser_.domain;
    // The path test is a substring search, so the path may match anywhere in the address, not only
    // after the host.
    const bool onInitialPath = sameSite && address.find(startParser_.urlPath) != std::string::npos;
    const bool sameSiteAsPage = linkParsed && scratch.domain == page.url_.domain;
    const bool onPagePath = sameSiteAsPage && address.find(page.url_.urlPath) != std::string::npos;
    bool follow = true;
    // linkScan_ decides what is followed, judged against the start address; linkReport_ decides
    // what is reported, judged against the current page.
    switch (linkScan_) {
        case LinkScan::AllLinks:
            follow = true;
            break;
        case LinkScan::InitialSite:
            follow = sameSite;
            break;
        case LinkScan::InitialPath:
            follow = onInitialPath;
            break;
    }
    bool report = true;
    switch (linkReport_) {
        case LinkReport::AllLinks:
            report = true;
            break;
        case LinkReport::CurrentSiteLinks:
            report = sameSiteAsPage;
            break;
        case LinkReport::CurrentPathLinks:
            report = onPagePath;
            break;
    }

    if (report) {
        FoundLink link;
        link.urlFound = address;
        link.typeLink = type;
        link.fromUrl = pageAddress;
        if (type != "mail") {
            link.hostName = scratch.hostName;
            link.urlPath = scratch.urlPath;
            link.urlPathWithFile = scratch.urlPathWithFile;
            link.extraInfos = scratch.extraInfos;
        }
        link.writeToFile = "x";
        link.hrefOrSrc = code == kMarkHref ? 'H' : code == kMarkSrc ? 'S' : ' ';
        link.countArea = 0;
        link.followIfHtmlLink = accept;
        // With the type filter on, only types in typeList_ reach linkFound, but the results line
        // below is written regardless; a link that was not raised keeps writeToFile "x".
        if (!(typeFilterEnabled_ && !typeList_.contains(type)) && events_.linkFound) events_.linkFound(link);
        if (resultsOpen_) {
            if (link.writeToFile == "x") {
                results_ += '"';
                results_ += type;
                results_ += "\";\"";
                results_ += address;
                results_ += "\"\r\n";
            } else if (!link.writeToFile.empty()) {
                results_ += link.writeToFile;
                results_ += "\r\n";
            }
        }
        // The handler's followIfHtmlLink decides whether the link is followed; unreported links
        // are followed by default.
        accept = link.followIfHtmlLink;
    }

    if (accept && isWeb && type == "htm" && follow) {
        // The robots.txt of the link's own server: its scheme and port count (a site on port 8080
        // or on https has no robots.txt at http://host/).
        if (newHost && seekRobotsTxt_)
            dwnld_.enqueueUrl(scratch.origin + "/robots.txt", "", page.depth_ + 1, dwnld_.retries_);
        // With depthSearchLevel_ 3, the links of a depth-2 page are queued at depth 3, while those
        // of a depth-3 page are not queued at all; maxQueueSize_ caps the queue in the same way.
        if (dwnld_.queueCount() < maxQueueSize_ && dwnld_.depthSearchLevel_ > page.depth_ && !dwnld_.stopping())
            dwnld_.enqueueUrl(address, pageAddress, page.depth_ + 1, 0);
    }
}

}  // namespace pomwix
