/*
 * Tests two event loops. ManualEventLoop's clock moves only when advance is called; it is used to
 * check timer order, cancelling, repeating timers and work posted from inside a timer.
 * PlainEventLoop runs until quit is called and accepts posts from another thread.
 */
#include "platform/event_loop.h"
#include "support/manual_event_loop.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace pomwix {
namespace {

using namespace std::chrono_literals;

TEST(ManualEventLoop, TimersFireInDueOrderWithPostedWorkBetween) {
    ManualEventLoop loop;
    std::vector<std::string> log;
    loop.startTimer(30ms, false, [&] { log.push_back("b30"); });
    const auto cancelled = loop.startTimer(20ms, false, [&] { log.push_back("never"); });
    loop.startTimer(10ms, false, [&] {
        log.push_back("a10");
        loop.post([&] { log.push_back("posted-after-a10"); });
    });
    int ticks = 0;
    const auto repeating = loop.startTimer(25ms, true, [&] { ++ticks; });
    loop.cancelTimer(cancelled);
    // At 29ms only the 10ms timer has fired. The work it posted ran before advance returned, and
    // the cancelled 20ms timer never ran.
    loop.advance(29ms);
    EXPECT_EQ(log, (std::vector<std::string>{"a10", "posted-after-a10"}));
    loop.advance(1ms);
    EXPECT_EQ(log.back(), "b30");
    loop.advance(70ms);  // t = 100ms: ticks at 25, 50, 75, 100
    EXPECT_EQ(ticks, 4);
    loop.cancelTimer(repeating);
    loop.advance(100ms);
    EXPECT_EQ(ticks, 4);
}

TEST(PlainEventLoop, RunsPostsFromOtherThreadsAndTimersUntilQuit) {
    PlainEventLoop loop;
    int posted = 0;
    bool timerFired = false;
    loop.startTimer(5ms, false, [&] { timerFired = true; });
    std::thread other([&] {
        for (int i = 0; i < 100; ++i) loop.post([&] { ++posted; });
        // The quit timer is started from a post handled on the loop's thread, and its 20ms delay
        // gives the 100 increments time to run before run returns.
        loop.post([&] { loop.startTimer(20ms, false, [&] { loop.quit(); }); });
    });
    loop.run();
    other.join();
    EXPECT_EQ(posted, 100);
    EXPECT_TRUE(timerFired);
}

}  // namespace
}  // namespace pomwix
