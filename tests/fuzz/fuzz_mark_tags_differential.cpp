// Differential fuzz target: the one-pass tag marking against the pattern-by-pattern marking it
// replaced, kept here as the reference. The marked texts must be equal byte for byte, and so the
// links found in them. Input: a page body (raw, and once normalised as the crawler reads it).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "crawler/link_extraction.h"
#include "crawler/url_parts.h"
#include "platform/ascii.h"

namespace {

struct Pattern {
    std::string_view text;
    char code;
};

// The table and the matching of the earlier marking, unchanged: for every byte, every pattern in
// table order advances its match position or restarts.
constexpr std::array<Pattern, 14> kPatterns = {{
    {" HREF=", pomwix::kMarkHref},
    {" SRC=", pomwix::kMarkSrc},
    {"<A", pomwix::kMarkOpen},
    {"/A>", pomwix::kMarkClose},
    {"A/>", pomwix::kMarkClose},
    {"<FRAME", pomwix::kMarkOpen},
    {"</FRAME", pomwix::kMarkClose},
    {"OPENWIN( ", pomwix::kMarkHref},
    {"BASE HREF=", pomwix::kMarkBaseHref},
    {"<OPTION", pomwix::kMarkOpen},
    {"/OPTION>", pomwix::kMarkClose},
    {"<APPLET", pomwix::kMarkOpen},
    {"/APPLET>", pomwix::kMarkClose},
    {" VALUE=", pomwix::kMarkValue},
}};

bool referenceMarkTags(std::string& text) {
    const std::string u = pomwix::asciiUpper(text);
    std::array<std::size_t, kPatterns.size()> pos{};
    bool found = false;
    for (std::size_t p = 0; p < u.size(); ++p) {
        const char c = u[p];
        for (std::size_t k = 0; k < kPatterns.size(); ++k) {
            const std::string_view pat = kPatterns[k].text;
            if (pat[pos[k]] == c) {
                if (++pos[k] == pat.size()) {
                    text[p] = kPatterns[k].code;
                    pos[k] = 0;
                    found = true;
                }
            } else {
                pos[k] = pat[0] == c ? 1 : 0;
            }
        }
    }
    return found;
}

std::vector<std::string> links(std::string text) {
    std::vector<std::string> out;
    pomwix::UrlParts page;
    page.parse("http://www.example.com/docs/index.html");
    pomwix::balanceMarkers(text);
    pomwix::parseLinks(text, page, nullptr, [&](const std::string& v, char code) { out.push_back(code + v); });
    return out;
}

void compare(const std::string& input) {
    std::string ours = input, reference = input;
    const bool a = pomwix::markTags(ours);
    const bool b = referenceMarkTags(reference);
    if (a != b || ours != reference || links(ours) != links(reference)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    compare(input);
    compare(pomwix::normalize(pomwix::escapeQuotedAddresses(input), true, false));
    return 0;
}
