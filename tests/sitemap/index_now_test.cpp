// IndexNow: the key, the JSON sent, the split by host, the meaning of each answer, and the client
// against a loopback site that serves the key file and a loopback endpoint that records requests.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <map>
#include <set>

#include "platform/files.h"
#include "sitemap/index_now.h"
#include "support/loopback_server.h"
#include "support/manual_event_loop.h"
#include "support/run_process.h"

namespace pomwix {
namespace {

using namespace std::chrono_literals;

// A fixed key of 32 lowercase hex characters, the same shape makeIndexNowKey produces, so the
// request bodies can be compared exactly.
const std::string kKey = "0123456789abcdef0123456789abcdef";

// ---------------- the key ----------------

TEST(IndexNowKey, NewKeysAre32HexCharactersAndDiffer) {
    // The set gathers 20 generated keys, so a size of 20 at the end shows that none repeated.
    std::set<std::string> keys;
    for (int i = 0; i < 20; ++i) {
        const std::string k = makeIndexNowKey();
        EXPECT_EQ(k.size(), 32u);
        EXPECT_EQ(k.find_first_not_of("0123456789abcdef"), std::string::npos) << k;
        EXPECT_TRUE(isValidIndexNowKey(k));
        keys.insert(k);
    }
    EXPECT_EQ(keys.size(), 20u);
}

TEST(IndexNowKey, Validation) {
    struct Case {
        std::string key;
        bool valid;
    };
    // The cases mark the bounds: 8 to 128 characters are accepted and 7 or 129 are refused.
    // Letters, digits and hyphens pass, while underscore, space, slash, a non-ASCII byte and the
    // empty key fail.
    for (const Case& c :
         {Case{"abcdefgh", true}, Case{"AB-cd-09", true}, Case{std::string(128, 'x'), true}, Case{"abcdefg", false},
          Case{std::string(129, 'x'), false}, Case{"abcd_efgh", false}, Case{"abcd efgh", false},
          Case{"abcdefg/h", false}, Case{"abcdefgé", false}, Case{"", false}}) {
        EXPECT_EQ(isValidIndexNowKey(c.key), c.valid) << c.key;
        // indexNowKeyProblem must return an empty text exactly when the key is valid.
        EXPECT_EQ(indexNowKeyProblem(c.key).empty(), c.valid) << c.key;
    }
}

TEST(IndexNowKey, KeyFileHoldsTheKeyAloneAndIsFoundAgain) {
    test::TempDir dir;
    auto written = writeIndexNowKeyFile(dir.path(), kKey);
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(*written, dir / (kKey + ".txt"));
    EXPECT_EQ(readFile(*written).value(), kKey);
    // Other .txt files of the work folder are not keys; a file whose content is not its name is not either.
    ASSERT_TRUE(writeFileAtomic(dir / "robots.txt", "User-agent: *\r\n"));
    ASSERT_TRUE(writeFileAtomic(dir / "abcdefghij.txt", "something else"));
    ASSERT_TRUE(writeFileAtomic(dir / "Zyxwvuts-1.txt", "Zyxwvuts-1\n"));  // a trailing newline is allowed
    // robots.txt and abcdefghij.txt are skipped because their content is not their name.
    // Zyxwvuts-1.txt counts despite its trailing newline.
    EXPECT_EQ(findIndexNowKeys(dir.path()), (std::vector<std::string>{kKey, "Zyxwvuts-1"}));
    // A key with dots and slashes fails validation, so no file is written outside the folder.
    EXPECT_FALSE(writeIndexNowKeyFile(dir.path(), "../../evil"));
}

// ---------------- what is sent ----------------

TEST(IndexNowPlan, OnlyTheSitesHostIsSentTheRestListed) {
    // The host is lowercased and the origin keeps scheme, host and any port. A non-HTTP scheme or
    // an address without a scheme gives no site.
    const auto site = indexNowSiteOf("https://WWW.Example.com/start.html");
    ASSERT_TRUE(site);
    EXPECT_EQ(site->host, "www.example.com");
    EXPECT_EQ(site->origin, "https://www.example.com");
    EXPECT_EQ(indexNowSiteOf("http://127.0.0.1:8080/x")->origin, "http://127.0.0.1:8080");
    EXPECT_FALSE(indexNowSiteOf("ftp://www.example.com/"));
    EXPECT_FALSE(indexNowSiteOf("www.example.com/a"));

    // Kept addresses match the site host case-insensitively, whether http or https, and keep their
    // own spelling. The repeated /a appears once and lands in neither list. A host that only
    // begins with the site host goes to leftOut, as does mailto.
    const IndexNowPlan plan =
        planIndexNow(*site, {"https://www.example.com/a", "http://www.example.com/b?x=1&y=2",
                             "https://other.example.com/c", "https://www.example.com.evil.test/d",
                             "https://www.example.com/a", "mailto:a@www.example.com", "https://WWW.EXAMPLE.COM/e"});
    EXPECT_EQ(plan.urls, (std::vector<std::string>{"https://www.example.com/a", "http://www.example.com/b?x=1&y=2",
                                                   "https://WWW.EXAMPLE.COM/e"}));
    EXPECT_EQ(plan.leftOut,
              (std::vector<std::string>{"https://other.example.com/c", "https://www.example.com.evil.test/d",
                                        "mailto:a@www.example.com"}));
}

TEST(IndexNowJson, ExactBody) {
    // Fields come in the order host, key, keyLocation, urlList. An empty keyLocation leaves that
    // field out, and quotes inside an address are escaped.
    EXPECT_EQ(indexNowJson("www.example.com", kKey, "",
                           {"https://www.example.com/a", "https://www.example.com/q?a=1&b=\"2\""}),
              R"({"host":"www.example.com","key":")" + kKey +
                  R"(","urlList":["https://www.example.com/a","https://www.example.com/q?a=1&b=\"2\""]})");
    EXPECT_EQ(indexNowJson("www.example.com", kKey, "https://www.example.com/k/key.txt",
                           {"https://www.example.com/\xE4\xB8\xAD"}),
              R"({"host":"www.example.com","key":")" + kKey +
                  R"(","keyLocation":"https://www.example.com/k/key.txt","urlList":["https://www.example.com/中"]})");
    // Bytes that are not UTF-8 do not end the submission.
    const std::string body = indexNowJson("h.example", kKey, "", {"http://h.example/\xB0\xA1"});
    // Only the validity of the JSON is checked, not how the stray bytes are written.
    EXPECT_TRUE(nlohmann::json::accept(body)) << body;
}

TEST(IndexNowSitemap, ReadsTheLocsOfAWrittenSitemap) {
    test::TempDir dir;
    ASSERT_TRUE(writeFileAtomic(
        dir / "sitemaps.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><urlset "
        "xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\r\n<url>\r\n <loc>http://h.example/</loc>\r\n"
        " <priority>0.5</priority>\r\n</url>\r\n<url>\r\n <loc>http://h.example/a?x=1&amp;y=2</loc>\r\n"
        "</url>\r\n </urlset>\r\n"));
    // The locs come back in file order with &amp; turned into &.
    auto locs = readSitemapLocs(dir / "sitemaps.xml");
    ASSERT_TRUE(locs) << locs.error().message;
    EXPECT_EQ(*locs, (std::vector<std::string>{"http://h.example/", "http://h.example/a?x=1&y=2"}));

    // A truncated file, a root that is not urlset and a missing file each give an error rather
    // than an empty list.
    ASSERT_TRUE(writeFileAtomic(dir / "bad.xml", "<urlset><url><loc>x"));
    EXPECT_FALSE(readSitemapLocs(dir / "bad.xml"));
    ASSERT_TRUE(writeFileAtomic(dir / "other.xml", "<html><loc>http://h.example/</loc></html>"));
    EXPECT_FALSE(readSitemapLocs(dir / "other.xml"));
    EXPECT_FALSE(readSitemapLocs(dir / "missing.xml"));
}

// ---------------- what comes back ----------------

TEST(IndexNowAnswers, EachAnswerInPlainWords) {
    // A fixed clock makes each computed retry time exact.
    const auto now = std::chrono::system_clock::from_time_t(1800000000);  // 2027-01-15 08:00:00 UTC
    struct Case {
        IndexNowAnswer answer;
        int status;
        std::string retryAfter, detail, text;
    };
    for (const Case& c : {
             Case{IndexNowAnswer::Sent, 200, "", "", "200 sent"},
             Case{IndexNowAnswer::Accepted, 202, "", "", "202 accepted (the key will be checked later)"},
             Case{IndexNowAnswer::Malformed, 400, "", "bad json", "400 refused: the request is malformed (bad json)"},
             Case{
                 IndexNowAnswer::KeyNotValid, 403, "", "",
                 "403 refused: the key is not valid (the key file was not found on the site or does not hold the key)"},
             Case{IndexNowAnswer::NotThisHost, 422, "", "",
                  "422 refused: the addresses are not of this host, or the key does not match"},
             Case{IndexNowAnswer::TooManyRequests, 429, "120", "",
                  "429 too many requests: stopped; try again in 120 seconds, after 2027-01-15 08:02:00 UTC"},
             Case{IndexNowAnswer::TooManyRequests, 429, "Fri, 15 Jan 2027 09:00:00 GMT", "",
                  "429 too many requests: stopped; try again in 3600 seconds, after 2027-01-15 09:00:00 UTC"},
             Case{IndexNowAnswer::TooManyRequests, 429, "", "", "429 too many requests: stopped; try again later"},
             Case{IndexNowAnswer::TooManyRequests, 429, "soon", "",
                  "429 too many requests: stopped; try again later (the server said: soon)"},
             Case{IndexNowAnswer::OtherStatus, 503, "", "busy", "503 not taken: unexpected answer (busy)"},
             Case{IndexNowAnswer::TransportFailed, 0, "", "Couldn't connect to server",
                  "not sent: Couldn't connect to server"},
             Case{IndexNowAnswer::Cancelled, 0, "", "", "cancelled"},
         }) {
        // Only answer, status, retryAfter and detail feed the description; everything else stays
        // default.
        IndexNowBatchResult r;
        r.answer = c.answer;
        r.status = c.status;
        r.retryAfter = c.retryAfter;
        r.detail = c.detail;
        EXPECT_EQ(describeIndexNowAnswer(r, now), c.text);
    }
}

// ---------------- against loopback servers ----------------

// A loopback site and endpoint in one: "/<key>.txt" and "/k/key.txt" serve key files as the test
// sets them, "/indexnow" answers with the next status of `statuses` (200 once they are used up).
class IndexNowServer : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler serves each request. Posts to /indexnow can be held, then take the next
        // status under the mutex. 200 and 202 get an empty body, any other status "why N", and 429
        // also gets Retry-After: 60. Any other target is served from files_, or gets 404.
        server_ = std::make_unique<test::LoopbackServer>([this](const test::ReceivedRequest& r,
                                                                test::LoopbackServer& s) {
            if (r.target() == "/indexnow") {
                if (holdPosts_) s.holdUntilReleased(10s);
                std::lock_guard lock(mutex_);
                const int status = next_ < statuses_.size() ? statuses_[next_++] : 200;
                return test::httpResponse(status, status == 200 || status == 202 ? "" : "why " + std::to_string(status),
                                          status == 429 ? "Retry-After: 60\r\n" : "", "text/plain");
            }
            std::lock_guard lock(mutex_);
            auto it = files_.find(r.target());
            if (it == files_.end()) return test::httpResponse(404, "not here");
            return test::httpResponse(200, it->second, {}, "text/plain");
        });
        // The site comes from the server's root, so the addresses built by addresses() fall on its
        // host.
        site_ = *indexNowSiteOf(server_->url("/"));
    }
    void TearDown() override {
        // Held requests are released first, then the client is destroyed before the transport is
        // shut down with a 2-second limit.
        server_->release();
        client_.reset();
        transport_.shutdown(2s);
    }

    // Each call replaces client_, destroying any earlier client.
    IndexNowClient& client(std::size_t batchLimit = kIndexNowBatchLimit) {
        IndexNowClient::Settings s;
        s.endpoint = server_->url("/indexnow");
        s.batchLimit = batchLimit;
        client_ = std::make_unique<IndexNowClient>(loop_, transport_, s);
        return *client_;
    }
    // Builds n distinct pages on the loopback site, named page0.html onward.
    std::vector<std::string> addresses(int n) const {
        std::vector<std::string> v;
        for (int i = 0; i < n; ++i) v.push_back(server_->url("/page" + std::to_string(i) + ".html"));
        return v;
    }
    // Keeps only the posts to the endpoint, leaving out the key-file fetches.
    std::vector<test::ReceivedRequest> posts() const {
        std::vector<test::ReceivedRequest> v;
        for (auto& r : server_->requests())
            if (r.target() == "/indexnow") v.push_back(r);
        return v;
    }
    // Submits and runs the loop until the end; returns every batch result.
    std::vector<IndexNowBatchResult> submit(IndexNowClient& c, const IndexNowPlan& plan,
                                            const std::string& keyLocation = {}) {
        std::vector<IndexNowBatchResult> seen, finished;
        bool done = false;
        // The per-batch callback and the final one must agree on the number of batches. The loop
        // runs for at most 20 seconds.
        c.submit(plan, kKey, keyLocation,
                 {[&](const IndexNowBatchResult& b) { seen.push_back(b); },
                  [&](const std::vector<IndexNowBatchResult>& all) {
                      finished = all;
                      done = true;
                  }});
        EXPECT_TRUE(loop_.runUntil([&] { return done; }, 20s));
        EXPECT_EQ(seen.size(), finished.size());
        return finished;
    }
    IndexNowKeyCheck check(IndexNowClient& c, const std::string& keyLocation = {}) {
        std::optional<IndexNowKeyCheck> result;
        c.checkKey(site_, kKey, keyLocation, [&](IndexNowKeyCheck k) { result = std::move(k); });
        EXPECT_TRUE(loop_.runUntil([&] { return result.has_value(); }, 20s));
        // On a timeout the check comes back as a default IndexNowKeyCheck.
        return result.value_or(IndexNowKeyCheck{});
    }

    std::mutex mutex_;
    std::map<std::string, std::string> files_;  // guarded by mutex_
    std::vector<int> statuses_;                 // guarded by mutex_
    std::size_t next_ = 0;                      // guarded by mutex_
    // Atomic because the handler reads it on the server's side while the test sets it.
    std::atomic<bool> holdPosts_{false};
    std::unique_ptr<test::LoopbackServer> server_;
    IndexNowSite site_;
    ManualEventLoop loop_;
    HttpTransport transport_{loop_};
    std::unique_ptr<IndexNowClient> client_;
};

TEST_F(IndexNowServer, PostsExactJsonWithItsHeaders) {
    auto& c = client();
    const IndexNowPlan plan = planIndexNow(site_, {server_->url("/"), server_->url("/a?x=1&y=2")});
    const auto results = submit(c, plan, server_->url("/k/key.txt"));
    ASSERT_EQ(results.size(), 1u);
    // Both addresses fit in one batch, which the endpoint takes with 200.
    EXPECT_EQ(results[0].answer, IndexNowAnswer::Sent);
    EXPECT_EQ(results[0].count, 2u);

    const auto p = posts();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].requestLine, "POST /indexnow HTTP/1.1");
    EXPECT_EQ(p[0].header("Content-Type"), "application/json; charset=utf-8");
    // The length must match the body sent, and there is no Expect header, so the body goes in the
    // same request.
    EXPECT_EQ(p[0].header("Content-Length"), std::to_string(p[0].body.size()));
    EXPECT_FALSE(p[0].hasHeader("Expect"));
    EXPECT_EQ(p[0].body, R"({"host":"127.0.0.1","key":")" + kKey + R"(","keyLocation":")" + server_->url("/k/key.txt") +
                             R"(","urlList":[")" + server_->url("/") + R"(",")" + server_->url("/a?x=1&y=2") +
                             R"("]})");
}

TEST_F(IndexNowServer, SendsAtMost10000AddressesPerRequest) {
    auto& c = client();
    // Traced: 10001 addresses at the default limit make one batch of 10000 and a second of one
    // starting at index 10000.
    const IndexNowPlan plan = planIndexNow(site_, addresses(10001));
    const auto results = submit(c, plan);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].count, 10000u);
    EXPECT_EQ(results[1].first, 10000u);
    EXPECT_EQ(results[1].count, 1u);
    const auto p = posts();
    ASSERT_EQ(p.size(), 2u);
    const auto first = nlohmann::json::parse(p[0].body);
    const auto second = nlohmann::json::parse(p[1].body);
    EXPECT_EQ(first["urlList"].size(), 10000u);
    EXPECT_EQ(first["urlList"][0], server_->url("/page0.html"));
    EXPECT_EQ(second["urlList"], nlohmann::json::array({server_->url("/page10000.html")}));
}

TEST_F(IndexNowServer, ARefusalEndsTheSubmissionAndSaysWhy) {
    struct Case {
        int status;
        IndexNowAnswer answer;
        std::size_t requests;  // 3 batches: a refusal leaves the rest unsent
    };
    // With batch limit 2, five addresses make three batches of 2, 2 and 1. Only 202 counts as
    // taken, so all three are sent; every refusal stops after the first.
    for (const Case& k : {Case{202, IndexNowAnswer::Accepted, 3}, Case{400, IndexNowAnswer::Malformed, 1},
                          Case{403, IndexNowAnswer::KeyNotValid, 1}, Case{422, IndexNowAnswer::NotThisHost, 1},
                          Case{429, IndexNowAnswer::TooManyRequests, 1}, Case{500, IndexNowAnswer::OtherStatus, 1}}) {
        SCOPED_TRACE(k.status);
        {
            std::lock_guard lock(mutex_);
            statuses_ = {k.status, k.status, k.status};
            next_ = 0;
        }
        // The server is shared by all cases, so only the posts added by this case are counted.
        const std::size_t before = posts().size();
        auto& c = client(2);
        const auto results = submit(c, planIndexNow(site_, addresses(5)));
        EXPECT_EQ(posts().size() - before, k.requests);
        ASSERT_EQ(results.size(), k.requests);
        EXPECT_EQ(results[0].answer, k.answer);
        EXPECT_EQ(results[0].status, k.status);
        if (k.status == 429) {
            EXPECT_EQ(results[0].retryAfter, "60");
            EXPECT_NE(describeIndexNowAnswer(results[0]).find("try again in 60 seconds"), std::string::npos);
        }
        // For an answer that is not taken, the detail is the body the server sent.
        if (!results[0].taken()) {
            EXPECT_EQ(results[0].detail, "why " + std::to_string(k.status));
        }
    }
}

TEST_F(IndexNowServer, ATransportFailureIsReportedWithItsReason) {
    IndexNowClient::Settings s;
    s.endpoint = "http://127.0.0.1:1/indexnow";  // nothing listens there
    client_ = std::make_unique<IndexNowClient>(loop_, transport_, s);
    const auto results = submit(*client_, planIndexNow(site_, addresses(1)));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].answer, IndexNowAnswer::TransportFailed);
    // The reason comes from the transport and is quoted as it stands in the description.
    EXPECT_FALSE(results[0].detail.empty());
    EXPECT_EQ(describeIndexNowAnswer(results[0]), "not sent: " + results[0].detail);
}

TEST_F(IndexNowServer, KeyFileCheck) {
    auto& c = client();
    // Missing.
    IndexNowKeyCheck k = check(c);
    EXPECT_EQ(k.state, IndexNowKeyState::Missing);
    // With no key location given, the check fetches the key file at the site's root.
    EXPECT_EQ(k.url, server_->url("/" + kKey + ".txt"));
    EXPECT_EQ(describeIndexNowKeyCheck(k, kKey),
              "the key file " + k.url + " is missing (404): upload " + kKey + ".txt to the site's root first");
    // Present (a trailing newline is fine).
    {
        std::lock_guard lock(mutex_);
        // A trailing CRLF still matches; /k/key.txt holds some other text for the next check.
        files_["/" + kKey + ".txt"] = kKey + "\r\n";
        files_["/k/key.txt"] = "an old key";
    }
    EXPECT_EQ(check(c).state, IndexNowKeyState::Matches);
    // Different, at the key location given.
    k = check(c, server_->url("/k/key.txt"));
    EXPECT_EQ(k.state, IndexNowKeyState::Different);
    EXPECT_EQ(k.url, server_->url("/k/key.txt"));
    EXPECT_EQ(describeIndexNowKeyCheck(k, kKey), "the key file " + k.url + " does not hold the key " + kKey +
                                                     " (it holds \"an old key\"): upload the new " + kKey + ".txt");
    // Key checks only fetch files; nothing is posted to the endpoint.
    EXPECT_TRUE(posts().empty());
}

TEST_F(IndexNowServer, CancelEndsASubmissionInFlight) {
    // With posts held and batch limit 1, the three addresses make three batches, and the first
    // stays on the server.
    holdPosts_ = true;
    auto& c = client(1);
    std::vector<IndexNowBatchResult> finished;
    bool done = false;
    // No per-batch callback is given here; only the final result is collected.
    c.submit(planIndexNow(site_, addresses(3)), kKey, {}, {nullptr, [&](const std::vector<IndexNowBatchResult>& all) {
                                                               finished = all;
                                                               done = true;
                                                           }});
    EXPECT_TRUE(c.busy());
    loop_.runPending();  // the first batch starts on the loop's next turn
    // Cancelling only after the server has the first post shows that a batch already in flight is
    // cancelled.
    ASSERT_TRUE(server_->waitForRequests(1, 10s));
    c.cancel();
    ASSERT_TRUE(loop_.runUntil([&] { return done; }, 10s));
    // The final result holds just the cancelled batch; the two unsent ones get no entry.
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].answer, IndexNowAnswer::Cancelled);
    EXPECT_FALSE(c.busy());
    server_->release();
    EXPECT_EQ(posts().size(), 1u);  // the other two batches were never sent
}

}  // namespace
}  // namespace pomwix
