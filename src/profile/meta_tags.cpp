/*
 * Builds META values for a site profile and renders them in two forms: percent-encoded into a
 * generator address, and as escaped HTML lines. metaValues picks the Chinese or the English
 * triple. metaGeneratorAddress appends its three parts to a base such as the one
 * defaultMetaGeneratorBase gives. metaTagLinesGbk flattens, trims and escapes each part before
 * wrapping it in tags.
 */
#include "profile/meta_tags.h"

#include "platform/ascii.h"
#include "platform/codepage.h"

namespace pomwix {
namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Converts to UTF-8 first, so the percent codes carry UTF-8 bytes; the reserve covers the worst
// case of three output characters per byte. Example: a blank gives %20, and a Chinese character of
// three UTF-8 bytes gives nine characters.
std::string percentEncodeUtf8(std::string_view gbk) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::string utf8 = gbkToUtf8Lossy(gbk);
    std::string out;
    out.reserve(utf8.size() * 3);
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

// A description's lines joined by single blanks: a META description is one line of text.
std::string oneLine(std::string_view text) {
    std::string out;
    for (const std::string& line : splitLines(text)) {
        // Empty lines, such as a blank line between paragraphs, add no extra blank.
        if (line.empty()) continue;
        if (!out.empty()) out += ' ';
        out += line;
    }
    return out;
}

}  // namespace

MetaValues metaValues(const SiteProfile& profile, SiteLanguage language) {
    if (language == SiteLanguage::Chinese) return {profile.urltitle, profile.k1, profile.descript};
    return {profile.engurltitle, profile.engk1, profile.engdescript};
}

std::string defaultMetaGeneratorBase(const HiddenTextSettings& settings) {
    std::string site = DecodeHiddenText(settings.makerSiteAddress, settings.keyPhrase);
    while (!site.empty() && site.back() == '/') site.pop_back();
    return site + std::string(kMetaGeneratorPath);
}

std::string metaGeneratorAddress(std::string_view base, const MetaValues& values) {
    std::string address(base);
    address += percentEncodeUtf8(values.title);
    address += "&kwsid=";
    address += percentEncodeUtf8(values.keywords);
    address += "&dssid=";
    address += percentEncodeUtf8(values.description);
    return address;
}

std::string htmlEscapeGbk(std::string_view gbk) { return htmlEscape(gbk); }

std::string metaTagLinesGbk(const MetaValues& values, MetaCharset charset) {
    // The order matters: lines are joined before trimming so that inner breaks become blanks, and
    // escaping comes last so that trimming never cuts into an entity.
    const auto prepare = [](std::string_view text) { return htmlEscapeGbk(trimBlanks(oneLine(text))); };
    // Only this first line differs between the two flavours; the value bytes are the same in both.
    std::string out = charset == MetaCharset::Utf8 ? "<meta charset=\"utf-8\">\n" : "<meta charset=\"gb2312\">\n";
    out += "<title>" + prepare(values.title) + "</title>\n";
    out += "<meta name=\"keywords\" content=\"" + prepare(values.keywords) + "\">\n";
    out += "<meta name=\"description\" content=\"" + prepare(values.description) + "\">\n";
    return out;
}

}  // namespace pomwix
