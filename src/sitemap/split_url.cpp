#include "sitemap/split_url.h"

#include "crawler/text_helpers.h"

namespace pomwix {

namespace {

bool getDecoded(CURLU* h, CURLUPart part, std::string& out) {
    char* value = nullptr;
    const CURLUcode rc = curl_url_get(h, part, &value, CURLU_URLDECODE);
    if (rc != CURLUE_OK) {
        out.clear();
        return rc == CURLUE_NO_HOST || rc == CURLUE_NO_SCHEME;
    }
    out.assign(value);
    curl_free(value);
    return true;
}

bool hasControlByte(const std::string& s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) < 32 || c == 127) return true;
    return false;
}

}  // namespace

bool SplitUrl(std::string_view url, UrlInfo& info) {
    constexpr std::size_t kUrlLimit = 2055;
    if (url.size() > kUrlLimit || url.find('\0') != std::string_view::npos) return false;
    CurlUrl h(curl_url());
    if (!h) return false;
    const std::string text(url);
    if (curl_url_set(h.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return false;
    UrlInfo out;
    if (!getDecoded(h.get(), CURLUPART_SCHEME, out.Scheme) || !getDecoded(h.get(), CURLUPART_HOST, out.Host) ||
        !getDecoded(h.get(), CURLUPART_PATH, out.Path))
        return false;
    if (out.Host.size() > 256 || out.Path.size() > 2048 || out.Scheme.size() > 32) return false;
    // A decoded host with control bytes could break the lines it is written into.
    if (out.Host.empty() || hasControlByte(out.Host)) return false;
    info = std::move(out);
    return true;
}

}  // namespace pomwix
