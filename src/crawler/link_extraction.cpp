#include "crawler/link_extraction.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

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

std::string normalize(std::string_view text, bool quotesToSpace, bool newlineToSpace) {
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

bool markTags(std::string& text) {
    // Every pattern's first byte occurs in it only once, so the occurrences of a pattern are
    // exactly its case-insensitive substrings; each is marked at its last byte. One pass looks at
    // the bytes that end some pattern and compares backwards only there; the later pattern of the
    // table wins where two end on the same byte, so candidates are tried from the end of the table.
    struct Tables {
        std::array<std::uint16_t, 256> endsWith{};  // bit k: pattern k ends with this byte
    };
    static const Tables tables = [] {
        Tables t;
        for (std::size_t k = 0; k < kPatterns.size(); ++k) {
            const auto last = static_cast<unsigned char>(kPatterns[k].pattern.back());
            t.endsWith[last] |= static_cast<std::uint16_t>(1u << k);
            t.endsWith[static_cast<unsigned char>(asciiLower(static_cast<char>(last)))] |=
                static_cast<std::uint16_t>(1u << k);
        }
        return t;
    }();
    // Matches are found in the unchanged text first and marked afterwards, so that no comparison
    // sees a code written by an earlier match.
    thread_local std::vector<std::pair<std::size_t, char>> marks;
    marks.clear();
    const std::size_t n = text.size();
    const char* data = text.data();
    for (std::size_t p = 0; p < n; ++p) {
        std::uint16_t candidates = tables.endsWith[static_cast<unsigned char>(data[p])];
        if (!candidates) continue;
        for (int k = static_cast<int>(kPatterns.size()) - 1; k >= 0 && candidates; --k) {
            const auto bit = static_cast<std::uint16_t>(1u << k);
            if (!(candidates & bit)) continue;
            candidates &= static_cast<std::uint16_t>(~bit);
            const std::string_view pat = kPatterns[static_cast<std::size_t>(k)].pattern;
            if (pat.size() > p + 1) continue;
            const char* from = data + p + 1 - pat.size();
            std::size_t j = 0;
            while (j + 1 < pat.size() && asciiUpper(from[j]) == pat[j]) ++j;
            if (j + 1 < pat.size()) continue;
            marks.emplace_back(p, kPatterns[static_cast<std::size_t>(k)].code);
            break;
        }
    }
    for (const auto& [p, code] : marks) text[p] = code;
    return !marks.empty();
}

std::string escapeQuotedAddresses(std::string_view document) {
    std::string out;
    out.reserve(document.size() + 64);
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    std::size_t copied = 0;
    for (std::size_t eq = document.find('='); eq != std::string_view::npos; eq = document.find('=', eq + 1)) {
        // The attribute's name: HREF or SRC, right before the "=" (blanks between allowed).
        std::size_t nameEnd = eq;
        while (nameEnd > 0 && isBlank(document[nameEnd - 1])) --nameEnd;
        std::size_t nameStart = nameEnd;
        while (nameStart > 0 && ((document[nameStart - 1] | 0x20) >= 'a' && (document[nameStart - 1] | 0x20) <= 'z'))
            --nameStart;
        const std::string_view name = document.substr(nameStart, nameEnd - nameStart);
        if (!startsWithNoCase(name, name.size() == 4 ? "HREF" : "SRC") || (name.size() != 4 && name.size() != 3))
            continue;
        std::size_t q = eq + 1;
        while (q < document.size() && isBlank(document[q])) ++q;
        if (q >= document.size() || (document[q] != '"' && document[q] != '\'')) continue;
        const char quote = document[q];
        const std::size_t close = document.find(quote, q + 1);
        if (close == std::string_view::npos) continue;
        std::string_view value = document.substr(q + 1, close - q - 1);
        // A script call keeps its own quoting: the window-opening pattern reads it.
        if (value.find('(') != std::string_view::npos) continue;
        while (!value.empty() && isBlank(value.front())) value.remove_prefix(1);
        while (!value.empty() && isBlank(value.back())) value.remove_suffix(1);
        if (value.find_first_of(" \"',") == std::string_view::npos) {
            eq = close;
            continue;
        }
        out.append(document.substr(copied, q + 1 - copied));
        for (const char c : value) {
            switch (c) {
                case ' ':
                    out += "%20";
                    break;
                case '"':
                    out += "%22";
                    break;
                case '\'':
                    out += "%27";
                    break;
                case ',':
                    out += "%2C";
                    break;
                default:
                    out += c;
            }
        }
        copied = close;
        eq = close;
    }
    if (copied == 0) return std::string(document);
    out.append(document.substr(copied));
    return out;
}

void balanceMarkers(std::string& text) {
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

void parseLinks(std::string_view text, UrlParts& pageParser, const std::function<bool()>& stopTest,
                const std::function<void(const std::string& value, char code)>& linkAction) {
    bool collecting = false;
    std::string value;
    char code = 0;
    // The stop flag changes only inside the link action (on this thread), so it is tested before
    // the walk and after every action rather than at every byte.
    if (stopTest && stopTest()) return;
    for (const char c : text) {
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
            // "void(0)" and the like: what a call holds is taken only when it looks like an address.
            if (v.find_first_of("/.") == std::string::npos) continue;
        }
        if (const auto lt = v.find('<'); lt != std::string::npos) v.resize(lt);
        if (const auto gt = v.find('>'); gt != std::string::npos) v.resize(gt);
        if (v.find_first_of("()+[]") != std::string::npos || v == "=") continue;
        if (code == kMarkValue &&
            (v.find(' ') != std::string::npos || v.find(';') != std::string::npos || v.find('/') == std::string::npos))
            continue;
        if (code == kMarkBaseHref) pageParser.parse(v);
        if (linkAction) linkAction(v, code);
        if (stopTest && stopTest()) return;
    }
}

std::string resolveLink(const UrlParts& pageParser, std::string_view value, std::string& type) {
    const std::string u = asciiUpper(value);
    if (u.find("MAILTO:") != std::string::npos) {
        type = "mail";
        std::string address = value.size() > 7 ? std::string(value.substr(7)) : std::string();
        if (const auto q = address.find('?'); q != std::string::npos && q > 0) address.resize(q);
        return address;
    }
    if (u.find("JAVASCRIPT") != std::string::npos) return {};

    // Absolute links are put through the same resolution, which removes their dot segments.
    const bool absolute = startsWithNoCase(value, "HTTP:") || startsWithNoCase(value, "HTTPS:");
    if (!absolute && (!pageParser.parsed || pageParser.baseUrl.empty())) return {};
    if (value.find('\0') != std::string_view::npos) return {};
    auto resolved = resolveReference(absolute ? value : std::string_view(pageParser.baseUrl), value);
    if (!resolved) return {};
    std::string address = std::move(*resolved);
    if (!absolute && address.size() >= kCombinedUrlLimit) return {};
    if (const auto hash = address.find('#'); hash != std::string::npos && hash > 0) address.resize(hash);
    return address;
}

UrlClass classifyUrl(std::string_view addressIn) {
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

void headScan(std::string_view document, const std::function<void(const HeadTag&)>& onTag) {
    const std::string u = asciiUpper(document);
    const auto headOpen = u.find("<HEAD>");
    const auto headClose = u.find("</HEAD>");
    if (headOpen == std::string::npos || headClose == std::string::npos || headClose < headOpen + 6) return;
    const std::string head = normalize(document.substr(headOpen + 6, headClose - headOpen - 6), false, true);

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
