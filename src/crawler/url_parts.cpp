#include "crawler/url_parts.h"

#include <curl/curl.h>
#include <libpsl.h>

#include <arpa/inet.h>

#include "crawler/text_helpers.h"

namespace pomwix {

int LastPos(char c, std::string_view text) {
    const auto p = text.rfind(c);
    return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

void SetMaxConnections(int /*n*/) {}

namespace {

bool isIpAddress(const std::string& host) {
    unsigned char buf[16];
    if (inet_pton(AF_INET, host.c_str(), buf) == 1) return true;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') return true;
    return inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// The newest Public Suffix List on the machine (the publicsuffix package), else libpsl's own.
// Loaded once; psl_ctx_t is read-only afterwards and may be shared.
const psl_ctx_t* suffixList() {
    static const psl_ctx_t* ctx = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    return ctx;
}

// One part of a split address; `ok` is false when decoding failed. A missing part is empty.
bool getPart(CURLU* h, CURLUPart part, unsigned flags, std::string& out) {
    char* value = nullptr;
    const CURLUcode rc = curl_url_get(h, part, &value, flags);
    if (rc != CURLUE_OK) {
        out.clear();
        // A part that the address simply does not have is empty, not an error.
        return rc == CURLUE_NO_SCHEME || rc == CURLUE_NO_USER || rc == CURLUE_NO_PASSWORD ||
               rc == CURLUE_NO_OPTIONS || rc == CURLUE_NO_HOST || rc == CURLUE_NO_PORT ||
               rc == CURLUE_NO_QUERY || rc == CURLUE_NO_FRAGMENT;
    }
    out.assign(value);
    curl_free(value);
    return true;
}

}  // namespace

std::string registrableDomain(std::string_view host) {
    std::string lower = asciiLower(host);
    if (lower.empty() || lower.find('.') == std::string::npos || isIpAddress(lower)) return lower;
    // A trailing dot (fully qualified form) names the same site.
    while (!lower.empty() && lower.back() == '.') lower.pop_back();
    const psl_ctx_t* psl = suffixList();
    if (psl) {
        if (const char* reg = psl_registrable_domain(psl, lower.c_str())) return reg;
    }
    return lower;
}

std::string directoryPath(std::string_view path) {
    std::string out(path);
    const int b = LastPos('/', out);
    if (b > 0 && b < static_cast<int>(out.size()) && out.find('.', b) == std::string::npos) out += '/';
    if (out.empty()) out = "/";
    return out;
}

bool UrlParts::Parse(std::string_view url) {
    Url.assign(url);
    Scheme.clear();
    HostName.clear();
    Port = 0;
    UserName.clear();
    Password.clear();
    UrlPathWithFile.clear();
    ExtraInfos.clear();
    UrlPath.clear();
    encodedUrl.clear();
    origin.clear();
    baseUrl.clear();
    Parsed = false;

    if (url.find('\0') != std::string_view::npos) {
        Domain.clear();
        return false;
    }
    CurlUrl h(curl_url());
    if (!h) return false;
    if (curl_url_set(h.get(), CURLUPART_URL, Url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        Domain.clear();
        return false;
    }

    std::string query, fragment, rawHost, rawPath, port, explicitPort;
    bool ok = getPart(h.get(), CURLUPART_SCHEME, 0, Scheme) &&
              getPart(h.get(), CURLUPART_HOST, CURLU_URLDECODE, HostName) &&
              getPart(h.get(), CURLUPART_HOST, 0, rawHost) &&
              getPart(h.get(), CURLUPART_USER, CURLU_URLDECODE, UserName) &&
              getPart(h.get(), CURLUPART_PASSWORD, CURLU_URLDECODE, Password) &&
              getPart(h.get(), CURLUPART_PATH, CURLU_URLDECODE, UrlPathWithFile) &&
              getPart(h.get(), CURLUPART_PATH, 0, rawPath) &&
              getPart(h.get(), CURLUPART_QUERY, CURLU_URLDECODE, query) &&
              getPart(h.get(), CURLUPART_FRAGMENT, CURLU_URLDECODE, fragment) &&
              getPart(h.get(), CURLUPART_URL, 0, encodedUrl);
    if (ok && getPart(h.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT, port) && !port.empty()) {
        const unsigned long p = std::stoul(port);
        Port = static_cast<std::uint16_t>(p);
    }
    // The port only when it is not the scheme's own: relative links of an https page must not
    // become "https://host:443/..." while absolute links to the same page say "https://host/...".
    ok = ok && getPart(h.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT, explicitPort);
    if (!query.empty()) ExtraInfos = "?" + query;
    if (!fragment.empty()) ExtraInfos += "#" + fragment;

    // A decoded %00 would cut the component where the old splitter kept C strings.
    for (const std::string* part : {&Scheme, &HostName, &UserName, &Password, &UrlPathWithFile, &ExtraInfos})
        if (part->size() >= kComponentLimit || part->find('\0') != std::string::npos) ok = false;
    if (!ok || HostName.empty()) {
        Domain.clear();
        return false;
    }

    UrlPath = directoryPath(UrlPathWithFile);
    Domain = registrableDomain(HostName);
    origin = Scheme + "://" + rawHost;
    if (!explicitPort.empty()) origin += ":" + explicitPort;
    baseUrl = origin + directoryPath(rawPath);
    Parsed = true;
    return true;
}

}  // namespace pomwix
