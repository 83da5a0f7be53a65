// pomwix-cli crawl and robots: the sitemap page and the robots.txt button from a terminal.
#include "cli/cli_context.h"
#include "cli/interrupts.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

#include "platform/ascii.h"
#include "platform/event_loop.h"
#include "platform/http_transport.h"
#include "session/sitemap_session.h"

namespace pomwix::cli {

namespace {

// Defaults match the sitemap page: the smallest link limit, daily change frequency, 300 seconds,
// depth 3 and 6 connections.
struct CrawlOptions {
    std::string url;
    int maxLinks = kMinLinkLimit;
    std::string changefreq = "daily";
    std::string out;
    std::string results;
    int timeout = 300;
    int depth = 3;
    int connections = 6;
    bool respectRobots = false;
    bool skipNoindex = false;
    bool lastmod = false;
};

// Prints the session's progress and outcome the way the sitemap page shows them.
class CrawlPrinter final : public SitemapObserver {
public:
    // Holds references only, so session and loop must outlive the printer, as they do in runCrawl.
    CrawlPrinter(SitemapSession& session, PlainEventLoop& loop) : session_(session), loop_(loop) {}

    int exitCode() const { return exitCode_; }

    void statisticsChanged(const SitemapStatistics&) override { printProgress(false); }
    // A timeout gets its own line. Status 0, 2xx or 5xx means the page failed after retries, and a
    // zero status is not printed. Any other status, such as 404, is printed as it is.
    void pageFailed(const CrawlPageFailure& f) override {
        // Pages that could not be had, one line each (the counts are in the progress line).
        if (f.kind == CrawlPageFailure::Kind::TimedOut) {
            std::cerr << "pomwix-cli: timeout : " << f.address << '\n';
        } else if (f.status == 0 || (f.status >= 200 && f.status < 300) || f.status >= 500) {
            // Failed after the retries.
            std::cerr << "pomwix-cli: " << f.address << ": failed"
                      << (f.status ? ", status " + std::to_string(f.status) : std::string()) << '\n';
        } else {
            std::cerr << "pomwix-cli: " << f.address << ": status " << f.status << '\n';
        }
    }
    void stopping() override { std::cerr << "    正在终止...\n"; }
    // Both failures can be reported in one run, and each sets exit status 1. Quitting the loop is
    // what lets runCrawl return.
    void crawlFinished(const SitemapOutcome& outcome) override {
        printProgress(true);
        if (!outcome.results) {
            std::cerr << "pomwix-cli: " << outcome.results.error().message << '\n';
            exitCode_ = kExitFailed;
        }
        if (!outcome.sitemap) {
            std::cerr << "pomwix-cli: " << outcome.sitemap.error().message << '\n';
            exitCode_ = kExitFailed;
        } else {
            std::cout << "    完成!\nSitemap 提取完成!\n文件自动保存为" << outcome.sitemap->string() << '\n';
        }
        loop_.quit();
    }

private:
    void printProgress(bool force) {
        const auto now = std::chrono::steady_clock::now();
        // Progress prints at most every 500 ms unless forced, so the final totals always appear.
        if (!force && now - lastProgress_ < std::chrono::milliseconds(500)) return;
        lastProgress_ = now;
        const SitemapStatistics& s = session_.statistics();
        std::cerr << "pages done " << s.done << ", queued " << s.inQueue << ", not found " << s.notFound << ", errors "
                  << s.errors << ", in sitemap " << s.inSitemap << '\n';
    }

    SitemapSession& session_;
    PlainEventLoop& loop_;
    int exitCode_ = kExitOk;
    // Starts one second in the past, so the first statistics change prints at once.
    std::chrono::steady_clock::time_point lastProgress_ = std::chrono::steady_clock::now() - std::chrono::seconds(1);
};

int runCrawl(const CrawlOptions& o) {
    if (o.url.empty()) return badInput(std::string(kNoSiteAddressText));
    SitemapSettings settings;
    settings.siteAddress = o.url;
    settings.linkLimit = o.maxLinks;
    // Any other text falls back to Daily; the option check only lets the four names through.
    settings.changeFreq = o.changefreq == "weekly"    ? ChangeFreq::Weekly
                          : o.changefreq == "monthly" ? ChangeFreq::Monthly
                          : o.changefreq == "yearly"  ? ChangeFreq::Yearly
                                                      : ChangeFreq::Daily;
    settings.sitemapFile = o.out;
    settings.resultsFile = o.results;
    settings.timeoutSeconds = o.timeout;
    settings.depth = o.depth;
    settings.connections = o.connections;
    settings.respectRobots = o.respectRobots;
    settings.skipNoindex = o.skipNoindex;
    settings.lastmod = o.lastmod;

    BlockedInterrupts blocked;  // first: the transport's thread inherits the blocked signals
    PlainEventLoop loop;
    HttpTransport transport(loop);
    SitemapSession session(loop, transport);
    session.setSettings(std::move(settings));
    CrawlPrinter printer(session, loop);
    Subscription subscription = session.subscribe(printer);

    // A refused start returns exit 2 before the loop runs and before interrupts are watched.
    if (Status s = session.start(); !s) return badInput(s.error().message);
    std::cerr << "    正在检查网址...\n   连接提取中...\n";

    // Ctrl-C, SIGTERM or a hang-up stops the crawl as the stop button does; the file is still written.
    InterruptWatcher interrupts(blocked, loop, [&session] { session.stop(); });
    // Blocks until crawlFinished quits the loop, including after a stop caused by an interrupt.
    loop.run();
    return printer.exitCode();
}

int runRobots(const std::string& url, const std::string& out) {
    PlainEventLoop loop;
    HttpTransport transport(loop);
    SitemapSession session(loop, transport);
    SitemapSettings settings;
    settings.siteAddress = url;
    settings.robotsFile = out;
    session.setSettings(std::move(settings));
    // An address made only of blanks is refused, just as an empty one is.
    if (trimBlanks(url).empty()) return badInput(std::string(kNoSiteAddressText));
    auto written = session.writeRobotsTxt();
    if (!written) {
        // Invalid input gives exit 2; any other failure, such as a file that cannot be written,
        // gives 1.
        if (written.error().code == ErrorCode::InvalidInput) return badInput(written.error().message);
        std::cerr << "pomwix-cli: " << written.error().message << '\n';
        return kExitFailed;
    }
    std::cout << "robots.txt生成成功!\n文件自动保存为" << written->string() << '\n';
    return kExitOk;
}

}  // namespace

void addCrawlCommands(CLI::App& app, Context& ctx) {
    // Options live in a shared pointer so the run closure stored in ctx still holds them after
    // this function returns.
    auto opts = std::make_shared<CrawlOptions>();
    CLI::App* crawl =
        app.add_subcommand("crawl", "crawl a site and write its sitemap (sitemaps.xml in the home folder)");
    crawl->add_option("--url", opts->url, "the site address, e.g. http://www.example.com/")->required();
    crawl->add_option("--max-links", opts->maxLinks, "most entries after the start page")
        ->check(CLI::Range(kMinLinkLimit, kMaxLinkLimit));
    crawl->add_option("--changefreq", opts->changefreq, "how often the pages change")
        ->check(CLI::IsMember({"daily", "weekly", "monthly", "yearly"}));
    crawl->add_option("--out", opts->out, "the sitemap file (default: sitemaps.xml in the home folder)");
    crawl->add_option("--results", opts->results, "the results file (default: results.txt in the home folder)");
    crawl->add_option("--timeout", opts->timeout, "seconds a page may deliver nothing before it fails (default 300)")
        ->check(CLI::Range(kMinCrawlTimeout, kMaxCrawlTimeout));
    crawl->add_option("--depth", opts->depth, "levels followed from the start page, which is level 1 (default 3)")
        ->check(CLI::Range(1, kMaxCrawlDepth));
    crawl->add_option("--connections", opts->connections, "pages downloaded at once (default 6)")
        ->check(CLI::Range(1, kMaxCrawlConnections));
    crawl->add_flag("--respect-robots", opts->respectRobots,
                    "read the site's robots.txt and neither fetch nor list the pages it disallows");
    crawl->add_flag("--skip-noindex", opts->skipNoindex,
                    "leave out pages marked noindex; list a page under its canonical address");
    crawl->add_flag("--lastmod", opts->lastmod, "write each fetched page's Last-Modified time as <lastmod>");
    crawl->callback([opts, &ctx] { ctx.run = [opts] { return runCrawl(*opts); }; });

    // Separate shared strings keep robots' options apart from crawl's.
    auto robotsUrl = std::make_shared<std::string>();
    auto robotsOut = std::make_shared<std::string>();
    CLI::App* robots = app.add_subcommand("robots", "write a robots.txt that points to the sitemap");
    robots->add_option("--url", *robotsUrl, "the site address")->required();
    robots->add_option("--out", *robotsOut, "the robots.txt file (default: robots.txt in the home folder)");
    robots->callback([robotsUrl, robotsOut, &ctx] {
        ctx.run = [robotsUrl, robotsOut] { return runRobots(*robotsUrl, *robotsOut); };
    });
}

}  // namespace pomwix::cli
