/*
 * Implements IndexNow for the sitemap tools: it makes, checks, writes and finds key files, reduces
 * addresses to a site and a deduplicated plan, builds the JSON body, reads sitemap `loc` entries,
 * and turns answers into message text. IndexNowClient does the network part on the event loop
 * through HttpTransport: checkKey fetches the key file from the site, and submit posts the plan's
 * addresses in batches. A posted sendNext starts the first batch, and each batch's completion
 * calls sendNext for the next one until the addresses run out or a batch is not taken. `run_`
 * marks the current submission and `checkTransfer_` the current key check; a newer call of either
 * replaces the older. Callbacks hold a weak pointer to `alive_` so a completion arriving after
 * destruction returns at once.
 */
#include "sitemap/index_now.h"

#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <ctime>
#include <random>
#include <set>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/ascii.h"
#include "platform/files.h"

namespace pomwix {

namespace {

// The characters a key may hold, ASCII only; the same test filters key file names in
// findIndexNowKeys.
bool isKeyChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// The key file's text without a UTF-8 byte order mark and surrounding blanks.
std::string_view keyFileText(std::string_view s) {
    s = trimBlanks(s);
    // The mark is tested after a first trim and blanks after it go with a second trim, so blanks
    // before and after the mark are both dropped.
    if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
    return trimBlanks(s);
}

// The first `limit` bytes of an answer body on one line, for a message.
std::string bodyExcerpt(std::string_view body, std::size_t limit = 200) {
    std::string out;
    for (char c : trimBlanks(body)) {
        // The limit is tested before each byte is added, so a 250-byte body gives its first 200
        // bytes followed by "...".
        if (out.size() >= limit) {
            out += "...";
            break;
        }
        out += (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
    }
    return out;
}

// The value of the header `name` in raw header lines, empty when absent.
std::string headerValue(const std::string& headers, std::string_view name) {
    std::size_t pos = 0;
    while (pos < headers.size()) {
        std::size_t end = headers.find('\n', pos);
        if (end == std::string::npos) end = headers.size();
        std::string_view line(headers.data() + pos, end - pos);
        pos = end + 1;
        const auto colon = line.find(':');
        // A colon at any other position cannot end a field name of this length, so the
        // case-insensitive compare below runs only on candidates; the first matching line wins,
        // e.g. "retry-after: 120" for "Retry-After" yields "120".
        if (colon == std::string_view::npos || colon != name.size()) continue;
        if (asciiLower(line.substr(0, colon)) != asciiLower(name)) continue;
        return std::string(trimBlanks(line.substr(colon + 1)));
    }
    return {};
}

// Formats as year-month-day hours:minutes:seconds followed by UTC, for the retry message.
std::string utcTime(std::chrono::system_clock::time_point t) {
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return buf;
}

// Any status not listed, including other 2xx codes, becomes OtherStatus.
IndexNowAnswer answerOf(int status) {
    switch (status) {
        case 200:
            return IndexNowAnswer::Sent;
        case 202:
            return IndexNowAnswer::Accepted;
        case 400:
            return IndexNowAnswer::Malformed;
        case 403:
            return IndexNowAnswer::KeyNotValid;
        case 422:
            return IndexNowAnswer::NotThisHost;
        case 429:
            return IndexNowAnswer::TooManyRequests;
        default:
            return IndexNowAnswer::OtherStatus;
    }
}

// The transport's own error text when there is one, otherwise a generic text chosen by the
// outcome.
std::string transferFailure(const TransferResult& r) {
    if (!r.error.empty()) return r.error;
    return r.outcome == TransferOutcome::TimedOut ? "timed out" : "no answer";
}

}  // namespace

// ---------------- the key ----------------

std::string makeIndexNowKey() {
    // Each draw gives up to eight lowercase hex digits, low nibble first; drawing stops at 32
    // digits, which meets the 8..128 length rule and uses only key characters.
    std::random_device random;  // the system's random source
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    key.reserve(32);
    while (key.size() < 32) {
        unsigned v = random();
        for (int i = 0; i < 8 && key.size() < 32; ++i, v >>= 4) key += kHex[v & 0xF];
    }
    return key;
}

bool isValidIndexNowKey(std::string_view key) { return indexNowKeyProblem(key).empty(); }

std::string indexNowKeyProblem(std::string_view key) {
    // Length is checked before characters, so a five-character key with a bad character reports
    // only that it is too short.
    if (key.size() < 8) return "the key is shorter than 8 characters";
    if (key.size() > 128) return "the key is longer than 128 characters";
    if (!std::all_of(key.begin(), key.end(), isKeyChar))
        return "the key may hold only the letters a-z and A-Z, the digits 0-9 and \"-\"";
    return {};
}

std::string indexNowKeyFileName(std::string_view key) { return std::string(key) + ".txt"; }

Result<std::filesystem::path> writeIndexNowKeyFile(const std::filesystem::path& workDir, std::string_view key) {
    // Validating first also keeps the file name free of path separators, so the file lands
    // directly in `workDir`; it holds the bare key with no line end.
    if (std::string problem = indexNowKeyProblem(key); !problem.empty())
        return makeError(ErrorCode::InvalidInput, problem);
    const std::filesystem::path path = workDir / indexNowKeyFileName(key);
    if (Status s = writeFileAtomic(path, key); !s) return s.error();
    return path;
}

std::vector<std::string> findIndexNowKeys(const std::filesystem::path& workDir) {
    std::vector<std::string> keys;
    std::error_code ec;
    // An error from the directory ends the scan quietly, returning the keys found so far.
    for (std::filesystem::directory_iterator it(workDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path& p = it->path();
        if (p.extension() != ".txt" || !it->is_regular_file(ec)) continue;
        const std::string stem = p.stem().string();
        // A size that cannot be read comes back as the largest value and is skipped like an
        // oversized file.
        if (!isValidIndexNowKey(stem) || it->file_size(ec) > 1024) continue;
        auto text = readFile(p);
        // A file counts only when its trimmed text equals its own name without `.txt`; the list is
        // sorted so callers see a stable order.
        if (text && keyFileText(*text) == stem) keys.push_back(stem);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// ---------------- what is sent ----------------

std::optional<IndexNowSite> indexNowSiteOf(std::string_view address) {
    // Parses with libcurl's URL API; an empty address is refused before parsing.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
    if (!u || address.empty()) return std::nullopt;
    if (curl_url_set(u.get(), CURLUPART_URL, std::string(address).c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto part = [&](CURLUPart which, unsigned flags = 0) -> std::string {
        char* v = nullptr;
        if (curl_url_get(u.get(), which, &v, flags) != CURLUE_OK || !v) return {};
        std::string s(v);
        curl_free(v);
        return s;
    };
    const std::string scheme = asciiLower(part(CURLUPART_SCHEME));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    IndexNowSite site;
    site.host = asciiLower(part(CURLUPART_HOST));
    if (site.host.empty()) return std::nullopt;
    site.origin = scheme + "://" + site.host;
    if (const std::string port = part(CURLUPART_PORT); !port.empty()) site.origin += ":" + port;
    return site;
}

IndexNowPlan planIndexNow(const IndexNowSite& site, const std::vector<std::string>& addresses) {
    IndexNowPlan plan;
    plan.site = site;
    std::set<std::string> seen;
    // Addresses that do not parse or name another host go to `leftOut`, each time they occur; only
    // the host is compared, so another scheme or port of the same host is kept. Kept addresses are
    // deduplicated by exact text in first-seen order, e.g. two identical a.com addresses and one
    // b.com address give one url and one left out.
    for (const std::string& a : addresses) {
        auto s = indexNowSiteOf(a);
        if (!s || s->host != site.host) {
            plan.leftOut.push_back(a);
            continue;
        }
        if (seen.insert(a).second) plan.urls.push_back(a);
    }
    return plan;
}

std::string indexNowJson(std::string_view host, std::string_view key, std::string_view keyLocation,
                         const std::vector<std::string>& urls) {
    // ordered_json keeps the fields in the order written; `keyLocation` is left out when empty,
    // and dump(-1) gives compact one-line JSON.
    nlohmann::ordered_json j;
    j["host"] = host;
    j["key"] = key;
    if (!keyLocation.empty()) j["keyLocation"] = keyLocation;
    j["urlList"] = urls;
    // Bytes that are not UTF-8 become U+FFFD rather than ending the submission.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<std::vector<std::string>> readSitemapLocs(const std::filesystem::path& file) {
    auto bytes = readFile(file);
    if (!bytes) return bytes.error();
    // Parsed in memory with network access off and parser messages silenced.
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlReadMemory(bytes->data(), static_cast<int>(bytes->size()), nullptr, nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeDoc);
    if (!doc) return makeError(ErrorCode::Corrupt, "not an XML file: " + file.string());
    xmlNode* root = xmlDocGetRootElement(doc.get());
    // A sitemap index or any other root element is refused; names are compared without their
    // namespace.
    if (!root || xmlStrcmp(root->name, reinterpret_cast<const xmlChar*>("urlset")) != 0)
        return makeError(ErrorCode::Corrupt, "not a sitemap (no urlset element): " + file.string());
    std::vector<std::string> locs;
    // Only `loc` elements directly under `url` children of the root are read; blank ones are
    // skipped.
    for (xmlNode* url = root->children; url; url = url->next) {
        if (url->type != XML_ELEMENT_NODE || xmlStrcmp(url->name, reinterpret_cast<const xmlChar*>("url")) != 0)
            continue;
        for (xmlNode* loc = url->children; loc; loc = loc->next) {
            if (loc->type != XML_ELEMENT_NODE || xmlStrcmp(loc->name, reinterpret_cast<const xmlChar*>("loc")) != 0)
                continue;
            xmlChar* text = xmlNodeGetContent(loc);
            if (text) {
                std::string value(trimBlanks(std::string_view(reinterpret_cast<const char*>(text))));
                xmlFree(text);
                if (!value.empty()) locs.push_back(std::move(value));
            }
        }
    }
    return locs;
}

// ---------------- what comes back ----------------

std::optional<std::chrono::system_clock::time_point> parseRetryAfter(std::string_view value,
                                                                     std::chrono::system_clock::time_point now) {
    value = trimBlanks(value);
    if (value.empty()) return std::nullopt;
    // All digits means seconds from `now`, e.g. "120" gives now plus two minutes; more than nine
    // digits is refused so stol cannot overflow. Anything else, including a signed number, is read
    // as an HTTP date.
    if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        if (value.size() > 9) return std::nullopt;
        return now + std::chrono::seconds(std::stol(std::string(value)));
    }
    const time_t t = curl_getdate(std::string(value).c_str(), nullptr);
    if (t < 0) return std::nullopt;
    return std::chrono::system_clock::from_time_t(t);
}

std::string describeIndexNowAnswer(const IndexNowBatchResult& r, std::chrono::system_clock::time_point now) {
    const std::string code = std::to_string(r.status);
    const std::string detail = r.detail.empty() ? std::string() : " (" + r.detail + ")";
    switch (r.answer) {
        case IndexNowAnswer::Sent:
            return "200 sent";
        case IndexNowAnswer::Accepted:
            return "202 accepted (the key will be checked later)";
        case IndexNowAnswer::Malformed:
            return "400 refused: the request is malformed" + detail;
        case IndexNowAnswer::KeyNotValid:
            return "403 refused: the key is not valid (the key file was not found on the site or does not hold the "
                   "key)" +
                   detail;
        case IndexNowAnswer::NotThisHost:
            return "422 refused: the addresses are not of this host, or the key does not match" + detail;
        case IndexNowAnswer::TooManyRequests: {
            std::string when = "try again later";
            if (auto t = parseRetryAfter(r.retryAfter, now)) {
                // A date already past gives zero or fewer seconds and the "try again now" text.
                const auto secs = std::chrono::duration_cast<std::chrono::seconds>(*t - now).count();
                when = secs > 0 ? "try again in " + std::to_string(secs) + " seconds, after " + utcTime(*t)
                                : "try again now (the server's waiting time has passed)";
            } else if (!r.retryAfter.empty()) {
                when = "try again later (the server said: " + r.retryAfter + ")";
            }
            return "429 too many requests: stopped; " + when;
        }
        case IndexNowAnswer::OtherStatus:
            return code + " not taken: unexpected answer" + detail;
        case IndexNowAnswer::TransportFailed:
            return "not sent: " + (r.detail.empty() ? std::string("no answer") : r.detail);
        case IndexNowAnswer::Cancelled:
            return "cancelled";
    }
    // Reached only for a value outside the listed answers.
    return code;
}

std::string describeIndexNowKeyCheck(const IndexNowKeyCheck& c, std::string_view key) {
    const std::string name = indexNowKeyFileName(key);
    switch (c.state) {
        case IndexNowKeyState::Matches:
            return "the key file " + c.url + " holds the key";
        case IndexNowKeyState::Missing:
            return "the key file " + c.url + " is missing (" + std::to_string(c.status) + "): upload " + name +
                   " to the site's root first";
        case IndexNowKeyState::Different:
            // An empty excerpt means the file had no text after trimming.
            return "the key file " + c.url + " does not hold the key " + std::string(key) +
                   (c.detail.empty() ? std::string(" (it is empty)") : " (it holds \"" + c.detail + "\")") +
                   ": upload the new " + name;
        case IndexNowKeyState::Failed:
            // A nonzero status means the site answered with something other than 200, 404 or 410;
            // a zero status means the transfer failed and `detail` holds why.
            return "the key file " + c.url +
                   " could not be checked: " + (c.status ? "the site answered " + std::to_string(c.status) : c.detail);
        case IndexNowKeyState::Cancelled:
            return "the key check was cancelled";
    }
    return {};
}

// ---------------- the network part ----------------

struct IndexNowClient::Run {
    // One submission's state, shared with its pending callbacks so they can still record results
    // after `run_` moves to a newer run; `transfer` 0 means no batch is in flight.
    IndexNowPlan plan;
    std::string key, keyLocation;
    Callbacks callbacks;
    std::size_t next = 0;  // index of the next address to send
    std::vector<IndexNowBatchResult> results;
    TransferId transfer = 0;
};

IndexNowClient::IndexNowClient(EventLoop& loop, HttpTransport& transport, Settings settings)
    : loop_(loop), transport_(transport), settings_(std::move(settings)) {
    // Zero or a limit above the protocol maximum both become the maximum.
    if (settings_.batchLimit == 0 || settings_.batchLimit > kIndexNowBatchLimit)
        settings_.batchLimit = kIndexNowBatchLimit;
}

IndexNowClient::IndexNowClient(EventLoop& loop, HttpTransport& transport)
    : IndexNowClient(loop, transport, Settings{}) {}

IndexNowClient::~IndexNowClient() {
    *alive_ = false;
    // Transfers still in flight are cancelled; once `alive_` is destroyed with the object, any
    // callback that still arrives finds its weak pointer expired and returns.
    if (checkTransfer_) transport_.cancel(checkTransfer_);
    if (run_ && run_->transfer) transport_.cancel(run_->transfer);
}

// `run_` is cleared only when a run finishes, so busy() stays true between batches.
bool IndexNowClient::busy() const { return checkTransfer_ != 0 || run_ != nullptr; }

void IndexNowClient::checkKey(const IndexNowSite& site, const std::string& key, const std::string& keyLocation,
                              std::function<void(IndexNowKeyCheck)> done) {
    // A newer check supersedes the older: its completion no longer matches `checkTransfer_` and is
    // ignored.
    if (checkTransfer_) transport_.cancel(checkTransfer_);
    IndexNowKeyCheck check;
    // Without an explicit location the key file is looked for at the site root, e.g. origin plus
    // "/" plus the key plus ".txt".
    check.url = keyLocation.empty() ? site.origin + "/" + indexNowKeyFileName(key) : keyLocation;
    TransferRequest q;
    q.url = check.url;
    q.http10 = false;
    q.userAgent = settings_.userAgent;
    q.timeout = settings_.timeout;
    // The body is cut at 4096 bytes and the transfer ends there, since a key file is short.
    q.maxBodyBytes = 4096;
    q.endAtBodyCap = true;
    checkDone_ = std::move(done);
    std::weak_ptr<bool> alive = alive_;
    checkTransfer_ = transport_.start(std::move(q), [this, alive, check, key](TransferResult r) mutable {
        if (alive.expired() || r.id != checkTransfer_) return;  // destroyed, or replaced by a newer check
        checkTransfer_ = 0;
        check.status = r.head.status;
        if (r.outcome == TransferOutcome::Cancelled) {
            check.state = IndexNowKeyState::Cancelled;
        } else if (r.outcome != TransferOutcome::Completed) {
            check.state = IndexNowKeyState::Failed;
            check.detail = transferFailure(r);
        } else if (r.head.status == 404 || r.head.status == 410) {
            check.state = IndexNowKeyState::Missing;
        } else if (r.head.status != 200) {
            check.state = IndexNowKeyState::Failed;
        } else if (keyFileText(r.body) == key) {
            check.state = IndexNowKeyState::Matches;
        } else {
            check.state = IndexNowKeyState::Different;
            check.detail = bodyExcerpt(r.body, 64);
        }
        // The callback is moved out and cleared before the call, so it runs once and may start a
        // new check without having its own callback overwritten.
        auto report = std::move(checkDone_);
        checkDone_ = nullptr;
        if (report) report(std::move(check));
    });
}

void IndexNowClient::submit(const IndexNowPlan& plan, const std::string& key, const std::string& keyLocation,
                            Callbacks callbacks) {
    // Cancelling the older run's batch and replacing `run_` makes the older run stop after
    // recording that batch.
    if (run_ && run_->transfer) transport_.cancel(run_->transfer);
    auto run = std::make_shared<Run>();
    run->plan = plan;
    run->key = key;
    run->keyLocation = keyLocation;
    run->callbacks = std::move(callbacks);
    run_ = run;
    std::weak_ptr<bool> alive = alive_;
    // Even an empty plan reports on a later turn, never from inside this call.
    loop_.post([this, alive, run] {
        if (alive.expired() || run_ != run) return;
        sendNext(run);
    });
}

void IndexNowClient::sendNext(const std::shared_ptr<Run>& run) {
    // A run stops after the first batch that was not taken, e.g. a 429 leaves later addresses
    // unsent; `run_` is reset before `finished` so the callback may start another run and sees
    // busy() reflect it.
    const bool stopped = !run->results.empty() && !run->results.back().taken();
    if (stopped || run->next >= run->plan.urls.size()) {
        run_.reset();
        if (run->callbacks.finished) run->callbacks.finished(run->results);
        return;
    }
    const std::size_t first = run->next;
    // With a batch limit of 10000 and 25000 addresses, batches start at 0, 10000 and 20000, the
    // last holding 5000.
    const std::size_t count = std::min(settings_.batchLimit, run->plan.urls.size() - first);
    std::vector<std::string> batch(run->plan.urls.begin() + static_cast<std::ptrdiff_t>(first),
                                   run->plan.urls.begin() + static_cast<std::ptrdiff_t>(first + count));
    run->next = first + count;

    TransferRequest q;
    q.method = HttpMethod::Post;
    q.url = settings_.endpoint;
    q.http10 = false;
    q.body = indexNowJson(run->plan.site.host, run->key, run->keyLocation, batch);
    q.contentType = std::string(kIndexNowContentType);
    q.userAgent = settings_.userAgent;
    q.timeout = settings_.timeout;
    q.maxRedirects = 0;  // a POST is not replayed to another address
    q.maxBodyBytes = 4096;
    std::weak_ptr<bool> alive = alive_;
    run->transfer = transport_.start(std::move(q), [this, alive, run, first, count](TransferResult r) {
        if (alive.expired()) return;
        run->transfer = 0;
        IndexNowBatchResult b;
        b.first = first;
        b.count = count;
        b.status = r.head.status;
        if (r.outcome == TransferOutcome::Cancelled) {
            b.answer = IndexNowAnswer::Cancelled;
        } else if (r.outcome != TransferOutcome::Completed) {
            b.answer = IndexNowAnswer::TransportFailed;
            b.detail = transferFailure(r);
        } else {
            b.answer = answerOf(r.head.status);
            // Retry-After is read only for a 429, and a body excerpt is kept only when the batch
            // was not taken.
            if (b.answer == IndexNowAnswer::TooManyRequests) b.retryAfter = headerValue(r.head.headers, "Retry-After");
            if (!b.taken()) b.detail = bodyExcerpt(r.body);
        }
        run->results.push_back(b);
        // The result is recorded even for a replaced run, but only the current run reports it.
        if (run_ != run) return;  // replaced by a newer submission: it reports nothing more
        if (run->callbacks.batchDone) run->callbacks.batchDone(b);
        // Tested again because `batchDone` may have started a newer submission, which must not be
        // followed by this run's next batch.
        if (run_ == run) sendNext(run);
    });
}

void IndexNowClient::cancel() {
    if (checkTransfer_) transport_.cancel(checkTransfer_);
    if (run_) {
        if (run_->transfer) {
            // The transfer's completion then records the batch and reaches sendNext, which ends
            // the run.
            transport_.cancel(run_->transfer);
        } else {
            // Between batches (the first one not yet started): finish as cancelled on a later turn.
            auto run = run_;
            IndexNowBatchResult b;
            b.first = run->next;
            b.answer = IndexNowAnswer::Cancelled;
            run->results.push_back(b);
            // Moving `next` to the end makes the pending sendNext finish the run with the
            // Cancelled result rather than send another batch.
            run->next = run->plan.urls.size();
        }
    }
}

}  // namespace pomwix
