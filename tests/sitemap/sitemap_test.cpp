#include <gtest/gtest.h>

#include "platform/files.h"
#include "sitemap/sitemap_writer.h"
#include "sitemap/split_url.h"
#include "sitemap_schema.h"

namespace pomwix {
namespace {

using test::sitemapSchemaErrors;

const std::string kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\r\n";

std::string entry(const std::string& loc, const std::string& freq) {
    return "<url>\r\n <loc>" + loc + "</loc>\r\n" + (freq.empty() ? "" : " <changefreq>" + freq + "</changefreq>\r\n") +
           " <priority>0.5</priority>\r\n</url>\r\n";
}

TEST(SitemapPage, WritesTheExactFileAndValidates) {
    SitemapPage page;
    page.start("  http://www.example.com  ", 500, ChangeFreq::Weekly);
    EXPECT_EQ(page.startAddress(), "http://www.example.com");
    // The field as typed (with its blanks) is what links must contain: none does here.
    EXPECT_FALSE(page.linkFound("http://www.example.com/a.html").taken);

    page.start("http://www.example.com", 500, ChangeFreq::Weekly);
    EXPECT_TRUE(page.linkFound("http://www.example.com/a.html").taken);
    EXPECT_TRUE(page.linkFound("http://www.example.com/list.php?a=1&b=2&c=3").taken);
    const std::string file = page.finish();
    EXPECT_EQ(file, kHeader + entry("http://www.example.com", "daily") +
                        entry("http://www.example.com/a.html", "weekly") +
                        entry("http://www.example.com/list.php?a=1&amp;b=2&amp;c=3", "weekly") + " </urlset>\r\n");
    EXPECT_EQ(sitemapSchemaErrors(file), "");
    EXPECT_TRUE(page.maplines().empty());
}

TEST(SitemapPage, FiltersLinks) {
    struct Case {
        const char* address;
        bool taken;
    };
    const Case cases[] = {
        {"http://www.example.com/page.jsp", false},           // contains ".JS"
        {"http://www.example.com/x.php?img=a.gif", false},    // ".GIF" anywhere
        {"http://www.example.com/style.CSS", false},
        {"http://other.example.org/?from=http://www.example.com", true},  // the site address as a substring
        {"http://elsewhere.example.org/", false},
        {"http://www.example.com/my-page_2.html", true},      // "-" and "_" are ordinary address characters
        {"http://www.example.com/a b.html", false},
        {"http://www.example.com/%E4%B8%AD.html", true},
        {"http://www.example.com/bad%zz.html", false},        // not a URI: it would break the file
        {"http://www.example.com/x?a=1&amp;b=2&c=3", true},
        {"http://www.example.com", false},                    // the site address itself
        {"http://www.example.com/", false},                   // ... and with "/"
        {"HTTP://WWW.EXAMPLE.COM/MY-PAGE_2.HTML", false},     // a case twin of an entry
    };
    SitemapPage page;
    page.start("http://www.example.com", 500, ChangeFreq::Daily);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(page.linkFound(c.address).taken, c.taken);
    }
    const std::string file = page.finish();
    EXPECT_NE(file.find("<loc>http://www.example.com/x?a=1&amp;b=2&amp;c=3</loc>"), std::string::npos);
    EXPECT_EQ(sitemapSchemaErrors(file), "");
}

TEST(SitemapPage, TrailingSlashOrderAndNoFrequency) {
    SitemapPage page;
    page.start("http://www.example.com", 500, ChangeFreq::None);
    EXPECT_TRUE(page.linkFound("http://www.example.com/dir/").taken);
    EXPECT_FALSE(page.linkFound("http://www.example.com/dir").taken);  // the slash form came first
    EXPECT_TRUE(page.linkFound("http://www.example.com/other").taken);
    EXPECT_TRUE(page.linkFound("http://www.example.com/other/").taken);  // other order: both
    const std::string file = page.finish();
    EXPECT_EQ(file.find("<changefreq></changefreq>"), std::string::npos);
    EXPECT_NE(file.find(entry("http://www.example.com/other", "")), std::string::npos);
    EXPECT_EQ(sitemapSchemaErrors(file), "");
}

TEST(SitemapPage, LinkLimitStopsAtTheLimitAndTakesNoMore) {
    SitemapPage page;
    page.start("http://www.example.com", kMinLinkLimit, ChangeFreq::Monthly);
    int stopAt = 0;
    for (int i = 1; i <= 600; ++i) {
        const auto d = page.linkFound("http://www.example.com/p" + std::to_string(i) + ".html");
        if (d.stop && !stopAt) stopAt = i;
    }
    EXPECT_EQ(stopAt, 500);
    EXPECT_EQ(page.mapcount(), 500);
    const std::string file = page.finish();
    std::size_t entries = 0;
    for (auto p = file.find("<url>"); p != std::string::npos; p = file.find("<url>", p + 1)) ++entries;
    EXPECT_EQ(entries, 501u);
    EXPECT_EQ(sitemapSchemaErrors(file), "");
}

TEST(SitemapPage, StartAddressIsMadeAValidLoc) {
    for (const char* typed : {"http://a.cn", "http://www.example.com/a&b", "http://www.example.com/%zz#a#b",
                              "http://[::1]:8080/list[1].html?a[]=2", "http://www.example.com:/a",
                              "https://u]p@www.example.com/"}) {
        SCOPED_TRACE(typed);
        SitemapPage page;
        page.start(typed, 500, ChangeFreq::Daily);
        EXPECT_EQ(sitemapSchemaErrors(page.finish()), "");
    }
}

TEST(SplitUrl, HostPathSchemeAndLimits) {
    UrlInfo info;
    ASSERT_TRUE(SplitUrl("http://www.example.com:8080/dir/a%20b.html?x=1#y", info));
    EXPECT_EQ(info.Host, "www.example.com");
    EXPECT_EQ(info.Path, "/dir/a b.html");
    EXPECT_EQ(info.Scheme, "http");
    EXPECT_FALSE(SplitUrl("www.example.com/dir", info));
    EXPECT_FALSE(SplitUrl("", info));
    const std::string host(250, 'h');
    EXPECT_TRUE(SplitUrl("http://" + host + ".com/", info));  // 254 bytes
    EXPECT_FALSE(SplitUrl("http://" + std::string(257, 'h') + "/", info));
    const std::string base = "http://www.example.com/";
    EXPECT_TRUE(SplitUrl(base + std::string(2055 - base.size(), 'p'), info));
    EXPECT_FALSE(SplitUrl(base + std::string(2056 - base.size(), 'p'), info));
}

TEST(RobotsTxt, LinesForTheSiteAddress) {
    EXPECT_EQ(robotsTxt("http://www.example.com/shop/index.html"),
              "User-agent: *\r\nSitemap: http://www.example.com/sitemaps.xml\r\n");
    EXPECT_EQ(robotsTxt("http://www.example.com:8080"), "User-agent: *\r\nSitemap: http://www.example.com/sitemaps.xml\r\n");
    EXPECT_EQ(robotsTxt("www.example.com"), "User-agent: *\r\n");  // does not split: no Sitemap line
    EXPECT_EQ(robotsTxt("   "), "");                                // nothing is written
    EXPECT_EQ(robotsTxt("http://www.exa%0d%0ample.com/"), "User-agent: *\r\n");  // no line break smuggled in
}

TEST(PingAddress, UsesTheHostSetting) {
    EXPECT_EQ(pingAddress("http://www.example.com/shop/"),
              "http://www.search-engine.example/ping?sitemap=http://www.example.com/sitemaps.xml");
    EXPECT_EQ(pingAddress("https://shop.example.com:8443/", "ping.example.net"),
              "http://ping.example.net/ping?sitemap=http://shop.example.com/sitemaps.xml");
    EXPECT_EQ(pingAddress(" "), "");
    EXPECT_EQ(pingAddress("www.example.com"), "");
}

TEST(WriteWorkFile, ReplacesTheFileAndReportsThePath) {
    test::TempDir dir;
    auto first = writeWorkFile(dir.path(), kRobotsFileName, "one");
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.value(), dir / "robots.txt");
    ASSERT_TRUE(writeWorkFile(dir.path(), kRobotsFileName, "two").ok());
    EXPECT_EQ(readFile(dir / "robots.txt").value(), "two");
    auto bad = writeWorkFile(dir / "missing-folder", kSitemapFileName, "x");
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().message.find("sitemaps.xml"), std::string::npos);
}

}  // namespace
}  // namespace pomwix
