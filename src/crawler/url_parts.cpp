/*
 * Splits, resolves and rewrites addresses for the crawler. libcurl's URL API splits an absolute
 * address into parts, uriparser resolves references, and libpsl gives the registrable domain. Both
 * parse and resolveReference pass raw bytes through escapeUriBytes before any parser sees them.
 * UrlParts::parse resets every field, splits the escaped address and checks the decoded parts. It
 * then derives urlPath, domain, origin, baseUrl and folder, setting parsed only at the very end.
 * resolveReference keeps its parsed base per thread, so the links of one page parse the base once.
 */
#include "crawler/url_parts.h"

#include <curl/curl.h>
#include <libpsl.h>
#include <uriparser/Uri.h>

#include <arpa/inet.h>

#include "crawler/text_helpers.h"

namespace pomwix {

// Adding 1 lets 0 mean absent: lastPos('/', "/a/b") is 3, lastPos('/', "ab") is 0.
int lastPos(char c, std::string_view text) {
    const auto p = text.rfind(c);
    return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

bool curlUrlPart(CURLU* h, CURLUPart part, unsigned flags, std::string& out) {
    char* value = nullptr;
    // On success libcurl allocates `value`; it is copied into `out` and then released with
    // curl_free.
    const CURLUcode rc = curl_url_get(h, part, &value, flags);
    if (rc != CURLUE_OK) {
        out.clear();
        // A part that the address simply does not have is empty, not an error.
        return rc == CURLUE_NO_SCHEME || rc == CURLUE_NO_USER || rc == CURLUE_NO_PASSWORD || rc == CURLUE_NO_OPTIONS ||
               rc == CURLUE_NO_HOST || rc == CURLUE_NO_PORT || rc == CURLUE_NO_QUERY || rc == CURLUE_NO_FRAGMENT;
    }
    out.assign(value);
    curl_free(value);
    return true;
}

namespace {

bool isIpAddress(const std::string& host) {
    unsigned char buf[16];
    // 16 bytes hold an IPv6 address; a bracketed host such as "[::1]" counts as an IP without
    // being parsed.
    if (inet_pton(AF_INET, host.c_str(), buf) == 1) return true;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') return true;
    return inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// The newest Public Suffix List on the machine (the publicsuffix package), else libpsl's own.
// Loaded once; psl_ctx_t is read-only afterwards and may be shared.
const psl_ctx_t* suffixList() {
    // The lambda runs once even with concurrent first callers; registrableDomain still checks the
    // result for null.
    static const psl_ctx_t* ctx = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    return ctx;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// An owning uriparser address.
struct ParsedUri {
    UriUriA uri{};
    // Set only after a successful parse, so the destructor frees members only when uriparser
    // allocated them.
    bool owned = false;
    ParsedUri() = default;
    ParsedUri(const ParsedUri&) = delete;
    ParsedUri& operator=(const ParsedUri&) = delete;
    ~ParsedUri() {
        if (owned) uriFreeUriMembersA(&uri);
    }
    // `text` must outlive this object (uriparser keeps pointers into it).
    bool parse(const std::string& text) {
        const char* errorPos = nullptr;
        if (uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPos) != URI_SUCCESS) return false;
        owned = true;
        return true;
    }
};

std::optional<std::string> toText(const UriUriA& uri) {
    int chars = 0;
    if (uriToStringCharsRequiredA(&uri, &chars) != URI_SUCCESS) return std::nullopt;
    // The count excludes the terminator, so one byte more is allocated and trimmed afterwards: 20
    // characters need a 21-byte buffer.
    std::string out(static_cast<std::size_t>(chars) + 1, '\0');
    if (uriToStringA(out.data(), &uri, chars + 1, nullptr) != URI_SUCCESS) return std::nullopt;
    out.resize(static_cast<std::size_t>(chars));
    return out;
}

}  // namespace

std::string escapeUriBytes(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    static constexpr std::string_view kUnsafe = " \"<>\\^`{|}";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // "%" at the end or followed by non-hex, as in "%2G", is escaped; "%41" stays as it is.
        const bool loneEscape =
            c == '%' && !(i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2]));
        // Byte 0xC4 becomes "%C4"; a blank becomes "%20".
        if (c <= 0x20 || c >= 0x7f || kUnsafe.find(static_cast<char>(c)) != std::string_view::npos || loneEscape) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::optional<std::string> resolveReference(std::string_view base, std::string_view reference) {
    // A page resolves all its links against one base: the parsed base of the last call is kept.
    struct BaseCache {
        std::string raw;
        std::string text;  // escaped; the parsed form points into it
        ParsedUri parsed;
        bool ok = false;
    };
    thread_local BaseCache cache;
    // A base that parses but has no scheme stays cached with ok false, so repeats fail at once. A
    // base that does not parse leaves owned false and is parsed again on the next call.
    if (!cache.parsed.owned || cache.raw != base) {
        // The old members are freed before cache.text is replaced, because the parsed form points
        // into it.
        if (cache.parsed.owned) uriFreeUriMembersA(&cache.parsed.uri);
        cache.parsed.owned = false;
        cache.raw.assign(base);
        cache.text = escapeUriBytes(base);
        // A null scheme means a relative base, which cannot anchor resolution.
        cache.ok = cache.parsed.parse(cache.text) && cache.parsed.uri.scheme.first;
        if (!cache.parsed.owned) cache.raw.clear();
    }
    if (!cache.ok) return std::nullopt;
    const std::string refText = escapeUriBytes(reference);
    ParsedUri r, result;
    if (!r.parse(refText)) return std::nullopt;
    if (uriAddBaseUriExA(&result.uri, &r.uri, &cache.parsed.uri, URI_RESOLVE_STRICTLY) != URI_SUCCESS)
        return std::nullopt;
    // Marked owned only after success, so the destructor frees nothing that was never filled.
    result.owned = true;
    return toText(result.uri);
}

std::string withoutUserInfo(std::string_view address) {
    const auto sep = address.find("://");
    if (sep == std::string_view::npos) return std::string(address);
    const std::size_t authority = sep + 3;
    // The authority ends at the first "/", "?" or "#", or at the end when none follows.
    const std::size_t end = std::min(address.find_first_of("/?#", authority), address.size());
    const auto at = address.substr(authority, end - authority).rfind('@');
    if (at == std::string_view::npos) return std::string(address);
    std::string out(address.substr(0, authority));
    out += address.substr(authority + at + 1);
    return out;
}

std::string registrableDomain(std::string_view host) {
    std::string lower = asciiLower(host);
    // Empty, dotless ("localhost") and IP hosts come back lower-cased as they are.
    if (lower.empty() || lower.find('.') == std::string::npos || isIpAddress(lower)) return lower;
    // A trailing dot (fully qualified form) names the same site.
    while (!lower.empty() && lower.back() == '.') lower.pop_back();
    const psl_ctx_t* psl = suffixList();
    if (psl) {
        // The returned pointer is copied into the result while `lower` is still alive. A null, as
        // for a host that is itself a public suffix, falls through to `lower`.
        if (const char* reg = psl_registrable_domain(psl, lower.c_str())) return reg;
    }
    return lower;
}

std::string directoryPath(std::string_view path) {
    std::string out(path);
    const int b = lastPos('/', out);
    // "/dir": the last slash is at 1 < 4 with no dot after it, so it becomes "/dir/". For "/dir/"
    // the last slash is at 5, the size, so it is unchanged. A path without "/" is also unchanged.
    if (b > 0 && b < static_cast<int>(out.size()) && out.find('.', b) == std::string::npos) out += '/';
    if (out.empty()) out = "/";
    return out;
}

bool UrlParts::parse(std::string_view address) {
    // Every field is reset first, so a failed parse leaves no values from an earlier address.
    url.assign(address);
    scheme.clear();
    hostName.clear();
    port = 0;
    userName.clear();
    password.clear();
    urlPathWithFile.clear();
    extraInfos.clear();
    urlPath.clear();
    encodedUrl.clear();
    origin.clear();
    baseUrl.clear();
    folder.clear();
    parsed = false;

    // An embedded NUL would silently cut the C string handed to libcurl.
    if (address.find('\0') != std::string_view::npos) {
        domain.clear();
        return false;
    }
    CurlUrl h(curl_url());
    if (!h) return false;
    // Raw bytes are escaped first (upper-case hex), so that the address fetched and the address
    // written agree whatever libcurl would make of them.
    const std::string escaped = escapeUriBytes(address);
    // CURLU_NON_SUPPORT_SCHEME also admits schemes libcurl cannot fetch; an address without a
    // scheme fails here.
    if (curl_url_set(h.get(), CURLUPART_URL, escaped.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        domain.clear();
        return false;
    }

    std::string query, fragment, rawHost, rawPath, rawQuery, portText, explicitPort;
    // Host, path and query are taken both decoded, for the public fields, and raw, for origin,
    // baseUrl and folder, which stay escaped.
    bool ok = curlUrlPart(h.get(), CURLUPART_SCHEME, 0, scheme) &&
              curlUrlPart(h.get(), CURLUPART_HOST, CURLU_URLDECODE, hostName) &&
              curlUrlPart(h.get(), CURLUPART_HOST, 0, rawHost) &&
              curlUrlPart(h.get(), CURLUPART_USER, CURLU_URLDECODE, userName) &&
              curlUrlPart(h.get(), CURLUPART_PASSWORD, CURLU_URLDECODE, password) &&
              curlUrlPart(h.get(), CURLUPART_PATH, CURLU_URLDECODE, urlPathWithFile) &&
              curlUrlPart(h.get(), CURLUPART_PATH, 0, rawPath) &&
              curlUrlPart(h.get(), CURLUPART_QUERY, CURLU_URLDECODE, query) &&
              curlUrlPart(h.get(), CURLUPART_QUERY, 0, rawQuery) &&
              curlUrlPart(h.get(), CURLUPART_FRAGMENT, CURLU_URLDECODE, fragment) &&
              curlUrlPart(h.get(), CURLUPART_URL, 0, encodedUrl);
    if (ok && curlUrlPart(h.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT, portText) && !portText.empty()) {
        const unsigned long p = std::stoul(portText);
        port = static_cast<std::uint16_t>(p);
    }
    // The port only when it is not the scheme's own: relative links of an https page must not
    // become "https://host:443/..." while absolute links to the same page say "https://host/...".
    ok = ok && curlUrlPart(h.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT, explicitPort);
    if (!query.empty()) extraInfos = "?" + query;
    if (!fragment.empty()) extraInfos += "#" + fragment;

    // A decoded %00 would cut the component where the old splitter kept C strings.
    for (const std::string* part : {&scheme, &hostName, &userName, &password, &urlPathWithFile, &extraInfos})
        if (part->size() >= kComponentLimit || part->find('\0') != std::string::npos) ok = false;
    if (!ok || hostName.empty()) {
        domain.clear();
        return false;
    }

    urlPath = directoryPath(urlPathWithFile);
    domain = registrableDomain(hostName);
    origin = scheme + "://" + rawHost;
    if (!explicitPort.empty()) origin += ":" + explicitPort;
    baseUrl = origin + directoryPath(rawPath);
    if (!rawQuery.empty()) baseUrl += "?" + rawQuery;
    folder = origin + rawPath.substr(0, rawPath.rfind('/') + 1);
    if (folder == origin) folder += '/';
    parsed = true;
    return true;
}

}  // namespace pomwix
