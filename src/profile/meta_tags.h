// META tags for the user's site: the title, keywords and description of the Chinese or the English
// site data, as an address of the generator page on the maker's web site, and as ready HTML lines
// that the user can paste into a page without any web site.
#pragma once

#include <string>
#include <string_view>

#include "profile/hidden_text.h"
#include "profile/site_profile.h"

namespace pomwix {

enum class SiteLanguage { Chinese, English };
// The character set a page declares in its `<meta charset>` line.
enum class MetaCharset { Utf8, Gb2312 };

// The three values that go into META tags, code page 936 bytes as the profile holds them:
// urltitle / k1 / descript or engurltitle / engk1 / engdescript. The description is its whole
// text with CR LF between lines.
struct MetaValues {
    std::string title;
    std::string keywords;
    std::string description;
};
MetaValues metaValues(const SiteProfile& profile, SiteLanguage language);

// The path and query start that the generator's base address ends in.
inline constexpr std::string_view kMetaGeneratorPath = "/cgi-bin/rank.cgi?tisid=";
// The built-in base address: the maker's web site (a hidden text) followed by kMetaGeneratorPath.
std::string defaultMetaGeneratorBase(const HiddenTextSettings& settings = HiddenTextSettings::defaults());

// The generator page's address: base, title, "&kwsid=", keywords, "&dssid=", description. Each
// value is turned into UTF-8 and percent-encoded (every byte but the unreserved ASCII letters,
// digits and "-._~"), so blanks, line breaks, "&" and Chinese text reach the page intact.
// Bytes that are not valid code page 936 become U+FFFD.
std::string metaGeneratorAddress(std::string_view base, const MetaValues& values);

// Text for HTML, as code page 936 bytes: "&", "<", ">", '"' and "'" escaped; double-byte
// characters are kept whole.
std::string htmlEscapeGbk(std::string_view gbk);

// The ready lines, code page 936 bytes, one per line with LF ends:
//   <meta charset="utf-8">   (or "gb2312")
//   <title>...</title>
//   <meta name="keywords" content="...">
//   <meta name="description" content="...">
// Values are HTML-escaped; the description's lines are joined by one blank each, and the values
// are trimmed of blanks at both ends. A front end shows them as text; the GB2312 flavour is meant
// to be saved as code page 936 bytes, the UTF-8 flavour as UTF-8.
std::string metaTagLinesGbk(const MetaValues& values, MetaCharset charset);

}  // namespace pomwix
