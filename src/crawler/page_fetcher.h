// One download slot of the crawler: fetches one address at a time on the shared HTTP transport.
// Loop thread only: the transport runs the transfer on its I/O thread and posts every result
// back through the event loop, so the slot's fields are only ever written on the loop thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "crawler/url_parts.h"
#include "platform/event_loop.h"
#include "platform/http_transport.h"

namespace pomwix {

enum class ProxyMode { PROXY_DIRECT, PROXY_USEPROXY, PROXY_DEFAULT };

// The user agent of a slot before the scheduler gives it its own.
inline constexpr std::string_view kDefaultSlotAgent = "Mozilla/4.0 (compatible; MSIE 5.0; Windows NT; DigExt)";

class PageFetcher {
public:
    enum State : std::uint8_t { Retired = 0, Idle = 1, Starting = 2, Downloading = 3, Finished = 4, Received = 5, Failed = 6 };

    // Bodies beyond this many bytes are not read: a page is cut there (no server can exhaust
    // memory through the crawler).
    static constexpr std::size_t kMaxDocumentBytes = 16 * 1024 * 1024;

    PageFetcher(HttpTransport& transport, EventLoop& loop);
    ~PageFetcher();
    PageFetcher(const PageFetcher&) = delete;
    PageFetcher& operator=(const PageFetcher&) = delete;

    // Starts a fetch of the address in Url (parsed by the caller). An address that did not parse
    // sends the slot back to Idle without a fetch.
    void Get();
    // Cancels the current fetch; it ends later as Skipped.
    void Abort();
    // The scheduler has seen Finished.
    void ThreadDone();
    // Deadline := now + TimeOut.
    void ResetDeadline();
    bool pastDeadline() const { return loop_.now() > Deadline; }

    State state = Idle;
    UrlParts Url;
    std::string Referer;
    int Depth = 0;
    int RetryCount = 0;
    std::string Agent{kDefaultSlotAgent};
    std::string UserName, Password;
    ProxyMode ProxyType = ProxyMode::PROXY_DEFAULT;
    std::string ProxyAddress;
    int ProxyPort = 80;
    std::string ProxyUser, ProxyPassword;
    int TimeOut = 300000;  // milliseconds
    EventLoop::Clock::time_point Deadline{};
    bool Running = false;
    bool Aborted = false;
    bool Notify = false;
    bool Success = false;
    bool Skipped = false;
    int StatusCode = 0;
    int ContentLength = 0;
    std::string Headers;
    std::string Document;

    // Raised with the address text, headers, status, content type, content length and depth;
    // clearing `accept` refuses the body. Only while Notify is set.
    std::function<void(PageFetcher& sender, const std::string& url, const std::string& headers, int status,
                       const std::string& contentType, int contentLength, int depth, bool& accept)>
        OnSlotHeader;
    // Raised as body bytes arrive while Downloading (bytes before this chunk; -1 before the first).
    std::function<void(PageFetcher& sender)> OnSlotProgress;
    std::function<void(PageFetcher& sender, const std::string& text)> OnSlotLog;
    // Raised on the loop thread right after the slot has become Finished, so that the scheduler
    // can hand the slot its next address at once instead of at its next tick.
    std::function<void(PageFetcher& sender)> OnSlotFinished;

private:
    void onHeaders(const ResponseHead& head, bool& accept);
    void onDone(TransferResult result);

    HttpTransport& transport_;
    EventLoop& loop_;
    TransferId transfer_ = 0;
    bool failAtHeaders_ = false;  // the head itself failed the fetch (not a refusal to skip)
    int progressCalls_ = 0;
    // Callbacks of a transfer hold this weakly: a slot freed while its transfer runs is not touched.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace pomwix
