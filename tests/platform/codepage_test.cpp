/*
 * Checks conversion between UTF-8 and code page 936 in both directions. It also checks refusal of
 * text that cannot be converted, with the failing byte's offset in the message, a lossy decode
 * that keeps going, and cutting code page text to a byte limit.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace pomwix {
namespace {

TEST(CodePage, RoundTripsChineseThroughCodePage936) {
    const std::string utf8 = "中文网站 abc";
    auto gbk = utf8ToGbk(utf8);
    ASSERT_TRUE(gbk.ok()) << gbk.error().message;
    EXPECT_EQ(*gbk, "\xD6\xD0\xCE\xC4\xCD\xF8\xD5\xBE abc");
    auto back = gbkToUtf8(*gbk);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, utf8);
}

TEST(CodePage, RefusesTextTheCodePageCannotHold) {
    auto r = utf8ToGbk("emoji \xF0\x9F\x98\x80");
    ASSERT_FALSE(r.ok());
    // The six bytes of "emoji " come first, so the unconvertible character starts at offset 6,
    // counted from zero.
    EXPECT_NE(r.error().message.find("byte 6"), std::string::npos) << r.error().message;
    EXPECT_FALSE(utf8ToGbk("\xFF bad utf8").ok());
    EXPECT_FALSE(gbkToUtf8("\xD6").ok());  // a lone lead byte
    // The lone lead byte at the end becomes U+FFFD, which is EF BF BD in UTF-8, instead of
    // failing.
    EXPECT_EQ(gbkToUtf8Lossy("a\xD6"), "a\xEF\xBF\xBD");
}

TEST(CodePage, CutNeverSplitsADoubleByteCharacter) {
    const std::string two = "\xD6\xD0\xCE\xC4";  // 中文
    struct Case {
        std::string text;
        std::size_t max;
        std::string want;
    } cases[] = {
        {"abc", 5, "abc"},   {"abcdef", 3, "abc"},        {two, 4, two}, {two, 3, "\xD6\xD0"},
        {"a" + two, 2, "a"}, {"a" + two, 3, "a\xD6\xD0"}, {two, 0, ""},
    };
    // A cut that would keep only a lead byte drops it. With two characters and max 3 the result is
    // 2 bytes, and "a" plus two characters at max 2 keeps only "a".
    for (const auto& c : cases) EXPECT_EQ(cutGbk(c.text, c.max), c.want) << c.text << " max " << c.max;
}

}  // namespace
}  // namespace pomwix
