// Whole crawls driven through SitemapSession against loopback sites: the sitemap written (every
// entry checked exactly), the typed events, the failures that keep the old file, and the options.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "platform/files.h"
#include "session/sitemap_session.h"
#include "sitemap/sitemap_schema.h"
#include "support/loopback_server.h"
#include "support/run_process.h"

namespace pomwix {
namespace {

using namespace std::chrono_literals;
using test::httpResponse;
using test::LoopbackServer;
using test::ReceivedRequest;

// Path -> answer; other paths get a 404 page.
using Site = std::map<std::string, std::string>;

std::string html(const std::string& body, const std::string& head = "", const std::string& extraHeaders = "") {
    return httpResponse(200, "<html><head>" + head + "</head><body>" + body + "</body></html>", extraHeaders);
}

LoopbackServer::Responder serve(const Site& site) {
    return [site](const ReceivedRequest& r, LoopbackServer&) {
        auto it = site.find(r.target());
        return it != site.end() ? it->second : httpResponse(404, "<html>missing</html>");
    };
}

// The <loc> values of a sitemap, in file order.
std::vector<std::string> locs(const std::string& xml) {
    std::vector<std::string> out;
    for (auto p = xml.find("<loc>"); p != std::string::npos; p = xml.find("<loc>", p + 1))
        out.push_back(xml.substr(p + 5, xml.find("</loc>", p) - p - 5));
    return out;
}

class Recorder final : public SitemapObserver {
public:
    void crawlStarted() override { ++started; }
    void statisticsChanged(const SitemapStatistics& s) override { stats.push_back(s); }
    void linkTaken(const std::string& address) override { taken.push_back(address); }
    void pageFailed(const CrawlPageFailure& f) override { failures.push_back(f); }
    void stopping() override { ++stops; }
    void crawlFinished(const SitemapOutcome& o) override { outcome = o; }

    int started = 0, stops = 0;
    std::vector<SitemapStatistics> stats;
    std::vector<std::string> taken;
    std::vector<CrawlPageFailure> failures;
    std::optional<SitemapOutcome> outcome;
};

class SitemapSessionTest : public ::testing::Test {
protected:
    PlainEventLoop loop;
    HttpTransport transport{loop};
    SitemapSession session{loop, transport};
    Recorder rec;
    Subscription sub = session.subscribe(rec);
    test::TempDir dir;

    void SetUp() override { session.setTickInterval(20ms); }

    SitemapSettings settingsFor(const std::string& address) {
        SitemapSettings s;
        s.siteAddress = address;
        s.workDir = dir.path();
        return s;
    }

    // Starts a crawl and runs the loop until it has finished (at most 30 s).
    const SitemapOutcome& crawl(SitemapSettings s) {
        session.setSettings(std::move(s));
        rec = Recorder{};
        Status started = session.start();
        EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error().message);
        if (!started.ok()) {
            static const SitemapOutcome none;
            return none;
        }
        const auto guard = loop.startTimer(30s, false, [&] { loop.quit(); });
        const auto poll = loop.startTimer(10ms, true, [&] {
            if (rec.outcome) loop.quit();
        });
        loop.run();
        loop.cancelTimer(guard);
        loop.cancelTimer(poll);
        EXPECT_TRUE(rec.outcome.has_value());
        if (!rec.outcome) rec.outcome = SitemapOutcome{};
        return *rec.outcome;
    }

    std::string sitemap() { return readFile(dir / "sitemaps.xml").value(); }
};

TEST_F(SitemapSessionTest, AWholeCrawlWritesTheSitemapAndReportsTypedEvents) {
    LoopbackServer server(serve({
        {"/", html("<a href=\"a.html\">a</a> <a href=\"b.html?x=1&y=2\">b</a> <img src=\"p.gif\"> "
                   "<a href=\"gone.html\">g</a> <a href=\"mailto:me@example.com\">m</a>")},
        {"/a.html", html("<a href=\"/\">home</a> <a href=\"c.html\">c</a>")},
        {"/b.html?x=1&y=2", html("")},
        {"/c.html", html("")},
    }));
    auto s = settingsFor(server.url("/"));
    s.changeFreq = ChangeFreq::Monthly;
    const SitemapOutcome& o = crawl(s);
    ASSERT_TRUE(o.ok()) << (o.sitemap ? "" : o.sitemap.error().message);
    EXPECT_EQ(*o.sitemap, dir / "sitemaps.xml");
    EXPECT_EQ(*o.results, dir / "results.txt");
    EXPECT_FALSE(o.stopped);
    const std::string base = server.url("");
    const std::string xml = sitemap();
    EXPECT_EQ(locs(xml), (std::vector<std::string>{base + "/", base + "/a.html", base + "/b.html?x=1&amp;y=2",
                                                   base + "/gone.html", base + "/c.html"}));
    EXPECT_NE(xml.find("<loc>" + base + "/a.html</loc>\r\n <changefreq>monthly</changefreq>"), std::string::npos);
    EXPECT_EQ(test::sitemapSchemaErrors(xml), "");
    EXPECT_EQ(rec.started, 1);
    EXPECT_EQ(rec.taken, (std::vector<std::string>{base + "/a.html", base + "/b.html?x=1&y=2", base + "/gone.html",
                                                   base + "/c.html"}));
    ASSERT_EQ(rec.failures.size(), 1u);
    EXPECT_EQ(rec.failures[0].address, base + "/gone.html");
    EXPECT_EQ(rec.failures[0].status, 404);
    EXPECT_EQ(rec.failures[0].kind, CrawlPageFailure::Kind::NotFound);
    EXPECT_EQ(o.statistics.done, 4);
    EXPECT_EQ(o.statistics.notFound, 1);
    EXPECT_EQ(o.statistics.errors, 0);
    EXPECT_EQ(o.statistics.inSitemap, 4);
    EXPECT_NE(readFile(dir / "results.txt").value().find("\"gif\";\"" + base + "/p.gif\"\r\n"), std::string::npos);
    EXPECT_FALSE(session.running());
}

// The addresses the crawl used to get wrong, each checked in the written file.
TEST_F(SitemapSessionTest, EveryAddressIsResolvedRight) {
    LoopbackServer server(serve({
        {"/", html("<a href=\"a/b/\">dir</a> <a href=\"a/b/c.html\">file</a> <a href=\"/中文/页面.html\">cn</a> "
                   "<a href=\"old.html\">moved</a> <a href=\"javascript:void(0)\">js</a> "
                   "<a href=\"javascript:openwin('/popup/help.html')\">popup</a> "
                   "<a href=\"/sp ace.html\">blank</a> <a href=\"/apos'.html\">quote</a>")},
        {"/a/b/", html("<a href=\"./?sort=name\">sorted</a>")},
        {"/a/b/c.html", html("<a href=\"../?x=1\">up</a>")},
        {"/old.html", httpResponse(301, "<html>moved</html>", "Location: /new/index.html\r\n")},
        {"/new/index.html", html("<a href=\"page.html\">relative to the new place</a>")},
    }));
    const SitemapOutcome& o = crawl(settingsFor(server.url("/")));
    ASSERT_TRUE(o.ok());
    const std::string b = server.url("");
    std::vector<std::string> entries = locs(sitemap());
    std::sort(entries.begin() + 1, entries.end());
    std::vector<std::string> expected = {b + "/",
                                         b + "/a/b/",
                                         b + "/a/b/c.html",
                                         b + "/%E4%B8%AD%E6%96%87/%E9%A1%B5%E9%9D%A2.html",
                                         b + "/old.html",
                                         b + "/popup/help.html",
                                         b + "/sp%20ace.html",
                                         b + "/apos%27.html",
                                         b + "/a/b/?sort=name",
                                         b + "/a/?x=1",
                                         b + "/new/page.html"};
    std::sort(expected.begin() + 1, expected.end());
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(test::sitemapSchemaErrors(sitemap()), "");
}

// A start address naming a file, a query or credentials: the pages of its folder are listed, and
// the credentials are in no entry (they still reach the server).
TEST_F(SitemapSessionTest, StartAddressesThatNameAFileOrCarryCredentials) {
    LoopbackServer server(serve({
        {"/index.html",
         html("<a href=\"about.html\">a</a> <a href=\"/shop/x.html\">x</a> <a href=\"index.html\">self</a>")},
        {"/?lang=en", html("<a href=\"about.html\">a</a>")},
        {"/about.html", html("<a href=\"/\">home</a>")},
        {"/", html("")},
    }));
    const std::string b = server.url("");
    const std::string withCredentials = "http://user:secret@127.0.0.1:" + std::to_string(server.port()) + "/index.html";
    struct Case {
        std::string start;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {b + "/index.html", {b + "/index.html", b + "/about.html", b + "/shop/x.html", b + "/"}},
        {b + "/?lang=en", {b + "/?lang=en", b + "/about.html", b + "/"}},
        {withCredentials, {b + "/index.html", b + "/about.html", b + "/shop/x.html", b + "/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        const SitemapOutcome& o = crawl(settingsFor(c.start));
        ASSERT_TRUE(o.ok());
        EXPECT_EQ(locs(sitemap()), c.entries);
        EXPECT_EQ(sitemap().find("secret"), std::string::npos);
    }
    bool authorized = false;
    for (const auto& r : server.requests()) authorized = authorized || r.hasHeader("Authorization");
    EXPECT_FALSE(authorized);  // the server never asked for them
}

// A start page that redirects (a new folder here; http to https or another host name alike):
// the site is where it answered.
TEST_F(SitemapSessionTest, AStartPageThatRedirectsMovesTheSiteToItsFinalAddress) {
    LoopbackServer server(serve({
        {"/old/", httpResponse(301, "<html>moved</html>", "Location: /new/\r\n")},
        {"/new/", html("<a href=\"a.html\">a</a> <a href=\"/old/b.html\">b</a>")},
        {"/new/a.html", html("")},
    }));
    const SitemapOutcome& o = crawl(settingsFor(server.url("/old/")));
    ASSERT_TRUE(o.ok());
    EXPECT_EQ(locs(sitemap()), (std::vector<std::string>{server.url("/new/"), server.url("/new/a.html")}));
    EXPECT_EQ(test::sitemapSchemaErrors(sitemap()), "");
}

TEST_F(SitemapSessionTest, AStartPageThatCannotBeFetchedFailsAndKeepsTheOldFile) {
    LoopbackServer busy(serve({{"/", httpResponse(503, "<html>busy</html>")}}));
    for (const std::string& start : {std::string("http://127.0.0.1:1/"), busy.url("/")}) {
        SCOPED_TRACE(start);
        ASSERT_TRUE(writeFileAtomic(dir / "sitemaps.xml", "the good old sitemap").ok());
        const SitemapOutcome& o = crawl(settingsFor(start));
        ASSERT_FALSE(o.sitemap.ok());
        EXPECT_NE(o.sitemap.error().message.find("the start page could not be fetched: " + start), std::string::npos)
            << o.sitemap.error().message;
        EXPECT_EQ(sitemap(), "the good old sitemap");
    }
    EXPECT_EQ(busy.requestCount(), 4u);  // the retries were made first
}

TEST_F(SitemapSessionTest, RespectRobotsNeitherFetchesNorListsWhatIsDisallowed) {
    LoopbackServer server(serve({
        {"/robots.txt", httpResponse(200,
                                     "User-agent: *\nDisallow: /private/\nAllow: /private/open.html\n"
                                     "Disallow: /*.php$\n",
                                     "", "text/plain")},
        {"/", html("<a href=\"private/a.html\">p</a> <a href=\"private/open.html\">o</a> <a href=\"list.php\">l</a> "
                   "<a href=\"list.php?page=2\">l2</a> <a href=\"public.html\">pub</a>")},
        {"/private/open.html", html("")},
        {"/list.php?page=2", html("")},
        {"/public.html", html("")},
    }));
    auto s = settingsFor(server.url("/"));
    s.respectRobots = true;
    const SitemapOutcome& o = crawl(s);
    ASSERT_TRUE(o.ok());
    const std::string b = server.url("");
    EXPECT_EQ(locs(sitemap()), (std::vector<std::string>{b + "/", b + "/private/open.html", b + "/list.php?page=2",
                                                         b + "/public.html"}));
    std::multiset<std::string> fetched;
    for (const auto& r : server.requests()) fetched.insert(r.target());
    EXPECT_EQ(fetched, (std::multiset<std::string>{"/robots.txt", "/", "/private/open.html", "/list.php?page=2",
                                                   "/public.html"}));
    EXPECT_EQ(test::sitemapSchemaErrors(sitemap()), "");

    // Without the option the same site is listed whole.
    const SitemapOutcome& all = crawl(settingsFor(server.url("/")));
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(locs(sitemap()).size(), 6u);
}

TEST_F(SitemapSessionTest, RobotsTxtThatAnswers5xxOrForbidsTheStartFailsTheCrawl) {
    for (const auto& [robots, why] :
         {std::pair{httpResponse(503, "busy"), std::string("could not be read (status 503)")},
          std::pair{httpResponse(200, "User-agent: *\nDisallow: /\n", "", "text/plain"),
                    std::string("disallows the start page")}}) {
        LoopbackServer server(serve({{"/robots.txt", robots}, {"/", html("<a href=\"a.html\">a</a>")}}));
        ASSERT_TRUE(writeFileAtomic(dir / "sitemaps.xml", "old").ok());
        auto s = settingsFor(server.url("/"));
        s.respectRobots = true;
        const SitemapOutcome& o = crawl(s);
        ASSERT_FALSE(o.sitemap.ok());
        EXPECT_NE(o.sitemap.error().message.find(why), std::string::npos) << o.sitemap.error().message;
        EXPECT_EQ(sitemap(), "old");
        EXPECT_EQ(server.requestCount(), 1u);
    }
    // A robots.txt that is missing (404) sets no rules.
    LoopbackServer plain(serve({{"/", html("<a href=\"a.html\">a</a>")}, {"/a.html", html("")}}));
    auto s = settingsFor(plain.url("/"));
    s.respectRobots = true;
    ASSERT_TRUE(crawl(s).ok());
    EXPECT_EQ(locs(sitemap()).size(), 2u);
}

TEST_F(SitemapSessionTest, SkipNoindexLeavesOutNoindexPagesAndUsesCanonicalAddresses) {
    LoopbackServer server(serve({
        {"/", html("<a href=\"meta.html\">1</a> <a href=\"header.html\">2</a> <a href=\"dup.html?ref=x\">3</a> "
                   "<a href=\"plain.html\">4</a> <a href=\"other-agent.html\">5</a> <a href=\"offsite.html\">6</a>")},
        {"/meta.html", html("", "<meta name=\"ROBOTS\" content=\"noindex, follow\">")},
        {"/header.html", html("", "", "X-Robots-Tag: noindex\r\n")},
        {"/dup.html?ref=x", html("", "<link rel=\"canonical\" href=\"/dup.html\">")},
        {"/plain.html", html("")},
        {"/other-agent.html", html("", "", "X-Robots-Tag: otherbot: noindex\r\n")},
        {"/offsite.html", html("", "<link rel=canonical href=\"http://elsewhere.example/x.html\">")},
    }));
    auto s = settingsFor(server.url("/"));
    s.skipNoindex = true;
    const SitemapOutcome& o = crawl(s);
    ASSERT_TRUE(o.ok());
    const std::string b = server.url("");
    EXPECT_EQ(locs(sitemap()), (std::vector<std::string>{b + "/", b + "/dup.html", b + "/plain.html",
                                                         b + "/other-agent.html", b + "/offsite.html"}));
    EXPECT_EQ(o.statistics.inSitemap, 4);
    EXPECT_EQ(test::sitemapSchemaErrors(sitemap()), "");
}

TEST_F(SitemapSessionTest, LastmodComesFromTheLastModifiedHeader) {
    LoopbackServer server(serve({
        {"/", html("<a href=\"a.html\">a</a> <a href=\"b.html\">b</a> <a href=\"c.html\">c</a>", "",
                   "Last-Modified: Wed, 01 May 2024 10:00:00 GMT\r\n")},
        {"/a.html", html("", "", "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n")},
        {"/b.html", html("", "", "Last-Modified: not a date\r\n")},
        {"/c.html", html("")},
    }));
    auto s = settingsFor(server.url("/"));
    s.lastmod = true;
    const SitemapOutcome& o = crawl(s);
    ASSERT_TRUE(o.ok());
    const std::string xml = sitemap();
    const std::string b = server.url("");
    EXPECT_NE(xml.find("<loc>" + b + "/</loc>\r\n <lastmod>2024-05-01T10:00:00+00:00</lastmod>\r\n"), std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<loc>" + b + "/a.html</loc>\r\n <lastmod>1994-11-06T08:49:37+00:00</lastmod>\r\n"),
              std::string::npos);
    EXPECT_NE(xml.find("<loc>" + b + "/b.html</loc>\r\n <changefreq>"), std::string::npos);
    EXPECT_NE(xml.find("<loc>" + b + "/c.html</loc>\r\n <changefreq>"), std::string::npos);
    EXPECT_EQ(test::sitemapSchemaErrors(xml), "");
    // Off by default.
    ASSERT_TRUE(crawl(settingsFor(server.url("/"))).ok());
    EXPECT_EQ(sitemap().find("<lastmod>"), std::string::npos);
}

TEST_F(SitemapSessionTest, StopEndsTheCrawlAndStillWritesTheFile) {
    LoopbackServer server([](const ReceivedRequest& r, LoopbackServer& s) {
        if (r.target() == "/") {
            std::string links;
            for (int i = 0; i < 20; ++i) links += "<a href=\"slow" + std::to_string(i) + ".html\">s</a> ";
            return html(links);
        }
        s.holdUntilReleased(10s);
        return html("");
    });
    session.setSettings(settingsFor(server.url("/")));
    ASSERT_TRUE(session.start().ok());
    EXPECT_FALSE(session.start().ok());  // one crawl at a time
    const auto poll = loop.startTimer(10ms, true, [&] {
        if (server.requestCount() >= 3 && session.running() && !rec.stops) {
            EXPECT_TRUE(session.stop());
        }
        if (rec.outcome) loop.quit();
    });
    const auto guard = loop.startTimer(20s, false, [&] { loop.quit(); });
    loop.run();
    loop.cancelTimer(poll);
    loop.cancelTimer(guard);
    server.release();
    ASSERT_TRUE(rec.outcome.has_value());
    EXPECT_EQ(rec.stops, 1);
    EXPECT_TRUE(rec.outcome->stopped);
    ASSERT_TRUE(rec.outcome->sitemap.ok());
    EXPECT_EQ(locs(sitemap()).size(), 21u);
    EXPECT_FALSE(session.stop());
}

TEST_F(SitemapSessionTest, SettingsAreClampedAndRobotsTxtIsWritten) {
    SitemapSettings s = settingsFor("https://www.example.com:8443/shop/");
    s.linkLimit = 1234;
    s.timeoutSeconds = 1;
    s.depth = 0;
    s.connections = 1000;
    session.setSettings(s);
    EXPECT_EQ(session.settings().linkLimit, 1000);
    EXPECT_EQ(session.settings().timeoutSeconds, kMinCrawlTimeout);
    EXPECT_EQ(session.settings().depth, 1);
    EXPECT_EQ(session.settings().connections, kMaxCrawlConnections);
    auto written = session.writeRobotsTxt();
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(*written, dir / "robots.txt");
    EXPECT_EQ(readFile(dir / "robots.txt").value(),
              "User-agent: *\r\nSitemap: https://www.example.com:8443/sitemaps.xml\r\n");
    EXPECT_EQ(session.pingAddress("ping.example.net").value(),
              "http://ping.example.net/ping?sitemap=https://www.example.com:8443/sitemaps.xml");
    session.setSettings(settingsFor("www.example.com"));
    EXPECT_FALSE(session.writeRobotsTxt().ok());
    EXPECT_FALSE(session.start().ok());
    session.setSettings(settingsFor("  "));
    Status blank = session.start();
    ASSERT_FALSE(blank.ok());
    EXPECT_EQ(blank.error().message, "请在信息描述中输入网址");
}

}  // namespace
}  // namespace pomwix
