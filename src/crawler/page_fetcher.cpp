#include "crawler/page_fetcher.h"

namespace pomwix {

PageFetcher::PageFetcher(HttpTransport& transport, EventLoop& loop) : transport_(transport), loop_(loop) {}

PageFetcher::~PageFetcher() {
    if (Running && transfer_) transport_.cancel(transfer_);
}

void PageFetcher::ResetDeadline() { Deadline = loop_.now() + std::chrono::milliseconds(TimeOut); }

void PageFetcher::Get() {
    if (!Url.Parsed) {
        state = Idle;
        return;
    }
    state = Downloading;
    Success = false;
    Skipped = false;
    if (Running) return;  // the previous fetch has not been acknowledged yet; it ends this one
    Running = true;
    ResetDeadline();
    ContentLength = 0;
    // A fetch that gets no answer reports status 0, not the status of the slot's previous page.
    StatusCode = 0;
    Aborted = false;
    Notify = true;
    failAtHeaders_ = false;
    progressCalls_ = 0;

    TransferRequest req;
    req.method = HttpMethod::Get;
    req.url = Url.encodedUrl;
    req.userAgent = Agent;
    req.referer = Referer;
    req.http10 = true;
    req.freshConnection = true;  // every fetch on a connection of its own, as the old fetcher did
    req.maxRedirects = 10;
    req.userName = UserName;
    req.password = Password;
    switch (ProxyType) {
        case ProxyMode::PROXY_DIRECT: req.proxyType = pomwix::ProxyType::Direct; break;
        case ProxyMode::PROXY_USEPROXY:
            req.proxyType = pomwix::ProxyType::Http;
            req.proxyHost = ProxyAddress;
            req.proxyPort = ProxyPort;
            break;
        case ProxyMode::PROXY_DEFAULT: req.proxyType = pomwix::ProxyType::Environment; break;
    }
    req.proxyUser = ProxyUser;
    req.proxyPassword = ProxyPassword;
    req.maxBodyBytes = kMaxDocumentBytes;
    req.endAtBodyCap = true;

    std::weak_ptr<int> alive = alive_;
    req.onHeaders = [this, alive](const ResponseHead& head) {
        if (alive.expired()) return false;
        bool accept = true;
        onHeaders(head, accept);
        return accept;
    };
    req.onProgress = [this, alive](std::uint64_t) {
        if (alive.expired()) return;
        if (OnSlotProgress && state == Downloading) OnSlotProgress(*this);
        // A transfer that keeps delivering keeps its time: the deadline is renewed every tenth read.
        if (++progressCalls_ % 10 == 0) ResetDeadline();
    };
    transfer_ = transport_.start(std::move(req), [this, alive](TransferResult result) {
        if (alive.expired()) return;
        onDone(std::move(result));
    });
}

void PageFetcher::onHeaders(const ResponseHead& head, bool& accept) {
    StatusCode = head.status;
    // A 401 or 407 here is the answer to the second sending (the transport sends the
    // credentials once after the first): the fetch fails.
    if (head.status == 401 || head.status == 407 || Aborted || head.contentType.empty()) {
        failAtHeaders_ = true;
        accept = false;
        return;
    }
    if (head.contentType.find("text/html") == std::string::npos) {
        accept = false;
        return;
    }
    ContentLength = head.contentLength > 0 && head.contentLength < INT32_MAX ? static_cast<int>(head.contentLength) : 0;
    Headers = head.headers;
    if (OnSlotHeader && Notify) {
        OnSlotHeader(*this, Url.GetUrl(), Headers, StatusCode, head.contentType, ContentLength, Depth, accept);
        if (!accept) return;
    }
    if (OnSlotProgress && state == Downloading) OnSlotProgress(*this);
    Document.clear();
}

void PageFetcher::onDone(TransferResult result) {
    bool success = false;
    bool skipped = false;
    switch (result.outcome) {
        case TransferOutcome::Completed:
            if (result.head.status != 0) StatusCode = result.head.status;
            // The whole body, zero bytes included; an empty body fails (it is retried).
            Document = std::move(result.body);
            success = result.bodyBytes != 0;
            break;
        case TransferOutcome::Refused: skipped = !failAtHeaders_; break;
        case TransferOutcome::Cancelled: skipped = true; break;
        case TransferOutcome::Failed:
        case TransferOutcome::TimedOut: break;
    }
    if (Aborted) {
        success = false;
        skipped = true;
    }
    transfer_ = 0;
    Success = success;
    Skipped = skipped;
    state = Finished;
    if (OnSlotFinished) OnSlotFinished(*this);
}

void PageFetcher::Abort() {
    Aborted = true;
    if (Running) {
        Notify = false;
        if (transfer_) transport_.cancel(transfer_);
    }
}

void PageFetcher::ThreadDone() {
    if (OnSlotLog && Notify) OnSlotLog(*this, "thread done: " + Url.GetUrl());
    Running = false;
}

}  // namespace pomwix
