// The site profile: the one record of facts about the user's website that every submission
// sends. Every field is a code page 936 byte string; lengths and limits count bytes.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace pomwix {

struct SiteProfile {
    // Common contact data (English or pinyin), sent to every target.
    std::string names;
    std::string firstname;
    std::string lastname;
    std::string email;
    std::string phone;
    std::string fax;
    std::string company;
    std::string address;
    std::string country;
    std::string stats;  // region, state or province
    std::string city;
    std::string zip;
    std::string category;
    // Chinese site data.
    std::string url;
    std::string urltitle;
    std::string descript;  // whole text, CR LF between lines
    std::string k1;
    // English site data.
    std::string engurl;
    std::string engurltitle;
    std::string engdescript;  // whole text, CR LF between lines
    std::string engk1;

    bool operator==(const SiteProfile&) const = default;
};

// The twenty-one fields by name, in the order above, for code that treats them alike.
struct ProfileField {
    std::string_view name;
    std::string SiteProfile::*member;
};
inline constexpr std::array<ProfileField, 21> kProfileFields{{
    {"names", &SiteProfile::names},
    {"firstname", &SiteProfile::firstname},
    {"lastname", &SiteProfile::lastname},
    {"email", &SiteProfile::email},
    {"phone", &SiteProfile::phone},
    {"fax", &SiteProfile::fax},
    {"company", &SiteProfile::company},
    {"address", &SiteProfile::address},
    {"country", &SiteProfile::country},
    {"stats", &SiteProfile::stats},
    {"city", &SiteProfile::city},
    {"zip", &SiteProfile::zip},
    {"category", &SiteProfile::category},
    {"url", &SiteProfile::url},
    {"urltitle", &SiteProfile::urltitle},
    {"descript", &SiteProfile::descript},
    {"k1", &SiteProfile::k1},
    {"engurl", &SiteProfile::engurl},
    {"engurltitle", &SiteProfile::engurltitle},
    {"engdescript", &SiteProfile::engdescript},
    {"engk1", &SiteProfile::engk1},
}};

// A field's text as typed in UTF-8 (GUI, terminal, CSV) turned into the code page 936 bytes that
// the profile holds. Text the code page cannot hold is refused with a message that names the field.
Result<std::string> profileTextFromUtf8(std::string_view fieldName, std::string_view utf8);

}  // namespace pomwix
