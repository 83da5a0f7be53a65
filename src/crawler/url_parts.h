// Splitting of absolute addresses for the crawler, and the two values its same-site and
// same-path decisions rest on: the site `Domain` and the directory-style `UrlPath`.
// Not thread-safe; each instance belongs to one owner on the loop thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pomwix {

// The 1-based position of the last `c` in `text`; 0 when there is none.
int LastPos(char c, std::string_view text);

// Raised per-server connection limits of the platform. This platform has no such settings, so it
// does nothing; the crawler's own concurrency is its number of download slots.
void SetMaxConnections(int n);

// The registrable domain of `host` by the Public Suffix List, lower-cased: "shop.example.com.cn"
// gives "example.com.cn". A host that is an IP address, has no dot or is itself a public suffix
// is its own domain.
std::string registrableDomain(std::string_view host);

class UrlParts {
public:
    // Every component (decoded) must be shorter than this many bytes, or Parse fails.
    static constexpr std::size_t kComponentLimit = 1024;

    // Splits `url` (escapes decoded) and recomputes every value below; the result is also kept
    // in Parsed. An address without a scheme does not split.
    bool Parse(std::string_view url);
    const std::string& GetUrl() const { return Url; }

    std::string Url;
    std::string Scheme;
    std::string HostName;
    std::uint16_t Port = 0;  // the scheme's default port when the address names none
    std::string UserName;
    std::string Password;
    std::string UrlPathWithFile;  // decoded path, e.g. "/dir/page.html"
    std::string ExtraInfos;       // "?query" and "#fragment" as they follow the path, decoded
    std::string UrlPath;          // directory-style path, see directoryPath()
    std::string Domain;
    bool Parsed = false;

    // The address rebuilt from its components still escaped, for fetching and for resolving
    // relative links (decoded components would not survive a round trip).
    std::string encodedUrl;
    // scheme://host, with ":port" when the port is not the scheme's default, still escaped.
    std::string origin;
    // The base for relative links: origin + the escaped directory-style path.
    std::string baseUrl;
};

// The directory-style path of a path: "/dir" -> "/dir/", "/a.b/c" -> "/a.b/c/",
// "/dir/page.html" and "/dir/" unchanged, "" -> "/".
std::string directoryPath(std::string_view path);

}  // namespace pomwix
