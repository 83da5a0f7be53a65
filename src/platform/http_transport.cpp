/*
 * Runs every HTTP transfer on one I/O thread that drives a libcurl multi handle, while caller
 * hooks and completions run on the event loop's thread. The loop thread keeps a Record per
 * transfer id, holding the hooks, the pause and cancel flags and a held result. It hands StartCmd,
 * CancelCmd, PauseCmd and DecisionCmd to the I/O thread through a mutex-guarded deque and wakes it
 * with curl_multi_wakeup. The I/O thread owns each Transfer and its easy handle, and posts
 * results, head decisions and progress back through postToLoop, which drops them once Impl is
 * gone. Shutdown sets a deadline after which the I/O thread cancels what remains and exits;
 * finishShutdown then joins it and frees the multi handle.
 */
#include "platform/http_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <variant>

#include "platform/ascii.h"

namespace pomwix {
namespace {

// Raw response headers kept per response; more is dropped (the status and the values curl
// parses itself are unaffected). Protects memory against endless header streams.
constexpr std::size_t kMaxRawHeaderBytes = 64 * 1024;

// The explicit length 3 keeps the NUL byte in the search set; a plain C string literal would end
// before it.
bool holdsLineBreak(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The scheme of an address, lower-cased, or empty when it has none ("host:port/path" has none:
// digits after the colon make it a port).
std::string schemeOf(std::string_view url) {
    const std::size_t colon = url.find(':');
    // A scheme must be non-empty and start with a letter; otherwise the text is treated as having
    // none.
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) return {};
    for (std::size_t i = 1; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
    }
    std::size_t end = colon + 1;
    while (end < url.size() && std::isdigit(static_cast<unsigned char>(url[end]))) ++end;
    // A run of digits after the colon, ending at the end, '/', '?' or '#', is taken as a port, not
    // a scheme.
    if (end > colon + 1 && (end == url.size() || url[end] == '/' || url[end] == '?' || url[end] == '#')) return {};
    return asciiLower(url.substr(0, colon));
}

// curl_global_init is process-wide; call_once makes it run a single time however many transports
// are constructed.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One transfer as the I/O thread sees it. Created on the loop thread, then owned by the I/O
// thread until it ends.
struct Transfer {
    // Assigned by start() from nextId, so it is never 0.
    TransferId id = 0;
    void* owner = nullptr;  // the transport's state (HttpTransport::Impl)
    TransferRequest request;
    // Created by configure(). The destructor frees it, so callers remove it from the multi handle
    // before erasing the Transfer.
    CURL* easy = nullptr;
    // curl reads this list during the transfer rather than copying it, so it lives as long as the
    // Transfer.
    curl_slist* headerList = nullptr;
    // curl writes detail text here on failure; it is zero-filled, so reasonFor's first-byte test
    // tells whether anything was written.
    char errorBuffer[CURL_ERROR_SIZE] = {};

    ResponseHead head;
    std::string body;
    // Counts every body byte received, including those dropped past maxBodyBytes.
    std::uint64_t bodyBytes = 0;
    bool truncated = false;
    // Marks that onBody returned 0 because of the cap, so finish() reports the resulting
    // CURLE_WRITE_ERROR as Completed.
    bool endedAtCap = false;

    // The head decision: requested from the loop thread on the first body byte, the transfer
    // paused until it arrives.
    bool decisionRequested = false;
    // Set when an accepting DecisionCmd arrives; until then onBody pauses on every call.
    bool bodyAccepted = false;
    // Mirrors the loop thread's pause, so an accepted head decision does not unpause a transfer
    // the caller paused.
    bool userPaused = false;
    bool wantsHead = false;      // the caller set onHeaders (the hook itself stays on the loop thread)
    bool wantsProgress = false;  // the caller set onProgress

    // Shared with the posted progress tasks, so those stay valid after the Transfer is erased. The
    // pending flag coalesces posts to one at a time.
    std::shared_ptr<std::atomic<bool>> progressPending = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<std::uint64_t>> progressBytes = std::make_shared<std::atomic<std::uint64_t>>(0);

    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        curl_slist_free_all(headerList);
    }
};

}  // namespace

// Posted tasks hold only a weak pointer to this, so tasks still queued when the transport dies do
// nothing.
struct HttpTransport::Impl : std::enable_shared_from_this<HttpTransport::Impl> {
    explicit Impl(EventLoop& l) : loop(l) {}

    EventLoop& loop;

    // ---- loop thread only ----
    struct Record {
        DoneHandler onDone;
        std::function<bool(const ResponseHead&)> onHeaders;
        std::function<void(std::uint64_t)> onProgress;
        bool headersSeen = false;
        bool paused = false;
        bool cancelled = false;
        std::optional<TransferResult> held;  // a result that arrived while paused
    };
    // An entry lives from start() until deliver() hands over its result, so active() is the number
    // of records.
    std::map<TransferId, Record> records;
    TransferId nextId = 1;
    // Loop-side flag set by beginShutdown; once set, no further commands are sent, because the I/O
    // thread ends every transfer itself.
    bool shutDown = false;
    std::function<void()> onStopped;  // shutdownAsync()'s handler, run once the thread has ended

    // ---- handed between threads, guarded by mutex ----
    struct StartCmd {
        std::unique_ptr<Transfer> transfer;
    };
    struct CancelCmd {
        TransferId id;
    };
    struct PauseCmd {
        TransferId id;
        bool pause;
    };
    struct DecisionCmd {
        TransferId id;
        bool accept;
    };
    using Command = std::variant<StartCmd, CancelCmd, PauseCmd, DecisionCmd>;
    std::mutex mutex;
    std::deque<Command> commands;
    // Read by run() once per iteration, together with announceStop and stopDeadline, under the
    // mutex.
    bool stopping = false;
    bool announceStop = false;  // post finishShutdown() to the loop when the thread ends
    std::chrono::steady_clock::time_point stopDeadline;

    // ---- I/O thread only ----
    CURLM* multi = nullptr;
    // Only transfers accepted by curl_multi_add_handle; erased when they finish or are ended.
    std::map<TransferId, std::unique_ptr<Transfer>> transfers;
    std::thread thread;

    // ======== loop thread ========

    void send(Command cmd) {
        {
            // Commands keep their order, so a cancel after a start is handled after it.
            std::lock_guard lock(mutex);
            commands.push_back(std::move(cmd));
        }
        // Called outside the lock; it makes curl_multi_poll return early so the command is handled
        // without waiting up to a second.
        curl_multi_wakeup(multi);
    }

    // Runs on the loop thread for every result, exactly once per transfer (a held result may
    // pass twice: once to be held, once on resume).
    void deliver(TransferResult result) {
        // A missing record means the result was already delivered; this is what keeps each onDone
        // to a single run.
        auto it = records.find(result.id);
        if (it == records.end()) return;
        Record& rec = it->second;
        // A cancel on the loop thread wins over any result that raced it from the I/O thread.
        if (rec.cancelled && result.outcome != TransferOutcome::Cancelled) {
            result.outcome = TransferOutcome::Cancelled;
            result.error = "cancelled";
            result.body.clear();
        }
        // A pause holds a result back; a cancellation (cancel() or shutdown) is never held.
        if (rec.paused && result.outcome != TransferOutcome::Cancelled) {
            rec.held = std::move(result);
            return;
        }
        // A response without body bytes never asked for the head decision: ask now.
        if (result.outcome == TransferOutcome::Completed && rec.onHeaders && !rec.headersSeen &&
            result.head.status > 0) {
            rec.headersSeen = true;
            // A refusal here turns the finished transfer into Refused and drops its body, as if it
            // had been refused before the body.
            if (!rec.onHeaders(result.head)) {
                result.outcome = TransferOutcome::Refused;
                result.error = "body refused";
                result.body.clear();
            }
            it = records.find(result.id);  // the hook may have cancelled or paused it
            if (it == records.end()) return;
        }
        // The handler is moved out and the record erased before the call, so the handler may start
        // transfers, and a cancel() of its own id finds nothing.
        DoneHandler done = std::move(it->second.onDone);
        records.erase(it);
        if (done) done(std::move(result));
    }

    // Runs on the loop thread after onBody paused the transfer. A cancelled record is skipped
    // because the CancelCmd already ends the transfer on the I/O thread.
    void decideHead(TransferId id, const ResponseHead& head) {
        auto it = records.find(id);
        if (it == records.end() || it->second.cancelled) return;
        it->second.headersSeen = true;
        const bool accept = it->second.onHeaders(head);
        // After shutdown the I/O thread is gone and the transfer already ended as Cancelled.
        if (!shutDown) send(DecisionCmd{id, accept});
    }

    void progress(TransferId id, std::uint64_t bytes) {
        auto it = records.find(id);
        if (it == records.end() || it->second.cancelled || !it->second.onProgress) return;
        auto fn = it->second.onProgress;  // the handler may cancel its own transfer
        fn(bytes);
    }

    // The weak pointer is locked only when the task runs on the loop thread; if the Impl has been
    // destroyed by then, fn is skipped.
    template <class F>
    void postToLoop(F fn) {
        loop.post([weak = weak_from_this(), fn = std::move(fn)]() mutable {
            if (auto self = weak.lock()) fn(*self);
        });
    }

    // Used from both threads. Even errors found inside start() reach onDone only later, through
    // the loop.
    void postResult(TransferResult result) {
        postToLoop([r = std::move(result)](Impl& self) mutable { self.deliver(std::move(r)); });
    }

    // ======== I/O thread ========

    static size_t onHeaderLine(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const size_t n = size * count;
        std::string_view line(data, n);
        // A status line restarts the buffer, so only the last response's lines remain.
        if (line.starts_with("HTTP/")) t->head.headers.clear();  // a new response begins
        // A line that would pass the limit is skipped whole. For example, with 65,530 bytes kept a
        // 10-byte line is dropped, but a later 6-byte line still fits.
        if (t->head.headers.size() + n <= kMaxRawHeaderBytes) t->head.headers.append(line);
        // Returning n keeps the transfer going even when the line was not kept.
        return n;
    }

    // Called at the head decision and again at the end, so the result carries the values of the
    // last response, after redirects.
    void fillHead(Transfer& t) {
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        t.head.status = static_cast<int>(status);
        const char* type = nullptr;
        curl_easy_getinfo(t.easy, CURLINFO_CONTENT_TYPE, &type);
        t.head.contentType = type ? type : "";
        curl_off_t length = -1;
        curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        t.head.contentLength = length;
        const char* effective = nullptr;
        curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective);
        t.head.effectiveUrl = effective ? effective : "";
    }

    // With an onHeaders hook, body bytes are not kept before the loop thread accepts the head.
    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const size_t n = size * count;
        if (t->wantsHead && !t->bodyAccepted) {
            // decisionRequested keeps it to one post, even when a resume lets curl call again
            // while the decision is pending.
            if (!t->decisionRequested) {
                t->decisionRequested = true;
                owner(t)->fillHead(*t);
                owner(t)->postToLoop([id = t->id, head = t->head](Impl& s) { s.decideHead(id, head); });
            }
            // CURL_WRITEFUNC_PAUSE pauses the transfer and makes curl pass the same chunk again
            // after unpausing, so nothing is counted twice or lost.
            return CURL_WRITEFUNC_PAUSE;
        }
        t->bodyBytes += n;
        // Example: a cap of 65,536 with 65,000 bytes kept and a 1,000-byte chunk gives room 536;
        // 536 bytes are appended and truncated is set.
        const size_t room = t->request.maxBodyBytes > t->body.size() ? t->request.maxBodyBytes - t->body.size() : 0;
        t->body.append(data, std::min(room, n));
        if (n > room) {
            t->truncated = true;
            if (t->request.endAtBodyCap) {
                t->endedAtCap = true;
                return 0;  // ends the transfer with a write error, reported as Completed
            }
        }
        // The latest count is stored first and a task posted only when none is pending. The task
        // clears the flag before reading, so bytes that arrive after the clear post again.
        if (t->wantsProgress) {
            t->progressBytes->store(t->bodyBytes);
            if (!t->progressPending->exchange(true)) {
                owner(t)->postToLoop([id = t->id, pending = t->progressPending, bytes = t->progressBytes](Impl& s) {
                    pending->store(false);
                    s.progress(id, bytes->load());
                });
            }
        }
        return n;
    }

    static Impl* owner(Transfer* t) { return static_cast<Impl*>(t->owner); }

    // Gives its own wording for name, proxy-name, connect and scheme failures. For other codes it
    // gives curl's generic text plus errorBuffer's detail.
    static std::string reasonFor(CURLcode code, Transfer& t) {
        switch (code) {
            case CURLE_COULDNT_RESOLVE_HOST:
                return "can't resolve hostname to IP address";
            case CURLE_COULDNT_RESOLVE_PROXY:
                return "can't resolve proxy hostname to IP address";
            case CURLE_COULDNT_CONNECT: {
                long err = 0;
                // The OS error number of the failed connect; 0 means there is none, and the
                // generic text is used.
                curl_easy_getinfo(t.easy, CURLINFO_OS_ERRNO, &err);
                return "can't connect: " +
                       std::string(err ? std::strerror(static_cast<int>(err)) : "connection failed") + " (Error #" +
                       std::to_string(err) + ")";
            }
            case CURLE_UNSUPPORTED_PROTOCOL:
                return "unsupported scheme";
            default: {
                std::string text = curl_easy_strerror(code);
                if (t.errorBuffer[0]) text += std::string(": ") + t.errorBuffer;
                return text;
            }
        }
    }

    // Runs on the I/O thread after the handle left the multi. It maps the curl code to an outcome,
    // and only Completed results carry the body.
    void finish(Transfer& t, CURLcode code) {
        fillHead(t);
        TransferResult r;
        r.id = t.id;
        r.head = std::move(t.head);
        r.bodyBytes = t.bodyBytes;
        r.truncated = t.truncated;
        long redirects = 0;
        curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_COUNT, &redirects);
        r.redirects = static_cast<int>(redirects);
        if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && t.endedAtCap)) {
            r.outcome = TransferOutcome::Completed;
        } else if (code == CURLE_TOO_MANY_REDIRECTS) {
            r.outcome = TransferOutcome::Completed;
            r.error = "too many redirects";
        } else if (code == CURLE_OPERATION_TIMEDOUT) {
            r.outcome = TransferOutcome::TimedOut;
            r.error = reasonFor(code, t);
        } else {
            r.outcome = TransferOutcome::Failed;
            r.error = reasonFor(code, t);
        }
        if (r.outcome == TransferOutcome::Completed) r.body = std::move(t.body);
        postResult(std::move(r));
    }

    // Used for cancellation, refusal and shutdown. An unknown id is ignored, since the transfer
    // may have finished with its result already posted; deliver() then applies the cancel.
    void endTransfer(TransferId id, TransferOutcome outcome, std::string why) {
        auto it = transfers.find(id);
        if (it == transfers.end()) return;
        Transfer& t = *it->second;
        // Taken out of the multi before the erase below frees the easy handle.
        curl_multi_remove_handle(multi, t.easy);
        fillHead(t);
        TransferResult r;
        r.id = id;
        r.outcome = outcome;
        r.head = std::move(t.head);
        r.bodyBytes = t.bodyBytes;
        r.error = std::move(why);
        transfers.erase(it);
        postResult(std::move(r));
    }

    // Runs on the I/O thread, outside the mutex.
    void handle(Command& cmd) {
        if (auto* s = std::get_if<StartCmd>(&cmd)) {
            Transfer& t = *s->transfer;
            const TransferId id = t.id;
            // On failure the result keeps its default outcome, Failed, and the Transfer is freed
            // together with the command batch.
            if (curl_multi_add_handle(multi, t.easy) != CURLM_OK) {
                TransferResult r;
                r.id = id;
                r.error = "cannot add the transfer";
                postResult(std::move(r));
                return;
            }
            // Ownership moves from the command into transfers; the Transfer stays at the same
            // address, which curl holds as the private pointer and callback data.
            transfers.emplace(id, std::move(s->transfer));
        } else if (auto* c = std::get_if<CancelCmd>(&cmd)) {
            endTransfer(c->id, TransferOutcome::Cancelled, "cancelled");
        } else if (auto* p = std::get_if<PauseCmd>(&cmd)) {
            auto it = transfers.find(p->id);
            if (it == transfers.end()) return;
            // Stored so that a later accepting decision leaves a user-paused transfer paused.
            it->second->userPaused = p->pause;
            // On resume a transfer still waiting for its head decision pauses itself again in
            // the body callback.
            curl_easy_pause(it->second->easy, p->pause ? CURLPAUSE_ALL : CURLPAUSE_CONT);
        } else if (auto* d = std::get_if<DecisionCmd>(&cmd)) {
            auto it = transfers.find(d->id);
            if (it == transfers.end()) return;
            if (!d->accept) {
                endTransfer(d->id, TransferOutcome::Refused, "body refused");
                return;
            }
            it->second->bodyAccepted = true;
            // A transfer the caller paused stays paused; its later resume sends CURLPAUSE_CONT.
            if (!it->second->userPaused) curl_easy_pause(it->second->easy, CURLPAUSE_CONT);
        }
    }

    // Each round takes the command batch under the lock, handles it unlocked, checks for stop,
    // drives curl, reaps finished transfers, then waits.
    void run() {
        for (;;) {
            std::deque<Command> batch;
            bool stop = false;
            bool announce = false;
            std::chrono::steady_clock::time_point deadline;
            {
                std::lock_guard lock(mutex);
                batch.swap(commands);
                stop = stopping;
                announce = announceStop;
                deadline = stopDeadline;
            }
            for (auto& cmd : batch) handle(cmd);

            // Stops when nothing is left, or when the deadline has passed, in which case the
            // remaining transfers are cancelled.
            if (stop && (transfers.empty() || std::chrono::steady_clock::now() >= deadline)) {
                while (!transfers.empty())
                    endTransfer(transfers.begin()->first, TransferOutcome::Cancelled, "transport shut down");
                // Posted after the cancelled transfers' results, so those are delivered first.
                if (announce) postToLoop([](Impl& self) { self.finishShutdown(); });
                break;
            }

            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                Transfer* t = nullptr;
                // configure() stored the Transfer's address as CURLOPT_PRIVATE.
                curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
                const CURLcode code = msg->data.result;
                const TransferId id = t->id;
                curl_multi_remove_handle(multi, t->easy);
                finish(*t, code);
                // Erased only after finish() moved the body and head into the posted result.
                transfers.erase(id);
            }

            // Without stopping, poll waits up to a second. When stopping, it waits until the
            // deadline: 300 ms left gives 300, and a passed deadline gives 0.
            int waitMs = 1000;
            if (stop) {
                const auto left_ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                        .count();
                waitMs = static_cast<int>(std::clamp<long long>(left_ms, 0, 1000));
            }
            // Returns early on socket activity or curl_multi_wakeup.
            curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
        }
    }

    // Loop thread: joins the ended (or ending) I/O thread and frees the multi handle. Idempotent.
    void finishShutdown() {
        if (thread.joinable()) thread.join();
        transfers.clear();
        if (multi) curl_multi_cleanup(multi);
        multi = nullptr;
        // std::exchange empties onStopped first, so the handler runs at most once, even if
        // shutdown() follows.
        if (auto done = std::exchange(onStopped, nullptr)) done();
    }

    // Loop thread: tells the I/O thread to end by `deadline` from now.
    void beginShutdown(std::chrono::milliseconds deadline, bool announce) {
        shutDown = true;
        {
            std::lock_guard lock(mutex);
            stopping = true;
            announceStop = announce;
            stopDeadline = std::chrono::steady_clock::now() + deadline;
        }
        curl_multi_wakeup(multi);
    }

    // ======== set-up of one easy handle (loop thread) ========

    // Returns an error text, or empty when the handle is ready.
    static std::string configure(Transfer& t) {
        const TransferRequest& q = t.request;
        struct Check {
            std::string_view name;
            const std::string* value;
        };
        for (const Check& c :
             {Check{"URL", &q.url}, Check{"Referer", &q.referer}, Check{"User-Agent", &q.userAgent},
              Check{"Accept", &q.accept}, Check{"proxy host", &q.proxyHost}, Check{"content type", &q.contentType}})
            if (holdsLineBreak(*c.value)) return "CR, LF or NUL byte in the " + std::string(c.name);
        for (const auto& h : q.headers)
            if (holdsLineBreak(h)) return "CR, LF or NUL byte in a request header";
        // An empty scheme passes here; CURLOPT_DEFAULT_PROTOCOL below then makes it http.
        if (const std::string scheme = schemeOf(q.url); !scheme.empty() && scheme != "http" && scheme != "https")
            return "unsupported scheme";
        // These are passed as C strings, so a NUL would cut them short.
        for (const auto* s : {&q.userName, &q.password, &q.proxyUser, &q.proxyPassword})
            if (s->find('\0') != std::string::npos) return "NUL byte in a credential";
        // Direct and Environment need no address; the other types need a host and a port from 1 to
        // 65535.
        if (q.proxyType != ProxyType::Direct && q.proxyType != ProxyType::Environment &&
            (q.proxyHost.empty() || q.proxyPort <= 0 || q.proxyPort > 65535))
            return "invalid proxy address";

        t.easy = curl_easy_init();
        if (!t.easy) return "cannot create a transfer";
        CURL* e = t.easy;
        curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
        // No signals from curl, which matters when it runs off the main thread.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_URL, q.url.c_str());
        // Restricts both the first request and redirects to http and https.
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_DEFAULT_PROTOCOL, "http");
        curl_easy_setopt(e, CURLOPT_HTTP_VERSION, q.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
        // Zero or a negative value leaves redirects unfollowed, so the 3xx response itself is the
        // result.
        if (q.maxRedirects > 0) {
            curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(q.maxRedirects));
        }
        if (q.freshConnection) {
            curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
            curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
        }
        if (!q.userAgent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, q.userAgent.c_str());
        if (!q.referer.empty()) curl_easy_setopt(e, CURLOPT_REFERER, q.referer.c_str());

        auto add = [&](const std::string& line) { t.headerList = curl_slist_append(t.headerList, line.c_str()); };
        if (!q.accept.empty()) add("Accept: " + q.accept);
        for (const auto& h : q.headers) add(h);
        // curl would add "Expect: 100-continue" to larger POST bodies; browsers never do.
        add("Expect:");
        if (q.method == HttpMethod::Post) {
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(q.body.size()));
            // Points into request.body, which the Transfer owns for the whole transfer.
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, q.body.data());
            // With an empty contentType the line is "Content-Type:", which makes curl send no
            // Content-Type instead of its form default.
            add("Content-Type:" + (q.contentType.empty() ? std::string() : " " + q.contentType));
        } else {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        }
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);

        if (!q.userName.empty() || !q.password.empty()) {
            curl_easy_setopt(e, CURLOPT_USERNAME, q.userName.c_str());
            curl_easy_setopt(e, CURLOPT_PASSWORD, q.password.c_str());
            // CURLAUTH_ANY lets curl pick the scheme the server offers in its 401.
            curl_easy_setopt(e, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
        }

        switch (q.proxyType) {
            case ProxyType::Direct:
                curl_easy_setopt(e, CURLOPT_PROXY, "");  // also ignores the environment's proxy
                break;
            case ProxyType::Environment:
                break;  // curl reads http_proxy, https_proxy, all_proxy and no_proxy itself
            default: {
                long type = CURLPROXY_HTTP;
                if (q.proxyType == ProxyType::Socks4) type = CURLPROXY_SOCKS4;
                if (q.proxyType == ProxyType::Socks4a) type = CURLPROXY_SOCKS4A;
                if (q.proxyType == ProxyType::Socks5) type = CURLPROXY_SOCKS5;
                if (q.proxyType == ProxyType::Socks5Hostname) type = CURLPROXY_SOCKS5_HOSTNAME;
                curl_easy_setopt(e, CURLOPT_PROXYTYPE, type);
                curl_easy_setopt(e, CURLOPT_PROXY, q.proxyHost.c_str());
                curl_easy_setopt(e, CURLOPT_PROXYPORT, static_cast<long>(q.proxyPort));
                // An empty list keeps the environment's no_proxy from bypassing the given proxy.
                curl_easy_setopt(e, CURLOPT_NOPROXY, "");
                if (!q.proxyUser.empty() || !q.proxyPassword.empty()) {
                    curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, q.proxyUser.c_str());
                    curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, q.proxyPassword.c_str());
                    curl_easy_setopt(e, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
                }
            }
        }

        // verifyPeer false turns off both the certificate and the host-name check.
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, q.verifyPeer ? 1L : 0L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, q.verifyPeer ? 2L : 0L);
        if (!q.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, q.caFile.c_str());

        // Zero or negative values leave curl's own defaults.
        if (q.connectTimeout.count() > 0)
            curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(q.connectTimeout.count()));
        if (q.timeout.count() > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(q.timeout.count()));
        if (q.lowSpeedLimit > 0 && q.lowSpeedTime.count() > 0) {
            curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, q.lowSpeedLimit);
            curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(q.lowSpeedTime.count()));
        }

        // Both callbacks receive the Transfer as their user pointer.
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::onHeaderLine);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::onBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
        return {};
    }
};

// The thread gets a raw Impl pointer; the destructor's shutdown() joins it before impl_ can be
// freed.
HttpTransport::HttpTransport(EventLoop& loop) : impl_(std::make_shared<Impl>(loop)) {
    initCurlOnce();
    impl_->multi = curl_multi_init();
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

HttpTransport::~HttpTransport() { shutdown(std::chrono::seconds(2)); }

// The id and record are made before validation, so even a rejected request reports through onDone,
// later, on the loop.
TransferId HttpTransport::start(TransferRequest request, DoneHandler onDone) {
    Impl& s = *impl_;
    const TransferId id = s.nextId++;
    auto& rec = s.records[id];
    rec.onDone = std::move(onDone);
    rec.onHeaders = request.onHeaders;
    rec.onProgress = request.onProgress;

    auto t = std::make_unique<Transfer>();
    t->id = id;
    t->owner = &s;
    t->request = std::move(request);
    // The hooks stay on the loop thread in the record; the I/O thread only knows they exist.
    t->wantsHead = bool(t->request.onHeaders);
    t->wantsProgress = bool(t->request.onProgress);
    t->request.onHeaders = nullptr;
    t->request.onProgress = nullptr;
    // After shutdown the request is rejected without building a handle.
    std::string error = s.shutDown ? "transport shut down" : Impl::configure(*t);
    if (!error.empty()) {
        TransferResult r;
        r.id = id;
        r.outcome = TransferOutcome::Failed;
        r.error = std::move(error);
        s.postResult(std::move(r));
        return id;
    }
    s.send(Impl::StartCmd{std::move(t)});
    return id;
}

// A held result is reposted, and deliver() turns it into Cancelled. Otherwise the I/O thread ends
// the transfer; after shutdown it ends every transfer anyway.
void HttpTransport::cancel(TransferId id) {
    Impl& s = *impl_;
    auto it = s.records.find(id);
    if (it == s.records.end() || it->second.cancelled) return;
    Impl::Record& rec = it->second;
    rec.cancelled = true;
    rec.paused = false;  // cancelling ends a pause too
    if (rec.held) {
        TransferResult r = std::move(*rec.held);
        rec.held.reset();
        s.postResult(std::move(r));  // deliver() turns it into Cancelled
        return;
    }
    if (!s.shutDown) s.send(Impl::CancelCmd{id});
}

void HttpTransport::pause(TransferId id) {
    Impl& s = *impl_;
    auto it = s.records.find(id);
    // A cancelled or already paused transfer is left as it is.
    if (it == s.records.end() || it->second.cancelled || it->second.paused) return;
    it->second.paused = true;
    if (!s.shutDown) s.send(Impl::PauseCmd{id, true});
}

// A held result is reposted and now passes deliver(), since the record is no longer paused.
void HttpTransport::resume(TransferId id) {
    Impl& s = *impl_;
    auto it = s.records.find(id);
    if (it == s.records.end() || !it->second.paused) return;
    it->second.paused = false;
    if (it->second.held) {
        TransferResult r = std::move(*it->second.held);
        it->second.held.reset();
        s.postResult(std::move(r));
        return;
    }
    if (!s.shutDown) s.send(Impl::PauseCmd{id, false});
}

std::size_t HttpTransport::active() const { return impl_->records.size(); }

// Blocks in finishShutdown's join until the I/O thread passes its deadline or runs out of
// transfers.
void HttpTransport::shutdown(std::chrono::milliseconds deadline) {
    Impl& s = *impl_;
    if (!s.shutDown) s.beginShutdown(deadline, false);
    s.onStopped = nullptr;  // its owner may be going away with the transport
    s.finishShutdown();     // after shutdownAsync() this waits for its deadline at most
}

void HttpTransport::shutdownAsync(std::chrono::milliseconds deadline, std::function<void()> onDone) {
    Impl& s = *impl_;
    // A repeated async shutdown still gets its onDone, posted to the loop.
    if (s.shutDown) {
        if (onDone) s.loop.post(std::move(onDone));
        return;
    }
    s.onStopped = std::move(onDone);
    s.beginShutdown(deadline, true);
}

}  // namespace pomwix
