/*
 * Tests the profile field table and the helpers built on it. kProfileFieldInfo follows
 * kProfileFields in order and adds a key, label and typing limit. assignProfileField converts
 * UTF-8 to code page 936, turns line breaks into CR LF, enforces the limit in stored bytes and
 * leaves the profile unchanged on refusal. emptyRequiredFields lists blank required fields in
 * check order, and looksLikeUtf8Text tells UTF-8 text from code page 936 text.
 */
#include <gtest/gtest.h>

#include "gb_text.h"
#include "profile/profile_check.h"
#include "profile/profile_fields.h"

namespace pomwix {
namespace {

using test::gb;

TEST(ProfileFields, TableCoversEveryFieldInProfileOrder) {
    // Both tables have the same size, and at each index they share name and member pointer.
    ASSERT_EQ(kProfileFieldInfo.size(), kProfileFields.size());
    for (std::size_t i = 0; i < kProfileFields.size(); ++i) {
        EXPECT_EQ(kProfileFieldInfo[i].name, kProfileFields[i].name);
        EXPECT_EQ(kProfileFieldInfo[i].member, kProfileFields[i].member);
    }
    EXPECT_EQ(findProfileField("names")->key, "Sendername:");
    EXPECT_EQ(findProfileField("email")->label, "E--mail");
    EXPECT_EQ(findProfileField("k1")->key, "keyword1:");
    EXPECT_EQ(findProfileField("engk1")->key, "keywordeng1:");
    EXPECT_EQ(findProfileField("descript")->key, "Count:");
    // An unknown name gives nullptr, not an error.
    EXPECT_EQ(findProfileField("nothing"), nullptr);
    // Limits: the Chinese address and the titles 50 bytes, the descriptions 200; the English address none.
    for (const auto& [name, limit] :
         std::initializer_list<std::pair<std::string_view, std::size_t>>{{"url", 50},
                                                                         {"urltitle", 50},
                                                                         {"engurltitle", 50},
                                                                         {"descript", 200},
                                                                         {"engdescript", 200},
                                                                         {"engurl", 0},
                                                                         {"k1", 0},
                                                                         {"names", 0}})
        EXPECT_EQ(findProfileField(name)->typingLimit, limit) << name;
}

TEST(ProfileFields, AssignConvertsAndAppliesTheLimitsAndRefusals) {
    struct Case {
        const char* field;
        std::string utf8;
        bool ok;
        std::string stored;
    };
    // Limits count stored code page 936 bytes. For descript, 198 'd' plus "\n" becomes 198 plus CR
    // LF, 200 bytes, which fits; 199 gives 201 and is refused.
    const Case cases[] = {
        {"urltitle", "示例网站", true, gb("示例网站")},
        {"urltitle", std::string(50, 't'), true, std::string(50, 't')},
        {"urltitle", std::string(51, 't'), false, ""},
        {"url", std::string(49, 'u') + "中", false, ""},  // 51 bytes
        {"engurl", std::string(300, 'u'), true, std::string(300, 'u')},
        {"descript", "一\n二\r\n三\r四", true, gb("一") + "\r\n" + gb("二") + "\r\n" + gb("三") + "\r\n" + gb("四")},
        {"descript", std::string(198, 'd') + "\n", true, std::string(198, 'd') + "\r\n"},
        {"descript", std::string(199, 'd') + "\n", false, ""},  // the line break counts two bytes
        {"names", "Ann\nLee", false, ""},                       // one-line field
        {"names", "Ann \xF0\x9F\x98\x80", false, ""},           // an emoji
        {"names", "\xFF", false, ""},                           // not UTF-8
        {"category", "Travel", true, "Travel"},
        {"nosuch", "x", false, ""},
    };
    for (const Case& c : cases) {
        SiteProfile p;
        // names and urltitle are preset so a refused assignment can be seen to leave them
        // unchanged.
        p.names = "before";
        p.urltitle = "before";
        const Status s = assignProfileField(p, c.field, c.utf8);
        EXPECT_EQ(s.ok(), c.ok) << c.field << " " << c.utf8;
        if (c.ok) {
            // The stored bytes are read back through the table's member pointer.
            EXPECT_EQ(p.*(findProfileField(c.field)->member), c.stored) << c.field;
        } else {
            // Every refusal names the field, including an unknown one.
            EXPECT_NE(s.error().message.find(c.field), std::string::npos) << s.error().message;
            EXPECT_EQ(p.names, "before");
            EXPECT_EQ(p.urltitle, "before");
        }
    }
}

TEST(ProfileFields, EmptyRequiredFieldsAreNamedInTheCheckOrder) {
    // A default profile reports all ten required fields, in the same order checkProfile checks
    // them.
    EXPECT_EQ(emptyRequiredFields(SiteProfile{}),
              (std::vector<std::string_view>{"city", "address", "firstname", "lastname", "url", "urltitle", "descript",
                                             "engurl", "engurltitle", "engdescript"}));
    SiteProfile p;
    // Fills every field through the table's member pointers.
    for (const auto& f : kProfileFields) p.*(f.member) = "x";
    EXPECT_TRUE(emptyRequiredFields(p).empty());
    p.lastname = " \t";
    p.engdescript = "\r\n";
    p.names = "";  // not required
    // Whitespace-only values count as empty. names is optional, so leaving it empty does not list
    // it.
    EXPECT_EQ(emptyRequiredFields(p), (std::vector<std::string_view>{"lastname", "engdescript"}));
}

TEST(ProfileFields, Utf8TextIsToldApartFromCodePage936) {
    // True only for valid UTF-8 holding at least one multi-byte sequence. Pure ASCII gives false,
    // as do cut-short, overlong and surrogate sequences.
    EXPECT_TRUE(looksLikeUtf8Text("[Data]\r\nurltitle:=\xE7\xA4\xBA\xE4\xBE\x8B\r\n"));  // 示例 in UTF-8
    EXPECT_FALSE(looksLikeUtf8Text("[Data]\r\nurltitle:=" + gb("示例网站") + "\r\n"));
    EXPECT_FALSE(looksLikeUtf8Text("[Data]\r\nurl:=http://www.example.com\r\n"));  // ASCII only
    EXPECT_FALSE(looksLikeUtf8Text("\xE7\xA4"));                                   // cut short
    EXPECT_FALSE(looksLikeUtf8Text("\xC0\xAF"));                                   // overlong
    EXPECT_FALSE(looksLikeUtf8Text("\xED\xA0\x80"));                               // a surrogate
}

}  // namespace
}  // namespace pomwix
