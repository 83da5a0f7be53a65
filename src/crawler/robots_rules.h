// The rules of a site's robots.txt for one crawler, read by RFC 9309: groups by user agent (the
// crawler's product token, case-insensitive, else "*"), Allow and Disallow with "*" and "$"
// patterns, the longest matching pattern wins and Allow wins a tie. Pure values; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pomwix {

class RobotsRules {
public:
    // At least this many bytes of a robots.txt are read (RFC 9309 asks for 500 KiB).
    static constexpr std::size_t kMaxBytes = 512 * 1024;

    // No rules: everything allowed (a missing robots.txt, a 4xx answer).
    static RobotsRules allowAll() { return RobotsRules{}; }
    // Everything disallowed (a 5xx answer, no answer at all).
    static RobotsRules disallowAll();
    // The rules of `body` for the crawler whose product token is `productToken`.
    static RobotsRules parse(std::string_view body, std::string_view productToken);

    // Whether `pathAndQuery` ("/dir/page.html?x=1", escapes as in the address) may be fetched.
    bool allowed(std::string_view pathAndQuery) const;

private:
    struct Rule {
        std::string pattern;
        bool allow = false;
    };
    std::vector<Rule> rules_;
};

// Whether `pattern` (with "*" for any run of bytes and a final "$" for the end) matches the start
// of `path`.
bool robotsPatternMatches(std::string_view pattern, std::string_view path);

}  // namespace pomwix
