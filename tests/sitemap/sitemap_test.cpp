/*
 * Tests the sitemap page's own logic with no network. A SitemapPage is started with a typed
 * address, a link limit and a change frequency, then fed candidate links through linkFound, each
 * of which returns whether the link was taken and whether to stop. It can also be told what a
 * fetch learnt, and is finally asked for the file text, which every SitemapPage test here also
 * runs through the Sitemap 0.9 schema. The last tests cover splitUrl's parts and size limits, the
 * robots.txt text and ping address built from the site field, and writeWorkFile.
 */
#include <gtest/gtest.h>

#include "platform/ascii.h"
#include "platform/files.h"
#include "sitemap/sitemap_writer.h"
#include "sitemap/split_url.h"
#include "sitemap_schema.h"

namespace pomwix {
namespace {

using test::sitemapSchemaErrors;

// The exact opening that finish() must produce: the XML declaration and the urlset element with
// the 0.9 namespace on one line, ended by CR LF like every line of the file.
const std::string kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\r\n";

// One expected <url> block as finish() writes it: each element on its own CR LF line, indented by
// one blank, with a fixed priority of 0.5. When freq is empty the changefreq line is left out
// entirely, which is how ChangeFreq::None entries look.
std::string entry(const std::string& loc, const std::string& freq) {
    return "<url>\r\n <loc>" + loc + "</loc>\r\n" + (freq.empty() ? "" : " <changefreq>" + freq + "</changefreq>\r\n") +
           " <priority>0.5</priority>\r\n</url>\r\n";
}

TEST(SitemapPage, WritesTheExactFileAndValidates) {
    SitemapPage page;
    // The blanks around the typed address are trimmed for startAddress, while startFolder is that
    // address upper-cased with a slash appended.
    page.start("  http://www.example.com  ", 500, ChangeFreq::Weekly);
    EXPECT_EQ(page.startAddress(), "http://www.example.com");
    EXPECT_EQ(page.startFolder(), "HTTP://WWW.EXAMPLE.COM/");
    EXPECT_TRUE(page.linkFound("http://www.example.com/a.html").taken);
    EXPECT_TRUE(page.linkFound("http://www.example.com/list.php?a=1&b=2&c=3").taken);
    const std::string file = page.finish();
    // The start address comes first and is marked daily although Weekly was chosen. Taken links
    // follow in the order found, and each & of the query is written as &amp; inside <loc>.
    EXPECT_EQ(file, kHeader + entry("http://www.example.com", "daily") +
                        entry("http://www.example.com/a.html", "weekly") +
                        entry("http://www.example.com/list.php?a=1&amp;b=2&amp;c=3", "weekly") + " </urlset>\r\n");
    EXPECT_EQ(sitemapSchemaErrors(file), "");
    // finish() leaves maplines() empty.
    EXPECT_TRUE(page.maplines().empty());
}

TEST(SitemapPage, FiltersLinks) {
    struct Case {
        const char* address;
        bool taken;
    };
    // All cases run in order on one page, so later cases see the entries taken by earlier ones.
    // The upper-case twin at the end is refused only because my-page_2.html was taken before it.
    // The refusals cover script, image and style names found anywhere in the address, and other
    // hosts even when their query or prefix names the site. They also cover a blank in the path, a
    // bad percent escape, and the start address with or without its slash.
    const Case cases[] = {
        {"http://www.example.com/page.jsp", false},         // contains ".JS"
        {"http://www.example.com/x.php?img=a.gif", false},  // ".GIF" anywhere
        {"http://www.example.com/style.CSS", false},
        {"http://other.example.org/?from=http://www.example.com", false},  // another host naming the site
        {"http://www.example.com.other.example/a.html", false},            // a host that only begins the same
        {"http://elsewhere.example.org/", false},
        {"http://www.example.com/my-page_2.html", true},  // "-" and "_" are ordinary address characters
        {"http://www.example.com/a b.html", false},
        {"http://www.example.com/%E4%B8%AD.html", true},
        {"http://www.example.com/bad%zz.html", false},  // not a URI: it would break the file
        {"http://www.example.com/x?a=1&amp;b=2&c=3", true},
        {"http://www.example.com", false},                 // the site address itself
        {"http://www.example.com/", false},                // ... and with "/"
        {"HTTP://WWW.EXAMPLE.COM/MY-PAGE_2.HTML", false},  // a case twin of an entry
    };
    SitemapPage page;
    page.start("http://www.example.com", 500, ChangeFreq::Daily);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(page.linkFound(c.address).taken, c.taken);
    }
    const std::string file = page.finish();
    // The &amp; that was already escaped is not escaped a second time, while the bare & before c=3
    // is escaped, so both read &amp; in the entry.
    EXPECT_NE(file.find("<loc>http://www.example.com/x?a=1&amp;b=2&amp;c=3</loc>"), std::string::npos);
    EXPECT_EQ(sitemapSchemaErrors(file), "");
}

TEST(SitemapPage, TrailingSlashOrderAndNoFrequency) {
    SitemapPage page;
    page.start("http://www.example.com", 500, ChangeFreq::None);
    EXPECT_TRUE(page.linkFound("http://www.example.com/dir/").taken);
    // The slash and no-slash forms of a path fold into one entry only when the slash form arrives
    // first; in the other order both are taken.
    EXPECT_FALSE(page.linkFound("http://www.example.com/dir").taken);  // the slash form came first
    EXPECT_TRUE(page.linkFound("http://www.example.com/other").taken);
    EXPECT_TRUE(page.linkFound("http://www.example.com/other/").taken);  // other order: both
    const std::string file = page.finish();
    // With ChangeFreq::None, the changefreq element is omitted rather than written empty, so
    // entry() with an empty freq matches the block.
    EXPECT_EQ(file.find("<changefreq></changefreq>"), std::string::npos);
    EXPECT_NE(file.find(entry("http://www.example.com/other", "")), std::string::npos);
    EXPECT_EQ(sitemapSchemaErrors(file), "");
}

// Links 1 to 600 are offered under kMinLinkLimit.
TEST(SitemapPage, LinkLimitStopsAtTheLimitAndTakesNoMore) {
    SitemapPage page;
    page.start("http://www.example.com", kMinLinkLimit, ChangeFreq::Monthly);
    int stopAt = 0;
    for (int i = 1; i <= 600; ++i) {
        const auto d = page.linkFound("http://www.example.com/p" + std::to_string(i) + ".html");
        // Only the first decision that carries stop is recorded. Links after it are still offered,
        // to show they are not taken either.
        if (d.stop && !stopAt) stopAt = i;
    }
    // The 500th link is the first to carry stop, and mapcount stays at 500 through links 501 to
    // 600.
    EXPECT_EQ(stopAt, 500);
    EXPECT_EQ(page.mapcount(), 500);
    const std::string file = page.finish();
    std::size_t entries = 0;
    for (auto p = file.find("<url>"); p != std::string::npos; p = file.find("<url>", p + 1)) ++entries;
    // There are 501 <url> blocks: the 500 counted links plus the start address, which mapcount
    // does not include.
    EXPECT_EQ(entries, 501u);
    EXPECT_EQ(sitemapSchemaErrors(file), "");
}

// Each awkward start address must still come out of finish() as a file the schema accepts. The
// cases are an ampersand, a bad percent escape with two fragments, IPv6 brackets with brackets in
// path and query, an empty port, and a bracket in the user information.
TEST(SitemapPage, StartAddressIsMadeAValidLoc) {
    for (const char* typed :
         {"http://a.cn", "http://www.example.com/a&b", "http://www.example.com/%zz#a#b",
          "http://[::1]:8080/list[1].html?a[]=2", "http://www.example.com:/a", "https://u]p@www.example.com/"}) {
        SCOPED_TRACE(typed);
        SitemapPage page;
        page.start(typed, 500, ChangeFreq::Daily);
        EXPECT_EQ(sitemapSchemaErrors(page.finish()), "");
    }
}

// A start address that names a file, a query or credentials: entries are compared with its folder,
// and the user information goes into no entry.
TEST(SitemapPage, EntriesLieInTheStartFolderWithoutCredentials) {
    struct Case {
        const char* start;
        const char* startLoc;
        std::vector<std::pair<const char*, bool>> links;
    };
    // startLoc is the <loc> expected for the start entry, and each link is paired with whether it
    // is taken. A start that names a file or a query still admits other pages of its folder but
    // refuses itself. The start /shop/about.html refuses /shopping.html, because the comparison is
    // made with the folder /shop/ and its slash. A scheme or port that differs from the start's
    // counts as another site.
    const Case cases[] = {
        {"http://www.example.com/index.html",
         "http://www.example.com/index.html",
         {{"http://www.example.com/about.html", true},
          {"http://www.example.com/index.html", false},
          {"http://www.example.com/", true}}},
        {"http://www.example.com/shop/about.html",
         "http://www.example.com/shop/about.html",
         {{"http://www.example.com/shop/a.html", true},
          {"http://www.example.com/other.html", false},
          {"http://www.example.com/shopping.html", false}}},
        {"http://www.example.com/?lang=en",
         "http://www.example.com/?lang=en",
         {{"http://www.example.com/a.html?lang=en", true}, {"http://www.example.com/?lang=en", false}}},
        {"http://user:pw@www.example.com/",
         "http://www.example.com/",
         {{"http://www.example.com/a.html", true},
          {"http://www.example.com/", false},
          {"http://user:pw@www.example.com/b.html", true}}},
        {"https://www.example.com:8443/",
         "https://www.example.com:8443/",
         {{"https://www.example.com:8443/a.html", true},
          {"https://www.example.com/a.html", false},
          {"http://www.example.com:8443/a.html", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        SitemapPage page;
        page.start(c.start, 500, ChangeFreq::Daily);
        for (const auto& [link, taken] : c.links) EXPECT_EQ(page.linkFound(link).taken, taken) << link;
        const std::string file = page.finish();
        EXPECT_NE(file.find("<loc>" + std::string(c.startLoc) + "</loc>"), std::string::npos) << file;
        // The absence of "user" anywhere in the file shows that the credentials were dropped from
        // both the start entry and the user:pw link that was taken.
        EXPECT_EQ(file.find("user"), std::string::npos) << file;
        EXPECT_EQ(sitemapSchemaErrors(file), "");
    }
}

// What is learnt of a page once fetched: its Last-Modified time, a noindex, a canonical address.
TEST(SitemapPage, LastmodNoindexAndCanonical) {
    SitemapPage page;
    page.start("http://www.example.com/", 500, ChangeFreq::Weekly);
    for (const char* p : {"a", "b", "c", "d", "e"})
        ASSERT_TRUE(page.linkFound("http://www.example.com/" + std::string(p) + ".html").taken);
    // Five links are taken, then fetch results arrive. a.html and the start get a lastmod, and
    // b.html is dropped. c.html is replaced by its canonical address, and d.html goes because its
    // canonical a.html is already listed. e.html keeps its own address because its canonical is
    // off the site. That leaves a, c-canonical and e, so mapcount is 3.
    page.setLastModified("http://www.example.com/a.html", "2024-05-01T10:00:00+00:00");
    page.setLastModified("http://www.example.com/", "2024-04-01T00:00:00+00:00");
    page.dropEntry("http://www.example.com/b.html");
    page.useCanonical("http://www.example.com/c.html", "http://www.example.com/c-canonical.html");
    page.useCanonical("http://www.example.com/d.html", "http://www.example.com/a.html");    // listed: d goes
    page.useCanonical("http://www.example.com/e.html", "http://elsewhere.example/e.html");  // off the site: kept
    EXPECT_EQ(page.mapcount(), 3);
    // The canonical address now stands as an entry, so meeting it later as a link is refused as a
    // duplicate.
    EXPECT_FALSE(page.linkFound("http://www.example.com/c-canonical.html").taken);
    const std::string file = page.finish();
    // lastmod sits between loc and changefreq. c-canonical takes c's place in the order of
    // entries, and the start keeps daily.
    EXPECT_EQ(
        file,
        kHeader +
            "<url>\r\n <loc>http://www.example.com/</loc>\r\n <lastmod>2024-04-01T00:00:00+00:00</lastmod>\r\n"
            " <changefreq>daily</changefreq>\r\n <priority>0.5</priority>\r\n</url>\r\n"
            "<url>\r\n <loc>http://www.example.com/a.html</loc>\r\n <lastmod>2024-05-01T10:00:00+00:00</lastmod>\r\n"
            " <changefreq>weekly</changefreq>\r\n <priority>0.5</priority>\r\n</url>\r\n" +
            entry("http://www.example.com/c-canonical.html", "weekly") +
            entry("http://www.example.com/e.html", "weekly") + " </urlset>\r\n");
    EXPECT_EQ(sitemapSchemaErrors(file), "");
}

TEST(SplitUrl, HostPathSchemeAndLimits) {
    UrlInfo info;
    ASSERT_TRUE(splitUrl("http://www.example.com:8080/dir/a%20b.html?x=1#y", info));
    EXPECT_EQ(info.host, "www.example.com");
    // The path comes back with its percent escapes decoded and without the query or the fragment.
    EXPECT_EQ(info.path, "/dir/a b.html");
    EXPECT_EQ(info.scheme, "http");
    EXPECT_EQ(info.port, "8080");
    ASSERT_TRUE(splitUrl("https://www.example.com:443/", info));
    // A port equal to the scheme's default is reported empty, as with 443 for https.
    EXPECT_EQ(info.port, "");
    // An address without a scheme does not split, and neither does an empty one.
    EXPECT_FALSE(splitUrl("www.example.com/dir", info));
    EXPECT_FALSE(splitUrl("", info));
    const std::string host(250, 'h');
    EXPECT_TRUE(splitUrl("http://" + host + ".com/", info));  // 254 bytes
    // A host of 257 bytes is refused where one of 254 bytes was accepted.
    EXPECT_FALSE(splitUrl("http://" + std::string(257, 'h') + "/", info));
    const std::string base = "http://www.example.com/";
    // base is 23 bytes, so 2032 'p's make an address of exactly 2055 bytes, which is accepted; one
    // more byte is refused.
    EXPECT_TRUE(splitUrl(base + std::string(2055 - base.size(), 'p'), info));
    EXPECT_FALSE(splitUrl(base + std::string(2056 - base.size(), 'p'), info));
}

// The Sitemap protocol ties a sitemap's entries to the scheme, host and port of its location.
TEST(RobotsTxt, LinesForTheSiteAddressKeepSchemeAndPort) {
    struct Case {
        const char* field;
        const char* sitemap;  // the Sitemap line's address; nullptr: refused
    };
    // The Sitemap line keeps the scheme, the host and any non-default port, and drops the path, so
    // a page address still points at /sitemaps.xml at the root. The scheme is lower-cased, blanks
    // are trimmed and :443 on https is dropped. A field that does not split, or whose escapes
    // decode to a line break, is refused instead of written.
    const Case cases[] = {
        {"http://www.example.com/shop/index.html", "http://www.example.com/sitemaps.xml"},
        {"http://www.example.com:8080", "http://www.example.com:8080/sitemaps.xml"},
        {"https://shop.example.com:8443/", "https://shop.example.com:8443/sitemaps.xml"},
        {"https://shop.example.com:443/", "https://shop.example.com/sitemaps.xml"},
        {"  HTTP://www.example.com/  ", "http://www.example.com/sitemaps.xml"},
        {"www.example.com", nullptr},                // does not split: an error, not a file of one line
        {"http://www.exa%0d%0ample.com/", nullptr},  // no line break smuggled in
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        auto text = robotsTxt(c.field);
        if (!c.sitemap) {
            ASSERT_FALSE(text.ok());
            // The refusal quotes the trimmed field after the fixed "Invalid Url : " text.
            EXPECT_EQ(text.error().message, "Invalid Url : " + std::string(trimBlanks(c.field)));
            continue;
        }
        ASSERT_TRUE(text.ok());
        EXPECT_EQ(*text, "User-agent: *\r\nSitemap: " + std::string(c.sitemap) + "\r\n");
    }
    // An all-blank field gets its own fixed message instead of the Invalid Url one.
    auto blank = robotsTxt("   ");
    ASSERT_FALSE(blank.ok());
    EXPECT_EQ(blank.error().message, "请在信息描述中输入网址");
}

TEST(PingAddress, UsesTheHostSettingAndTheSitesOwnLocation) {
    // With no host argument a default ping host is used. The sitemap parameter is built as in the
    // robots.txt line, so https and port 8443 survive.
    EXPECT_EQ(pingAddress("http://www.example.com/shop/").value(),
              "http://www.search-engine.example/ping?sitemap=http://www.example.com/sitemaps.xml");
    EXPECT_EQ(pingAddress("https://shop.example.com:8443/", "ping.example.net").value(),
              "http://ping.example.net/ping?sitemap=https://shop.example.com:8443/sitemaps.xml");
    EXPECT_FALSE(pingAddress(" ").ok());
    EXPECT_FALSE(pingAddress("www.example.com").ok());
}

// writeWorkFile returns the path it wrote and replaces an existing file, as reading back "two"
// shows. Writing into a missing folder fails with a message that names the file.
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
