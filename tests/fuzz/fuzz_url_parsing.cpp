// Fuzz target: an address through every splitter of the crawler and the sitemap page.
#include <cstddef>
#include <cstdint>
#include <string>

#include "crawler/crack_url.h"
#include "crawler/link_extraction.h"
#include "sitemap/sitemap_writer.h"
#include "sitemap/split_url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string url(reinterpret_cast<const char*>(data), size);
    pomwix::TCrackUrl u;
    if (u.Parse(url)) {
        std::string type;
        pomwix::ResolveLink(u, "../x/./y.html?a=1#f", type);
    }
    pomwix::ClassifyUrl(url);
    pomwix::TUrlInfo info;
    pomwix::SplitUrl(url, info);
    pomwix::robotsTxt(url);
    pomwix::SitemapPage page;
    page.start(url, 500, pomwix::ChangeFreq::Weekly);
    page.linkFound(url + "/a");
    pomwix::isValidSitemapLoc(pomwix::escapeAmpersands(url));
    return 0;
}
