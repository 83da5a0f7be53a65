// Fuzz target: a page as the crawler analyses it. The first line is the page's address, the rest
// its body; every found value is resolved and classified, and the head is scanned.
#include <cstddef>
#include <cstdint>
#include <string>

#include "crawler/url_parts.h"
#include "crawler/link_extraction.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto nl = input.find('\n');
    const std::string address = nl == std::string::npos ? "http://www.example.com/" : input.substr(0, nl);
    const std::string body = nl == std::string::npos ? input : input.substr(nl + 1);

    pomwix::UrlParts page;
    page.parse(address);
    std::string text = pomwix::normalize(pomwix::escapeQuotedAddresses(body), true, false);
    if (pomwix::markTags(text)) {
        pomwix::balanceMarkers(text);
        pomwix::parseLinks(text, page, nullptr, [&](const std::string& value, char) {
            std::string type = "unknown";
            const std::string resolved = pomwix::resolveLink(page, value, type);
            if (!resolved.empty()) {
                pomwix::classifyUrl(resolved);
                pomwix::UrlParts link;
                link.parse(resolved);
            }
        });
    }
    pomwix::headScan(body, [](const pomwix::HeadTag&) {});
    return 0;
}
