#include "crawler/link_extraction.h"

#include <curl/curl.h>

#include <array>

#include "crawler/url_parts.h"
#include "crawler/text_helpers.h"

namespace pomwix {

namespace {

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (asciiUpper(s[i]) != asciiUpper(prefix[i])) return false;
    return true;
}

struct CompareText {
    std::string_view pattern;
    char code;
};

// Order matters: when two patterns end on the same byte, the later one's code stays.
constexpr std::array<CompareText, 14> kPatterns = {{
    {" HREF=", kMarkHref},
    {" SRC=", kMarkSrc},
    {"<A", kMarkOpen},
    {"/A>", kMarkClose},
    {"A/>", kMarkClose},
    {"<FRAME", kMarkOpen},
    {"</FRAME", kMarkClose},
    {"OPENWIN( ", kMarkHref},
    {"BASE HREF=", kMarkBaseHref},
    {"<OPTION", kMarkOpen},
    {"/OPTION>", kMarkClose},
    {"<APPLET", kMarkOpen},
    {"/APPLET>", kMarkClose},
    {" VALUE=", kMarkValue},
}};

// The old URL combiner wrote into a buffer of this many bytes including the terminator.
constexpr std::size_t kCombinedUrlLimit = 1024;

}  // namespace

std::string Normalize(std::string_view text, bool quotesToSpace, bool newlineToSpace) {
    std::string out;
    out.reserve(text.size());
    char prev = 'X';
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (static_cast<unsigned char>(c) < 32) {
            if (c == '\n' && newlineToSpace)
                c = ' ';
            else
                continue;
        } else if (quotesToSpace && (c == '"' || c == '\'' || c == ',')) {
            c = ' ';
        }
        if (c == ' ') {
            const char next = i + 1 < text.size() ? text[i + 1] : '\0';
            if (prev == '=' || next == ' ' || next == '=') continue;
        }
        out.push_back(c);
        prev = c;
    }
    return out;
}

bool MarkTags(std::string& text) {
    const std::string u = asciiUpper(text);
    std::array<std::size_t, kPatterns.size()> pos{};  // 0-based current match position
    bool found = false;
    for (std::size_t p = 0; p < u.size(); ++p) {
        const char c = u[p];
        for (std::size_t k = 0; k < kPatterns.size(); ++k) {
            const std::string_view pat = kPatterns[k].pattern;
            if (pat[pos[k]] == c) {
                if (++pos[k] == pat.size()) {
                    text[p] = kPatterns[k].code;
                    pos[k] = 0;
                    found = true;
                }
            } else {
                pos[k] = pat[0] == c ? 1 : 0;
            }
        }
    }
    return found;
}

void BalanceMarkers(std::string& text) {
    bool open = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == kMarkOpen) {
            if (open && i > 1) {
                // The new close marker ends the previous element; this open marker is met again.
                text[i - 1] = kMarkClose;
                i -= 2;
            } else {
                open = true;
            }
        } else if (text[i] == kMarkClose) {
            open = false;
        }
    }
}

void ParseLinks(std::string_view text, UrlParts& pageParser, const std::function<bool()>& stopTest,
                const std::function<void(const std::string& value, char code)>& linkAction) {
    bool collecting = false;
    std::string value;
    char code = 0;
    for (const char c : text) {
        if (stopTest && stopTest()) return;
        if (c == kMarkOpen || c == kMarkClose) {
            collecting = false;
            continue;
        }
        if (static_cast<unsigned char>(c) <= 12) {
            code = c;
            collecting = true;
            value.clear();
            continue;
        }
        if (!collecting) continue;
        if (value.empty()) {
            if (c != ' ') value.push_back(c);
            continue;
        }
        if (c != ' ' && c != '>') {
            value.push_back(c);
            continue;
        }

        // A value is complete.
        std::string v = std::move(value);
        value.clear();
        collecting = false;
        if (asciiUpper(v).find("TOP.WINDOW") != std::string::npos) continue;
        if (const auto open = v.find('('); open != std::string::npos && open > 0) {
            v.erase(0, open + 1);
            if (const auto close = v.find(')'); close != std::string::npos && close > 0) v.resize(close);
        }
        if (const auto lt = v.find('<'); lt != std::string::npos) v.resize(lt);
        if (const auto gt = v.find('>'); gt != std::string::npos) v.resize(gt);
        if (v.find_first_of("()+[]") != std::string::npos || v == "=") continue;
        if (code == kMarkValue &&
            (v.find(' ') != std::string::npos || v.find(';') != std::string::npos || v.find('/') == std::string::npos))
            continue;
        if (code == kMarkBaseHref) pageParser.Parse(v);
        if (linkAction) linkAction(v, code);
    }
}

std::string ResolveLink(const UrlParts& pageParser, std::string_view value, std::string& type) {
    const std::string u = asciiUpper(value);
    if (u.find("MAILTO:") != std::string::npos) {
        type = "mail";
        std::string address = value.size() > 7 ? std::string(value.substr(7)) : std::string();
        if (const auto q = address.find('?'); q != std::string::npos && q > 0) address.resize(q);
        return address;
    }
    if (u.find("JAVASCRIPT") != std::string::npos) return {};

    std::string address;
    if (startsWithNoCase(value, "HTTP:") || startsWithNoCase(value, "HTTPS:")) {
        address.assign(value);
    } else {
        if (!pageParser.Parsed || pageParser.baseUrl.empty() || value.find('\0') != std::string_view::npos)
            return {};
        CurlUrl h(curl_url());
        if (!h) return {};
        const std::string relative(value);
        if (curl_url_set(h.get(), CURLUPART_URL, pageParser.baseUrl.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
            curl_url_set(h.get(), CURLUPART_URL, relative.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
            return {};
        char* combined = nullptr;
        if (curl_url_get(h.get(), CURLUPART_URL, &combined, 0) != CURLUE_OK) return {};
        address.assign(combined);
        curl_free(combined);
        if (address.size() >= kCombinedUrlLimit) return {};
    }
    if (const auto hash = address.find('#'); hash != std::string::npos && hash > 0) address.resize(hash);
    return address;
}

UrlClass ClassifyUrl(std::string_view addressIn) {
    UrlClass r{"unknown", "http"};
    std::string_view address = addressIn;
    std::size_t pathFrom = 0;  // slashes before this index do not count
    if (const auto sep = address.find("://"); sep != std::string_view::npos && sep > 0) {
        r.scheme.assign(address.substr(0, sep));
        for (char& c : r.scheme) c = asciiLower(c);
        pathFrom = sep + 3;
    }
    if (const auto hash = address.find('#'); hash != std::string_view::npos && hash >= 1) {
        address = address.substr(0, hash);
        r.type = "htm";
    } else if (address.find_first_of("&?") != std::string_view::npos) {
        r.type = "htm";
    } else if (r.scheme.rfind("http", 0) == 0) {
        const auto slash = address.rfind('/');
        const bool hasSlash = slash != std::string_view::npos && slash >= pathFrom;
        const auto dot = address.rfind('.');
        if (dot != std::string_view::npos) {
            if (!hasSlash || dot <= slash)
                r.type = "htm";
            else if (dot + 1 < address.size())
                r.type.assign(address.substr(dot + 1));
        }
    }
    if (r.type != "unknown" && r.type != "htm" && !isKnownExtension(r.type)) r.type = "htm";
    if (r.type == "jpeg") r.type = "jpg";
    if (r.type == "mpeg") r.type = "mpg";
    return r;
}

namespace {

// One four-letter head tag's text after "<" and before ">": "META NAME=x CONTENT=y".
void parseHeadTag(std::string_view tag, const std::function<void(const HeadTag&)>& onTag) {
    HeadTag t;
    t.tagType = asciiUpper(tag.substr(0, 4));
    int k = 0;
    bool inName = true;
    bool quoted = false;
    bool sawEquals[3] = {false, false, false};
    for (std::size_t i = 5; i < tag.size(); ++i) {
        const char c = tag[i];
        if (c == '=') {
            if (inName) {
                inName = false;
                sawEquals[k] = true;
            }
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (c == ' ' && !quoted) {
            if (inName) continue;
            if (++k == 3) return;  // a fourth pair: the tag is not reported
            inName = true;
            continue;
        }
        if (inName)
            t.attrib[k].push_back(asciiUpper(c));
        else
            t.value[k].push_back(quoted ? c : asciiUpper(c));
    }
    if (sawEquals[k]) onTag(t);
}

}  // namespace

void HeadScan(std::string_view document, const std::function<void(const HeadTag&)>& onTag) {
    const std::string u = asciiUpper(document);
    const auto headOpen = u.find("<HEAD>");
    const auto headClose = u.find("</HEAD>");
    if (headOpen == std::string::npos || headClose == std::string::npos || headClose < headOpen + 6) return;
    const std::string head = Normalize(document.substr(headOpen + 6, headClose - headOpen - 6), false, true);

    const std::string uh = asciiUpper(head);
    const auto titleOpen = uh.find("<TITLE>");
    const auto titleClose = uh.find("</TITLE>");
    if (titleOpen != std::string::npos && titleClose != std::string::npos && titleClose >= titleOpen + 7) {
        HeadTag t;
        t.tagType = "TITLE";
        t.attrib[0] = "TITLE";
        t.value[0] = head.substr(titleOpen + 7, titleClose - titleOpen - 7);
        onTag(t);
    }

    std::string tag;
    for (const char c : head) {
        if (c == '<') {
            tag.clear();
        } else if (c == '>') {
            if (tag.size() > 5 && tag[4] == ' ') parseHeadTag(tag, onTag);
            tag.clear();
        } else {
            tag.push_back(c);
        }
    }
}

}  // namespace pomwix
