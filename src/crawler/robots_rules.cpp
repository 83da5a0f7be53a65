/*
 * Reads a robots.txt body into the Allow and Disallow rules that apply to one product token, and
 * answers whether a path may be fetched. parse splits the body into lines, groups them by their
 * user-agent lines and keeps either the rules of the groups naming the crawler or, when no group
 * does, those of the "*" groups. allowed runs each kept pattern through robotsPatternMatches and
 * lets the longest match decide. Patterns and paths both pass through canonicalPath first, so
 * escapes compare byte for byte.
 */
#include "crawler/robots_rules.h"

#include <cctype>

#include "crawler/text_helpers.h"
#include "crawler/url_parts.h"

namespace pomwix {

namespace {

// The trailing "\r" is dropped as well, so lines of a file with CR LF endings compare like plain
// LF lines.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

// Patterns and paths are compared with their escapes in one form: upper-case hex, raw bytes escaped.
std::string canonicalPath(std::string_view s) {
    std::string out = escapeUriBytes(s);
    // Only the two characters after each "%" are raised, so "%2f" becomes "%2F" and matches a path
    // written with "%2F".
    for (std::size_t i = 0; i + 2 < out.size(); ++i)
        if (out[i] == '%') {
            out[i + 1] = asciiUpper(out[i + 1]);
            out[i + 2] = asciiUpper(out[i + 2]);
        }
    return out;
}

}  // namespace

// Unanchored patterns only need to match a prefix. For example, "/a*b$" against "/axb": "/a"
// matches, "*" records starS 2, "b" fails on "x", the retry from starS 3 matches "b" and ends with
// s equal to the path size, so the result is true.
bool robotsPatternMatches(std::string_view pattern, std::string_view path) {
    const bool anchored = !pattern.empty() && pattern.back() == '$';
    if (anchored) pattern.remove_suffix(1);
    // Greedy matching with backtracking over the last "*" (linear for ordinary patterns).
    std::size_t p = 0, s = 0, starP = std::string_view::npos, starS = 0;
    while (true) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starS = s;
            continue;
        }
        if (p == pattern.size()) {
            if (!anchored || s == path.size()) return true;
        } else if (s < path.size() && pattern[p] == path[s]) {
            ++p;
            ++s;
            continue;
        }
        // Each retry lets the last "*" swallow one more byte of the path; once it would swallow
        // the whole rest, nothing can match.
        if (starP == std::string_view::npos || starS >= path.size()) return false;
        p = starP + 1;
        s = ++starS;
    }
}

RobotsRules RobotsRules::disallowAll() {
    RobotsRules r;
    r.rules_.push_back(Rule{"/", false});
    return r;
}

RobotsRules RobotsRules::parse(std::string_view body, std::string_view productToken) {
    // Bytes past the limit are ignored, so a rule cut in half there is read as it stands.
    if (body.size() > kMaxBytes) body = body.substr(0, kMaxBytes);
    std::vector<Rule> mine, star;
    bool sawMine = false;
    // The agents of the group being read; a rule line after agent lines closes the agent list.
    bool groupMine = false, groupStar = false, inAgents = false;
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find('\n', start);
        if (end == std::string_view::npos) end = body.size();
        std::string_view line = body.substr(start, end - start);
        start = end + 1;
        if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = trim(line.substr(0, colon));
        const std::string_view value = trim(line.substr(colon + 1));
        if (equalsNoCase(key, "user-agent")) {
            // A user-agent line that follows rule lines starts a new group; consecutive user-agent
            // lines add to the same group.
            if (!inAgents) groupMine = groupStar = false;
            inAgents = true;
            // The product token: letters, "_" and "-" up to the first other byte.
            std::size_t n = 0;
            while (n < value.size() &&
                   (std::isalpha(static_cast<unsigned char>(value[n])) || value[n] == '_' || value[n] == '-'))
                ++n;
            // A value such as "MyBot/2.0" is compared through its leading "MyBot" only.
            if (value == "*")
                groupStar = true;
            else if (n > 0 && equalsNoCase(value.substr(0, n), productToken))
                groupMine = sawMine = true;
            continue;
        }
        const bool allow = equalsNoCase(key, "allow");
        if (!allow && !equalsNoCase(key, "disallow")) continue;  // other lines do not end a group
        // The agent list closes before the empty-value check, so an empty "Disallow:" still ends
        // it.
        inAgents = false;
        if (value.empty()) continue;  // "Disallow:" with nothing allows everything
        Rule rule{canonicalPath(value), allow};
        // A group naming both the crawler and "*" gives its rules to both lists.
        if (groupMine) mine.push_back(rule);
        if (groupStar) star.push_back(std::move(rule));
        if (end == body.size()) break;
    }
    RobotsRules r;
    // As soon as any group names the crawler, the "*" rules are dropped entirely, even when the
    // crawler's groups hold no rules.
    r.rules_ = sawMine ? std::move(mine) : std::move(star);
    return r;
}

bool RobotsRules::allowed(std::string_view pathAndQuery) const {
    // An empty path is checked as "/", and robots.txt itself is always allowed.
    if (rules_.empty()) return true;
    const std::string path = canonicalPath(pathAndQuery.empty() ? std::string_view("/") : pathAndQuery);
    if (path == "/robots.txt") return true;
    std::size_t best = 0;
    bool bestAllow = true, matched = false;
    for (const Rule& rule : rules_) {
        if (!robotsPatternMatches(rule.pattern, path)) continue;
        const std::size_t len = rule.pattern.size();
        // The longest pattern wins, and an Allow replaces a Disallow of the same length. For
        // example, "/dir/page.html" under Disallow "/dir/" (5) and Allow "/dir/page" (9) is
        // allowed.
        if (!matched || len > best || (len == best && rule.allow && !bestAllow)) {
            best = len;
            bestAllow = rule.allow;
            matched = true;
        }
    }
    return !matched || bestAllow;
}

}  // namespace pomwix
