/*
 * Builds the sitemap XML file for one crawl and the small files that go with it.
 * SitemapPage::start seeds the entry list with the start page's loc. linkFound then adds addresses
 * that lie in the start folder, are plain and pass the schema, until the link limit is reached.
 * The per-page calls (setLastModified, dropEntry, useCanonical, startMovedTo) reach entries
 * through a loc index built on first use, and finish renders what is left through maplines and
 * empties the list. Every loc is kept with "&" written as "&amp;", and mapurls_ remembers every
 * address taken so it is not added twice. robotsTxt and pingAddress derive the sitemap's location
 * from the site address through splitUrl.
 */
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
    // Without "://" the whole address is scanned from position 0 as if it were the authority.
    const auto sep = address.find("://");
    const std::size_t authority = sep == std::string_view::npos ? 0 : sep + 3;
    const auto afterHost = std::min(address.find_first_of("/?#", authority), address.size());
    const auto at = address.substr(0, afterHost).rfind('@');
    const std::size_t host = at != std::string_view::npos && at >= authority ? at + 1 : authority;
    std::string out;
    bool sawHash = false;
    for (std::size_t i = 0; i < address.size(); ++i) {
        const auto c = static_cast<unsigned char>(address[i]);
        // A "%" must be followed by two hex digits to count as an escape: "%41" stays, while "%4"
        // at the end or "%zz" becomes "%25…".
        const bool badPercent = c == '%' && !(i + 2 < address.size() && isHex(address[i + 1]) && isHex(address[i + 2]));
        const bool secondHash = c == '#' && sawHash;
        const bool bracketOutsideHost = (c == '[' || c == ']') && (i < host || i >= afterHost);
        // The flag is set after secondHash is computed, so the first "#" passes and only later
        // ones are escaped.
        if (c == '#') sawHash = true;
        // Non-ASCII bytes are escaped one byte at a time, so a two-byte UTF-8 character becomes
        // two "%XX" triples.
        if (c <= ' ' || c >= 0x7f || c == '<' || c == '>' || c == '"' || badPercent || secondHash ||
            bracketOutsideHost) {
            out += '%';
            // High nibble, then low nibble: a space (0x20) becomes "%20".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    // "&" is never percent-escaped; it is written as "&amp;" last, and an existing "&amp;" is
    // kept.
    out = escapeAmpersands(out);
    if (afterHost == address.size() && !isValidSitemapLoc(out)) out += '/';
    return out;
}

std::string startLoc(std::string_view address) {
    // The escaped address is tried first. If it still fails, the UrlParts normal form is escaped
    // and tried. If neither passes, the first attempt is returned anyway, and start() lists it as
    // the start entry.
    std::string loc = escapeLoc(address);
    if (isValidSitemapLoc(loc)) return loc;
    // What is left (an empty port, a scheme with one slash) the address in its normal form mends.
    UrlParts normal;
    if (normal.parse(address)) {
        std::string normalLoc = escapeLoc(normal.encodedUrl);
        if (isValidSitemapLoc(normalLoc)) return normalLoc;
    }
    return loc;
}

}  // namespace

std::string_view changeFreqText(ChangeFreq f) {
    switch (f) {
        case ChangeFreq::Daily:
            return "daily";
        case ChangeFreq::Weekly:
            return "weekly";
        case ChangeFreq::Monthly:
            return "monthly";
        case ChangeFreq::Yearly:
            return "yearly";
        case ChangeFreq::None:
            // None falls through to "", which maplines treats as no changefreq element.
            break;
    }
    return "";
}

std::string escapeAmpersands(std::string_view address) {
    std::string out;
    out.reserve(address.size());
    for (std::size_t i = 0; i < address.size(); ++i) {
        out += address[i];
        // Idempotent: "a&b&amp;c" becomes "a&amp;b&amp;c", and escaping that again changes
        // nothing.
        if (address[i] == '&' && address.substr(i, 5) != "&amp;") out += "amp;";
    }
    return out;
}

bool isPlainUrl(std::string_view address) {
    static constexpr std::string_view kMarks = "&?/.:;~!@#$%()*^=-_";
    for (const char c : address) {
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        // Any other byte is refused, including a space, "+", "," and every non-ASCII byte. An
        // empty address passes.
        if (!alnum && kMarks.find(c) == std::string_view::npos) return false;
    }
    return true;
}

bool isValidSitemapLoc(std::string_view escapedLoc) {
    // The value as an XML reader sees it: "&amp;" is one "&".
    std::string value;
    for (std::size_t i = 0; i < escapedLoc.size(); ++i) {
        value += escapedLoc[i];
        // Each "&amp;" is copied as its "&" and the other four characters are skipped. A bare "&"
        // or "<" would make the XML ill-formed, so it is refused.
        if (escapedLoc.substr(i, 5) == "&amp;")
            i += 4;
        else if (escapedLoc[i] == '&' || escapedLoc[i] == '<')
            return false;
    }
    // The bounds apply to the unescaped value, so each "&amp;" counts as one character.
    if (value.size() < 12 || value.size() > 2048) return false;
    // The function-local static runs libxml2's type setup once, on the first call.
    static xmlSchemaTypePtr anyUri = [] {
        xmlSchemaInitTypes();
        return xmlSchemaGetBuiltInType(XML_SCHEMAS_ANYURI);
    }();
    // The call returns 0 for a valid value, a positive number for an invalid one and a negative
    // number on an internal error; only 0 is accepted.
    return xmlSchemaValPredefTypeNode(anyUri, reinterpret_cast<const xmlChar*>(value.c_str()), nullptr, nullptr) == 0;
}

void SitemapPage::start(std::string_view urlField, int linkLimit, ChangeFreq freq) {
    // Every piece of state is reset, so one SitemapPage can serve crawl after crawl.
    entries_.clear();
    mapurls_.clear();
    entryIndex_.clear();
    indexed_ = false;
    mapcount_ = 0;
    linkLimit_ = linkLimit;
    freq_ = freq;
    open_ = true;
    startAddress_.assign(trimBlanks(urlField));
    // The sitemap is for public upload: user information never goes into it.
    const std::string publicStart = withoutUserInfo(startAddress_);
    UrlParts parts;
    // The folder is upper-cased because acceptable() upper-cases each candidate before the prefix
    // test. An empty folder makes acceptable() refuse every link.
    startFolder_ = parts.parse(publicStart) ? asciiUpper(parts.folder) : std::string();

    startLoc_ = startLoc(publicStart);
    // The start entry is always first and always "daily", whatever freq is. It is not counted in
    // mapcount_.
    addEntry(startLoc_, "daily");
    // Both the escaped start loc and the escaped normal form are marked taken, so a link back to
    // the start page in either spelling is not added again.
    if (!startAddress_.empty()) {
        mapurls_.insert(startLoc_);
        // The start page as links name it (the normal form of what was typed).
        if (parts.parsed) mapurls_.insert(escapeAmpersands(parts.encodedUrl));
    }
}

void SitemapPage::startMovedTo(std::string_view finalAddress) {
    const std::string publicAddress = withoutUserInfo(finalAddress);
    UrlParts parts;
    // This does nothing before start() or after finish(), when there are no entries, or when the
    // final address does not parse. An invalid loc also leaves everything as it was.
    if (entries_.empty() || !parts.parse(publicAddress)) return;
    const std::string loc = startLoc(publicAddress);
    if (!isValidSitemapLoc(loc)) return;
    startFolder_ = asciiUpper(parts.folder);
    // The old loc stays in entryIndex_ and mapurls_, so facts and links under the old address
    // still find or refuse the start entry.
    if (indexed_) entryIndex_.emplace(loc, 0);
    entries_.front().loc = loc;
    mapurls_.insert(loc);
    mapurls_.insert(escapeAmpersands(parts.encodedUrl));
}

void SitemapPage::addEntry(std::string loc, std::string_view freq) {
    // The index is kept in step only once it is built; before that, entryOf builds it from all of
    // entries_.
    if (indexed_) entryIndex_.emplace(loc, entries_.size());
    entries_.push_back(Entry{std::move(loc), freq, {}, false});
}

bool SitemapPage::acceptable(const std::string& e) const {
    const std::string up = asciiUpper(e);
    for (const char* ext : {".SWF", ".GIF", ".EXE", ".JS", ".CSS", ".JPG", ".ZIP", ".RAR"})
        if (up.find(ext) != std::string::npos) return false;
    if (startFolder_.empty() || !up.starts_with(startFolder_)) return false;
    return isPlainUrl(e) && isValidSitemapLoc(e);
}

SitemapPage::LinkDecision SitemapPage::linkFound(std::string_view address) {
    LinkDecision d;
    const std::string e = escapeAmpersands(withoutUserInfo(address));
    // Once the limit is reached no further entry is taken, whatever arrives before the crawl ends.
    if (mapcount_ < linkLimit_ && !mapurls_.contains(e) && !mapurls_.contains(e + "/") && acceptable(e)) {
        mapurls_.insert(e);
        addEntry(e, changeFreqText(freq_));
        ++mapcount_;
        d.taken = true;
    }
    // With a limit of 500, the call that makes the 500th entry returns taken and stop together.
    // Every later call returns stop with taken false.
    if (linkLimit_ - 1 < mapcount_) d.stop = true;
    return d;
}

SitemapPage::Entry* SitemapPage::entryOf(std::string_view address) {
    // The index is built when a page's facts first arrive (only the crawl's options need it).
    if (!indexed_) {
        for (std::size_t i = 0; i < entries_.size(); ++i) entryIndex_.emplace(entries_[i].loc, i);
        indexed_ = true;
    }
    std::string e = escapeAmpersands(withoutUserInfo(address));
    auto it = entryIndex_.find(e);
    // The typed start address may escape differently from startLoc_, so it is also matched by its
    // text.
    if (it == entryIndex_.end() && trimBlanks(address) == startAddress_) it = entryIndex_.find(startLoc_);
    // Dropped entries are hidden, so they are not changed again and dropEntry cannot lower
    // mapcount_ twice.
    if (it == entryIndex_.end() || entries_[it->second].dropped) return nullptr;
    return &entries_[it->second];
}

void SitemapPage::setLastModified(std::string_view address, std::string_view w3cDateTime) {
    if (Entry* entry = entryOf(address)) entry->lastmod.assign(w3cDateTime);
}

void SitemapPage::dropEntry(std::string_view address) {
    Entry* entry = entryOf(address);
    if (!entry) return;
    entry->dropped = true;
    // The start entry was never counted. Dropping any other entry frees one place under the link
    // limit.
    if (entry != &entries_.front()) --mapcount_;
}

void SitemapPage::useCanonical(std::string_view address, std::string_view canonical) {
    Entry* entry = entryOf(address);
    if (!entry) return;
    const std::string c = escapeAmpersands(withoutUserInfo(canonical));
    // A canonical that is the same loc, or is refused by the folder and format tests, leaves the
    // entry unchanged.
    if (c == entry->loc || !acceptable(c)) return;
    // A canonical that is already listed makes this entry a duplicate, so it is dropped rather
    // than renamed.
    if (mapurls_.contains(c) || mapurls_.contains(c + "/")) {
        dropEntry(address);
        return;
    }
    mapurls_.insert(c);
    // The index was built by entryOf above. The original loc keeps pointing at the same entry, so
    // later facts given under the original address still reach it.
    entryIndex_.emplace(c, static_cast<std::size_t>(entry - entries_.data()));
    entry->loc = c;
}

std::vector<std::string> SitemapPage::maplines() const {
    std::vector<std::string> lines;
    // Before start() or after finish() there is no file, so the list is empty.
    if (!open_) return lines;
    lines.push_back("<?xml version=\"1.0\" encoding=\"UTF-8\"?><urlset xmlns=\"" + std::string(kSitemapNamespace) +
                    "\">");
    for (const Entry& entry : entries_) {
        if (entry.dropped) continue;
        lines.emplace_back("<url>");
        lines.push_back(" <loc>" + entry.loc + "</loc>");
        // The protocol's schema orders lastmod, changefreq, priority; no value, no element.
        if (!entry.lastmod.empty()) lines.push_back(" <lastmod>" + entry.lastmod + "</lastmod>");
        if (!entry.freq.empty()) lines.push_back(" <changefreq>" + std::string(entry.freq) + "</changefreq>");
        // Every entry gets the same priority of 0.5.
        lines.emplace_back(" <priority>0.5</priority>");
        lines.emplace_back("</url>");
    }
    return lines;
}

std::string SitemapPage::finish() {
    std::string bytes;
    for (const auto& line : maplines()) {
        bytes += line;
        bytes += "\r\n";
    }
    // maplines leaves the urlset open, so the closing tag is added here. Like every line, it ends
    // with CRLF.
    bytes += " </urlset>\r\n";
    entries_.clear();
    entryIndex_.clear();
    indexed_ = false;
    open_ = false;
    return bytes;
}

namespace {

// scheme://host[:port]/sitemaps.xml of a site address, or why there is none.
Result<std::string> sitemapLocation(std::string_view urlField) {
    const std::string_view trimmed = trimBlanks(urlField);
    if (trimmed.empty()) return makeError(ErrorCode::InvalidInput, std::string(kNoSiteAddressText));
    UrlInfo info;
    if (!splitUrl(trimmed, info)) return makeError(ErrorCode::InvalidInput, "Invalid Url : " + std::string(trimmed));
    std::string out = asciiLower(info.scheme) + "://" + info.host;
    if (!info.port.empty()) out += ":" + info.port;
    return out + "/" + std::string(kSitemapFileName);
}

}  // namespace

Result<std::string> robotsTxt(std::string_view urlField) {
    auto location = sitemapLocation(urlField);
    if (!location) return location.error();
    return "User-agent: *\r\nSitemap: " + *location + "\r\n";
}

Result<std::string> pingAddress(std::string_view urlField, std::string_view pingHost) {
    auto location = sitemapLocation(urlField);
    if (!location) return location.error();
    // The ping always uses plain http, whatever the site's scheme.
    return "http://" + std::string(pingHost) + "/ping?sitemap=" + *location;
}

Result<std::filesystem::path> writeWorkFile(const std::filesystem::path& workDir, std::string_view name,
                                            std::string_view bytes) {
    const std::filesystem::path path = workDir / std::string(name);
    // writeFileAtomic replaces any earlier file in one step, so a reader never sees half a file.
    if (Status s = writeFileAtomic(path, bytes); !s) return s.error();
    return path;
}

}  // namespace pomwix
