// Splitting of absolute addresses for the crawler, and the two values its same-site and
// same-path decisions rest on: the site `domain` and the directory-style `urlPath`; the
// resolution of references by RFC 3986 section 5 and the escaping of raw bytes in addresses.
// Not thread-safe; each instance belongs to one owner on the loop thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pomwix {

// The 1-based position of the last `c` in `text`; 0 when there is none.
int lastPos(char c, std::string_view text);

// The registrable domain of `host` by the Public Suffix List, lower-cased: "shop.example.com.cn"
// gives "example.com.cn". A host that is an IP address, has no dot or is itself a public suffix
// is its own domain.
std::string registrableDomain(std::string_view host);

// `text` with every byte that an address cannot hold as it stands percent-escaped with upper-case
// hex digits (bytes of 0x80 and above, control bytes, blank, and " < > \ ^ ` { | }); a "%" that
// starts no escape becomes "%25". Existing escapes and reserved characters are kept as they are.
std::string escapeUriBytes(std::string_view text);

// The reference `reference` resolved against the absolute address `base` by RFC 3986 section 5
// (dot segments removed, fragment kept). Raw bytes in either are escaped first (escapeUriBytes).
// Nothing when either does not parse or `base` is not absolute.
std::optional<std::string> resolveReference(std::string_view base, std::string_view reference);

// `address` without the user information of its authority ("http://u:p@host/" -> "http://host/").
std::string withoutUserInfo(std::string_view address);

struct UrlParts {
    // Every component (decoded) must be shorter than this many bytes, or parse fails.
    static constexpr std::size_t kComponentLimit = 1024;

    // Splits `url` (escapes decoded) and recomputes every value below; the result is also kept
    // in `parsed`. An address without a scheme does not split.
    bool parse(std::string_view url);

    std::string url;  // the address given to the last parse, unchanged
    std::string scheme;
    std::string hostName;
    std::uint16_t port = 0;  // the scheme's default port when the address names none
    std::string userName;
    std::string password;
    std::string urlPathWithFile;  // decoded path, e.g. "/dir/page.html"
    std::string extraInfos;       // "?query" and "#fragment" as they follow the path, decoded
    std::string urlPath;          // directory-style path, see directoryPath()
    std::string domain;
    bool parsed = false;

    // The address rebuilt from its components still escaped, for fetching.
    std::string encodedUrl;
    // scheme://host, with ":port" when the port is not the scheme's default, still escaped; never
    // the user information.
    std::string origin;
    // The base for relative links: origin + the escaped directory-style path + the query.
    std::string baseUrl;
    // origin + the escaped path up to and including its last "/": the folder of the address.
    std::string folder;
};

// The directory-style path of a path: "/dir" -> "/dir/", "/a.b/c" -> "/a.b/c/",
// "/dir/page.html" and "/dir/" unchanged, "" -> "/".
std::string directoryPath(std::string_view path);

}  // namespace pomwix
