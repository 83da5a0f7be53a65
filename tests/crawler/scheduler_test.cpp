// The download scheduler on its own: the end-of-crawl count, slot retirement, and what a stop
// lets through.
#include <gtest/gtest.h>

#include "crawler/download_scheduler.h"
#include "support/loopback_server.h"
#include "support/manual_event_loop.h"

namespace pomwix {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::ReceivedRequest;

TEST(DownloadScheduler, QuietStatsEndTheCrawlOnTheEleventhCall) {
    ManualEventLoop loop;
    HttpTransport transport(loop);
    DownloadScheduler d(transport, loop);
    int reports = 0;
    d.OnStats = [&](DownloadScheduler&, int, int, int, int, int, int) { ++reports; };
    d.EnqueueUrl("http://127.0.0.1:1/", "", 1, 0);
    d.Queue.Clear();
    EXPECT_TRUE(d.Stats());  // the first call reports (the values differ from the last report)
    const int afterFirst = reports;
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(d.Stats()) << i;
    EXPECT_FALSE(d.Stats());
    EXPECT_EQ(reports, afterFirst);
}

TEST(DownloadScheduler, SurplusSlotsRetireOnlyWhenIdleAndAStopCancelsSilently) {
    LoopbackServer server([](const ReceivedRequest&, LoopbackServer& s) {
        s.holdUntilReleased(10s);
        return test::httpResponse(200, "<html>page</html>");
    });
    ManualEventLoop loop;
    HttpTransport transport(loop);
    DownloadScheduler d(transport, loop);
    int pagesDone = 0;
    d.OnPageDone = [&](DownloadScheduler&, PageFetcher&) { ++pagesDone; };
    d.ConcurrentDownloads = 3;
    for (int i = 0; i < 3; ++i) d.EnqueueUrl(server.url("/p" + std::to_string(i)), "", 1, 0);
    d.Tick();
    ASSERT_EQ(d.Slots.size(), 3u);
    ASSERT_TRUE(server.waitForRequests(3, 10s));

    d.ConcurrentDownloads = 1;
    d.Tick();
    EXPECT_EQ(d.Slots.size(), 3u);  // the surplus slots are busy
    server.release();
    ASSERT_TRUE(loop.runUntil([&] { return d.Done == 3; }, 10s));
    EXPECT_EQ(pagesDone, 3);
    d.Tick();
    EXPECT_EQ(d.Slots.size(), 1u);

    // A stop cancels the running fetch: nothing is handed over, retried or counted.
    LoopbackServer slow([](const ReceivedRequest&, LoopbackServer& s) {
        s.holdUntilReleased(10s);
        return test::httpResponse(200, "<html>late</html>");
    });
    d.EnqueueUrl(slow.url("/late"), "", 1, 0);
    d.Tick();
    ASSERT_TRUE(slow.waitForRequests(1, 10s));
    d.SetStopping(true);
    d.EnqueueUrl(slow.url("/ignored"), "", 1, 0);  // ignored while stopping
    EXPECT_EQ(d.QueueCount(), 0);
    slow.release();
    loop.runUntil([&] { return transport.active() == 0; }, 10s);
    d.Tick();
    EXPECT_EQ(pagesDone, 3);
    EXPECT_EQ(slow.requestCount(), 1u);
    EXPECT_EQ(d.Done, 3);
    EXPECT_EQ(d.Errors, 0);
    EXPECT_EQ(d.Requeued, 0);
}

}  // namespace
}  // namespace pomwix
