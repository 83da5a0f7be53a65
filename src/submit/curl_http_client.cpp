#include "submit/curl_http_client.h"

#include <charconv>

#include "platform/ascii.h"

namespace pomwix {
namespace {

class CurlHttpClient final : public HttpClient {
public:
    CurlHttpClient(HttpTransport& transport, const CurlHttpClientOptions& options)
        : transport_(transport), options_(options) {}

    ~CurlHttpClient() override {
        // Freed while running (a close without abort): end the transfer; its completion finds
        // no client through the expired token.
        if (running_) transport_.cancel(transferId_);
    }

    void startGet() override { start(HttpMethod::Get); }
    void startPost() override { start(HttpMethod::Post); }

    void abort() override {
        if (running_) transport_.cancel(transferId_);
    }
    void pause() override {
        if (running_) transport_.pause(transferId_);
    }
    void resume() override {
        if (running_) transport_.resume(transferId_);
    }

private:
    void start(HttpMethod method) {
        if (started_) return;  // one request per client
        started_ = true;
        statusCode = 0;
        reason.clear();
        finalUrl.clear();
        receiveStream.clear();

        TransferRequest q;
        q.method = method;
        q.url = url;
        q.referer = reference;
        q.userAgent = agent;
        q.accept = kDefaultAccept;
        if (noCache) q.headers.push_back("Pragma: no-cache");
        if (method == HttpMethod::Post) {
            q.body = sendStream;
            q.contentType = "application/x-www-form-urlencoded";
        }
        q.http10 = true;
        q.maxRedirects = 5;
        q.maxBodyBytes = kReceiveStreamCap;
        q.caFile = options_.caFile;

        const std::string_view host = trimBlanks(proxy);
        if (!host.empty()) {
            q.proxyType = ProxyType::Http;
            q.proxyHost = std::string(host);
            const std::string_view portText = trimBlanks(proxyPort);
            int port = 80;
            if (!portText.empty()) {
                auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
                if (ec != std::errc() || end != portText.data() + portText.size() || port <= 0 || port > 65535) {
                    // The transport refuses port 0 before anything is sent, and its result obeys
                    // pause and abort like any other; finish() names the bad text.
                    badProxyPort_ = std::string(portText);
                    port = 0;
                }
            }
            q.proxyPort = port;
        }

        running_ = true;
        transferId_ = transport_.start(std::move(q), life_.guard([this](TransferResult r) { finish(std::move(r)); }));
    }

    void finish(TransferResult r) {
        running_ = false;
        switch (r.outcome) {
            case TransferOutcome::Completed:
                statusCode = r.head.status;
                reason.clear();
                finalUrl = r.head.effectiveUrl;
                receiveStream = std::move(r.body);
                break;
            case TransferOutcome::Cancelled:
                statusCode = 404;
                reason = kAbortReason;
                break;
            default:
                statusCode = 404;
                reason = badProxyPort_.empty() ? r.error : "invalid proxy port \"" + badProxyPort_ + "\"";
                break;
        }
        // The handler may free this client: nothing touches it afterwards.
        if (onRequestDone) {
            auto done = onRequestDone;
            done(*this);
        }
    }

    HttpTransport& transport_;
    CurlHttpClientOptions options_;
    LifeToken life_;  // expires with the client
    TransferId transferId_ = 0;
    std::string badProxyPort_;  // the proxy port text when it is not a port number
    bool started_ = false;
    bool running_ = false;
};

}  // namespace

CurlHttpClientFactory::CurlHttpClientFactory(HttpTransport& transport, CurlHttpClientOptions options)
    : transport_(transport), options_(std::move(options)) {}

std::unique_ptr<HttpClient> CurlHttpClientFactory::create() {
    return std::make_unique<CurlHttpClient>(transport_, options_);
}

}  // namespace pomwix
