#include "sitemap/sitemap_writer.h"

#include <libxml/xmlschemastypes.h>

#include <algorithm>

#include "crawler/url_parts.h"
#include "crawler/text_helpers.h"
#include "platform/files.h"
#include "sitemap/split_url.h"

namespace pomwix {

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The start address comes from the user, not from the crawler's filter, so it is made a loc the
// schema accepts without changing what it addresses: bytes that a URI cannot hold are
// percent-escaped, a "%" that starts no escape becomes "%25", a second "#" becomes "%23", a "[" or
// "]" outside the host (only an IPv6 host may hold them) is escaped, and a bare host too short for
// the schema gets its root "/".
std::string escapeLoc(std::string_view address) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto sep = address.find("://");
    const std::size_t authority = sep == std::string_view::npos ? 0 : sep + 3;
    const auto afterHost = std::min(address.find_first_of("/?#", authority), address.size());
    const auto at = address.substr(0, afterHost).rfind('@');
    const std::size_t host = at != std::string_view::npos && at >= authority ? at + 1 : authority;
    std::string out;
    bool sawHash = false;
    for (std::size_t i = 0; i < address.size(); ++i) {
        const auto c = static_cast<unsigned char>(address[i]);
        const bool badPercent =
            c == '%' && !(i + 2 < address.size() && isHex(address[i + 1]) && isHex(address[i + 2]));
        const bool secondHash = c == '#' && sawHash;
        const bool bracketOutsideHost = (c == '[' || c == ']') && (i < host || i >= afterHost);
        if (c == '#') sawHash = true;
        if (c <= ' ' || c >= 0x7f || c == '<' || c == '>' || c == '"' || badPercent || secondHash || bracketOutsideHost) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    out = escapeAmpersands(out);
    if (afterHost == address.size() && !isValidSitemapLoc(out)) out += '/';
    return out;
}

std::string startLoc(std::string_view address) {
    std::string loc = escapeLoc(address);
    if (isValidSitemapLoc(loc)) return loc;
    // What is left (an empty port, a scheme with one slash) the address in its normal form mends.
    UrlParts normal;
    if (normal.Parse(address)) {
        std::string normalLoc = escapeLoc(normal.encodedUrl);
        if (isValidSitemapLoc(normalLoc)) return normalLoc;
    }
    return loc;
}

}  // namespace

std::string_view changeFreqText(ChangeFreq f) {
    switch (f) {
        case ChangeFreq::Daily: return "daily";
        case ChangeFreq::Weekly: return "weekly";
        case ChangeFreq::Monthly: return "monthly";
        case ChangeFreq::Yearly: return "yearly";
        case ChangeFreq::None: break;
    }
    return "";
}

std::string escapeAmpersands(std::string_view address) {
    std::string out;
    out.reserve(address.size());
    for (std::size_t i = 0; i < address.size(); ++i) {
        out += address[i];
        if (address[i] == '&' && address.substr(i, 5) != "&amp;") out += "amp;";
    }
    return out;
}

bool isPlainUrl(std::string_view address) {
    static constexpr std::string_view kMarks = "&?/.:;~!@#$%()*^=-_";
    for (const char c : address) {
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!alnum && kMarks.find(c) == std::string_view::npos) return false;
    }
    return true;
}

bool isValidSitemapLoc(std::string_view escapedLoc) {
    // The value as an XML reader sees it: "&amp;" is one "&".
    std::string value;
    for (std::size_t i = 0; i < escapedLoc.size(); ++i) {
        value += escapedLoc[i];
        if (escapedLoc.substr(i, 5) == "&amp;") i += 4;
        else if (escapedLoc[i] == '&' || escapedLoc[i] == '<') return false;
    }
    if (value.size() < 12 || value.size() > 2048) return false;
    static xmlSchemaTypePtr anyUri = [] {
        xmlSchemaInitTypes();
        return xmlSchemaGetBuiltInType(XML_SCHEMAS_ANYURI);
    }();
    return xmlSchemaValPredefTypeNode(anyUri, reinterpret_cast<const xmlChar*>(value.c_str()), nullptr, nullptr) == 0;
}

void SitemapPage::start(std::string_view urlField, int linkLimit, ChangeFreq freq) {
    maplines_.clear();
    mapurls_.Clear();
    mapcount_ = 0;
    linkLimit_ = linkLimit;
    freq_ = freq;
    urlField_.assign(urlField);
    urlFieldUpper_ = asciiUpper(urlField);
    startAddress_.assign(trimBlanks(urlField));

    maplines_.push_back("<?xml version=\"1.0\" encoding=\"UTF-8\"?><urlset xmlns=\"" + std::string(kSitemapNamespace) +
                        "\">");
    addEntry(startLoc(startAddress_), "daily");
    if (!startAddress_.empty()) mapurls_.Add(startAddress_);
}

void SitemapPage::addEntry(std::string_view loc, std::string_view freq) {
    maplines_.emplace_back("<url>");
    maplines_.push_back(" <loc>" + std::string(loc) + "</loc>");
    // The protocol's schema orders changefreq before priority; no frequency, no element.
    if (!freq.empty()) maplines_.push_back(" <changefreq>" + std::string(freq) + "</changefreq>");
    maplines_.emplace_back(" <priority>0.5</priority>");
    maplines_.emplace_back("</url>");
}

SitemapPage::LinkDecision SitemapPage::linkFound(std::string_view address) {
    LinkDecision d;
    const std::string up = asciiUpper(address);
    for (const char* ext : {".SWF", ".GIF", ".EXE", ".JS", ".CSS", ".JPG", ".ZIP", ".RAR"})
        if (up.find(ext) != std::string::npos) return d;
    if (up.find(urlFieldUpper_) == std::string::npos) return d;

    const std::string e = escapeAmpersands(address);
    // mapurls_ is kept sorted on every insertion, so it is always searched by bisection (sorting
    // it again for every link made a large crawl quadratic).
    // Once the limit is reached no further entry is taken, whatever arrives before the crawl ends.
    if (mapcount_ < linkLimit_ && isPlainUrl(e) && e != urlField_ && e != urlField_ + "/" &&
        !mapurls_.Contains(e) && !mapurls_.Contains(e + "/") && isValidSitemapLoc(e)) {
        addEntry(e, changeFreqText(freq_));
        ++mapcount_;
        int index = 0, insertPos = 0;
        mapurls_.Find(e, index, true, insertPos);
        d.taken = true;
    }
    if (linkLimit_ - 1 < mapcount_) d.stop = true;
    return d;
}

std::string SitemapPage::finish() {
    maplines_.emplace_back(" </urlset>");
    std::string bytes;
    for (const auto& line : maplines_) {
        bytes += line;
        bytes += "\r\n";
    }
    maplines_.clear();
    return bytes;
}

std::string robotsTxt(std::string_view urlField) {
    if (trimBlanks(urlField).empty()) return {};
    std::string out = "User-agent: *\r\n";
    UrlInfo info;
    if (SplitUrl(urlField, info)) {
        out += "Sitemap: http://" + info.Host + (info.Host.ends_with('/') ? "sitemaps.xml" : "/sitemaps.xml");
        out += "\r\n";
    }
    return out;
}

std::string pingAddress(std::string_view urlField, std::string_view pingHost) {
    if (trimBlanks(urlField).empty()) return {};
    UrlInfo info;
    if (!SplitUrl(urlField, info)) return {};
    return "http://" + std::string(pingHost) + "/ping?sitemap=http://" + info.Host +
           (info.Host.ends_with('/') ? "sitemaps.xml" : "/sitemaps.xml");
}

Result<std::filesystem::path> writeWorkFile(const std::filesystem::path& workDir, std::string_view name,
                                            std::string_view bytes) {
    const std::filesystem::path path = workDir / std::string(name);
    if (Status s = writeFileAtomic(path, bytes); !s) return s.error();
    return path;
}

}  // namespace pomwix
