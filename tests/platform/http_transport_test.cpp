// The generic transfer options that the crawler's fetcher uses, and the transport's own rules:
// the head decision, credentials, caps, deadlines, cancel while paused, shutdown.
#include <gtest/gtest.h>

#include "platform/http_transport.h"
#include "support/manual_event_loop.h"
#include "support/loopback_server.h"

namespace pomwix {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::ReceivedRequest;

// Upper bound for every wait on the loop or the server. Loopback transfers end far sooner, so
// reaching it means a hang.
constexpr auto kWait = 10s;

// Each test gets a fresh manual loop and a transport bound to it. Members are built in declaration
// order and destroyed in reverse, so the transport is created after the loop it uses and destroyed
// before it.
class HttpTransportTest : public ::testing::Test {
protected:
    ManualEventLoop loop;
    HttpTransport transport{loop};

    // Starts a transfer, then drives the loop on the test thread until the completion callback has
    // stored a result. If the wait runs out, a default TransferResult is returned, so the caller's
    // expectations fail instead of reading an empty optional.
    TransferResult fetch(TransferRequest q) {
        std::optional<TransferResult> got;
        transport.start(std::move(q), [&](TransferResult r) { got = std::move(r); });
        // Completion must come later, through the loop, never synchronously from start() itself.
        EXPECT_FALSE(got) << "never completes inside start()";
        EXPECT_TRUE(loop.runUntil([&] { return got.has_value(); }, kWait));
        return got.value_or(TransferResult{});
    }
};

// Answers every request with status 200 and the given body and content type, whatever the request
// holds.
LoopbackServer::Responder typed(std::string type, std::string body) {
    return [=](const ReceivedRequest&, LoopbackServer&) { return test::httpResponse(200, body, "", type); };
}

// onHeaders is called exactly once per transfer, even for an empty body. A false return ends the
// transfer as Refused with nothing kept.
TEST_F(HttpTransportTest, HeadDecisionRefusesABodyBeforeItIsKept) {
    struct Case {
        std::string type, body;
        bool accept;
        TransferOutcome outcome;
        std::string kept;
    } cases[] = {
        {"text/html; charset=gb2312", "<html>page</html>", true, TransferOutcome::Completed, "<html>page</html>"},
        {"text/plain", "plain text", false, TransferOutcome::Refused, ""},
        {"text/html", "", true, TransferOutcome::Completed, ""},  // no body: asked all the same
        {"image/gif", "", false, TransferOutcome::Refused, ""},
    };
    // Each case gets its own server, so requests from different cases never mix.
    for (const auto& c : cases) {
        LoopbackServer server(typed(c.type, c.body));
        int asked = 0;
        TransferRequest q;
        q.url = server.url("/p");
        q.onHeaders = [&](const ResponseHead& head) {
            ++asked;
            EXPECT_EQ(head.status, 200);
            EXPECT_EQ(head.contentType, c.type);
            EXPECT_EQ(head.contentLength, static_cast<std::int64_t>(c.body.size()));
            // rfind from position 0 is a starts-with test: the raw header text begins with the
            // status line.
            EXPECT_EQ(head.headers.rfind("HTTP/1.0 200", 0), 0u);
            // Substring match, so "text/html; charset=gb2312" is accepted while "text/plain" and
            // "image/gif" are refused.
            return head.contentType.find("text/html") != std::string::npos;
        };
        const auto r = fetch(q);
        EXPECT_EQ(asked, 1) << c.type;
        EXPECT_EQ(r.outcome, c.outcome) << c.type;
        EXPECT_EQ(r.body, c.kept) << c.type;
    }
}

TEST_F(HttpTransportTest, CredentialsAreSentOnlyAfterA401) {
    LoopbackServer server([](const ReceivedRequest& r, LoopbackServer&) {
        // Only a request carrying exactly this Authorization value gets 200. Any other value, or
        // none, gets a 401 with a Basic challenge.
        if (r.header("Authorization") == "Basic dXNlcjpwYXNz") return test::httpResponse(200, "in");
        return test::httpResponse(401, "no", "WWW-Authenticate: Basic realm=\"site\"\r\n");
    });
    TransferRequest q;
    q.url = server.url("/private");
    q.userName = "user";
    q.password = "pass";
    q.freshConnection = true;
    const auto r = fetch(q);
    EXPECT_EQ(r.outcome, TransferOutcome::Completed);
    EXPECT_EQ(r.head.status, 200);
    EXPECT_EQ(r.body, "in");
    const auto seen = server.requests();
    // Two requests: the first without credentials draws the 401, and the retry carries them.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].hasHeader("Authorization"));

    // Wrong credentials: the second 401 is the answer.
    q.password = "wrong";
    // The retry with the wrong password is refused again. A 401 is still an HTTP answer, so the
    // outcome is Completed with status 401, not a failure.
    const auto denied = fetch(q);
    EXPECT_EQ(denied.outcome, TransferOutcome::Completed);
    EXPECT_EQ(denied.head.status, 401);
}

TEST_F(HttpTransportTest, BodyCapDropsOrStopsAndTimeoutsEnd) {
    LoopbackServer server(typed("text/html", std::string(100000, 'z')));
    TransferRequest q;
    q.url = server.url("/");
    // Example: a 1000-byte cap on a 100000-byte body.
    q.maxBodyBytes = 1000;
    auto r = fetch(q);
    EXPECT_EQ(r.outcome, TransferOutcome::Completed);
    EXPECT_EQ(r.body.size(), 1000u);
    // bodyBytes counts everything received (100000) while body keeps the first 1000. Without
    // endAtBodyCap the transfer runs to the end and drops the rest.
    EXPECT_EQ(r.bodyBytes, 100000u);
    EXPECT_TRUE(r.truncated);

    // With endAtBodyCap the transfer stops at the cap but still reports Completed and truncated.
    // bodyBytes is left unchecked here.
    q.endAtBodyCap = true;
    r = fetch(q);
    EXPECT_EQ(r.outcome, TransferOutcome::Completed);
    EXPECT_EQ(r.body.size(), 1000u);
    EXPECT_TRUE(r.truncated);

    // The responder blocks for 20s before answering, so the 300ms timeout fires first.
    LoopbackServer slow([](const ReceivedRequest&, LoopbackServer& s) {
        s.holdUntilReleased(20s);
        return std::string();
    });
    TransferRequest t;
    t.url = slow.url("/");
    t.timeout = 300ms;
    r = fetch(t);
    EXPECT_EQ(r.outcome, TransferOutcome::TimedOut);
    EXPECT_FALSE(r.error.empty());
    // Unblocks the held responder so the server can finish.
    slow.release();
}

TEST_F(HttpTransportTest, CancelEndsPausedTransfersAndShutdownCancelsTheRest) {
    LoopbackServer server([](const ReceivedRequest&, LoopbackServer& s) {
        s.holdUntilReleased(20s);
        return test::httpResponse(200);
    });
    std::vector<TransferResult> done;
    TransferRequest q;
    q.url = server.url("/");
    // Three identical transfers. Only the first and third ids are kept, for pause and cancel.
    const TransferId first = transport.start(q, [&](TransferResult r) { done.push_back(std::move(r)); });
    transport.start(q, [&](TransferResult r) { done.push_back(std::move(r)); });
    const TransferId third = transport.start(q, [&](TransferResult r) { done.push_back(std::move(r)); });
    // Waits until the server has seen all three requests, so all three are in flight before any
    // pause or cancel.
    ASSERT_TRUE(server.waitForRequests(3, kWait));
    EXPECT_EQ(transport.active(), 3u);

    // Pausing first shows that cancel still ends a paused transfer.
    transport.pause(first);
    transport.cancel(first);
    // The cancellation is reported through the loop, so the loop must run before the callback
    // appears.
    ASSERT_TRUE(loop.runUntil([&] { return done.size() == 1; }, kWait));
    EXPECT_EQ(done[0].id, first);
    EXPECT_EQ(done[0].outcome, TransferOutcome::Cancelled);

    // Shutdown ends the running transfer at its deadline and the paused one too: a pause never
    // holds back a cancellation.
    transport.pause(third);
    // The blocking shutdown ends the running second transfer and the paused third. runPending then
    // delivers both completions, in start order.
    transport.shutdown(200ms);
    loop.runPending();
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[1].outcome, TransferOutcome::Cancelled);
    EXPECT_EQ(done[2].outcome, TransferOutcome::Cancelled);
    EXPECT_EQ(transport.active(), 0u);

    // After shutdown a start still completes, as a failure.
    const auto late = fetch(q);
    EXPECT_EQ(late.outcome, TransferOutcome::Failed);
    server.release();
}

TEST_F(HttpTransportTest, ShutdownWithoutWaitingReturnsAtOnceAndReportsTheEndAfterTheLastCompletion) {
    LoopbackServer server([](const ReceivedRequest&, LoopbackServer& s) {
        s.holdUntilReleased(20s);
        return test::httpResponse(200);
    });
    std::vector<std::string> seen;
    TransferRequest q;
    q.url = server.url("/");
    transport.start(
        q, [&](TransferResult r) { seen.push_back(r.outcome == TransferOutcome::Cancelled ? "cancelled" : "other"); });
    ASSERT_TRUE(server.waitForRequests(1, kWait));

    const auto before = std::chrono::steady_clock::now();
    // Returns at once. The transfer's Cancelled completion is delivered first and the end callback
    // after it.
    transport.shutdownAsync(300ms, [&] { seen.push_back("ended"); });
    // 250ms is below the 300ms deadline, so a call that waited out the deadline would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 250ms) << "returns before the deadline";
    // Nothing may be delivered from inside shutdownAsync itself.
    EXPECT_TRUE(seen.empty());
    ASSERT_TRUE(loop.runUntil([&] { return seen.size() == 2; }, kWait));
    EXPECT_EQ(seen, (std::vector<std::string>{"cancelled", "ended"}));

    // A second request to end is answered at once; the blocking form is then harmless.
    bool again = false;
    // After the end, even a 0ms request has its callback delivered on the next loop run.
    transport.shutdownAsync(0ms, [&] { again = true; });
    loop.runPending();
    EXPECT_TRUE(again);
    // A blocking shutdown after the end has nothing left to do and returns.
    transport.shutdown(0ms);
    server.release();
}

TEST_F(HttpTransportTest, ProgressIsReportedOnTheLoopThread) {
    LoopbackServer server(typed("text/html", std::string(300000, 'p')));
    std::uint64_t last = 0;
    int calls = 0;
    TransferRequest q;
    q.url = server.url("/");
    // A 1 MiB cap is above the 300000-byte body, so the body is kept whole.
    q.maxBodyBytes = 1 << 20;
    // Counts must never go down. The callback updates plain captured locals without locking, which
    // relies on it running on the loop's thread.
    q.onProgress = [&](std::uint64_t bytes) {
        ++calls;
        EXPECT_GE(bytes, last);
        last = bytes;
    };
    const auto r = fetch(q);
    // Delivers any progress reports still queued after completion before the final checks.
    loop.runPending();
    EXPECT_EQ(r.body.size(), 300000u);
    EXPECT_GE(calls, 1);
    // The last reported count never exceeds the body size.
    EXPECT_LE(last, 300000u);
}

}  // namespace
}  // namespace pomwix
