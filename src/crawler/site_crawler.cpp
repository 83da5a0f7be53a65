#include "crawler/site_crawler.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "crawler/text_helpers.h"

namespace pomwix {

namespace {

constexpr std::chrono::milliseconds kTickInterval{200};

}  // namespace

SiteCrawler::SiteCrawler(EventLoop& loop, HttpTransport& transport) : loop_(loop), dwnld_(transport, loop) {
    dwnld_.HtmlOnly = true;
    dwnld_.ConcurrentDownloads = 6;  // the constructor's value; no SetMaxConnections here
    dwnld_.DepthSearchLevel = 3;
    dwnld_.TimeOut = timeOut_;
    dwnld_.Agent = std::string(kDefaultCrawlerAgentHost) + " sitemap robot";
    TypeList.SetText("gif");
    KeywordFilterList.SetText("track\nhitbox\nreferer\nstat\ncount");
    KeywordFilterList.Sort();

    dwnld_.OnPageDone = [this](DownloadScheduler&, PageFetcher& slot) { pageDone(slot); };
    dwnld_.OnStats = [this](DownloadScheduler&, int inQueue, int downloading, int toAnalyze, int done, int retries, int errors) {
        if (OnUpdatedStats) OnUpdatedStats(*this, inQueue, downloading, toAnalyze, done, retries, errors);
    };
    dwnld_.OnFetchError = [this](DownloadScheduler& sender, const std::string& url, int code, const std::string& msg,
                                 const std::string&) {
        if (OnError) OnError(sender, url, code, msg);
    };
    dwnld_.OnRunningChanged = [this](DownloadScheduler& sender, bool running) {
        if (OnWorking) OnWorking(sender, running);
        if (!running) {
            visitedSet_.Clear();
            hostSet_.Clear();
        }
    };
    SetTickInterval(kTickInterval);
}

SiteCrawler::~SiteCrawler() {
    loop_.cancelTimer(timer_);
    closeResults();
}

void SiteCrawler::SetTickInterval(std::chrono::milliseconds interval) {
    if (timer_) loop_.cancelTimer(timer_);
    timer_ = loop_.startTimer(interval, true, [this] { timerTick(); });
}

void SiteCrawler::SetTimeOut(int seconds) {
    if (seconds > 9) {
        timeOut_ = seconds;
        dwnld_.TimeOut = seconds;
    }
}

void SiteCrawler::SetFileOfResults(const std::string& name) {
    // A bare file name goes into the "Download" folder of the current directory.
    if (!name.empty() && name.find('/') == std::string::npos)
        fileOfResults_ = (std::filesystem::current_path() / "Download" / name).string();
    else
        fileOfResults_ = name;
}

void SiteCrawler::SetProxy(const std::string& address, int port, const std::string& user, const std::string& password) {
    dwnld_.ProxyAddress = address;
    dwnld_.ProxyPort = port;
    dwnld_.ProxyUser = user;
    dwnld_.ProxyPassword = password;
}

void SiteCrawler::SetConcurrentDownloads(int v) {
    if (v > 0) {
        dwnld_.ConcurrentDownloads = v;
        SetMaxConnections(v);
    }
}

void SiteCrawler::SetTypeList(std::string_view text) {
    TypeList.SetText(asciiLower(text));
    TypeList.Sort();
}

void SiteCrawler::message(const std::string& text) {
    if (OnMessage) OnMessage(text);
}

bool SiteCrawler::openResults() {
    resultsTarget_ = fileOfResults_;
    resultsTemp_ = resultsTarget_;
    resultsTemp_ += ".part";
    results_ = std::fopen(resultsTemp_.c_str(), "wb");
    if (!results_) {
        message("unable to create file: " + fileOfResults_);
        return false;
    }
    return true;
}

void SiteCrawler::writeResultLine(const std::string& line) {
    if (!results_) return;
    std::fwrite(line.data(), 1, line.size(), results_);
    std::fwrite("\r\n", 1, 2, results_);
}

// The lines were written into a temporary file beside the target; it replaces the target in one
// step, so a crash never leaves half a results file.
void SiteCrawler::closeResults() {
    if (!results_) return;
    bool ok = std::fflush(results_) == 0 && ::fsync(fileno(results_)) == 0;
    ok = std::fclose(results_) == 0 && ok;
    results_ = nullptr;
    std::error_code ec;
    if (ok) std::filesystem::rename(resultsTemp_, resultsTarget_, ec);
    if (!ok || ec) {
        std::filesystem::remove(resultsTemp_, ec);
        message("unable to write file: " + resultsTarget_.string());
    }
}

bool SiteCrawler::Execute(const std::string& address) {
    if (!address.empty()) StartingUrl = address;
    return Start();
}

bool SiteCrawler::Start() {
    if (inStart_) return true;
    inStart_ = true;
    bool result = true;
    bool openedHere = false;
    if (!dwnld_.Stopping() && !results_ && !fileOfResults_.empty()) {
        if (!openResults()) {
            inStart_ = false;
            return false;
        }
        openedHere = true;
    }
    if (StartingUrl.empty()) {
        message("no URL specified");
        result = false;
    } else if (!startParser_.Parse(StartingUrl)) {
        message("Invalid Url : " + StartingUrl);
        result = false;
    }
    if (result) {
        int index = 0, insertPos = 0;
        if (!visitedSet_.Find(StartingUrl, index, true, insertPos))
            dwnld_.EnqueueUrl(StartingUrl, StartingUrl, 1, 0);
    } else if (openedHere) {
        // Nothing starts: no results file is left behind.
        std::fclose(results_);
        results_ = nullptr;
        std::error_code ec;
        std::filesystem::remove(resultsTemp_, ec);
    }
    inStart_ = false;
    return result;
}

bool SiteCrawler::Stop() {
    if (!dwnld_.Running() || dwnld_.Stopping()) return false;
    closeResults();
    dwnld_.SetStopping(true);
    return true;
}

void SiteCrawler::timerTick() {
    if (inTimer_) return;
    inTimer_ = true;
    // The guard is released and the results file closed even when a handler throws.
    struct Release {
        SiteCrawler& self;
        ~Release() {
            self.inTimer_ = false;
            if (std::uncaught_exceptions() > 0) self.closeResults();
        }
    } release{*this};
    if (!dwnld_.Running()) return;
    dwnld_.Tick();
    if (!dwnld_.Stats()) {
        dwnld_.SetRunning(false);
        closeResults();
    }
}

void SiteCrawler::pageDone(PageFetcher& slot) {
    const std::string pageAddress = slot.Url.GetUrl();
    if (OnPageReceived) OnPageReceived(*this, slot.Url.HostName, pageAddress, slot.Headers, slot.Document);
    if (OnMetaTag) {
        HeadScan(slot.Document, [&](const HeadTag& t) {
            OnMetaTag(*this, MetaTag{pageAddress, slot.Referer, t.tagType, t.attrib[0], t.value[0], t.attrib[1],
                                      t.value[1], t.attrib[2], t.value[2]});
        });
    }
    UrlParts scratch;
    std::string text = Normalize(slot.Document, true, false);
    if (pageAddress.size() >= 10 && asciiLower(pageAddress.substr(pageAddress.size() - 10)) == "robots.txt")
        ProcessLink(pageAddress, ' ', slot, pageAddress, scratch);
    if (MarkTags(text)) {
        BalanceMarkers(text);
        ParseLinks(
            text, slot.Url, [this] { return dwnld_.Stopping(); },
            [&](const std::string& value, char code) { ProcessLink(value, code, slot, pageAddress, scratch); });
    }
}

void SiteCrawler::ProcessLink(const std::string& value, char code, PageFetcher& page, const std::string& pageAddress,
                           UrlParts& scratch) {
    bool accept = true;
    bool isWeb = true;
    std::string type = "unknown";
    std::string address = ResolveLink(page.Url, value, type);
    if (address.empty()) return;

    const std::string lower = asciiLower(address);
    auto containsWordOf = [&](const StringList& words) {
        for (const auto& w : words.items())
            if (!w.empty() && lower.find(w) != std::string::npos) return true;
        return false;
    };
    if (KeywordsFilterEnabled && KeywordFilterList.Count() > 0 && containsWordOf(KeywordFilterList)) return;
    if (KeywordsLimiterEnabled && KeywordLimiterList.Count() > 0 && !containsWordOf(KeywordLimiterList)) return;

    std::string scheme = "http";
    if (type == "mail") {
        isWeb = false;
    } else {
        UrlClass cls = ClassifyUrl(address);
        type = std::move(cls.type);
        scheme = std::move(cls.scheme);
        if (type == "unknown") return;
    }
    const bool linkParsed = scratch.Parse(address);
    // An address that does not split cannot be judged against the site: it is refused (a mail
    // address, which never splits, is still reported where all links are).
    if (!linkParsed && type != "mail") return;
    if (scheme.rfind("http", 0) != 0) isWeb = false;

    bool newHost = false;
    if (isWeb) {
        if (!address.empty() && address.back() == ')') address.pop_back();
        int index = 0, insertPos = 0;
        newHost = !hostSet_.Find(scratch.HostName, index, true, insertPos);
    }
    {
        int index = 0, insertPos = 0;
        if (visitedSet_.Find(address, index, true, insertPos)) return;
    }

    const bool sameSite = linkParsed && scratch.Domain == startParser_.Domain;
    const bool onInitialPath = sameSite && address.find(startParser_.UrlPath) != std::string::npos;
    const bool sameSiteAsPage = linkParsed && scratch.Domain == page.Url.Domain;
    const bool onPagePath = sameSiteAsPage && address.find(page.Url.UrlPath) != std::string::npos;
    bool follow = true;
    switch (linkScan) {
        case LinkScan::scanAllLinks: follow = true; break;
        case LinkScan::scanInitialSite: follow = sameSite; break;
        case LinkScan::scanInitialPath: follow = onInitialPath; break;
    }
    bool report = true;
    switch (linkReport) {
        case LinkReport::reportAllLinks: report = true; break;
        case LinkReport::reportCurrentSiteLinks: report = sameSiteAsPage; break;
        case LinkReport::reportCurrentPathLinks: report = onPagePath; break;
    }

    if (report) {
        FoundLink link;
        link.UrlFound = address;
        link.TypeLink = type;
        link.FromUrl = pageAddress;
        if (type != "mail") {
            link.HostName = scratch.HostName;
            link.UrlPath = scratch.UrlPath;
            link.UrlPathWithFile = scratch.UrlPathWithFile;
            link.ExtraInfos = scratch.ExtraInfos;
        }
        link.WriteToFile = "x";
        link.HrefOrSrc = code == kMarkHref ? 'H' : code == kMarkSrc ? 'S' : ' ';
        link.CountArea = 0;
        link.FollowIfHtmlLink = accept;
        if (!(TypeFilterEnabled && !TypeList.Contains(type)) && OnLinkFound) OnLinkFound(*this, link);
        if (results_) {
            if (link.WriteToFile == "x")
                writeResultLine("\"" + type + "\";\"" + address + "\"");
            else if (!link.WriteToFile.empty())
                writeResultLine(link.WriteToFile);
        }
        accept = link.FollowIfHtmlLink;
    }

    if (accept && isWeb && type == "htm" && follow) {
        // The robots.txt of the link's own server: its scheme and port count (a site on port 8080
        // or on https has no robots.txt at http://host/).
        if (newHost && SeekRobotsTxt)
            dwnld_.EnqueueUrl(scratch.origin + "/robots.txt", "", page.Depth + 1, dwnld_.Retries);
        if (dwnld_.QueueCount() < maxQueueSize_ && dwnld_.DepthSearchLevel > page.Depth && !dwnld_.Stopping())
            dwnld_.EnqueueUrl(address, pageAddress, page.Depth + 1, 0);
    }
}

}  // namespace pomwix
