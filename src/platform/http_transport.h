// The HTTP transport: one I/O thread that owns a libcurl multi handle and runs every transfer
// of the program (the submission requests and the crawler's page fetches).
//
// Threads: the public operations are called on the event loop's thread (the logic thread); they
// hand commands to the I/O thread through a locked queue and wake it with curl_multi_wakeup.
// Every callback of a transfer (`onHeaders`, `onProgress`, the completion) runs later on the
// loop's thread through EventLoop::post, never from inside a call of the caller and never on the
// I/O thread. No caller logic runs on the I/O thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/event_loop.h"

namespace pomwix {

using TransferId = std::uint64_t;

enum class HttpMethod { Get, Post };

// How a transfer reaches the server.
enum class ProxyType {
    Direct,       // no proxy; proxy variables of the environment are ignored
    Environment,  // the environment's proxy (http_proxy, https_proxy, all_proxy, no_proxy)
    Http,         // an HTTP proxy (absolute-form requests; CONNECT for https)
    Socks4,
    Socks4a,  // SOCKS4 with the name resolved by the proxy
    Socks5,
    Socks5Hostname,  // SOCKS5 with the name resolved by the proxy
};

// The final response's head, handed to `onHeaders`.
struct ResponseHead {
    int status = 0;                   // HTTP status code of the last response
    std::string headers;              // raw header lines of the last response, each ending CR LF
    std::string contentType;          // Content-Type value, empty when absent
    std::int64_t contentLength = -1;  // Content-Length value, -1 when absent
    std::string effectiveUrl;         // the address after redirects
};

enum class TransferOutcome {
    Completed,  // a response was received (any status, also after the redirect limit)
    Failed,     // a failure below HTTP: name, connection, TLS, broken exchange, bad input
    TimedOut,   // the transfer's own deadline or low-speed limit ran out
    Cancelled,  // cancel() or shutdown ended it
    Refused,    // `onHeaders` refused the body
};

struct TransferResult {
    TransferId id = 0;
    TransferOutcome outcome = TransferOutcome::Failed;
    ResponseHead head;            // status 0 when no response arrived
    std::string body;             // at most `maxBodyBytes` of the body; the rest is dropped
    std::uint64_t bodyBytes = 0;  // bytes of body received, dropped ones included
    bool truncated = false;       // some body bytes were dropped
    int redirects = 0;            // location changes followed
    std::string error;            // why the transfer did not complete (empty when Completed
                                  // without remark); "too many redirects" when the limit hit
};

// Everything one transfer needs. Text fields are bytes, sent as given; a CR, LF or NUL byte in
// the url, referer, user agent, an extra header or the proxy host makes the transfer fail
// (outcome Failed) before anything is sent.
struct TransferRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url;                   // http:// or https:// only; no scheme means http
    std::string body;                  // sent with POST
    std::string contentType;           // Content-Type of a POST body; empty: none
    std::string userAgent;             // empty: no User-Agent header
    std::string referer;               // empty: no Referer header
    std::string accept;                // empty: curl's "Accept: */*"
    std::vector<std::string> headers;  // further lines "Name: value", sent after the above

    bool http10 = true;            // an HTTP/1.0 request line
    bool freshConnection = false;  // a new connection, closed afterwards (no reuse)
    int maxRedirects = 5;          // location changes followed; 0: none

    std::string userName, password;  // sent only when the server answers 401 (any scheme)

    ProxyType proxyType = ProxyType::Direct;
    std::string proxyHost;  // for Http and the Socks types
    int proxyPort = 80;
    std::string proxyUser, proxyPassword;  // sent only when the proxy answers 407

    // https: verify the peer against the system's CA store, or against this PEM file instead.
    bool verifyPeer = true;
    std::string caFile;

    std::size_t maxBodyBytes = 64 * 1024;  // body bytes kept in the result
    bool endAtBodyCap = false;             // true: stop reading once the cap is reached
                                           // (Completed, truncated); false: read and drop the rest

    std::chrono::milliseconds connectTimeout{0};  // 0: curl's default
    std::chrono::milliseconds timeout{0};         // whole transfer; 0: none (TimedOut)
    long lowSpeedLimit = 0;                       // bytes per second; with lowSpeedTime
    std::chrono::seconds lowSpeedTime{0};

    // Loop thread, once, when the final response's head has arrived and before any body byte
    // is kept (the transfer waits meanwhile). Return false to refuse the body: the transfer
    // ends with outcome Refused and no body. Not called when no response arrived.
    std::function<bool(const ResponseHead&)> onHeaders;
    // Loop thread, as body bytes arrive: the body bytes received so far. Coalesced: at most
    // one call is pending at a time.
    std::function<void(std::uint64_t bodyBytes)> onProgress;
};

class HttpTransport {
public:
    using DoneHandler = std::function<void(TransferResult)>;

    // Starts the I/O thread. Completions and callbacks are posted to `loop`, which must outlive
    // the transport.
    explicit HttpTransport(EventLoop& loop);
    // Shuts down with a deadline of two seconds (see shutdown()).
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // Loop thread. Starts a transfer; `onDone` runs exactly once, later, on the loop thread.
    TransferId start(TransferRequest request, DoneHandler onDone);
    // Loop thread. Ends a transfer: it completes later with outcome Cancelled (also when it was
    // paused, and also when its result had already arrived but not yet been handed over).
    // Unknown or finished ids are ignored.
    void cancel(TransferId id);
    // Loop thread. While paused a transfer neither progresses nor completes: its socket is not
    // served, and a result that arrives anyway is held back until resume().
    void pause(TransferId id);
    void resume(TransferId id);

    // Loop thread. Number of transfers started whose completion has not yet run.
    std::size_t active() const;

    // Ends the I/O thread: no new transfers; the running ones may finish until `deadline`, then
    // the rest are cancelled (their completions are posted as Cancelled, also for paused ones).
    // Returns when the thread has ended. Idempotent. Destroying the transport drops whatever
    // completions the loop has not yet run: destroy the transport after its users.
    void shutdown(std::chrono::milliseconds deadline);
    // Loop thread. The same without waiting: returns at once, and `onDone` runs on the loop thread
    // once the I/O thread has ended (after the completions of the transfers it ended). A window
    // closes this way without freezing. Calling shutdown() afterwards waits for the end and drops
    // `onDone` if it has not run yet.
    void shutdownAsync(std::chrono::milliseconds deadline, std::function<void()> onDone);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace pomwix
