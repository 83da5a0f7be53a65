// The submission engine's per-request HTTP client over the shared transport.
//
// What reaches the server by default: an HTTP/1.0 request line, "Accept: image/gif,
// image/x-xbitmap, image/jpeg, image/pjpeg, */*", User-Agent and Referer as given (left out when
// empty), "Pragma: no-cache" when `noCache`, and for a POST the body with "Content-Type:
// application/x-www-form-urlencoded". Up to 5 location changes are followed; the status of the
// last response is reported (a 3xx when the limit is hit). Proxy port 80 when only a host is
// given. http and https addresses only.
//
// Every failure below HTTP (name not resolved, connection refused or broken, TLS, timeout,
// unsupported scheme, a CR or LF in the address, Referer or agent) and every abort complete with
// status 404 and a reason text. The receive stream keeps the first 64 KiB of the body.
//
// Threads: loop thread only, like the engine that uses it.
#pragma once

#include <memory>
#include <string>

#include "submit/http_client.h"
#include "platform/http_transport.h"

namespace pomwix {

inline constexpr const char* kDefaultAccept = "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
inline constexpr const char* kAbortReason = "Connection aborted on request";
inline constexpr std::size_t kReceiveStreamCap = 64 * 1024;

// Settings shared by every client of one factory.
struct CurlHttpClientOptions {
    // https: a PEM file of trusted certificates instead of the system's store (tests pin to a
    // self-signed one). Empty: the system's store.
    std::string caFile;
};

// The transport must outlive the factory and every client it made; completions run on the
// transport's loop.
class CurlHttpClientFactory final : public HttpClientFactory {
public:
    explicit CurlHttpClientFactory(HttpTransport& transport, CurlHttpClientOptions options = {});
    std::unique_ptr<HttpClient> create() override;

private:
    HttpTransport& transport_;
    CurlHttpClientOptions options_;
};

}  // namespace pomwix
