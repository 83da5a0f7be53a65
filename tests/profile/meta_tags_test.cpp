/*
 * Tests the meta generator address and the meta tag lines. Values are read per language from a
 * SiteProfile, percent-encoded as UTF-8 after conversion from code page 936, and appended to a
 * base built from the maker site address stored in the hidden settings. Tag lines are HTML-escaped
 * and start with a charset declaration.
 */
#include <gtest/gtest.h>

#include "gb_text.h"
#include "platform/codepage.h"
#include "profile/meta_tags.h"

namespace pomwix {
namespace {

using test::gb;

TEST(MetaTags, GeneratorAddressPercentEncodesTheValuesAsUtf8) {
    const std::string base = "http://gen.example/cgi-bin/rank.cgi?tisid=";
    struct Case {
        MetaValues values;
        std::string query;
    };
    // Example: "a,b" becomes a%2Cb, while ~ - . _ stay as they are. The byte 0xFF is not valid
    // code page 936, so it becomes U+FFFD, which is EF BF BD in UTF-8.
    const Case cases[] = {
        {{"ABC", "a,b", "x y"}, "ABC&kwsid=a%2Cb&dssid=x%20y"},
        {{"T", "k", "line one\r\nline two"}, "T&kwsid=k&dssid=line%20one%0D%0Aline%20two"},
        {{gb("中文"), "a&b=c", "100%"}, "%E4%B8%AD%E6%96%87&kwsid=a%26b%3Dc&dssid=100%25"},
        {{"", "", ""}, "&kwsid=&dssid="},
        {{" ~ok-._ ", "", "\xFF"}, "%20~ok-._%20&kwsid=&dssid=%EF%BF%BD"},  // no trimming; bad bytes as U+FFFD
    };
    for (const Case& c : cases) EXPECT_EQ(metaGeneratorAddress(base, c.values), base + c.query);
}

TEST(MetaTags, DefaultBaseIsTheMakersSiteWithTheGeneratorPath) {
    const std::string base = defaultMetaGeneratorBase();
    EXPECT_EQ(base, "http://www.dravik.example/cgi-bin/rank.cgi?tisid=");
    HiddenTextSettings other = HiddenTextSettings::defaults();
    // The base follows makerSiteAddress: encoding another address changes the base, and the
    // generator path is appended.
    other.makerSiteAddress = EncodeHiddenText("https://meta.example/", other.keyPhrase);
    EXPECT_EQ(defaultMetaGeneratorBase(other), "https://meta.example/cgi-bin/rank.cgi?tisid=");
}

TEST(MetaTags, ValuesComeFromTheChosenSiteData) {
    SiteProfile p;
    p.urltitle = "cn title";
    p.k1 = "cn,kw";
    p.descript = "cn desc";
    p.engurltitle = "en title";
    p.engk1 = "en,kw";
    p.engdescript = "en desc";
    const MetaValues cn = metaValues(p, SiteLanguage::Chinese);
    const MetaValues en = metaValues(p, SiteLanguage::English);
    EXPECT_EQ(cn.title + "|" + cn.keywords + "|" + cn.description, "cn title|cn,kw|cn desc");
    EXPECT_EQ(en.title + "|" + en.keywords + "|" + en.description, "en title|en,kw|en desc");
}

TEST(MetaTags, LinesAreEscapedJoinedAndDeclareTheirCharset) {
    // Traced against the expected body: the title's trailing space is trimmed, the two CR LF pairs
    // in the description become one space, and ' turns into &#39;.
    const MetaValues values{gb("鱼 & 熊掌 "), "a<b,\"c\"", gb("它's\r\n\r\n第二行>")};
    const std::string body =
        "<title>鱼 &amp; 熊掌</title>\n"
        "<meta name=\"keywords\" content=\"a&lt;b,&quot;c&quot;\">\n"
        "<meta name=\"description\" content=\"它&#39;s 第二行&gt;\">\n";
    // The lines come out in code page 936 whichever charset they declare. gbkToUtf8 converts them
    // for comparison, and only the first line differs.
    EXPECT_EQ(gbkToUtf8(metaTagLinesGbk(values, MetaCharset::Utf8)).value(), "<meta charset=\"utf-8\">\n" + body);
    EXPECT_EQ(gbkToUtf8(metaTagLinesGbk(values, MetaCharset::Gb2312)).value(), "<meta charset=\"gb2312\">\n" + body);
}

}  // namespace
}  // namespace pomwix
