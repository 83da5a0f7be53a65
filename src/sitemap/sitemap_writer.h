// The sitemap page's logic without its window: the lines of the sitemap file being built, the
// addresses already taken, the link limit, and the files written into the work folder. A front
// end (the GUI page, pomwix-cli crawl) wires it to the crawler: start() before Execute,
// linkFound() from OnLinkFound, finish() from OnWorking(false). Loop thread only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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
    // message). `linkLimit` is the number of entries after the start page.
    void start(std::string_view urlField, int linkLimit, ChangeFreq freq);
    // The start address: the field's text without surrounding blanks.
    const std::string& startAddress() const { return startAddress_; }

    // One link reported by the crawler.
    LinkDecision linkFound(std::string_view address);

    // Closes the file's text and returns its bytes; the lines are emptied.
    std::string finish();

    int mapcount() const { return mapcount_; }
    const std::vector<std::string>& maplines() const { return maplines_; }

private:
    void addEntry(std::string_view loc, std::string_view freq);

    std::vector<std::string> maplines_;
    StringList mapurls_;
    int mapcount_ = 0;
    int linkLimit_ = kMinLinkLimit;
    ChangeFreq freq_ = ChangeFreq::Daily;
    std::string urlField_;
    std::string urlFieldUpper_;
    std::string startAddress_;
};

// The robots.txt of the site address `urlField`: "User-agent: *" and, when the address splits,
// the Sitemap line of its host. Empty when the trimmed field is empty (nothing is written then).
std::string robotsTxt(std::string_view urlField);

// The ping address of the sitemap for the site address `urlField` at the search engine host
// `pingHost`; empty when the field is blank or does not split. The default host is a placeholder:
// the user sets the host of the search engine that takes sitemap pings.
inline constexpr std::string_view kDefaultPingHost = "www.search-engine.example";
std::string pingAddress(std::string_view urlField, std::string_view pingHost = kDefaultPingHost);

// Writes `bytes` as `name` into the work folder, replacing any earlier file in one step.
// Returns the full path written.
Result<std::filesystem::path> writeWorkFile(const std::filesystem::path& workDir, std::string_view name,
                                            std::string_view bytes);

}  // namespace pomwix
