/*
 * Tests address parsing and the crawler's lists. UrlParts splits an address into scheme, host,
 * port, path and query, and derives a folder-style path, a registrable domain, a folder and an
 * escaped form. resolveReference joins references to a base per RFC 3986, and withoutUserInfo
 * strips credentials. StringList and FoldedStringSet keep strings sorted and deduplicated under
 * compareFoldAscii's ASCII-only folding. RobotsRules picks a robots.txt group and matches paths,
 * and CrawlQueue hands entries back oldest first with data attached to each.
 */
#include <gtest/gtest.h>

#include "crawler/url_parts.h"
#include "crawler/string_list.h"
#include "crawler/crawl_queue.h"
#include "crawler/robots_rules.h"

namespace pomwix {
namespace {

// One row per address. The string fields are checked only when parsed is expected true.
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
    // Port defaults to 80 for http and 443 for https. urlPathWithFile is percent-decoded, and user
    // info, query and fragment go elsewhere, with query and fragment in extraInfos. urlPath
    // appends '/' when the last segment has no dot, so "/a.b/c" becomes "/a.b/c/". hostName keeps
    // its case, while domain is the lower-cased registrable part; IP literals, localhost and bare
    // "com.cn" are their own domain.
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
        // url keeps the input string even when parsing fails.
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
    // Each component must stay under 1024 bytes. '/' plus 1022 bytes makes a 1023-byte path that
    // parses, and one byte more fails.
    EXPECT_TRUE(u.parse("http://example.com/" + std::string(1022, 'a')));  // path of 1023 bytes
    EXPECT_FALSE(u.parse("http://example.com/" + std::string(1023, 'a')));
    // substr cuts the 5000 bytes to 1022, so with '?' the query is 1023 bytes, the largest that
    // passes.
    EXPECT_TRUE(u.parse("http://example.com/?" + std::string(5000, 'q').substr(0, 1022)));
    // A failed parse leaves nothing of the previous address behind.
    ASSERT_TRUE(u.parse("http://www.example.com/a/b.html"));
    // The failed parse must clear the fields of the earlier success, or a reused UrlParts would
    // still report the old host and domain.
    EXPECT_FALSE(u.parse("no scheme here"));
    EXPECT_EQ(u.hostName, "");
    EXPECT_EQ(u.domain, "");
}

// Every example of RFC 3986 section 5.4 ("normal" and "abnormal"), then the addresses the old
// resolver got wrong.
TEST(ResolveReference, Rfc3986ExamplesAndDotSegments) {
    const std::pair<const char*, const char*> rfc[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // abnormal
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},
    };
    for (const auto& [ref, expected] : rfc) {
        SCOPED_TRACE(ref);
        // value_or turns an empty result into "(none)", so a failure shows up in the mismatch
        // message.
        EXPECT_EQ(resolveReference("http://a/b/c/d;p?q", ref).value_or("(none)"), expected);
    }
    struct Case {
        const char* base;
        const char* ref;
        const char* expected;
    };
    // Non-ASCII bytes become upper-case %XX, one per byte. Existing escapes such as %2f and %e4
    // keep their case, and '+', '&' and '=' stay. A blank becomes %20, and a '%' not followed by
    // two hex digits becomes %25.
    const Case cases[] = {
        {"http://h/a/b/", "./?sort=name", "http://h/a/b/?sort=name"},
        {"http://h/a/b/c.html", "../?x=1", "http://h/a/?x=1"},
        {"http://h/a/b/c.html", "?x=1", "http://h/a/b/c.html?x=1"},
        {"http://h/dir/", "page.html", "http://h/dir/page.html"},
        {"http://h/x/", "http://h/a/./b/../c.html", "http://h/a/c.html"},
        // Raw bytes become upper-case escapes; escapes and reserved characters stay as they are.
        {"http://h/", "/中文/页面.html", "http://h/%E4%B8%AD%E6%96%87/%E9%A1%B5%E9%9D%A2.html"},
        {"http://h/", "/a%2fb/%e4.html?q=a+b&x=%3D", "http://h/a%2fb/%e4.html?q=a+b&x=%3D"},
        {"http://h/", "/sp ace.html", "http://h/sp%20ace.html"},
        {"http://h/", "/100%.html", "http://h/100%25.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.ref);
        EXPECT_EQ(resolveReference(c.base, c.ref).value_or("(none)"), c.expected);
    }
    // A base without a scheme, or a reference with an unclosed IPv6 bracket, gives no value at
    // all.
    EXPECT_FALSE(resolveReference("relative/base", "g").has_value());
    EXPECT_FALSE(resolveReference("http://h/", "http://[bad/").has_value());
}

TEST(WithoutUserInfo, DropsCredentialsOnly) {
    // Only user info ending in an '@' before the host is removed. An '@' in the path or query
    // stays, and text without a scheme comes back unchanged.
    EXPECT_EQ(withoutUserInfo("http://user:pw@www.example.com:8080/a@b.html"), "http://www.example.com:8080/a@b.html");
    EXPECT_EQ(withoutUserInfo("http://www.example.com/?mail=a@b"), "http://www.example.com/?mail=a@b");
    EXPECT_EQ(withoutUserInfo("http://u@h/"), "http://h/");
    EXPECT_EQ(withoutUserInfo("no scheme"), "no scheme");
}

TEST(UrlParts, FolderAndBaseOfTheAddress) {
    UrlParts u;
    // folder is scheme, host and non-default port up to the last '/' of the path, without user
    // info and with the host's case kept. baseUrl is the whole address without user info.
    ASSERT_TRUE(u.parse("http://user:pw@Www.Example.com:8080/shop/index.html?lang=en"));
    EXPECT_EQ(u.folder, "http://Www.Example.com:8080/shop/");
    EXPECT_EQ(u.baseUrl, "http://Www.Example.com:8080/shop/index.html?lang=en");
    // The https default port is dropped from folder, and an empty path becomes "/".
    ASSERT_TRUE(u.parse("https://h:443"));
    EXPECT_EQ(u.folder, "https://h/");
    // encodedUrl escapes non-ASCII bytes, while urlPathWithFile keeps them raw.
    ASSERT_TRUE(u.parse("http://h/中文/页.html"));
    EXPECT_EQ(u.encodedUrl, "http://h/%E4%B8%AD%E6%96%87/%E9%A1%B5.html");
    EXPECT_EQ(u.urlPathWithFile, "/中文/页.html");
}

TEST(DirectoryPathAndLastPos, Table) {
    // directoryPath adds '/' only to a last segment without a dot, and an empty path becomes "/".
    // lastPos is 1-based with 0 for no match: the last '.' of "a.b.c" is at index 3 and comes back
    // as 4.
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
    // On a miss, find sets index to -1 and insertPos to where the key would go, 0 in an empty
    // list.
    EXPECT_FALSE(list.find("key", index, false, insertPos));
    EXPECT_EQ(index, -1);
    EXPECT_EQ(insertPos, 0);
    // With the add flag true, a miss still returns false, but the key is inserted at insertPos.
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
    // The two keys differ only in a non-ASCII byte, which is compared raw, so both are kept.
    EXPECT_FALSE(bytes.find("\xC3\x84", index, true, insertPos));
    EXPECT_EQ(bytes.count(), 2);
    // '_' (0x5F) sorts after 'Z' and before 'a' as 'A': "a" folds to "A" (0x41) < '_'.
    EXPECT_LT(compareFoldAscii("a", "_"), 0);
    EXPECT_LT(compareFoldAscii("Z", "_"), 0);
}

TEST(FoldedStringSet, SameEqualityAsTheListAndASortedWalk) {
    FoldedStringSet set;
    // insert returns false for a duplicate under ASCII folding. Of the five inserts four succeed,
    // and sorted() returns them in compareFoldAscii order.
    EXPECT_TRUE(set.insert("http://example.com/Page.html"));
    EXPECT_FALSE(set.insert("HTTP://EXAMPLE.COM/page.HTML"));     // ASCII case folds
    EXPECT_TRUE(set.insert("http://example.com/\xC3\xA4.html"));  // non-ASCII bytes do not
    EXPECT_TRUE(set.insert("http://example.com/\xC3\x84.html"));
    EXPECT_TRUE(set.insert("http://example.com/"));
    EXPECT_TRUE(set.contains("http://EXAMPLE.com/page.html"));
    EXPECT_FALSE(set.contains("http://example.com/page.htm"));
    const auto sorted = set.sorted();
    ASSERT_EQ(sorted.size(), 4u);
    for (std::size_t i = 1; i < sorted.size(); ++i) EXPECT_LT(compareFoldAscii(sorted[i - 1], sorted[i]), 0);
}

// RFC 9309: our group or "*", the longest match wins, Allow wins a tie, "*" and "$".
TEST(RobotsRules, GroupsLongestMatchAndPatterns) {
    const std::string text =
        "User-agent: other\nDisallow: /\n\n"
        "User-agent: *\nDisallow: /private/\nAllow: /private/open\nDisallow: /*.pdf$\n"
        "Disallow: /tie\nAllow: /tie\n# comment\nDisallow: /q?*session=\n";
    // No User-agent line matches "pomwix", so the "*" group applies and the "other" group's
    // "Disallow: /" does not.
    const RobotsRules star = RobotsRules::parse(text, "pomwix");
    // "/private/open.html" matches the longer Allow, so it is allowed. '$' anchors the end, so the
    // query form of the pdf is allowed. "/tie" meets an Allow and a Disallow of equal length, and
    // the Allow wins.
    const std::pair<const char*, bool> cases[] = {
        {"/", true},
        {"/private/", false},
        {"/private/x.html", false},
        {"/private/open.html", true},
        {"/a/b.pdf", false},
        {"/a/b.pdf?x=1", true},
        {"/tie", true},
        {"/q?x=1&session=2", false},
        {"/q?x=1", true},
        {"/robots.txt", true},
    };
    for (const auto& [path, allowed] : cases) EXPECT_EQ(star.allowed(path), allowed) << path;
    // A group of our own replaces "*"; agent lines in a row share one group; the token ignores case.
    const RobotsRules mine = RobotsRules::parse(
        "User-agent: *\nDisallow: /\n\nUser-agent: x\nUser-agent: POMWIX/2.0\nDisallow: /no\n", "pomwix");
    EXPECT_TRUE(mine.allowed("/page.html"));
    EXPECT_FALSE(mine.allowed("/no/page.html"));
    EXPECT_TRUE(RobotsRules::allowAll().allowed("/x"));
    EXPECT_FALSE(RobotsRules::disallowAll().allowed("/x"));
    // An empty Disallow value blocks nothing.
    EXPECT_TRUE(RobotsRules::parse("User-agent: *\nDisallow:\n", "pomwix").allowed("/x"));
    // '*' matches any run of bytes, including "-b-b-". '$' makes the match fail when bytes follow
    // the pattern's end.
    EXPECT_TRUE(robotsPatternMatches("/a*b*c$", "/a-b-b-c"));
    EXPECT_FALSE(robotsPatternMatches("/a*b$", "/a-b-c"));
}

TEST(StringList, SortDropsEmptyLines) {
    StringList list;
    // setText splits on both CRLF and LF. sort drops the two empty lines and orders the rest
    // without regard to ASCII case, so "Stat" keeps its spelling; contains folds case but matches
    // whole entries only.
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
    // The second and third values in the braces are read back below as depth and retryCount.
    q.add("http://a/", {"http://a/", 1, 0});
    q.add("http://b/", {"http://a/", 2, 1});
    ASSERT_EQ(q.count(), 2);
    EXPECT_EQ(q.at(0), "http://a/");
    // remove(0) takes the oldest entry, and the next one moves to the front along with its data.
    q.remove(0);
    EXPECT_EQ(q.at(0), "http://b/");
    EXPECT_EQ(q.dataAt(0).depth, 2);
    EXPECT_EQ(q.dataAt(0).retryCount, 1);
    q.clear();
    EXPECT_EQ(q.count(), 0);
}

}  // namespace
}  // namespace pomwix
