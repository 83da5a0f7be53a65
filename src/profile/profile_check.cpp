#include "profile/profile_check.h"

#include "platform/ascii.h"

namespace pomwix {
namespace {

// The texts of the two information boxes, code page 936 bytes.
// "网站信息漏填" / "登录前请将网站中、英文信息填写完全"
constexpr std::string_view kIncompleteCaption = "\xCD\xF8\xD5\xBE\xD0\xC5\xCF\xA2\xC2\xA9\xCC\xEE";
constexpr std::string_view kIncompleteMessage =
    "\xB5\xC7\xC2\xBC\xC7\xB0\xC7\xEB\xBD\xAB\xCD\xF8\xD5\xBE\xD6\xD0\xA1\xA2\xD3\xA2\xCE\xC4"
    "\xD0\xC5\xCF\xA2\xCC\xEE\xD0\xB4\xCD\xEA\xC8\xAB";
// "网站信息错误" / "网站信息请不要包含我的名字或域名"
constexpr std::string_view kReservedCaption = "\xCD\xF8\xD5\xBE\xD0\xC5\xCF\xA2\xB4\xED\xCE\xF3";
constexpr std::string_view kReservedMessage =
    "\xCD\xF8\xD5\xBE\xD0\xC5\xCF\xA2\xC7\xEB\xB2\xBB\xD2\xAA\xB0\xFC\xBA\xAC\xCE\xD2\xB5\xC4"
    "\xC3\xFB\xD7\xD6\xBB\xF2\xD3\xF2\xC3\xFB";

bool isEmptyWhenTrimmed(std::string_view text) { return trimBlanks(text).empty(); }

// The fields that must not be empty, in the order the check takes them.
constexpr std::array<ProfileField, 10> kRequiredFields{{
    {"city", &SiteProfile::city},
    {"address", &SiteProfile::address},
    {"firstname", &SiteProfile::firstname},
    {"lastname", &SiteProfile::lastname},
    {"url", &SiteProfile::url},
    {"urltitle", &SiteProfile::urltitle},
    {"descript", &SiteProfile::descript},
    {"engurl", &SiteProfile::engurl},
    {"engurltitle", &SiteProfile::engurltitle},
    {"engdescript", &SiteProfile::engdescript},
}};

ProfileCheck failure(ProfileProblem problem, std::string_view caption, std::string_view message) {
    ProfileCheck check;
    check.ok = false;
    check.caption = std::string(caption);
    check.message = std::string(message);
    check.showProfilePage = true;
    check.problem = problem;
    return check;
}

}  // namespace

// The maker of this program: its company names, its web domains and its founder's name. All are
// invented; the domains lie under the reserved top-level domain ".example".
const std::array<std::string_view, 15> kReservedWords{{
    "TARNOLIN",
    "DRAVIK",
    "TARNOLIN SOFT",
    "TARNOLINSOFT",
    "DRAVIKSOFT",
    "TARNOLIN.EXAMPLE",
    "DRAVIK.EXAMPLE",
    "POMWIX.EXAMPLE",
    "TARNOLINSOFT.EXAMPLE",
    "DRAVIKSOFT.EXAMPLE",
    "TARNOLIN-SOFT.EXAMPLE",
    "DRAVIK-CN.EXAMPLE",
    "TARNOLIN NETWORK",
    "DRAVIK STUDIO",
    "QELMORA VANSTIRK",
}};

std::vector<std::string_view> emptyRequiredFields(const SiteProfile& profile) {
    std::vector<std::string_view> empty;
    for (const auto& [name, member] : kRequiredFields)
        if (isEmptyWhenTrimmed(profile.*member)) empty.push_back(name);
    return empty;
}

ProfileCheck checkProfile(const SiteProfile& profile) {
    if (!emptyRequiredFields(profile).empty())
        return failure(ProfileProblem::Incomplete, kIncompleteCaption, kIncompleteMessage);

    std::string joined;
    for (const std::string* field : {&profile.names, &profile.email, &profile.url, &profile.urltitle, &profile.descript,
                                     &profile.engurl, &profile.engurltitle, &profile.engdescript})
        joined += *field;
    // ASCII letters only. A trail byte of a double-byte character can be an ASCII letter; folding
    // it can only make a reserved word match across a character boundary, and every reserved
    // word is plain ASCII, which keeps the comparison on the side of refusing.
    joined = asciiUpper(joined);
    for (std::string_view word : kReservedWords) {
        if (joined.find(word) != std::string::npos)
            return failure(ProfileProblem::ReservedWord, kReservedCaption, kReservedMessage);
    }

    ProfileCheck check;
    check.ok = true;
    return check;
}

}  // namespace pomwix
