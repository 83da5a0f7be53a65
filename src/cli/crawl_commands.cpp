// pomwix-cli crawl and robots: the sitemap page and the robots.txt button from a terminal.
#include "cli/cli_context.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "crawler/site_crawler.h"
#include "platform/event_loop.h"
#include "platform/http_transport.h"
#include "platform/paths.h"
#include "sitemap/sitemap_writer.h"

namespace pomwix::cli {

namespace {

// Set by SIGINT/SIGTERM; the loop polls it (a signal handler may not touch the loop).
std::atomic<bool> interruptRequested{false};

extern "C" void onInterrupt(int sig) {
    interruptRequested.store(true);
    // A second Ctrl-C ends the program the ordinary way.
    std::signal(sig, SIG_DFL);
}

struct CrawlOptions {
    std::string url;
    int maxLinks = kMinLinkLimit;
    std::string changefreq = "daily";
    std::string out;
    std::string results;
};

int runCrawl(const CrawlOptions& o) {
    if (o.url.empty()) return badInput("请在信息描述中输入网址");
    const ChangeFreq freq = o.changefreq == "weekly"    ? ChangeFreq::Weekly
                            : o.changefreq == "monthly" ? ChangeFreq::Monthly
                            : o.changefreq == "yearly"  ? ChangeFreq::Yearly
                                                        : ChangeFreq::Daily;
    const std::filesystem::path workDir = defaultWorkDir();
    const std::filesystem::path outPath = o.out.empty() ? workDir / std::string(kSitemapFileName) : std::filesystem::absolute(o.out);
    const std::filesystem::path resultsPath =
        o.results.empty() ? workDir / std::string(kResultsFileName) : std::filesystem::absolute(o.results);

    PlainEventLoop loop;
    HttpTransport transport(loop);
    SiteCrawler crawler(loop, transport);
    // The sitemap page's settings of the crawler.
    crawler.SetTimeOut(300);
    crawler.SetFileOfResults(resultsPath.string());
    crawler.SetRetries(3);
    crawler.linkScan = LinkScan::scanInitialSite;
    crawler.linkReport = LinkReport::reportCurrentSiteLinks;
    crawler.SetDepthSearchLevel(3);
    crawler.SetMaxQueueSize(5000);
    crawler.SetConcurrentDownloads(6);

    SitemapPage page;
    std::string startError;
    int exitCode = kExitOk;
    int done = 0, inQueue = 0, errors = 0;
    auto lastProgress = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    auto printProgress = [&](bool force) {
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - lastProgress < std::chrono::milliseconds(500)) return;
        lastProgress = now;
        std::cerr << "pages done " << done << ", queued " << inQueue << ", errors " << errors << ", in sitemap "
                  << page.mapcount() << '\n';
    };

    bool started = false;
    crawler.OnMessage = [&](const std::string& text) {
        if (!started) {
            startError = text;  // the refused start's one line, below
            return;
        }
        // During the crawl only a file that could not be written is reported.
        std::cerr << "pomwix-cli: " << text << '\n';
        exitCode = kExitFailed;
    };
    crawler.OnUpdatedStats = [&](SiteCrawler&, int q, int, int, int d, int, int e) {
        inQueue = q;
        done = d;
        errors = e;
        printProgress(false);
    };
    // Pages that could not be had, one line each (the count is in the progress line).
    crawler.OnError = [](DownloadScheduler&, const std::string& url, int code, const std::string& message) {
        std::cerr << "pomwix-cli: " << url;  // a time-out's text is "timeout : " + address
        if (message == "ERROR")
            std::cerr << ": status " << code;
        else if (message.empty())
            std::cerr << ": failed" << (code ? ", status " + std::to_string(code) : std::string());
        std::cerr << '\n';
    };
    auto stopsm = [&] {
        if (crawler.Stop()) std::cerr << "    正在终止...\n";
    };
    crawler.OnLinkFound = [&](SiteCrawler&, FoundLink& link) {
        if (page.linkFound(link.UrlFound).stop) stopsm();
    };
    crawler.OnWorking = [&](DownloadScheduler&, bool working) {
        if (working) return;  // shown once the start has been accepted
        printProgress(true);
        auto written = writeWorkFile(outPath.parent_path().empty() ? "." : outPath.parent_path(),
                                     outPath.filename().string(), page.finish());
        if (!written) {
            std::cerr << "pomwix-cli: " << written.error().message << '\n';
            exitCode = kExitFailed;
        } else {
            std::cout << "    完成!\nSitemap 提取完成!\n文件自动保存为" << written->string() << '\n';
        }
        loop.quit();
    };

    page.start(o.url, o.maxLinks, freq);
    if (!crawler.Execute(page.startAddress())) return badInput(startError.empty() ? "the crawl did not start" : startError);
    started = true;
    std::cerr << "    正在检查网址...\n   连接提取中...\n";

    interruptRequested.store(false);
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    const auto poll = loop.startTimer(std::chrono::milliseconds(100), true, [&] {
        if (interruptRequested.exchange(false)) stopsm();
    });
    loop.run();
    loop.cancelTimer(poll);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    return exitCode;
}

int runRobots(const std::string& url, const std::string& out) {
    const std::string text = robotsTxt(url);
    if (text.empty()) return badInput("请在信息描述中输入网址");
    const std::filesystem::path path = out.empty() ? defaultWorkDir() / std::string(kRobotsFileName) : std::filesystem::absolute(out);
    auto written = writeWorkFile(path.parent_path().empty() ? "." : path.parent_path(), path.filename().string(), text);
    if (!written) {
        std::cerr << "pomwix-cli: " << written.error().message << '\n';
        return kExitFailed;
    }
    std::cout << "robots.txt生成成功!\n文件自动保存为" << written->string() << '\n';
    return kExitOk;
}

}  // namespace

void addCrawlCommands(CLI::App& app, Context& ctx) {
    auto opts = std::make_shared<CrawlOptions>();
    CLI::App* crawl = app.add_subcommand("crawl", "crawl a site and write its sitemap (sitemaps.xml in the work folder)");
    crawl->add_option("--url", opts->url, "the site address, e.g. http://www.example.com/")->required();
    crawl->add_option("--max-links", opts->maxLinks, "most entries after the start page")
        ->check(CLI::Range(kMinLinkLimit, kMaxLinkLimit));
    crawl->add_option("--changefreq", opts->changefreq, "how often the pages change")
        ->check(CLI::IsMember({"daily", "weekly", "monthly", "yearly"}));
    crawl->add_option("--out", opts->out, "the sitemap file (default: sitemaps.xml in the home folder)");
    crawl->add_option("--results", opts->results, "the results file (default: results.txt in the home folder)");
    crawl->callback([opts, &ctx] { ctx.run = [opts] { return runCrawl(*opts); }; });

    auto robotsUrl = std::make_shared<std::string>();
    auto robotsOut = std::make_shared<std::string>();
    CLI::App* robots = app.add_subcommand("robots", "write a robots.txt that points to the sitemap");
    robots->add_option("--url", *robotsUrl, "the site address")->required();
    robots->add_option("--out", *robotsOut, "the robots.txt file (default: robots.txt in the home folder)");
    robots->callback([robotsUrl, robotsOut, &ctx] { ctx.run = [robotsUrl, robotsOut] { return runRobots(*robotsUrl, *robotsOut); }; });
}

}  // namespace pomwix::cli
