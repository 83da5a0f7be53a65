// Crawls of a loopback site: the crawler component, its scheduler and its fetcher against a
// server of the test. The event loop's clock is the test's, so ticks and time-outs cost no real
// time; the server answers in real time.
#include <gtest/gtest.h>

#include <cstdlib>

#include <map>
#include <optional>
#include <mutex>
#include <set>

#include "crawler/site_crawler.h"
#include "support/loopback_server.h"
#include "support/manual_event_loop.h"
#include "platform/files.h"
#include "support/run_process.h"

namespace pomwix {
namespace {

using namespace std::chrono_literals;
using test::httpResponse;
using test::LoopbackServer;
using test::ReceivedRequest;

// Path -> answer. Paths not in the map get a 404 page.
using Site = std::map<std::string, std::string>;

// A 200 answer whose body wraps the given markup in html and body tags.
std::string html(const std::string& body) { return httpResponse(200, "<html><body>" + body + "</body></html>"); }

// What the crawler's events reported during a crawl. Tests reset it with `rec = {}` before
// crawling again.
struct CrawlRecord {
    std::vector<std::string> found;  // urlFound of every linkFound, in order
    // The typeLink reported for each found address; a later report for the same address overwrites
    // an earlier one.
    std::map<std::string, std::string> types;
    // Address, status and kind of each pageFailed report, in the order they came.
    std::vector<std::tuple<std::string, int, PageFailureKind>> errors;
    int workingTrue = 0, workingFalse = 0;
    // Last values seen by statsChanged, which copies all four counts each time it is called.
    int done = 0, retries = 0, errorCount = 0, notFound = 0;
    // Empty until the finished event gives the crawl's end.
    std::optional<CrawlEnd> end;
};

class CrawlTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so the loop exists before the transport and the
    // crawler that take it, and the transport exists before the crawler.
    ManualEventLoop loop;
    HttpTransport transport{loop};
    SiteCrawler crawler{loop, transport};
    CrawlRecord rec;

    void SetUp() override {
        // The sitemap page's settings.
        crawler.setLinkScan(LinkScan::InitialSite);
        crawler.setLinkReport(LinkReport::CurrentSiteLinks);
        // The found address and its type go into `rec`.
        events.linkFound = [this](FoundLink& l) {
            rec.found.emplace_back(l.urlFound);
            rec.types[std::string(l.urlFound)] = l.typeLink;
        };
        events.pageFailed = [this](const PageFailure& f) { rec.errors.emplace_back(f.address, f.status, f.kind); };
        events.started = [this] { ++rec.workingTrue; };
        events.finished = [this](const CrawlEnd& end) {
            ++rec.workingFalse;
            rec.end = end;
        };
        events.statsChanged = [this](const CrawlStats& s) {
            rec.done = s.done;
            rec.retries = s.retries;
            rec.errorCount = s.errors;
            rec.notFound = s.notFound;
        };
        // The crawler is given the handlers only after all of them are set. Tests that replace a
        // handler later call setEvents again.
        crawler.setEvents(events);
    }
    // Kept as a member so a test can replace one handler and hand the whole set back.
    CrawlerEvents events;

    // Ticks the crawler (200 ms of the test's clock each) while serving the transport's
    // completions, until the crawl has ended; bounded in real time.
    bool runCrawl(std::chrono::seconds limit = 20s) {
        // Bounds the loop in real time, whatever the test's clock shows.
        const auto end = std::chrono::steady_clock::now() + limit;
        // The first tick lets the crawl begin its work.
        loop.advance(200ms);
        while (crawler.running() && std::chrono::steady_clock::now() < end) {
            // Up to 20 ms of real time per tick while transfers run: the test's clock runs at
            // most ten times faster than the server can answer.
            const std::size_t before = transport.active();
            // Serves completions until a transfer starts or ends, or until the real-time bound
            // passes, whichever comes first.
            loop.runUntil([&] { return transport.active() != before; }, 20ms);
            loop.advance(200ms);
        }
        // False when the real-time limit ended the loop while the crawl was still running.
        return !crawler.running();
    }

    // Copies the site into the responder, so the map need not outlive the caller. The target
    // includes any query string, so "/list.php?page=2" is a key of its own.
    static LoopbackServer::Responder serve(const Site& site) {
        return [site](const ReceivedRequest& r, LoopbackServer&) {
            auto it = site.find(r.target());
            return it != site.end() ? it->second : httpResponse(404, "<html>missing</html>");
        };
    }
};

// The targets a server received, one entry per request, so repeated fetches of one path count
// separately.
std::multiset<std::string> targets(const LoopbackServer& s) {
    std::multiset<std::string> out;
    for (const auto& r : s.requests()) out.insert(r.target());
    return out;
}

TEST_F(CrawlTest, FollowsSameSiteLinksToTheDepthAndReportsEachOnce) {
    const Site site = {
        {"/", html("<a href=\"a.html\">a</a> <a href='/b/'>b</a> <img src=\"logo.gif\"> "
                   "<a href=\"http://other.example.net/x.html\">x</a> <a href=\"mailto:me@example.com\">m</a> "
                   "<a href=\"a.html\">again</a> <a href=\"list.php?page=2\">q</a>")},
        {"/a.html", html("<a href=\"c.html\">c</a> <a href=\"/\">home</a> <a href=\"A.HTML\">case</a>")},
        {"/b/", html("<a href=\"d.html\">d</a>")},
        {"/list.php?page=2", html("<a href=\"e.html\">e</a>")},
        {"/c.html", html("<a href=\"deep.html\">deep</a>")},
        {"/b/d.html", html("")},
        {"/e.html", html("")},
    };
    // Depth 3 reaches every page, while depth 1 reaches only the start page's links. A new server
    // for each depth keeps the request counts apart.
    for (int depth : {3, 1}) {
        SCOPED_TRACE(depth);
        LoopbackServer server(serve(site));
        rec = {};
        crawler.setDepthSearchLevel(depth);
        const std::string start = server.url("/");
        ASSERT_TRUE(crawler.execute(start));
        EXPECT_TRUE(crawler.execute(start));  // the same address again: queued once
        ASSERT_TRUE(runCrawl());
        EXPECT_EQ(rec.workingTrue, 1);
        EXPECT_EQ(rec.workingFalse, 1);
        EXPECT_FALSE(crawler.timerRunning());  // the timer ends with the crawl

        // The start address without its trailing slash; the paths below are appended to it.
        const std::string base = start.substr(0, start.size() - 1);
        // The start page's own links. The other host's page, the mail address and the second
        // a.html are not among them.
        std::vector<std::string> expectFound = {base + "/a.html", base + "/b/", base + "/logo.gif",
                                                base + "/list.php?page=2"};
        std::multiset<std::string> expectFetched = {"/"};
        if (depth == 3) {
            // At depth 3 the deeper pages are reported as well. deep.html is found on c.html but
            // lies at depth 4, so it is not fetched.
            for (const char* p : {"/c.html", "/b/d.html", "/e.html", "/deep.html"}) expectFound.push_back(base + p);
            expectFetched.insert({"/a.html", "/b/", "/list.php?page=2", "/c.html", "/b/d.html", "/e.html"});
        }
        std::sort(expectFound.begin(), expectFound.end());
        auto found = rec.found;
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expectFound);  // no other site, no mail, no repeat, no case twin
        EXPECT_EQ(rec.types[base + "/logo.gif"], "gif");
        // An address with a query string is typed htm.
        EXPECT_EQ(rec.types[base + "/list.php?page=2"], "htm");
        EXPECT_EQ(targets(server), expectFetched);  // the picture and the depth-4 page are not fetched
        EXPECT_EQ(rec.done, static_cast<int>(expectFetched.size()));

        for (const auto& r : server.requests()) {
            // Every fetch is a plain HTTP/1.0 GET carrying the crawler's User-Agent.
            EXPECT_EQ(r.requestLine, "GET " + r.target() + " HTTP/1.0");
            EXPECT_EQ(r.header("User-Agent"), "www.pomwix.example sitemap robot");
            if (r.target() == "/") {
                // The start page's Referer is its own address. A found page's Referer is the page
                // that linked to it.
                EXPECT_EQ(r.header("Referer"), start);
            }
            if (r.target() == "/c.html") {
                EXPECT_EQ(r.header("Referer"), base + "/a.html");
            }
        }
        // Every fetch on a fresh connection.
        EXPECT_EQ(server.connectionCount(), server.requestCount());
    }
}

TEST_F(CrawlTest, RetriesFailuresButNotErrorPagesOrOtherContent) {
    // The zero byte is appended after construction because a string literal would end at it.
    std::string nul = "<html><a href=\"one.html\">1</a>";
    nul += '\0';
    nul += "<a href=\"two.html\">2</a></html>";
    const Site site = {
        {"/", html("<a href=\"busy.html\">503</a> <a href=\"gone.html\">404</a> <a href=\"empty.html\">0</a> "
                   "<a href=\"notes.html\">text</a> <a href=\"nul.html\">nul</a> <a href=\"long.html\">h</a> "
                   "<a href=\"moved.html\">m</a> <a href=\"http://127.0.0.1:1/dead.html\">no server</a>")},
        {"/moved.html", httpResponse(301, "<html>moved</html>", "Location: /target.html\r\n")},
        {"/target.html", html("<a href=\"four.html\">4</a>")},
        {"/four.html", html("")},
        {"/busy.html", httpResponse(503, "<html>busy</html>")},
        {"/empty.html", httpResponse(200, "")},
        {"/notes.html", httpResponse(200, "<a href=\"hidden.html\">", "", "text/plain")},
        {"/nul.html", httpResponse(200, nul)},
        // Headers far longer than 2048 bytes, as modern sites send them.
        {"/long.html",
         httpResponse(200, "<a href=\"three.html\">3</a>", "X-Filler: " + std::string(5000, 'f') + "\r\n")},
        {"/one.html", html("")},
        {"/two.html", html("")},
        {"/three.html", html("")},
    };
    LoopbackServer server(serve(site));
    const std::string start = server.url("/");
    const std::string base = start.substr(0, start.size() - 1);
    ASSERT_TRUE(crawler.execute(start));
    ASSERT_TRUE(runCrawl());

    const auto fetched = targets(server);
    // With three retries, busy.html and empty.html are each fetched four times.
    EXPECT_EQ(fetched.count("/busy.html"), 4u);   // Retries 3: four attempts
    EXPECT_EQ(fetched.count("/empty.html"), 4u);  // an empty body is a failure too
    EXPECT_EQ(fetched.count("/gone.html"), 1u);
    EXPECT_EQ(fetched.count("/notes.html"), 1u);  // not HTML: skipped, not retried
    EXPECT_EQ(fetched.count("/hidden.html"), 0u);
    EXPECT_EQ(fetched.count("/two.html"), 1u);    // the zero byte did not cut the body
    EXPECT_EQ(fetched.count("/three.html"), 1u);  // long headers did not fail the fetch
    EXPECT_EQ(fetched.count("/moved.html"), 1u);  // the redirect is followed, and the page's links
    EXPECT_EQ(fetched.count("/target.html"), 1u);
    EXPECT_EQ(fetched.count("/four.html"), 1u);
    // Nine retries: three each for busy.html, empty.html and the address on port 1.
    EXPECT_EQ(rec.retries, 9);
    // The three errors come from the same three addresses after their last retry. gone.html is not
    // retried and goes to notFound.
    EXPECT_EQ(rec.errorCount, 3);
    EXPECT_EQ(rec.notFound, 1);  // counted apart from the errors
    using E = std::tuple<std::string, int, PageFailureKind>;
    std::set<E> errors(rec.errors.begin(), rec.errors.end());
    // A fetch that got no answer reports status 0, not that of the slot's previous page.
    const auto error = PageFailureKind::Error;
    EXPECT_EQ(errors,
              (std::set<E>{E{base + "/busy.html", 503, error}, E{base + "/gone.html", 404, PageFailureKind::NotFound},
                           E{base + "/empty.html", 200, error}, E{"http://127.0.0.1:1/dead.html", 0, error}}));
}

TEST_F(CrawlTest, TimeOutAbortsTheFetchOnceAndCountsAnError) {
    LoopbackServer server([](const ReceivedRequest& r, LoopbackServer& s) {
        if (r.target() == "/slow.html") {
            // Held for 30 s of real time, far beyond the 10 s limit. The ticks pass that limit on
            // the test's clock within a few real seconds.
            s.holdUntilReleased(30s);
            return html("late");
        }
        return html("<a href=\"slow.html\">slow</a> <a href=\"ok.html\">ok</a>");
    });
    crawler.setTimeOut(10);
    crawler.setTimeOut(5);  // refused: at least 10 seconds
    EXPECT_EQ(crawler.timeOut(), 10);
    const std::string start = server.url("/");
    ASSERT_TRUE(crawler.execute(start));
    ASSERT_TRUE(runCrawl());
    // Lets the held answer end now that the crawl is over.
    server.release();
    ASSERT_EQ(rec.errors.size(), 1u);
    // A time-out reports status 0 and TimedOut. It is neither retried (no retries counted) nor
    // fetched again.
    EXPECT_EQ(rec.errors[0], std::make_tuple(server.url("/slow.html"), 0, PageFailureKind::TimedOut));
    EXPECT_EQ(rec.errorCount, 1);
    EXPECT_EQ(rec.retries, 0);
    EXPECT_EQ(targets(server).count("/slow.html"), 1u);
    // Both the start page and ok.html count as done.
    EXPECT_EQ(rec.done, 2);
}

TEST_F(CrawlTest, StopEndsTheCrawlThroughTheQuietTicks) {
    Site site;
    std::string links;
    // Fifty links, each leading to a page with one more link, so without a stop the crawl would
    // need about a hundred fetches.
    for (int i = 0; i < 50; ++i) {
        links += "<a href=\"p" + std::to_string(i) + ".html\">p</a> ";
        site["/p" + std::to_string(i) + ".html"] = html("<a href=\"q" + std::to_string(i) + ".html\">q</a>");
    }
    site["/"] = html(links);
    LoopbackServer server(serve(site));
    const std::string start = server.url("/");
    int reportsAfterStop = 0;
    bool stopped = false;
    // Stops the crawl at its first reported link. A second stop while stopping returns false.
    events.linkFound = [&](FoundLink&) {
        if (stopped) ++reportsAfterStop;
        if (!stopped) {
            EXPECT_TRUE(crawler.stop());
            EXPECT_FALSE(crawler.stop());  // already stopping
            stopped = true;
        }
    };
    crawler.setEvents(events);
    ASSERT_TRUE(crawler.execute(start));
    ASSERT_TRUE(runCrawl());
    EXPECT_TRUE(stopped);
    EXPECT_EQ(reportsAfterStop, 0);  // the page's analysis ends at once
    EXPECT_EQ(rec.workingFalse, 1);
    // Only the start page was fetched.
    EXPECT_EQ(targets(server), std::multiset<std::string>{"/"});
    EXPECT_FALSE(crawler.stop());  // nothing runs any more
}

TEST_F(CrawlTest, FiltersAndResultsFile) {
    const Site site = {
        {"/", html("<a href=\"stats.html\">s</a> <a href=\"page.html\">p</a> <img src=\"pic.gif\"> "
                   "<a href=\"mine.html\">m</a> <a href=\"doc.pdf\">d</a> <a href=\"quiet.html\">q</a>")},
        {"/page.html", html("")},
        {"/quiet.html", html("")},
        {"/mine.html", html("")},
        {"/stats.html", html("")},
    };
    LoopbackServer server(serve(site));
    test::TempDir dir;
    crawler.setFileOfResults((dir / "results.txt").string());
    crawler.setKeywordsFilterEnabled(true);  // the default words: track, hitbox, referer, stat, count
    crawler.setTypeFilterEnabled(true);
    // One type per line. "GIF" keeps pic.gif, so case does not matter; pdf is not on the list.
    crawler.setTypeList("GIF\n\nhtm\n");
    events.linkFound = [&](FoundLink& l) {
        rec.found.emplace_back(l.urlFound);
        if (l.urlFound.ends_with("mine.html")) {
            // A handler may replace the line written for a link and forbid following it.
            l.writeToFile = "my own line";
            l.followIfHtmlLink = false;
        }
        if (l.urlFound.ends_with("quiet.html")) l.writeToFile.clear();  // no line, still followed
    };
    crawler.setEvents(events);
    const std::string start = server.url("/");
    const std::string base = start.substr(0, start.size() - 1);
    ASSERT_TRUE(crawler.execute(start));
    ASSERT_TRUE(runCrawl());
    // stats.html is dropped by the keyword filter and doc.pdf by the type filter. The remaining
    // links come in page order.
    EXPECT_EQ(rec.found, (std::vector<std::string>{base + "/page.html", base + "/pic.gif", base + "/mine.html",
                                                   base + "/quiet.html"}));
    // mine.html is not fetched because its handler forbade it. quiet.html is still fetched.
    EXPECT_EQ(targets(server), (std::multiset<std::string>{"/", "/page.html", "/quiet.html"}));
    auto text = readFile(dir / "results.txt").value();
    // The type filter keeps the pdf from the handler, not from the results file.
    EXPECT_EQ(text, "\"htm\";\"" + base + "/page.html\"\r\n\"gif\";\"" + base + "/pic.gif\"\r\nmy own line\r\n" +
                        "\"pdf\";\"" + base + "/doc.pdf\"\r\n");
    // No file named after the results with ".part" added remains once the crawl is over.
    EXPECT_FALSE(std::filesystem::exists(dir / "results.txt.part"));
}

TEST_F(CrawlTest, RefusedStartsSayWhy) {
    std::vector<std::string> messages;
    for (const char* address : {"", "www.example.com/index.html", "http://127.0.0.1:1/"}) {
        // Only the third address, the one starting with 'h', gets a results file it cannot create.
        // Its refusal comes from that file before any connection is tried.
        if (*address == 'h') crawler.setFileOfResults("/nonexistent-folder-for-test/results.txt");
        Status s = crawler.execute(address);
        ASSERT_FALSE(s.ok());
        messages.push_back(s.error().message);
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"no URL specified", "Invalid Url : www.example.com/index.html",
                                                  "unable to create file: /nonexistent-folder-for-test/results.txt"}));
    EXPECT_FALSE(crawler.running());
    EXPECT_FALSE(crawler.timerRunning());  // no timer runs without a crawl
}

TEST_F(CrawlTest, CredentialsAreSentOnA401AndASecond401Fails) {
    LoopbackServer server([](const ReceivedRequest& r, LoopbackServer&) {
        if (r.header("Authorization") == "Basic dTpw")  // u:p
            return html(r.target() == "/" ? "<a href=\"in.html\">in</a>" : "");
        // Any request without the expected credentials gets a 401 with a Basic challenge.
        return httpResponse(401, "<html>who?</html>", "WWW-Authenticate: Basic realm=\"site\"\r\n");
    });
    crawler.setUserName("u");
    crawler.setPassword("p");
    ASSERT_TRUE(crawler.execute(server.url("/")));
    ASSERT_TRUE(runCrawl());
    // Both pages are fetched once the challenge has been answered.
    EXPECT_EQ(rec.done, 2);
    EXPECT_TRUE(rec.errors.empty());

    rec = {};
    // With a wrong password each attempt ends in 401. After three retries it becomes one error,
    // and no page counts as done.
    crawler.setPassword("wrong");
    ASSERT_TRUE(crawler.execute(server.url("/")));
    ASSERT_TRUE(runCrawl());
    EXPECT_EQ(rec.done, 0);
    EXPECT_EQ(rec.retries, 3);
    ASSERT_EQ(rec.errors.size(), 1u);
    EXPECT_EQ(rec.errors[0], std::make_tuple(server.url("/"), 401, PageFailureKind::Error));
}

// Credentials in the start address serve its server's pages, whose links never carry them, and are
// forgotten by the next crawl.
TEST_F(CrawlTest, CredentialsOfTheStartAddressServeItsPagesOnly) {
    LoopbackServer server([](const ReceivedRequest& r, LoopbackServer&) {
        if (r.header("Authorization") == "Basic dTpw")  // u:p
            return html(r.target() == "/" ? "<a href=\"in.html\">in</a>" : "");
        return httpResponse(401, "<html>who?</html>", "WWW-Authenticate: Basic realm=\"site\"\r\n");
    });
    // The user and password are given inside the start address itself.
    ASSERT_TRUE(crawler.execute("http://u:p@127.0.0.1:" + std::to_string(server.port()) + "/"));
    ASSERT_TRUE(runCrawl());
    EXPECT_EQ(rec.done, 2);
    // The found link is reported in plain form, without the credentials.
    EXPECT_EQ(rec.found, std::vector<std::string>{server.url("/in.html")});

    rec = {};
    // The next crawl, started without credentials, gets 401 on its start page: nothing was kept
    // from the earlier crawl.
    ASSERT_TRUE(crawler.execute(server.url("/")));
    ASSERT_TRUE(runCrawl());
    EXPECT_EQ(rec.done, 0);
    ASSERT_EQ(rec.errors.size(), 1u);
    EXPECT_EQ(std::get<1>(rec.errors[0]), 401);
}

TEST_F(CrawlTest, ProxyCredentialsAreSentOnA407AndASecond407Fails) {
    // The test's server plays the proxy: it answers absolute-form requests itself.
    LoopbackServer proxy([](const ReceivedRequest& r, LoopbackServer&) {
        if (r.header("Proxy-Authorization") == "Basic cHU6cHA=")  // pu:pp
            return html(r.target().ends_with("/") ? "<a href=\"in.html\">in</a>" : "");
        return httpResponse(407, "<html>who?</html>", "Proxy-Authenticate: Basic realm=\"proxy\"\r\n");
    });
    crawler.setProxyType(ProxyMode::UseProxy);
    // Proxy host, port, user and password.
    crawler.setProxy("127.0.0.1", proxy.port(), "pu", "pp");
    // Port 1 is never contacted, because every request goes to the proxy.
    const std::string start = "http://127.0.0.1:1/";  // never reached: the proxy answers
    ASSERT_TRUE(crawler.execute(start));
    ASSERT_TRUE(runCrawl());
    EXPECT_EQ(rec.done, 2);
    EXPECT_TRUE(rec.errors.empty());
    // The first request went out without proxy credentials; they follow only after a 407.
    EXPECT_FALSE(proxy.requests().front().hasHeader("Proxy-Authorization"));  // sent only when asked

    rec = {};
    crawler.setProxy("127.0.0.1", proxy.port(), "pu", "wrong");
    ASSERT_TRUE(crawler.execute(start));
    ASSERT_TRUE(runCrawl());
    EXPECT_EQ(rec.done, 0);
    EXPECT_EQ(rec.retries, 3);
    ASSERT_EQ(rec.errors.size(), 1u);
    // The error names the start address with status 407.
    EXPECT_EQ(rec.errors[0], std::make_tuple(start, 407, PageFailureKind::Error));
}

TEST_F(CrawlTest, EachProxyTypeCarriesTheFetches) {
    const Site site = {{"/", html("<a href=\"next.html\">n</a>")}, {"/next.html", html("")}};
    LoopbackServer server(serve(site));
    test::LoopbackProxy proxy;
    crawler.setProxyType(ProxyMode::UseProxy);
    // Empty user and password, so no proxy credentials are sent.
    crawler.setProxy("127.0.0.1", proxy.port(), "", "");
    ASSERT_TRUE(crawler.execute(server.url("/")));
    ASSERT_TRUE(runCrawl());
    EXPECT_EQ(rec.done, 2);
    std::set<std::string> viaProxy;
    for (const auto& r : proxy.requests()) viaProxy.insert(r.target());
    // The proxy saw the absolute addresses of both pages.
    EXPECT_EQ(viaProxy, (std::set<std::string>{server.url("/"), server.url("/next.html")}));

    // Default: the proxy of the environment (this test runs in a process of its own).
    test::LoopbackProxy envProxy;
    ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(envProxy.port())).c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    rec = {};
    // Default takes the proxy from http_proxy at this crawl. The no_proxy variables are cleared
    // above so the loopback address is not exempted.
    crawler.setProxyType(ProxyMode::Default);
    ASSERT_TRUE(crawler.execute(server.url("/")));
    ASSERT_TRUE(runCrawl());
    EXPECT_EQ(rec.done, 2);
    EXPECT_EQ(envProxy.requests().size(), 2u);

    // Direct: no proxy, whatever the environment says.
    rec = {};
    crawler.setProxyType(ProxyMode::Direct);
    ASSERT_TRUE(crawler.execute(server.url("/")));
    ASSERT_TRUE(runCrawl());
    ::unsetenv("http_proxy");
    EXPECT_EQ(rec.done, 2);
    // The Direct crawl left both proxies' counts unchanged: the environment's proxy still holds
    // only the Default crawl's two requests.
    EXPECT_EQ(envProxy.requests().size(), 2u);
    EXPECT_EQ(proxy.requests().size(), 2u);
}

TEST_F(CrawlTest, RobotsTxtOfNewHostsHeadTagsAndPagesReachTheirEvents) {
    const Site site = {
        {"/", html("<head><title>Home</title><meta name=\"keywords\" content=\"k\"></head><a href=\"a.html\">a</a>")},
        {"/a.html", html("")},
        {"/robots.txt", httpResponse(200, "User-agent: *", "", "text/html")},  // a server that calls it HTML
    };
    LoopbackServer server(serve(site));
    crawler.setSeekRobotsTxt(true);
    std::vector<std::string> tags, pages;
    // Records each tag's type and its first value.
    events.metaTag = [&](const MetaTag& t) { tags.push_back(t.tagType + " " + t.tag1stValue); };
    events.pageReceived = [&](const ReceivedPage& page) {
        EXPECT_EQ(page.hostName, "127.0.0.1");
        EXPECT_NE(page.headers.find("Content-Type: text/html"), std::string::npos);
        pages.emplace_back(page.address);
    };
    crawler.setEvents(events);
    ASSERT_TRUE(crawler.execute(server.url("/")));
    ASSERT_TRUE(runCrawl());
    // The start page's title and keywords tags, in page order.
    EXPECT_EQ(tags, (std::vector<std::string>{"TITLE Home", "META keywords"}));
    std::sort(pages.begin(), pages.end());
    // Three deliveries: the two pages and robots.txt, which is fetched for the newly seen host.
    EXPECT_EQ(pages, (std::vector<std::string>{server.url("/"), server.url("/a.html"), server.url("/robots.txt")}));
    // robots.txt is typed txt from its address, even though the server calls it text/html.
    EXPECT_EQ(rec.types[server.url("/robots.txt")], "txt");  // reported from its own delivery
    for (const auto& r : server.requests()) {
        if (r.target() == "/robots.txt") {
            // robots.txt is requested without a Referer.
            EXPECT_FALSE(r.hasHeader("Referer"));
        }
    }
}

}  // namespace
}  // namespace pomwix
