// The shared URL splitter of the sitemap page and the robots.txt maker.
#pragma once

#include <string>
#include <string_view>

namespace pomwix {

struct UrlInfo {
    std::string host;    // at most 256 bytes, escapes decoded, no port
    std::string path;    // the path without query or fragment, at most 2048 bytes, escapes decoded
    std::string scheme;  // at most 32 bytes
    std::string port;    // the port when the address names one other than the scheme's own, else empty
};

// Splits an absolute URL. False (and `info` not to be used) for a URL longer than 2055 bytes,
// one that does not parse (one without a scheme, for example), or a component over its limit.
bool splitUrl(std::string_view url, UrlInfo& info);

}  // namespace pomwix
