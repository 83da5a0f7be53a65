// The sitemap page's logic driven by a real crawl of a loopback site, as the page wires it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "crawler/site_crawler.h"
#include "sitemap/sitemap_writer.h"
#include "sitemap_schema.h"
#include "support/loopback_server.h"
#include "support/manual_event_loop.h"

namespace pomwix {
namespace {

using namespace std::chrono_literals;

TEST(SitemapCrawl, LinkLimitStopsTheCrawlAndTheFileValidates) {
    // 700 pages linked from the start page, each linking to one more.
    test::LoopbackServer server([](const test::ReceivedRequest& r, test::LoopbackServer&) {
        std::string body = "<html><body>";
        if (r.target() == "/")
            for (int i = 0; i < 700; ++i) body += "<a href=\"p" + std::to_string(i) + ".html\">p</a>\n";
        else
            body += "<a href=\"more" + r.target().substr(1) + "\">more</a> <img src=\"/pic.gif\">";
        return test::httpResponse(200, body + "</body></html>");
    });

    ManualEventLoop loop;
    HttpTransport transport(loop);
    SiteCrawler crawler(loop, transport);
    crawler.setLinkScan(LinkScan::InitialSite);
    crawler.setLinkReport(LinkReport::CurrentSiteLinks);
    SitemapPage page;
    std::string file;
    int stops = 0;
    CrawlerEvents events;
    events.linkFound = [&](FoundLink& l) {
        if (page.linkFound(l.urlFound).stop && crawler.stop()) ++stops;
    };
    events.finished = [&](const CrawlEnd&) { file = page.finish(); };
    crawler.setEvents(events);

    const std::string start = server.url("/");
    page.start(start, kMinLinkLimit, ChangeFreq::Weekly);
    ASSERT_TRUE(crawler.execute(page.startAddress()));
    const auto end = std::chrono::steady_clock::now() + 30s;
    loop.advance(200ms);
    while (crawler.running() && std::chrono::steady_clock::now() < end) {
        const std::size_t before = transport.active();
        loop.runUntil([&] { return transport.active() != before; }, 20ms);
        loop.advance(200ms);
    }
    ASSERT_FALSE(crawler.running());
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(page.mapcount(), 500);
    std::size_t entries = 0;
    for (auto p = file.find("<url>"); p != std::string::npos; p = file.find("<url>", p + 1)) ++entries;
    EXPECT_EQ(entries, 501u);
    EXPECT_EQ(file.find("pic.gif"), std::string::npos);
    EXPECT_EQ(test::sitemapSchemaErrors(file), "");
    // The crawl stopped inside the start page's links: no page was fetched after it.
    EXPECT_EQ(server.requestCount(), 1u);
}

}  // namespace
}  // namespace pomwix
