// IndexNow: telling search engines which pages of a site are new or changed. The site proves it
// owns a key by serving the key file `<key>.txt` at its root (or at a `keyLocation`); a POST of
// JSON to a shared endpoint then hands over up to 10,000 addresses of that host at a time.
//
// The pure parts (key, host split, JSON, the meaning of each answer) are free functions; the
// network part is IndexNowClient, which runs on the shared HTTP transport. Loop thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_loop.h"
#include "platform/http_transport.h"
#include "platform/result.h"

namespace pomwix {

// The shared endpoint that passes submissions on to every search engine taking part.
inline constexpr std::string_view kIndexNowEndpoint = "https://api.indexnow.org/indexnow";
// The most addresses one request may carry.
inline constexpr std::size_t kIndexNowBatchLimit = 10000;
inline constexpr std::string_view kIndexNowContentType = "application/json; charset=utf-8";

// ---- the key ----

// A new key: 32 random lower-case hexadecimal characters (from the system's random source).
std::string makeIndexNowKey();
// 8 to 128 characters of a-z, A-Z, 0-9 and "-".
bool isValidIndexNowKey(std::string_view key);
// What is wrong with `key`, in plain words; empty when it is valid.
std::string indexNowKeyProblem(std::string_view key);
// "<key>.txt"
std::string indexNowKeyFileName(std::string_view key);
// Writes the key file (the key alone, UTF-8) into the work folder, replacing it in one step.
// Returns the full path written.
Result<std::filesystem::path> writeIndexNowKeyFile(const std::filesystem::path& workDir, std::string_view key);
// The key files in the work folder: files "<key>.txt" whose content (blanks around it ignored) is
// exactly the valid key of their name. Sorted by name.
std::vector<std::string> findIndexNowKeys(const std::filesystem::path& workDir);

// ---- what is sent ----

// The site of a submission: its host (lower-case, no port) and its origin, where the key file is
// looked for ("scheme://host" with ":port" when not the scheme's default).
struct IndexNowSite {
    std::string host;
    std::string origin;
};
// The site of an address; nothing when it is not an absolute http or https address.
std::optional<IndexNowSite> indexNowSiteOf(std::string_view address);

// The addresses split by host: those of the site's own host are sent (duplicates once, in the
// order given); the others, and whatever is no http(s) address, are left out and listed.
struct IndexNowPlan {
    IndexNowSite site;
    std::vector<std::string> urls;
    std::vector<std::string> leftOut;
};
IndexNowPlan planIndexNow(const IndexNowSite& site, const std::vector<std::string>& addresses);

// The request body: {"host":...,"key":...,"keyLocation":...,"urlList":[...]} without blanks,
// keyLocation only when not empty.
std::string indexNowJson(std::string_view host, std::string_view key, std::string_view keyLocation,
                         const std::vector<std::string>& urls);

// The <loc> addresses of a sitemap file (entities resolved), in file order.
Result<std::vector<std::string>> readSitemapLocs(const std::filesystem::path& file);

// ---- what comes back ----

enum class IndexNowAnswer {
    Sent,             // 200: taken
    Accepted,         // 202: taken; the key will be checked later
    Malformed,        // 400
    KeyNotValid,      // 403: the key file was not found or does not hold the key
    NotThisHost,      // 422: addresses not of this host, or the key does not match the protocol
    TooManyRequests,  // 429: stop and try again later
    OtherStatus,      // any other status
    TransportFailed,  // no answer: name, connection, TLS, time-out
    Cancelled,
};

struct IndexNowBatchResult {
    std::size_t first = 0;  // index of the batch's first address in the plan's urls
    std::size_t count = 0;  // addresses in the batch
    int status = 0;         // HTTP status; 0 when no answer arrived
    IndexNowAnswer answer = IndexNowAnswer::TransportFailed;
    std::string retryAfter;  // 429: the Retry-After value as sent, empty when absent
    std::string detail;      // the transfer's failure reason, or the start of a refusal's body
    bool taken() const { return answer == IndexNowAnswer::Sent || answer == IndexNowAnswer::Accepted; }
};

// What an answer means, in plain words, e.g. "202 accepted (the key will be checked later)".
// `now` turns a Retry-After in seconds into a time of day (UTC).
std::string describeIndexNowAnswer(const IndexNowBatchResult& r,
                                   std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
// The Retry-After value as a point in time: seconds after `now`, or an HTTP date.
std::optional<std::chrono::system_clock::time_point> parseRetryAfter(std::string_view value,
                                                                     std::chrono::system_clock::time_point now);

// ---- the key file on the site ----

enum class IndexNowKeyState {
    Matches,    // the file holds the key
    Missing,    // 404 or 410
    Different,  // the file is there but holds something else
    Failed,     // another status, or no answer
    Cancelled,
};
struct IndexNowKeyCheck {
    IndexNowKeyState state = IndexNowKeyState::Failed;
    std::string url;  // the address fetched
    int status = 0;
    std::string detail;  // the transfer's failure reason, or the start of what the file holds
    bool ok() const { return state == IndexNowKeyState::Matches; }
};
// The key check in plain words, e.g. "the key file https://www.example.com/k.txt is missing (404):
// upload k.txt to the site's root first".
std::string describeIndexNowKeyCheck(const IndexNowKeyCheck& c, std::string_view key);

// ---- the network part ----

// One submission at a time: the key check, then the batches one after another. A batch that is
// not taken ends the submission (the rest is not sent). Every callback runs on the loop thread,
// never from inside a call of this class; none runs after destruction. After cancel() the last
// callback (done / finished) still comes, reporting Cancelled.
class IndexNowClient {
public:
    struct Settings {
        std::string endpoint{kIndexNowEndpoint};
        std::string userAgent = "pomwix IndexNow";
        std::chrono::seconds timeout{60};
        std::size_t batchLimit = kIndexNowBatchLimit;
    };

    IndexNowClient(EventLoop& loop, HttpTransport& transport, Settings settings);
    IndexNowClient(EventLoop& loop, HttpTransport& transport);
    ~IndexNowClient();
    IndexNowClient(const IndexNowClient&) = delete;
    IndexNowClient& operator=(const IndexNowClient&) = delete;

    const Settings& settings() const { return settings_; }

    // Fetches the key file (`keyLocation`, else origin + "/" + key + ".txt") and compares it.
    void checkKey(const IndexNowSite& site, const std::string& key, const std::string& keyLocation,
                  std::function<void(IndexNowKeyCheck)> done);

    struct Callbacks {
        std::function<void(const IndexNowBatchResult&)> batchDone;  // after each batch
        // At the end: every batch's result (batches never sent are not listed).
        std::function<void(const std::vector<IndexNowBatchResult>&)> finished;
    };
    // Sends the plan's urls in batches. An empty plan finishes at once (on a later turn).
    void submit(const IndexNowPlan& plan, const std::string& key, const std::string& keyLocation, Callbacks callbacks);

    // Ends the check or the submission in progress: its transfer is cancelled and its last
    // callback (done / finished) reports Cancelled.
    void cancel();
    bool busy() const;

private:
    struct Run;
    void sendNext(const std::shared_ptr<Run>& run);

    EventLoop& loop_;
    HttpTransport& transport_;
    Settings settings_;
    std::shared_ptr<Run> run_;      // the submission in progress
    TransferId checkTransfer_ = 0;  // the key check in progress, 0 when none
    std::function<void(IndexNowKeyCheck)> checkDone_;
    IndexNowKeyCheck pendingCheck_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pomwix
