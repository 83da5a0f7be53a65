/*
 * Splits an absolute URL with libcurl's URL API into decoded scheme, host, path and non-default
 * port. It refuses input that is too long or holds a NUL, parts over their limits, and hosts that
 * are empty or contain control bytes.
 */
#include "sitemap/split_url.h"

#include "crawler/text_helpers.h"

namespace pomwix {

namespace {

bool hasControlByte(const std::string& s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) < 32 || c == 127) return true;
    return false;
}

}  // namespace

bool splitUrl(std::string_view url, UrlInfo& info) {
    constexpr std::size_t kUrlLimit = 2055;
    // The text is handed on through c_str(), which would end at an embedded NUL, so such input is
    // refused first.
    if (url.size() > kUrlLimit || url.find('\0') != std::string_view::npos) return false;
    CurlUrl h(curl_url());
    if (!h) return false;
    const std::string text(url);
    // CURLU_NON_SUPPORT_SCHEME lets addresses whose scheme curl itself does not handle still
    // parse.
    if (curl_url_set(h.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return false;
    UrlInfo out;
    if (!curlUrlPart(h.get(), CURLUPART_SCHEME, CURLU_URLDECODE, out.scheme) ||
        !curlUrlPart(h.get(), CURLUPART_HOST, CURLU_URLDECODE, out.host) ||
        !curlUrlPart(h.get(), CURLUPART_PATH, CURLU_URLDECODE, out.path) ||
        !curlUrlPart(h.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT, out.port))
        return false;
    if (out.host.size() > 256 || out.path.size() > 2048 || out.scheme.size() > 32) return false;
    // A decoded host with control bytes could break the lines it is written into.
    if (out.host.empty() || hasControlByte(out.host)) return false;
    // `info` is written only on success.
    info = std::move(out);
    return true;
}

}  // namespace pomwix
