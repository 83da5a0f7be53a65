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

enum class ProxyMode { Direct, UseProxy, Default };

// The user agent of a slot before the scheduler gives it its own.
inline constexpr std::string_view kDefaultSlotAgent = "Mozilla/4.0 (compatible; MSIE 5.0; Windows NT; DigExt)";

// How every slot fetches; the scheduler hands its copy to a slot with each address.
struct FetchSettings {
    std::string agent{kDefaultSlotAgent};
    std::string userName, password;  // sent to the server when it asks (basic or digest)
    ProxyMode proxyMode = ProxyMode::Default;
    std::string proxyAddress;
    int proxyPort = 80;
    std::string proxyUser, proxyPassword;
    int timeOutMs = 300000;  // a fetch that has read nothing new for this long is ended
};

class PageFetcher {
public:
    enum State : std::uint8_t {
        Retired = 0,
        Idle = 1,
        Starting = 2,
        Downloading = 3,
        Finished = 4,
        Received = 5,
        Failed = 6
    };

    // Bodies beyond this many bytes are not read: a page is cut there (no server can exhaust
    // memory through the crawler).
    static constexpr std::size_t kMaxDocumentBytes = 16 * 1024 * 1024;

    PageFetcher(HttpTransport& transport, EventLoop& loop);
    ~PageFetcher();
    PageFetcher(const PageFetcher&) = delete;
    PageFetcher& operator=(const PageFetcher&) = delete;

    // Starts a fetch of the address in url_ (parsed by the caller). An address that did not parse
    // sends the slot back to Idle without a fetch.
    void get();
    // Cancels the current fetch; it ends later as skipped.
    void abort();
    // The scheduler has seen Finished.
    void threadDone();
    // deadline_ := now + settings_.timeOutMs.
    void resetDeadline();
    bool pastDeadline() const { return loop_.now() > deadline_; }

    State state_ = Idle;
    UrlParts url_;       // the address asked for
    UrlParts finalUrl_;  // the address answered after redirects (url_ when there were none)
    std::string referer_;
    int depth_ = 0;
    int retryCount_ = 0;
    FetchSettings settings_;
    EventLoop::Clock::time_point deadline_{};
    bool running_ = false;
    bool aborted_ = false;
    bool notify_ = false;
    bool success_ = false;
    bool skipped_ = false;
    bool timedOut_ = false;  // the transport's own time limit ended the fetch
    int statusCode_ = 0;
    int contentLength_ = 0;
    std::string headers_;
    std::string document_;

    // Raised with the address text, headers, status, content type, content length and depth;
    // clearing `accept` refuses the body. Only while notify_ is set.
    std::function<void(PageFetcher& sender, const std::string& url, const std::string& headers, int status,
                       const std::string& contentType, int contentLength, int depth, bool& accept)>
        onHeader_;
    // Raised as body bytes arrive while Downloading.
    std::function<void(PageFetcher& sender)> onProgress_;
    // Raised on the loop thread right after the slot has become Finished, so that the scheduler
    // can hand the slot its next address at once instead of at its next tick.
    std::function<void(PageFetcher& sender)> onFinished_;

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
