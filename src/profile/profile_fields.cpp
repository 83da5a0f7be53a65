/*
 * Describes every editable profile field in one table and uses that table to set fields from UTF-8
 * input. kProfileFieldInfo ties each field name to its SiteProfile member, two label texts, a
 * group, a typing limit, a multiline flag and a hint. findProfileField looks a name up there, and
 * assignProfileField uses the entry to refuse line breaks in one-line fields, convert to code page
 * 936 and enforce the limit before storing. looksLikeUtf8Text is a separate test of whether bytes
 * are UTF-8.
 */
#include "profile/profile_fields.h"

#include <algorithm>

#include "platform/ascii.h"
#include "platform/codepage.h"

namespace pomwix {
namespace {

// Hint texts shared by the Chinese and English groups; each is defined once and referenced by both
// rows.
constexpr std::string_view kAddressHint = "请在域名前加 http://www.";
constexpr std::string_view kTitleHint = "网站名字或主题 一般不超过46个字符";
constexpr std::string_view kDescriptionHint = "网站说明 一句话介绍您的网站";
constexpr std::string_view kKeywordsHint = "输入每个关键字，用半角逗号分隔关键字";

}  // namespace

// A typing limit of 0 means no limit, and only the two description rows accept line breaks.
// findProfileField searches the rows from the front.
const std::array<ProfileFieldInfo, 21> kProfileFieldInfo{{
    {"names", &SiteProfile::names, "姓　名", "Sendername:", ProfileGroup::Contact, 0, false, {}},
    {"firstname", &SiteProfile::firstname, "姓　氏", "firstname:", ProfileGroup::Contact, 0, false, {}},
    {"lastname", &SiteProfile::lastname, "名　字", "lastname:", ProfileGroup::Contact, 0, false, {}},
    {"email", &SiteProfile::email, "E--mail", "Senderemail:", ProfileGroup::Contact, 0, false, {}},
    {"phone", &SiteProfile::phone, "电　话", "phone:", ProfileGroup::Contact, 0, false, {}},
    {"fax", &SiteProfile::fax, "传　真", "fax:", ProfileGroup::Contact, 0, false, {}},
    {"company", &SiteProfile::company, "公　司", "company:", ProfileGroup::Contact, 0, false, {}},
    {"address", &SiteProfile::address, "地　址", "address:", ProfileGroup::Contact, 0, false, {}},
    {"country", &SiteProfile::country, "国　家", "country:", ProfileGroup::Contact, 0, false, {}},
    {"stats", &SiteProfile::stats, "地　区", "stats:", ProfileGroup::Contact, 0, false, {}},
    {"city", &SiteProfile::city, "城　市", "city:", ProfileGroup::Contact, 0, false, {}},
    {"zip", &SiteProfile::zip, "邮　编", "zip:", ProfileGroup::Contact, 0, false, {}},
    {"category", &SiteProfile::category, "类　别", "category:", ProfileGroup::Contact, 0, false, {}},
    {"url", &SiteProfile::url, "网　址", "url:", ProfileGroup::Chinese, kOneLineTypingLimit, false, kAddressHint},
    {"urltitle", &SiteProfile::urltitle, "标　题", "urltitle:", ProfileGroup::Chinese, kOneLineTypingLimit, false,
     kTitleHint},
    {"descript", &SiteProfile::descript, "描　述", "Count:", ProfileGroup::Chinese, kDescriptionTypingLimit, true,
     kDescriptionHint},
    {"k1", &SiteProfile::k1, "关键字", "keyword1:", ProfileGroup::Chinese, 0, false, kKeywordsHint},
    {"engurl", &SiteProfile::engurl, "网　址", "engurl:", ProfileGroup::English, 0, false, kAddressHint},
    {"engurltitle", &SiteProfile::engurltitle, "标　题", "engurltitle:", ProfileGroup::English, kOneLineTypingLimit,
     false, kTitleHint},
    {"engdescript", &SiteProfile::engdescript, "描　述", "engCount:", ProfileGroup::English, kDescriptionTypingLimit,
     true, kDescriptionHint},
    {"engk1", &SiteProfile::engk1, "关键字", "keywordeng1:", ProfileGroup::English, 0, false, kKeywordsHint},
}};

std::string_view profileGroupCaption(ProfileGroup group) {
    switch (group) {
        case ProfileGroup::Contact:
            return " 英文通用信息( 请填英文或拼音 ) ";
        case ProfileGroup::Chinese:
            return " 中文网站信息 ";
        case ProfileGroup::English:
            return " 英文网站信息 ";
    }
    // Reached only for a value outside the three enumerators, which gives an empty caption.
    return {};
}

const ProfileFieldInfo* findProfileField(std::string_view name) {
    const auto it = std::find_if(kProfileFieldInfo.begin(), kProfileFieldInfo.end(),
                                 [name](const ProfileFieldInfo& f) { return f.name == name; });
    // An unknown name gives nullptr rather than an error; names are compared exactly, case
    // included.
    return it == kProfileFieldInfo.end() ? nullptr : &*it;
}

Status assignProfileField(SiteProfile& profile, std::string_view name, std::string_view utf8) {
    const ProfileFieldInfo* field = findProfileField(name);
    if (!field) return makeError(ErrorCode::InvalidInput, "no profile field named \"" + std::string(name) + "\"");
    // The line-break test runs on the raw UTF-8 before any conversion, so a CR or LF anywhere in a
    // one-line value is refused.
    if (!field->multiline && utf8.find_first_of("\r\n") != std::string_view::npos)
        return makeError(ErrorCode::InvalidInput,
                         "field " + std::string(name) + ": a one-line field takes no line break");
    // Multiline values are passed through withCrLf before conversion; one-line values are
    // converted as they are. A conversion error is returned unchanged.
    auto gbk = profileTextFromUtf8(name, field->multiline ? withCrLf(utf8) : std::string(utf8));
    if (!gbk) return gbk.error();
    // The limit counts code page 936 bytes after conversion, not UTF-8 bytes or characters: a
    // Chinese character is three UTF-8 bytes but two here.
    if (field->typingLimit != 0 && gbk->size() > field->typingLimit)
        return makeError(ErrorCode::InvalidInput, "field " + std::string(name) + ": " + std::to_string(gbk->size()) +
                                                      " bytes in code page 936, at most " +
                                                      std::to_string(field->typingLimit));
    // This is reached only when every check has passed, so a failed call leaves the profile
    // unchanged.
    profile.*(field->member) = std::move(gbk).value();
    return Status::success();
}

// Returns true only when the bytes hold at least one non-ASCII character and every sequence is
// well-formed UTF-8; pure ASCII gives false.
bool looksLikeUtf8Text(std::string_view bytes) {
    bool nonAscii = false;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        nonAscii = true;
        std::size_t extra = 0;
        unsigned min = 0;
        unsigned cp = 0;
        // Lead bytes C0, C1 and F5..FF are refused outright: C0 and C1 could only start overlong
        // forms, and F5 and up would go beyond U+10FFFF.
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1, min = 0x80, cp = b & 0x1Fu;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2, min = 0x800, cp = b & 0x0Fu;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3, min = 0x10000, cp = b & 0x07u;
        } else {
            return false;
        }
        // A sequence needs extra bytes after position i, so i + extra must still lie inside the
        // input.
        if (i + extra >= bytes.size()) return false;  // cut short
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(bytes[i + k]);
            if ((c & 0xC0u) != 0x80u) return false;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        // min rejects overlong encodings, and surrogates are refused. Example: E4 B8 AD gives 0x4,
        // then 0x138, then 0x4E2D, which is at least 0x800 and valid; F4 90 80 80 gives 0x110000
        // and is refused.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return nonAscii;
}

}  // namespace pomwix
