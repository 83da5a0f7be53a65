/*
 * Tests checkProfile. It first reports a blank field among ten required ones, and only then a
 * reserved word found, in any letter case, in the fields it joins. Each failure carries a problem
 * code, a code page 936 caption and message, and a request to show the profile page.
 * profileTextFromUtf8 turns typed UTF-8 into code page 936 or refuses it.
 */
#include <gtest/gtest.h>

#include "gb_text.h"
#include "profile/profile_check.h"

namespace pomwix {
namespace {

using test::gb;

// Fills exactly the ten required fields, with a CR LF inside descript, and leaves the eleven
// optional ones empty.
SiteProfile completeProfile() {
    SiteProfile p;
    p.city = "Hangzhou";
    p.address = "No. 8 West Lake Road";
    p.firstname = "Wang";
    p.lastname = "Li";
    p.url = "http://www.example.com";
    p.urltitle = gb("示例网站");
    p.descript = gb("一个示例网站") + "\r\n" + gb("第二行");
    p.engurl = "http://www.example.com/en";
    p.engurltitle = "Example site";
    p.engdescript = "An example site";
    return p;
}

TEST(ProfileCheck, CompleteProfilePassesAndOptionalFieldsMayBeEmpty) {
    SiteProfile p = completeProfile();
    const ProfileCheck check = checkProfile(p);
    EXPECT_TRUE(check.ok);
    EXPECT_EQ(check.problem, ProfileProblem::None);
    EXPECT_TRUE(check.caption.empty());
    EXPECT_TRUE(check.message.empty());
    EXPECT_FALSE(check.showProfilePage);

    // Addresses that hold only the prefilled prefix pass: the check does not look at their form.
    p.url = "http://www.";
    p.engurl = "http://www.";
    EXPECT_TRUE(checkProfile(p).ok);
}

TEST(ProfileCheck, EachRequiredFieldEmptyOrBlankFailsAsIncomplete) {
    // Pointers to members let one loop blank each required field in turn on a fresh complete
    // profile.
    std::string SiteProfile::*const required[] = {
        &SiteProfile::city,        &SiteProfile::address,    &SiteProfile::firstname, &SiteProfile::lastname,
        &SiteProfile::url,         &SiteProfile::urltitle,   &SiteProfile::descript,  &SiteProfile::engurl,
        &SiteProfile::engurltitle, &SiteProfile::engdescript};
    for (auto member : required) {
        // Spaces, tabs, CR LF and the control bytes 0x01 and 0x1F all count as blank, the same as
        // an empty string.
        for (const char* blank : {"", "   ", "\t", " \r\n ", "\x01\x1F"}) {
            SiteProfile p = completeProfile();
            p.*member = blank;
            const ProfileCheck check = checkProfile(p);
            EXPECT_FALSE(check.ok);
            EXPECT_EQ(check.problem, ProfileProblem::Incomplete);
            EXPECT_TRUE(check.showProfilePage);
            EXPECT_EQ(gbkToUtf8(check.caption).value(), "网站信息漏填");
            EXPECT_EQ(gbkToUtf8(check.message).value(), "登录前请将网站中、英文信息填写完全");
        }
    }
    // The other eleven fields may be empty.
    SiteProfile p = completeProfile();
    // Emptying all eleven optional fields at once still passes.
    p.names = p.email = p.phone = p.fax = p.company = p.country = p.stats = p.zip = p.category = p.k1 = p.engk1 = "";
    EXPECT_TRUE(checkProfile(p).ok);
}

TEST(ProfileCheck, ReservedWordsInSentFieldsFailInAnyCase) {
    struct Case {
        std::string SiteProfile::*member;
        std::string value;
        bool ok;
    };
    // The ok column marks which fields are searched: a value that fails in a joined field passes
    // in company, k1, engk1 or city.
    const Case cases[] = {
        {&SiteProfile::names, "Tarnolin", false},
        {&SiteProfile::email, "me@dravik.example", false},
        {&SiteProfile::url, "http://www.TARNOLIN.example/", false},
        {&SiteProfile::urltitle, gb("来自") + "DrAvIk" + gb("的网站"), false},
        {&SiteProfile::descript, "line one\r\nmade by tarnolinsoft", false},
        {&SiteProfile::engurl, "http://pomwix.example", false},
        {&SiteProfile::engurltitle, "qelmora vanstirk's page", false},
        {&SiteProfile::engdescript, "about dravik studio", false},
        // Fields that are not joined may name the maker.
        {&SiteProfile::company, "Tarnolin", true},
        {&SiteProfile::k1, "dravik,tarnolin", true},
        {&SiteProfile::engk1, "dravik", true},
        {&SiteProfile::city, "Dravik", true},
        // Near misses.
        {&SiteProfile::names, "Tarno Lin", true},
        {&SiteProfile::engurl, "http://www.dravi.example", true},
    };
    // Each case changes one field on a fresh complete profile.
    for (const auto& c : cases) {
        SiteProfile p = completeProfile();
        p.*c.member = c.value;
        const ProfileCheck check = checkProfile(p);
        EXPECT_EQ(check.ok, c.ok) << c.value;
        if (!c.ok) {
            EXPECT_EQ(check.problem, ProfileProblem::ReservedWord);
            EXPECT_TRUE(check.showProfilePage);
            EXPECT_EQ(gbkToUtf8(check.caption).value(), "网站信息错误");
            EXPECT_EQ(gbkToUtf8(check.message).value(), "网站信息请不要包含我的名字或域名");
        }
    }
}

TEST(ProfileCheck, FieldsAreJoinedWithoutSeparatorsAndCompletenessComesFirst) {
    SiteProfile p = completeProfile();
    // Two harmless halves in names and email spell a reserved word only once joined, which shows
    // the fields are joined without separators.
    p.names = "Tarn";
    p.email = "olin";
    EXPECT_EQ(checkProfile(p).problem, ProfileProblem::ReservedWord);

    // With a required field blank as well, Incomplete is reported instead of ReservedWord.
    p.city = " ";
    EXPECT_EQ(checkProfile(p).problem, ProfileProblem::Incomplete);
}

TEST(ProfileCheck, ReservedWordsAreFifteenUpperCaseNamesWithDomainsUnderExample) {
    // Every entry is non-empty with no lowercase letters, and any entry with a dot ends in
    // ".EXAMPLE".
    ASSERT_EQ(kReservedWords.size(), 15u);
    for (std::string_view word : kReservedWords) {
        ASSERT_FALSE(word.empty());
        for (char c : word) EXPECT_FALSE(c >= 'a' && c <= 'z') << word;
        if (word.find('.') != std::string_view::npos) {
            EXPECT_TRUE(word.ends_with(".EXAMPLE")) << word;
        }
    }
}

}  // namespace
}  // namespace pomwix

namespace pomwix {
namespace {

// Text that code page 936 can hold is converted. An emoji cannot be held, so it is refused with
// InvalidInput and a message naming the field. Invalid UTF-8 is refused too.
TEST(ProfileText, TypedTextIsRefusedWhenCodePage936CannotHoldIt) {
    EXPECT_EQ(profileTextFromUtf8("urltitle", "示例网站 Example").value(), test::gb("示例网站 Example"));
    const auto refused = profileTextFromUtf8("urltitle", "emoji \xF0\x9F\x98\x80");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, ErrorCode::InvalidInput);
    EXPECT_NE(refused.error().message.find("urltitle"), std::string::npos) << refused.error().message;
    EXPECT_FALSE(profileTextFromUtf8("city", "\xFF bad UTF-8").ok());
}

}  // namespace
}  // namespace pomwix
