#include "crawler/page_fetcher.h"

namespace pomwix {

PageFetcher::PageFetcher(HttpTransport& transport, EventLoop& loop) : transport_(transport), loop_(loop) {}

PageFetcher::~PageFetcher() {
    if (running_ && transfer_) transport_.cancel(transfer_);
}

void PageFetcher::resetDeadline() { deadline_ = loop_.now() + std::chrono::milliseconds(settings_.timeOutMs); }

void PageFetcher::get() {
    if (!url_.parsed) {
        state_ = Idle;
        return;
    }
    state_ = Downloading;
    success_ = false;
    skipped_ = false;
    timedOut_ = false;
    finalUrl_ = url_;
    if (running_) return;  // the previous fetch has not been acknowledged yet; it ends this one
    running_ = true;
    resetDeadline();
    contentLength_ = 0;
    // A fetch that gets no answer reports status 0, not the status of the slot's previous page.
    statusCode_ = 0;
    aborted_ = false;
    notify_ = true;
    failAtHeaders_ = false;
    progressCalls_ = 0;

    TransferRequest req;
    req.method = HttpMethod::Get;
    req.url = url_.encodedUrl;
    req.userAgent = settings_.agent;
    req.referer = referer_;
    req.http10 = true;
    req.freshConnection = true;  // every fetch on a connection of its own, as the old fetcher did
    req.maxRedirects = 10;
    req.userName = settings_.userName;
    req.password = settings_.password;
    switch (settings_.proxyMode) {
        case ProxyMode::Direct:
            req.proxyType = ProxyType::Direct;
            break;
        case ProxyMode::UseProxy:
            req.proxyType = ProxyType::Http;
            req.proxyHost = settings_.proxyAddress;
            req.proxyPort = settings_.proxyPort;
            break;
        case ProxyMode::Default:
            req.proxyType = ProxyType::Environment;
            break;
    }
    req.proxyUser = settings_.proxyUser;
    req.proxyPassword = settings_.proxyPassword;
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
        if (onProgress_ && state_ == Downloading) onProgress_(*this);
        // A transfer that keeps delivering keeps its time: the deadline is renewed every tenth read.
        if (++progressCalls_ % 10 == 0) resetDeadline();
    };
    transfer_ = transport_.start(std::move(req), [this, alive](TransferResult result) {
        if (alive.expired()) return;
        onDone(std::move(result));
    });
}

void PageFetcher::onHeaders(const ResponseHead& head, bool& accept) {
    statusCode_ = head.status;
    // Relative links of the page resolve against the address that answered.
    if (!head.effectiveUrl.empty() && head.effectiveUrl != url_.encodedUrl) finalUrl_.parse(head.effectiveUrl);
    // A 401 or 407 here is the answer to the second sending (the transport sends the
    // credentials once after the first): the fetch fails.
    if (head.status == 401 || head.status == 407 || aborted_ || head.contentType.empty()) {
        failAtHeaders_ = true;
        accept = false;
        return;
    }
    if (head.contentType.find("text/html") == std::string::npos) {
        accept = false;
        return;
    }
    contentLength_ =
        head.contentLength > 0 && head.contentLength < INT32_MAX ? static_cast<int>(head.contentLength) : 0;
    headers_ = head.headers;
    if (onHeader_ && notify_) {
        onHeader_(*this, url_.url, headers_, statusCode_, head.contentType, contentLength_, depth_, accept);
        if (!accept) return;
    }
    if (onProgress_ && state_ == Downloading) onProgress_(*this);
    document_.clear();
}

void PageFetcher::onDone(TransferResult result) {
    bool success = false;
    bool skipped = false;
    switch (result.outcome) {
        case TransferOutcome::Completed:
            if (result.head.status != 0) statusCode_ = result.head.status;
            // The whole body, zero bytes included; an empty body fails (it is retried).
            document_ = std::move(result.body);
            success = result.bodyBytes != 0;
            break;
        case TransferOutcome::Refused:
            skipped = !failAtHeaders_;
            break;
        case TransferOutcome::Cancelled:
            skipped = true;
            break;
        case TransferOutcome::TimedOut:
            timedOut_ = true;
            break;
        case TransferOutcome::Failed:
            break;
    }
    if (aborted_) {
        success = false;
        skipped = true;
    }
    transfer_ = 0;
    success_ = success;
    skipped_ = skipped;
    state_ = Finished;
    if (onFinished_) onFinished_(*this);
}

void PageFetcher::abort() {
    aborted_ = true;
    if (running_) {
        notify_ = false;
        if (transfer_) transport_.cancel(transfer_);
    }
}

void PageFetcher::threadDone() { running_ = false; }

}  // namespace pomwix
