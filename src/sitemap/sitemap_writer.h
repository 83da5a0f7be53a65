// The sitemap page's logic without its window: the entries of the sitemap file being built, the
// addresses already taken, the link limit, and the files written into the work folder.
// SitemapSession wires it to the crawler: start() before the crawl, linkFound() for every link
// reported, finish() when the crawl has ended. Loop thread only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <unordered_map>

#include "crawler/string_list.h"
#include "platform/result.h"

namespace pomwix {

// The update frequencies of the page's list, in its order; -1 means none chosen.
enum class ChangeFreq { Daily = 0, Weekly = 1, Monthly = 2, Yearly = 3, None = -1 };
std::string_view changeFreqText(ChangeFreq f);  // "daily" ... "yearly", "" for None

// The link limit's range and step on the page.
inline constexpr int kMinLinkLimit = 500;
inline constexpr int kMaxLinkLimit = 30000;
inline constexpr int kLinkLimitStep = 500;

// The file names in the work folder.
inline constexpr std::string_view kSitemapFileName = "sitemaps.xml";
inline constexpr std::string_view kRobotsFileName = "robots.txt";
inline constexpr std::string_view kResultsFileName = "results.txt";

// The namespace of the Sitemap protocol 0.9, exactly as published.
inline constexpr std::string_view kSitemapNamespace = "http://www.sitemaps.org/schemas/sitemap/0.9";

// Every "&" that does not already begin "&amp;" written as "&amp;".
std::string escapeAmpersands(std::string_view address);
// True when every byte is a letter, a digit or one of & ? / . : ; ~ ! @ # $ % ( ) * ^ = - _
bool isPlainUrl(std::string_view address);
// True when `escapedLoc` (entities as written in the file) is a loc the protocol's schema accepts:
// an anyURI of 12 to 2048 characters.
bool isValidSitemapLoc(std::string_view escapedLoc);

class SitemapPage {
public:
    struct LinkDecision {
        bool taken = false;  // an entry was added (show the address in the page's list)
        bool stop = false;   // the link limit is reached: stop the crawl as the stop button does
    };

    // Begins a new file for the site address `urlField` as typed (an empty field is the caller's
    // message). `linkLimit` is the number of entries after the start page. Entries must lie in the
    // start address's folder: its scheme, host and port and its path up to the last "/"
    // ("http://host/shop/index.html" takes "http://host/shop/..."), compared without letter case.
    void start(std::string_view urlField, int linkLimit, ChangeFreq freq);
    // The start address: the field's text without surrounding blanks.
    const std::string& startAddress() const { return startAddress_; }
    // The folder entries must lie in, as compared ("" when the start address does not split).
    const std::string& startFolder() const { return startFolder_; }

    // One link reported by the crawler.
    LinkDecision linkFound(std::string_view address);

    // What became known of an entry's page once it was fetched; `address` is the address the
    // entry was taken for (or the start address). Unknown addresses are ignored.
    // The page's Last-Modified time as a W3C date-time ("2024-05-01T10:00:00+00:00").
    void setLastModified(std::string_view address, std::string_view w3cDateTime);
    // The page asks not to be indexed: its entry is left out.
    void dropEntry(std::string_view address);
    // The page names `canonical` as its address: the entry is listed under that address when it
    // lies in the folder and is not listed yet; when it is listed already the entry is dropped.
    void useCanonical(std::string_view address, std::string_view canonical);

    // The start page answered from `finalAddress` after redirects (http to https, a new folder):
    // the site lives there, so the start entry names it and entries are compared with its folder.
    void startMovedTo(std::string_view finalAddress);

    // Closes the file's text and returns its bytes; the entries are emptied.
    std::string finish();

    int mapcount() const { return mapcount_; }
    // The file's lines as they stand (empty after finish).
    std::vector<std::string> maplines() const;

private:
    struct Entry {
        std::string loc;  // escaped as written
        std::string_view freq;
        std::string lastmod;
        bool dropped = false;
    };
    void addEntry(std::string loc, std::string_view freq);
    Entry* entryOf(std::string_view address);
    bool acceptable(const std::string& escaped) const;

    std::vector<Entry> entries_;
    bool open_ = false;
    FoldedStringSet mapurls_;
    std::unordered_map<std::string, std::size_t> entryIndex_;  // escaped loc -> entries_ index
    bool indexed_ = false;                                     // entryIndex_ is built
    int mapcount_ = 0;
    int linkLimit_ = kMinLinkLimit;
    ChangeFreq freq_ = ChangeFreq::Daily;
    std::string startAddress_;
    std::string startLoc_;
    std::string startFolder_;
};

// The robots.txt of the site address `urlField`: "User-agent: *" and the Sitemap line of the
// site's own scheme, host and port. An error when the trimmed field is empty ("请在信息描述中输入网址")
// or the address does not split ("Invalid Url : <address>").
Result<std::string> robotsTxt(std::string_view urlField);

// The ping address of the sitemap for the site address `urlField` at the search engine host
// `pingHost`; an error as robotsTxt gives. The default host is a placeholder: the user sets the
// host of the search engine that takes sitemap pings.
inline constexpr std::string_view kDefaultPingHost = "www.search-engine.example";
Result<std::string> pingAddress(std::string_view urlField, std::string_view pingHost = kDefaultPingHost);

// The text an empty site address is refused with.
inline constexpr std::string_view kNoSiteAddressText = "请在信息描述中输入网址";

// Writes `bytes` as `name` into the work folder, replacing any earlier file in one step.
// Returns the full path written.
Result<std::filesystem::path> writeWorkFile(const std::filesystem::path& workDir, std::string_view name,
                                            std::string_view bytes);

}  // namespace pomwix
