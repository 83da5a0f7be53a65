/*
 * Runs HTML through the crawler's link stages and checks each stage on its own. The stages run in
 * this order: escapeQuotedAddresses, normalize, markTags, balanceMarkers and parseLinks. The
 * helper extract chains them against a fixed page address and records each reported value with its
 * marker code, so tables of HTML can be compared with expected pairs. Other tests cover
 * resolveLink's joining of values to the page address, classifyUrl's typing by extension, the stop
 * test that parseLinks polls, and headScan's report of head tags.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "crawler/url_parts.h"
#include "crawler/link_extraction.h"

namespace pomwix {
namespace {

using Links = std::vector<std::pair<std::string, int>>;

// The crawler's path through a page: normalise, mark, balance, collect.
Links extract(const std::string& html, UrlParts* parser = nullptr) {
    // The default page address lives in this frame, not inside the if, because parseLinks uses it
    // through the pointer after the if ends.
    UrlParts local;
    if (!parser) {
        local.parse("http://www.example.com/docs/index.html");
        parser = &local;
    }
    // The flags (true, false) are the pair the Normalize test's first row shows dropping quotes
    // and the blanks around '='. The quoted-address escaping runs on the raw HTML, before those
    // quotes are gone.
    std::string text = normalize(escapeQuotedAddresses(html), true, false);
    Links out;
    // markTags returns false when no tag pattern matched, and then leaves the text untouched. The
    // empty result skips balancing and parsing.
    if (!markTags(text)) return out;
    balanceMarkers(text);
    // A null stop test means parseLinks is never asked to stop. Values are appended in the order
    // they are reported, and the char code is widened to int for the pair.
    parseLinks(text, *parser, nullptr, [&](const std::string& v, char code) { out.emplace_back(v, code); });
    return out;
}

// With the first flag true, quotes and the blanks around '=' are removed, and CR, LF and tab are
// deleted outright, so "<a" and "href" join. With the second flag true, a newline becomes a blank
// instead. With both flags false, single quotes stay, runs of blanks collapse to one, and NUL
// bytes are dropped.
TEST(Normalize, DropsControlsQuotesAndSpacesAroundEquals) {
    EXPECT_EQ(normalize("a href = \"x.html\" >", true, false), "a href=x.html >");
    EXPECT_EQ(normalize("<a\r\n\thref=x>", true, false), "<ahref=x>");
    EXPECT_EQ(normalize("a\nb", false, true), "a b");
    EXPECT_EQ(normalize("'a','b'", false, false), "'a','b'");
    EXPECT_EQ(normalize("x  y", false, false), "x y");
    // The explicit length keeps the embedded NUL in the input; built from the literal alone, the
    // string would end at it.
    EXPECT_EQ(normalize(std::string("a\0b", 3), false, false), "ab");
}

// In "<BASE HREF=x>", index 10 is the '=' where both the href and base-href patterns end. The
// base-href marker left there shows that the later pattern overwrote the earlier one. Text with no
// match comes back byte for byte unchanged.
TEST(MarkTags, LaterPatternWinsAndNothingFoundIsFalse) {
    std::string t = "<BASE HREF=x>";
    ASSERT_TRUE(markTags(t));
    EXPECT_EQ(t[10], kMarkBaseHref);
    std::string plain = "no links here";
    EXPECT_FALSE(markTags(plain));
    EXPECT_EQ(plain, "no links here");
    std::string repeated = "<<a href=x>";  // a mismatch on "<" restarts the pattern at its second byte
    ASSERT_TRUE(markTags(repeated));
    // Index 2 is the byte after the second '<'. The open marker there shows the tag was still
    // found after the first '<' began a failed match.
    EXPECT_EQ(repeated[2], kMarkOpen);
}

TEST(BalanceMarkers, ClosesAnElementLeftOpen) {
    // The first element opened after "x<" has no close before the next open. balanceMarkers writes
    // kMarkClose in place of that second '<', so the length is kept and each open marker gets one
    // close.
    std::string t = std::string("x<") + kMarkOpen + "ab<" + kMarkOpen + "cd" + kMarkClose;
    balanceMarkers(t);
    EXPECT_EQ(t, std::string("x<") + kMarkOpen + "ab" + kMarkClose + kMarkOpen + "cd" + kMarkClose);
}

TEST(ParseLinks, FindsValuesByPattern) {
    struct Case {
        const char* html;
        Links expected;
    };
    const Case cases[] = {
        {"<A HREF=\"page.html\">Page</A>", {{"page.html", kMarkHref}}},
        {"<img src='pic.gif'>", {{"pic.gif", kMarkSrc}}},
        {"<a href=\"javascript:openwin('help.html')\">h</a>", {{"help.html", kMarkHref}}},
        {"<a href=\"go(page.html)\">g</a>", {{"page.html", kMarkHref}}},
        {"<a\nhref=\"x.html\">x</a>", {}},
        {"<a\thref=\"x.html\">x</a>", {}},
        {"<a href=\"a+b.html\">x</a><a href=\"c[1].html\">y</a>", {}},
        {"<a href=\"javascript:top.window.close()\">x</a>", {}},
        {"<option value=\"plain\"><option value=\"/a/b.html\">", {{"/a/b.html", kMarkValue}}},
        {"<a href=x.html>1</a> <a href=y.html>2</a>", {{"x.html", kMarkHref}, {"y.html", kMarkHref}}},
        // A value cut to nothing at "<" still reaches the link decision (which finds the page itself).
        {"<frame src=\"menu.html\"><a href=\"<b>z.html\">", {{"menu.html", kMarkSrc}, {"", kMarkHref}}},
        {"<a href==>x</a>", {}},
        // A call's argument is taken only when it looks like an address.
        {"<a href=\"javascript:void(0)\">x</a>", {}},
        {"<a href=\"javascript:openwin('/popup/help.html')\">h</a>", {{"/popup/help.html", kMarkHref}}},
        // Quoted values keep their blanks (escaped) and a quote of the other kind.
        {"<a href=\"/sp ace.html\">x</a>", {{"/sp%20ace.html", kMarkHref}}},
        {"<a href=\"/apos'.html\">x</a>", {{"/apos%27.html", kMarkHref}}},
        {"<a href=' /q.html?a=1,2 '>x</a>", {{"/q.html?a=1%2C2", kMarkHref}}},
        {"<img src = \"my pic.gif\" alt=\"a b\">", {{"my%20pic.gif", kMarkSrc}}},
    };
    // SCOPED_TRACE prints the failing row's HTML, since the loop reports no row number of its own.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(extract(c.html), c.expected);
    }
}

// The base tag comes back as its own value, coded kMarkBaseHref, ahead of the link. resolveLink on
// the same UrlParts then yields the base's host and folder, so the base tag rebased the object
// that extract handed to parseLinks.
TEST(ParseLinks, BaseHrefRebasesLaterLinksAndStopTestEndsAtOnce) {
    UrlParts page;
    ASSERT_TRUE(page.parse("http://www.example.com/docs/index.html"));
    const auto links = extract("<base href=\"http://other.example.org/lib/\"><a href=\"x.html\">x</a>", &page);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].second, kMarkBaseHref);
    std::string type = "unknown";
    EXPECT_EQ(resolveLink(page, links[1].first, type), "http://other.example.org/lib/x.html");

    // Only normalize and markTags run here; two plain anchors need no escaping or balancing.
    std::string text = normalize("<a href=a.html>a</a><a href=b.html>b</a>", true, false);
    markTags(text);
    // The stop flag is raised from inside the link action (the crawler's stop): no further link.
    bool stop = false;
    int seen = 0;
    // The link action raises the flag that the stop test returns. parseLinks checks it after the
    // first reported value and never reaches the second anchor.
    parseLinks(
        text, page, [&] { return stop; },
        [&](const std::string&, char) {
            ++seen;
            stop = true;
        });
    EXPECT_EQ(seen, 1);
    // A stop test that is true from the start lets no value through, so the count stays at one.
    parseLinks(
        text, page, [] { return true; }, [&](const std::string&, char) { ++seen; });
    EXPECT_EQ(seen, 1);
}

// These rows fix how resolveLink joins values to a page. A last segment without a dot counts as a
// folder, so "/docs/intro" plus "x.html" gives "/docs/intro/x.html"; a segment with a dot counts
// as a file. Fragments are dropped, and the scheme's default port is omitted. A mailto value
// yields type "mail" and only the address before '?'. A javascript value yields an empty address.
// An absolute value keeps its own case, and non-ASCII bytes come back escaped.
TEST(ResolveLink, CombinesAgainstTheDirectoryStylePath) {
    struct Case {
        const char* page;
        const char* value;
        const char* address;
        const char* type;
    };
    const Case cases[] = {
        {"http://www.example.com/docs/intro", "x.html", "http://www.example.com/docs/intro/x.html", "unknown"},
        {"http://www.example.com/docs/intro.html", "x.html", "http://www.example.com/docs/x.html", "unknown"},
        {"http://www.example.com/docs/a/", "../b.html", "http://www.example.com/docs/b.html", "unknown"},
        {"http://www.example.com/docs/", "/root.html#top", "http://www.example.com/root.html", "unknown"},
        {"http://www.example.com:8080/d/", "p.html", "http://www.example.com:8080/d/p.html", "unknown"},
        // The scheme's own port is not written: the same page keeps one address.
        {"https://www.example.com/d/", "p.html", "https://www.example.com/d/p.html", "unknown"},
        {"https://www.example.com:443/d/", "p.html", "https://www.example.com/d/p.html", "unknown"},
        {"https://www.example.com:8443/d/", "p.html", "https://www.example.com:8443/d/p.html", "unknown"},
        {"http://www.example.com:80/d/", "/p.html", "http://www.example.com/p.html", "unknown"},
        {"http://www.example.com/d/", "//cdn.example.com/a.js", "http://cdn.example.com/a.js", "unknown"},
        {"http://www.example.com/d/", "HTTP://Other.example.com/A#x", "HTTP://Other.example.com/A", "unknown"},
        {"http://www.example.com/d/", "mailto:me@example.com?subject=hi", "me@example.com", "mail"},
        {"http://www.example.com/d/", "javascript:void", "", "unknown"},
        {"http://www.example.com/d/", "?page=2", "http://www.example.com/d/?page=2", "unknown"},
        {"http://www.example.com/list.php", "?page=2", "http://www.example.com/list.php?page=2", "unknown"},
        {"http://www.example.com/a/b/", "./?sort=name", "http://www.example.com/a/b/?sort=name", "unknown"},
        {"http://www.example.com/a/b/c.html", "../?x=1", "http://www.example.com/a/?x=1", "unknown"},
        {"http://www.example.com/", "/中文/页面.html",
         "http://www.example.com/%E4%B8%AD%E6%96%87/%E9%A1%B5%E9%9D%A2.html", "unknown"},
        {"http://www.example.com/d/", "http://www.example.com/x/../y.html", "http://www.example.com/y.html", "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " + " + c.value);
        // Each row gets a fresh UrlParts, so nothing parsed for an earlier row reaches the next.
        UrlParts page;
        ASSERT_TRUE(page.parse(c.page));
        std::string type = "unknown";
        EXPECT_EQ(resolveLink(page, c.value, type), c.address);
        EXPECT_EQ(type, c.type);
    }
    // A page whose address did not parse resolves nothing relative.
    UrlParts broken;
    // An address without a scheme does not parse, as the UrlParts tests show, and a relative value
    // against such a page resolves to an empty string.
    broken.parse("not an address");
    std::string type = "unknown";
    EXPECT_EQ(resolveLink(broken, "x.html", type), "");
}

// Going by these rows, the extension decides the type, and "jpeg" and "mpeg" map to three-letter
// types. Upper-case "GIF" and "ZIP" are not matched and fall back to "htm", as do queries,
// folders, bare hosts and fragment addresses. A trailing dot, an ftp scheme or "localhost/dir"
// give "unknown". The scheme comes back lower-case, and an address without one counts as http.
TEST(ClassifyUrl, TypesByExtensionTable) {
    struct Case {
        const char* address;
        const char* type;
        const char* scheme;
    };
    const Case cases[] = {
        {"http://www.example.com/logo.gif", "gif", "http"},
        {"http://www.example.com/logo.GIF", "htm", "http"},
        {"http://www.example.com/x.jpeg", "jpg", "http"},
        {"http://www.example.com/v.mpeg", "mpg", "http"},
        {"http://www.example.com/a.zip", "zip", "http"},
        {"http://www.example.com/a.ZIP", "htm", "http"},
        {"http://www.example.com/a.html", "htm", "http"},
        {"http://www.example.com/a.php?x=1", "htm", "http"},
        {"http://www.example.com/dir/", "htm", "http"},
        {"http://www.example.com", "htm", "http"},
        {"http://www.example.com/x#y", "htm", "http"},
        {"http://www.example.com/robots.txt", "txt", "http"},
        {"http://www.example.com/file.", "unknown", "http"},
        {"http://localhost/dir", "unknown", "http"},
        {"HTTPS://www.example.com/a.pdf", "pdf", "https"},
        {"ftp://www.example.com/a.txt", "unknown", "ftp"},
        {"page.html", "htm", "http"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const UrlClass r = classifyUrl(c.address);
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.scheme, c.scheme);
    }
    // The extension table's size is pinned, so adding or removing an entry must update this count.
    // "$$$" is in the table and "html" is not.
    EXPECT_EQ(knownExtensions().size(), 550u);
    EXPECT_TRUE(isKnownExtension("$$$"));
    EXPECT_FALSE(isKnownExtension("html"));
}

// headScan reports the title and the META, LINK and BASE tags inside HEAD, with tag and attribute
// names in capitals. Values written without quotes (robots, noindex, x) come back upper-cased,
// while quoted ones (keywords, s.css) and the title keep their case.
TEST(HeadScan, ReportsTitleAndFourLetterTags) {
    std::vector<HeadTag> tags;
    headScan(
        "<html><HEAD><title>My Site</title>\n<meta name=\"keywords\" content=\"a,b\">"
        "<meta name=robots content=noindex><link rel=\"stylesheet\" href=\"s.css\">"
        "<meta a=1 b=2 c=3 d=4><base href=x></head><body></body></html>",
        [&](const HeadTag& t) { tags.push_back(t); });
    ASSERT_EQ(tags.size(), 5u);  // the tag with four pairs is not reported
    EXPECT_EQ(tags[0].tagType, "TITLE");
    EXPECT_EQ(tags[0].value[0], "My Site");
    EXPECT_EQ(tags[1].tagType, "META");
    EXPECT_EQ(tags[1].attrib[0], "NAME");
    EXPECT_EQ(tags[1].value[0], "keywords");
    EXPECT_EQ(tags[1].attrib[1], "CONTENT");
    EXPECT_EQ(tags[1].value[1], "a,b");
    EXPECT_EQ(tags[2].value[0], "ROBOTS");
    EXPECT_EQ(tags[2].value[1], "NOINDEX");
    EXPECT_EQ(tags[3].tagType, "LINK");
    EXPECT_EQ(tags[3].value[1], "s.css");
    EXPECT_EQ(tags[4].tagType, "BASE");
    EXPECT_EQ(tags[4].value[0], "X");

    int calls = 0;
    // Without a HEAD element nothing is reported, not even the title.
    headScan("<title>no head</title>", [&](const HeadTag&) { ++calls; });
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace pomwix
