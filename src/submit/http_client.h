// The per-request HTTP client seam of the submission engine. One client object serves one request:
// the engine fills in the fields, starts it, and learns its end from `onRequestDone`, which is
// raised exactly once per started request, always later through the event loop (never from inside
// a call of the engine), and never while the request is paused.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/http_transport.h"  // HttpMethod

namespace pomwix {

class HttpClient {
public:
    virtual ~HttpClient() = default;

    // Identity of the request: the engine-list row index plus 1000.
    int tag = 0;
    std::string url;
    std::string reference;      // sent as Referer
    std::string agent;          // sent as User-Agent, byte for byte
    bool noCache = true;        // sent as "Pragma: no-cache"
    std::string proxy;          // proxy host; empty for a direct connection
    std::string proxyPort;      // "80" when empty and a proxy host is given
    std::string sendStream;     // the request body of a POST ("application/x-www-form-urlencoded")
    std::string receiveStream;  // the response body (at most the first 64 KiB)

    // The HTTP status of the last response, or 404 for a failure below HTTP or an abort.
    int statusCode = 0;
    // Why a request failed below HTTP or was aborted ("Connection aborted on request", ...);
    // empty when the server answered.
    std::string reason;
    // The address that answered, after any redirects; empty when no response arrived.
    std::string finalUrl;

    // Raised once per started request when it has completed, failed or been aborted.
    std::function<void(HttpClient&)> onRequestDone;

    // Begin the request and return at once.
    virtual void startGet() = 0;
    virtual void startPost() = 0;
    // End a request in progress: it completes later with status 404 and the reason
    // "Connection aborted on request". Harmless when the request has already ended.
    virtual void abort() = 0;
    // While paused the request neither progresses nor completes; resume continues it.
    virtual void pause() = 0;
    virtual void resume() = 0;
};

// Makes clients; the engine creates one per request.
class HttpClientFactory {
public:
    virtual ~HttpClientFactory() = default;
    virtual std::unique_ptr<HttpClient> create() = 0;
};

}  // namespace pomwix
