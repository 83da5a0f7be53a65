/*
 * Tests a reversible text encoding keyed by a phrase. The built-in settings decode to known texts,
 * EncodeHiddenText output uses only the base64 alphabet and decodes back to any bytes, and
 * tableKeys derives two distinct keys that are the same on every call.
 */
#include <gtest/gtest.h>

#include "profile/hidden_text.h"

namespace pomwix {
namespace {

TEST(HiddenText, BuiltInTextsDecodeToTheirPlainTexts) {
    const auto s = HiddenTextSettings::defaults();
    // The built-in phrase is 42 bytes long.
    ASSERT_EQ(s.keyPhrase.size(), 42u);
    // The phrase holds only double-byte characters and spaces.
    for (std::size_t i = 0; i < s.keyPhrase.size(); ++i) {
        // A byte of 0x81 or more opens a double-byte character, and ++i skips its trail byte,
        // which may be any value. A space takes one byte.
        const auto b = static_cast<unsigned char>(s.keyPhrase[i]);
        if (b == ' ') continue;
        ASSERT_GE(b, 0x81) << i;
        ++i;
    }
    // "登录Dravik V9.0 网站推广专家" in code page 936.
    EXPECT_EQ(DecodeHiddenText(s.caption, s.keyPhrase),
              "\xB5\xC7\xC2\xBC"
              "Dravik V9.0 \xCD\xF8\xD5\xBE\xCD\xC6\xB9\xE3\xD7\xA8\xBC\xD2");
    EXPECT_EQ(DecodeHiddenText(s.makerSiteAddress, s.keyPhrase), "http://www.dravik.example/");
    EXPECT_EQ(DecodeHiddenText(s.supportAddress, s.keyPhrase), "http://www.dravik.example/support.htm");
    EXPECT_EQ(s.targetKeyText.size(), 100u);
    EXPECT_EQ(s.statusKeyText.size(), 106u);
}

TEST(HiddenText, EncodeDecodeRoundTripsAnyBytes) {
    const std::string phrase = HiddenTextSettings::defaults().keyPhrase;
    // Lengths 7, 8 and 9 sit either side of a multiple of eight. The (ptr, 8) constructor keeps
    // the embedded zero byte.
    for (const std::string& plain :
         {std::string(), std::string("a"), std::string("1234567"), std::string("12345678"), std::string("123456789"),
          std::string("\0\xFF\x80 zero", 8), std::string(300, '\xC8')}) {
        const std::string stored = EncodeHiddenText(plain, phrase);
        EXPECT_EQ(stored.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        EXPECT_EQ(DecodeHiddenText(stored, phrase), plain);
        // Line breaks inside the stored text (as MIME writes them) change nothing.
        if (stored.size() > 4) {
            // A CR LF pair inserted after the first four characters is ignored by decoding.
            EXPECT_EQ(DecodeHiddenText(stored.substr(0, 4) + "\r\n" + stored.substr(4), phrase), plain);
        }
    }
    // Another phrase gives other bytes; so do short and over-long phrases, without failing.
    EXPECT_NE(DecodeHiddenText(EncodeHiddenText("text", phrase), "other phrase"), "text");
    // An empty phrase, a one-byte phrase and a 200-byte phrase all still round-trip.
    for (const std::string& odd : {std::string(), std::string("k"), std::string(200, 'p')})
        EXPECT_EQ(DecodeHiddenText(EncodeHiddenText("text", odd), odd), "text");
}

TEST(HiddenText, TextsThatAreNotBase64StillGiveStableBytes) {
    const auto s = HiddenTextSettings::defaults();
    for (const std::string& odd : {std::string("!!!"), std::string("A"), std::string("AB=CD"), std::string("====")}) {
        // Input outside base64 must give the same bytes on every call.
        EXPECT_EQ(DecodeHiddenText(odd, s.keyPhrase), DecodeHiddenText(odd, s.keyPhrase));
    }
    EXPECT_EQ(DecodeHiddenText("!!!", s.keyPhrase), "");
    // Example: "AB" is 12 bits, enough for one whole byte; the "=" ends decoding, so "CD" is
    // ignored.
    EXPECT_EQ(DecodeHiddenText("AB=CD", s.keyPhrase).size(), 1u);  // decoding ends at the fill character

    const TableKeys keys = tableKeys(s);
    // Each derived key is at least 32 bytes.
    EXPECT_GE(keys.targetKey.size(), 32u);
    EXPECT_GE(keys.statusKey.size(), 32u);
    EXPECT_NE(keys.targetKey, keys.statusKey);
    const TableKeys again = tableKeys(s);
    EXPECT_EQ(keys.targetKey, again.targetKey);
    EXPECT_EQ(keys.statusKey, again.statusKey);
}

}  // namespace
}  // namespace pomwix
