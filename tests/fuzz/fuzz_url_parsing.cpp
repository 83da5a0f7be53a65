// Fuzz target: an address through every splitter of the crawler and the sitemap page. A sitemap
// begun with a web address that the crawler accepts as a start, of the 12 to 2048 characters that
// a loc may have, must be a valid Sitemap 0.9 file.
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "crawler/url_parts.h"
#include "crawler/link_extraction.h"
#include "sitemap/sitemap_writer.h"
#include "sitemap/split_url.h"

namespace {

// The schema, loaded once; errors are collected, not printed.
xmlSchemaPtr sitemapSchema() {
    static xmlSchemaPtr schema = [] {
        xmlSchemaParserCtxtPtr ctx = xmlSchemaNewParserCtxt(POMWIX_SITEMAP_XSD);
        xmlSchemaPtr s = xmlSchemaParse(ctx);
        xmlSchemaFreeParserCtxt(ctx);
        if (!s) std::abort();
        return s;
    }();
    return schema;
}

bool validSitemap(const std::string& xml) {
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "sitemaps.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return false;
    xmlSchemaValidCtxtPtr ctx = xmlSchemaNewValidCtxt(sitemapSchema());
    xmlSchemaSetValidStructuredErrors(
        ctx, [](void*, xmlErrorPtr) {}, nullptr);
    const bool ok = xmlSchemaValidateDoc(ctx, doc) == 0;
    xmlSchemaFreeValidCtxt(ctx);
    xmlFreeDoc(doc);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string url(reinterpret_cast<const char*>(data), size);
    pomwix::UrlParts u;
    if (u.parse(url)) {
        std::string type;
        pomwix::resolveLink(u, "../x/./y.html?a=1#f", type);
        pomwix::resolveReference(u.baseUrl, url);
    }
    pomwix::resolveReference("http://a/b/c/d;p?q", url);
    pomwix::classifyUrl(url);
    pomwix::UrlInfo info;
    pomwix::splitUrl(url, info);
    (void)pomwix::robotsTxt(url);
    pomwix::SitemapPage page;
    page.start(url, 500, pomwix::ChangeFreq::Weekly);
    page.linkFound(url + "/a");
    page.startMovedTo(url + "/moved/");
    pomwix::isValidSitemapLoc(pomwix::escapeAmpersands(url));
    pomwix::UrlParts start;
    const bool crawlRuns = start.parse(page.startAddress()) && (start.scheme == "http" || start.scheme == "https");
    // The sitemap names the start address without its user information.
    const std::string publicStart = pomwix::withoutUserInfo(page.startAddress());
    const bool locLength = publicStart.size() >= 12 && publicStart.size() <= 2048;
    const std::string file = page.finish();
    if (crawlRuns && locLength && !validSitemap(file)) std::abort();
    return 0;
}
