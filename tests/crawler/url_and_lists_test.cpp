#include <gtest/gtest.h>

#include "crawler/url_parts.h"
#include "crawler/string_list.h"
#include "crawler/crawl_queue.h"

namespace pomwix {
namespace {

struct ParseCase {
    const char* url;
    bool parsed;
    const char* scheme;
    const char* host;
    int port;
    const char* pathWithFile;
    const char* extra;
    const char* urlPath;
    const char* domain;
};

TEST(UrlParts, SplitsAndDerivesPathAndDomain) {
    const ParseCase cases[] = {
        {"http://www.example.com", true, "http", "www.example.com", 80, "/", "", "/", "example.com"},
        {"http://shop.example.com/dir", true, "http", "shop.example.com", 80, "/dir", "", "/dir/", "example.com"},
        {"http://a.b.example.com/a.b/c", true, "http", "a.b.example.com", 80, "/a.b/c", "", "/a.b/c/", "example.com"},
        {"http://example.com:8080/dir/page.html?x=1#top", true, "http", "example.com", 8080, "/dir/page.html",
         "?x=1#top", "/dir/page.html", "example.com"},
        {"https://example.com/dir/", true, "https", "example.com", 443, "/dir/", "", "/dir/", "example.com"},
        {"http://user:pw@example.com/a%20b.html", true, "http", "example.com", 80, "/a b.html", "", "/a b.html",
         "example.com"},
        // The registrable domain, not the last two labels: other people's sites stay apart.
        {"http://shop.example.com.cn/", true, "http", "shop.example.com.cn", 80, "/", "", "/", "example.com.cn"},
        {"http://www.example.co.uk/", true, "http", "www.example.co.uk", 80, "/", "", "/", "example.co.uk"},
        {"http://Shop.Example.COM/", true, "http", "Shop.Example.COM", 80, "/", "", "/", "example.com"},
        {"http://127.0.0.1:8080/x", true, "http", "127.0.0.1", 8080, "/x", "", "/x/", "127.0.0.1"},
        {"http://10.0.0.1/", true, "http", "10.0.0.1", 80, "/", "", "/", "10.0.0.1"},
        {"http://localhost/", true, "http", "localhost", 80, "/", "", "/", "localhost"},
        {"http://[::1]:81/", true, "http", "[::1]", 81, "/", "", "/", "[::1]"},
        {"http://com.cn/", true, "http", "com.cn", 80, "/", "", "/", "com.cn"},
        {"www.example.com/page.html", false, "", "", 0, "", "", "", ""},
        {"", false, "", "", 0, "", "", "", ""},
        {"http://", false, "", "", 0, "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        UrlParts u;
        EXPECT_EQ(u.parse(c.url), c.parsed);
        EXPECT_EQ(u.parsed, c.parsed);
        EXPECT_EQ(u.url, c.url);
        if (!c.parsed) continue;
        EXPECT_EQ(u.scheme, c.scheme);
        EXPECT_EQ(u.hostName, c.host);
        EXPECT_EQ(u.port, c.port);
        EXPECT_EQ(u.urlPathWithFile, c.pathWithFile);
        EXPECT_EQ(u.extraInfos, c.extra);
        EXPECT_EQ(u.urlPath, c.urlPath);
        EXPECT_EQ(u.domain, c.domain);
    }
}

TEST(UrlParts, ComponentOf1024BytesFailsAndReuseResetsValues) {
    UrlParts u;
    EXPECT_TRUE(u.parse("http://example.com/" + std::string(1022, 'a')));  // path of 1023 bytes
    EXPECT_FALSE(u.parse("http://example.com/" + std::string(1023, 'a')));
    EXPECT_TRUE(u.parse("http://example.com/?" + std::string(5000, 'q').substr(0, 1022)));
    // A failed parse leaves nothing of the previous address behind.
    ASSERT_TRUE(u.parse("http://www.example.com/a/b.html"));
    EXPECT_FALSE(u.parse("no scheme here"));
    EXPECT_EQ(u.hostName, "");
    EXPECT_EQ(u.domain, "");
}

TEST(DirectoryPathAndLastPos, Table) {
    EXPECT_EQ(directoryPath("/dir"), "/dir/");
    EXPECT_EQ(directoryPath("/a.b/c"), "/a.b/c/");
    EXPECT_EQ(directoryPath("/dir/page.html"), "/dir/page.html");
    EXPECT_EQ(directoryPath("/dir/"), "/dir/");
    EXPECT_EQ(directoryPath(""), "/");
    EXPECT_EQ(lastPos('/', ""), 0);
    EXPECT_EQ(lastPos('/', "/"), 1);
    EXPECT_EQ(lastPos('.', "a.b.c"), 4);
    EXPECT_EQ(lastPos('x', "abc"), 0);
}

TEST(StringList, FoldsAsciiCaseOnlyAndKeepsOrder) {
    StringList list;
    int index = 7, insertPos = 7;
    EXPECT_FALSE(list.find("key", index, false, insertPos));
    EXPECT_EQ(index, -1);
    EXPECT_EQ(insertPos, 0);
    EXPECT_FALSE(list.find("key", index, true, insertPos));
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.at(0), "key");

    for (const char* s : {"http://b/", "http://A/", "http://c/", "http://a/x"}) list.find(s, index, true, insertPos);
    EXPECT_TRUE(list.find("HTTP://a/", index, false, insertPos));
    EXPECT_EQ(list.at(index), "http://A/");
    EXPECT_EQ(insertPos, -1);
    // Prefix sorts first; the list stays sorted after every insertion.
    for (int i = 1; i < list.count(); ++i) EXPECT_LT(compareFoldAscii(list.at(i - 1), list.at(i)), 0);
    EXPECT_FALSE(list.find("http://b/0", index, false, insertPos));
    EXPECT_EQ(list.at(insertPos - 1), "http://b/");

    // Non-ASCII letters are compared as bytes: two entries.
    StringList bytes;
    bytes.find("\xC3\xA4", index, true, insertPos);
    EXPECT_FALSE(bytes.find("\xC3\x84", index, true, insertPos));
    EXPECT_EQ(bytes.count(), 2);
    // '_' (0x5F) sorts after 'Z' and before 'a' as 'A': "a" folds to "A" (0x41) < '_'.
    EXPECT_LT(compareFoldAscii("a", "_"), 0);
    EXPECT_LT(compareFoldAscii("Z", "_"), 0);
}

TEST(StringList, SortDropsEmptyLines) {
    StringList list;
    list.setText("track\r\n\r\nhitbox\nStat\n\ncount");
    list.sort();
    ASSERT_EQ(list.count(), 4);
    EXPECT_EQ(list.at(0), "count");
    EXPECT_EQ(list.at(1), "hitbox");
    EXPECT_EQ(list.at(2), "Stat");
    EXPECT_EQ(list.at(3), "track");
    EXPECT_TRUE(list.contains("STAT"));
    EXPECT_FALSE(list.contains("stats"));
}

TEST(CrawlQueue, OldestFirstAndDeleteFreesEntry) {
    CrawlQueue q;
    q.add("http://a/", {"http://a/", 1, 0});
    q.add("http://b/", {"http://a/", 2, 1});
    ASSERT_EQ(q.count(), 2);
    EXPECT_EQ(q.at(0), "http://a/");
    q.remove(0);
    EXPECT_EQ(q.at(0), "http://b/");
    EXPECT_EQ(q.dataAt(0).depth, 2);
    EXPECT_EQ(q.dataAt(0).retryCount, 1);
    q.clear();
    EXPECT_EQ(q.count(), 0);
}

}  // namespace
}  // namespace pomwix
