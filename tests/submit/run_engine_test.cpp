/*
 * Drives RunEngine through fake parts (client factory, target catalogue, run store, preparer) on a
 * manual event loop. Completions and timers therefore happen only when a test answers a client and
 * runs the loop, or advances its clock. The fixture loads catalogue 0 with 100 records and hooks
 * callbacks that count finished runs and collect notices and per-target outcomes. Tests cover the
 * range fields and start checks, the refill rule for concurrent requests, how status codes and
 * time limits become success or failure, the end-of-run summary and stored run, pause, stop,
 * resubmission, restoring the last run, and the report. Client tags are the record number plus
 * 999.
 */
#include "submit/run_engine.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/files.h"
#include "submit/fake_run_parts.h"
#include "support/run_process.h"

namespace pomwix {
namespace {

using namespace std::chrono_literals;
using test::FakeClientFactory;
using test::FakePreparer;
using test::FakeStore;
using test::FakeTargets;
using Outcome = CommandResult::Outcome;

// Messages and captions are compared as code page 936 bytes, so expected texts pass through this
// helper.
std::string gb(std::string_view utf8) { return utf8ToGbk(utf8).value(); }

class RunEngineTest : public ::testing::Test {
protected:
    // The profile check lambda reads profileOk each time it is called, so a test can flip it
    // before start. When the flag is false, the lambda returns the caption and message the start
    // tests expect and asks for the profile page.
    void SetUp() override {
        targets.fill(0, 100);
        RunEngineParts parts{loop,
                             clients,
                             targets,
                             store,
                             preparer,
                             [this](const SiteProfile&) {
                                 ProfileCheck c;
                                 c.ok = profileOk;
                                 if (!c.ok) {
                                     c.caption = gb("网站信息漏填");
                                     c.message = gb("登录前请将网站中、英文信息填写完全");
                                     c.showProfilePage = true;
                                 }
                                 return c;
                             },
                             dir.path()};
        // The report's picture is copied from the installed folder, which is separate from the
        // data folder the report is written to.
        parts.pictureDir = installed.path();
        engine = std::make_unique<RunEngine>(std::move(parts));
        engine->events.runFinished = [this](const RunSummary& s) {
            ++finishedRuns;
            summary = s;
        };
        engine->events.notice = [this](const std::string& n) { notices.push_back(n); };
        engine->events.targetFinished = [this](const TargetOutcome& o) { outcomes.push_back(o); };
        // Two agents, so the proxy test can check that the drawn agent is one of them.
        engine->setAgents({"agent-a ", "agent-b "});
        // A catalogue must be loaded before the range checks, since the upper bound for edit2 is
        // the loaded record count, 100 here.
        ASSERT_TRUE(engine->loadCatalog(0).done());
    }

    void setRange(int first, int last) {
        // Leave Edit2 first so that the start check of Edit1 sees the new end.
        EXPECT_FALSE(engine->edit2Exit(std::to_string(last)));
        EXPECT_FALSE(engine->edit1Exit(std::to_string(first)));
    }
    // Sets the range, then the connection limit, then starts; a start that is refused fails the
    // test at once.
    void startRun(int first, int last, int limit = 10) {
        setRange(first, last);
        engine->setConnections(limit);
        ASSERT_EQ(engine->start().outcome, Outcome::Done);
    }
    std::vector<int> runningRecords() const {
        std::vector<int> records;
        // Record 1 has tag 1000, so subtracting 999 gives the record number.
        for (int tag : engine->runningTags()) records.push_back(tag - 999);
        return records;
    }
    // Answers every running request with `status`, one completion at a time, until the run ends.
    void answerAll(int status) {
        // The guard of 10000 ends the loop if running() never reaches zero. runPending delivers
        // the posted completion, which lets the engine refill before the next answer.
        for (int guard = 0; guard < 10000 && engine->running() > 0; ++guard) {
            clients.answer(runningRecords().front(), status);
            loop.runPending();
        }
    }
    // Rows are zero-based, while record numbers start at 1.
    RowImage image(int recordNumber) const { return engine->rows()[recordNumber - 1].image; }

    ManualEventLoop loop;
    // Answers are posted on the shared loop, so they take effect only when the loop runs.
    FakeClientFactory clients{loop};
    FakeTargets targets;
    FakeStore store;
    FakePreparer preparer;
    test::TempDir dir;        // the data folder
    test::TempDir installed;  // the installed data, source of the report's picture
    bool profileOk = true;
    std::unique_ptr<RunEngine> engine;
    int finishedRuns = 0;
    RunSummary summary;
    std::vector<std::string> notices;
    std::vector<TargetOutcome> outcomes;
};

// ---- Range and profile checks ----

TEST_F(RunEngineTest, RangeFieldChecksGiveTheirMessagesAndFixTheFields) {
    // Non-digit and empty input both give a message; this one asks for focus back on edit1.
    auto m = engine->edit1Exit("1a");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->caption, "Input Error");
    EXPECT_EQ(m->text, gb("只可以输入数字"));
    EXPECT_EQ(m->after, UserMessage::After::FocusEdit1);
    EXPECT_TRUE(engine->edit1Exit("").has_value());

    m = engine->edit2Exit("9999");  // the catalogue holds 100 records
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text, gb("您输入的数字大于总数"));
    // An end above the record count is lowered to the count.
    EXPECT_EQ(engine->edit2(), "100");

    EXPECT_FALSE(engine->edit2Exit("20"));
    // A start above the end is refused and edit1 is set back to 1. edit3 then holds 20, the number
    // of records from 1 to 20.
    m = engine->edit1Exit("30");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text, gb("结束序号必须大于开始序号"));
    EXPECT_EQ(engine->edit1(), "1");
    EXPECT_EQ(engine->edit3(), "20");

    EXPECT_FALSE(engine->edit1Exit("0"));  // names no row: raised to 1
    EXPECT_EQ(engine->edit1(), "1");
}

TEST_F(RunEngineTest, StartRefusesABackwardRangeAndABadProfileWithoutTouchingTheCounters) {
    EXPECT_FALSE(engine->edit1Exit("8"));
    EXPECT_FALSE(engine->edit2Exit("7"));  // the end check does not compare with the start
    // The start check does compare the two ends, so 8..7 is refused, with a message that returns
    // the user to the submission page.
    auto r = engine->start();
    EXPECT_EQ(r.outcome, Outcome::InputError);
    EXPECT_EQ(r.message->text, gb("结束序号必须大于开始序号"));
    EXPECT_EQ(r.message->after, UserMessage::After::SubmissionPage);

    setRange(1, 3);
    profileOk = false;
    r = engine->start();
    EXPECT_EQ(r.outcome, Outcome::ProfileError);
    EXPECT_EQ(r.message->caption, gb("网站信息漏填"));
    EXPECT_EQ(r.message->after, UserMessage::After::ProfilePage);
    // A refused start leaves the engine idle, marks the profile as not ok, and starts no client.
    EXPECT_FALSE(engine->busy());
    EXPECT_FALSE(engine->profileok());
    EXPECT_EQ(engine->counters().postingTo, 0);
    EXPECT_TRUE(clients.startedTags.empty());
}

// ---- Scheduling ----

TEST_F(RunEngineTest, RangeOfOneSendsExactlyThatRecord) {
    // The range 5..5 starts only record 5 (tag 1004) and marks its row as submitting and in
    // progress.
    startRun(5, 5);
    EXPECT_EQ(clients.startedTags, std::vector<int>{1004});
    EXPECT_EQ(engine->counters().postingTo, 1);
    EXPECT_EQ(engine->rows()[4].status, kStatusSubmitting);
    EXPECT_EQ(image(5), RowImage::InProgress);
    answerAll(200);
    EXPECT_EQ(finishedRuns, 1);
}

TEST_F(RunEngineTest, RefillRuleWaitsForTwoFreeSlotsThenFillsToTheLimit) {
    // With limit 10, the first ten records start at once, and the total bar advances by one for
    // each start.
    startRun(1, 30, 10);
    EXPECT_EQ(runningRecords(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(engine->counters().sending, 10);
    EXPECT_EQ(engine->counters().totalbar.position, 10);

    // One completion leaves 9 running, and nothing refills until at most limit minus 2 run. The
    // second completion brings the count to 8, and the engine fills back to 10 with records 11 and
    // 12.
    clients.answer(3, 200);
    loop.runPending();
    EXPECT_EQ(engine->running(), 9);  // one free slot is not enough
    clients.answer(1, 200);
    loop.runPending();
    EXPECT_EQ(engine->running(), 10);
    EXPECT_EQ(clients.startedTags.size(), 12u);
    EXPECT_EQ(clients.startedTags.back(), 1011);  // record 12

    // The limit is read afresh: raising it ends the wait at once.
    clients.answer(5, 200);
    loop.runPending();
    EXPECT_EQ(engine->running(), 9);
    // 9 running is at most 12 minus 2, so raising the limit fills to 12 without waiting for
    // another completion.
    engine->setConnections(12);
    EXPECT_EQ(engine->running(), 12);
}

TEST_F(RunEngineTest, SmallLimitsResumeWhenFewerThanTheLimitRun) {
    // For limits 1 and 2, limit minus 2 is not positive, yet one completion still refills, so
    // running fewer than the limit is enough here.
    for (int limit : {1, 2}) {
        SCOPED_TRACE(limit);
        startRun(1, 6, limit);
        EXPECT_EQ(engine->running(), limit);
        clients.answer(runningRecords().front(), 200);
        loop.runPending();
        EXPECT_EQ(engine->running(), limit);
        answerAll(200);
        EXPECT_EQ(engine->counters().success, 6);
        EXPECT_FALSE(engine->busy());
    }
    EXPECT_EQ(finishedRuns, 2);
}

TEST_F(RunEngineTest, OutcomeIsFailureOnlyFor403And404) {
    // 0, 3xx and 5xx all count as success; only 403 and 404 fail.
    const std::vector<std::pair<int, bool>> cases = {{200, true},  {500, true},  {501, true}, {302, true},
                                                     {403, false}, {404, false}, {0, true}};
    // A limit of 100 starts all seven records together. They are answered in table order, so 403
    // and 404 land on records 5 and 6.
    startRun(1, static_cast<int>(cases.size()), 100);
    for (std::size_t i = 0; i < cases.size(); ++i) clients.answer(static_cast<int>(i) + 1, cases[i].first);
    loop.runPending();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first);
        const int n = static_cast<int>(i) + 1;
        EXPECT_EQ(image(n), cases[i].second ? RowImage::Success : RowImage::Failure);
        EXPECT_EQ(engine->rows()[n - 1].status, cases[i].second ? kStatusSuccess : kStatusFail);
    }
    EXPECT_EQ(engine->counters().success, 5);
    EXPECT_EQ(engine->counters().failed, 2);
    // The failures are listed in the fail memo and enable resubmission.
    EXPECT_EQ(engine->failMemo(), (std::vector<std::string>{"5", "6"}));
    EXPECT_TRUE(engine->controls().failresub);
}

TEST_F(RunEngineTest, TimeLimitAbortsTheRequestAsAFailure) {
    // With a 26-second limit, record 2 answers while record 1 is still running at 25.999 s; record
    // 1 is aborted at 26 s and recorded as a failure.
    engine->setTimeLimit(26);
    startRun(1, 2);
    clients.answer(2, 200);
    loop.advance(25999ms);
    EXPECT_EQ(engine->running(), 1);
    loop.advance(1ms);
    EXPECT_EQ(engine->running(), 0);
    EXPECT_EQ(image(1), RowImage::Failure);
    EXPECT_EQ(engine->rows()[0].status, kStatusFail);
    // outcomes[1] is record 1, since record 2 finished first. A time-out reports status 404 with
    // timedOut set.
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_TRUE(outcomes[1].timedOut);
    EXPECT_EQ(outcomes[1].statusCode, 404);
    EXPECT_EQ(finishedRuns, 1);
}

TEST_F(RunEngineTest, AllRunningFailingAtOnceDoesNotEndTheRunWhileRowsRemain) {
    startRun(1, 25, 10);
    // All ten running requests fail together. The run goes on to the next records instead of
    // ending, so finishedRuns stays 0 and ten run again.
    for (int n = 1; n <= 10; ++n) clients.answer(n, 404);
    loop.runPending();
    EXPECT_EQ(finishedRuns, 0);
    EXPECT_TRUE(engine->busy());
    EXPECT_EQ(engine->running(), 10);
    answerAll(200);
    EXPECT_EQ(finishedRuns, 1);
    EXPECT_EQ(engine->counters().failed, 10);
    EXPECT_EQ(engine->counters().success, 15);
}

TEST_F(RunEngineTest, ProxyDrawnAfterTheAgentForEveryRequest) {
    // The proxy is applied per request only while the flag is true. A line without a colon and a
    // false flag both leave the proxy empty.
    engine->setProxies({"10.0.0.1:8080"}, true);
    startRun(1, 1);
    // Tag 1000 is the request for record 1.
    auto& first = clients.client(1000);
    EXPECT_EQ(first.proxy, "10.0.0.1");
    EXPECT_EQ(first.proxyPort, "8080");
    EXPECT_TRUE(first.agent == "agent-a " || first.agent == "agent-b ");
    answerAll(200);

    engine->setProxies({"10.0.0.1"}, true);  // no colon: a direct connection
    // The range 1..1 is still set, so the new run again uses tag 1000.
    ASSERT_TRUE(engine->start().done());
    EXPECT_EQ(clients.client(1000).proxy, "");
    answerAll(200);

    engine->setProxies({"10.0.0.1:8080"}, false);
    ASSERT_TRUE(engine->start().done());
    EXPECT_EQ(clients.client(1000).proxy, "");
}

// ---- End of run ----

TEST_F(RunEngineTest, EndOfRunOnceWithSummaryLinesStatusRecordAndControls) {
    int controlEvents = 0;
    // Counts controls-changed events, to show that the engine publishes its control state.
    engine->events.controlsChanged = [&] { ++controlEvents; };
    startRun(1, 50, 10);
    // While a run is in progress the inputs are locked, start and the connection setting are
    // disabled, and stop is enabled.
    EXPECT_TRUE(engine->controls().inputsLocked);
    EXPECT_FALSE(engine->controls().subStart);
    EXPECT_TRUE(engine->controls().stopbut);
    EXPECT_FALSE(engine->controls().connections);
    for (int guard = 0; guard < 1000 && engine->running() > 0; ++guard) {
        const int n = runningRecords().front();
        // Records 3, 7 and 44 fail; the rest succeed.
        clients.answer(n, n == 7 || n == 3 || n == 44 ? 404 : 200);
        loop.runPending();
    }
    loop.advance(60s);  // no late timer or completion ends the run again
    ASSERT_EQ(finishedRuns, 1);
    // A blank line, a 108-dash rule, the finish line, the total, then the success and failure
    // counts; the display shows the same lines.
    const std::vector<std::string> expected = {" ",
                                               std::string(108, '-'),
                                               "All Finished",
                                               "Total Submit   50  Search Engine & FFA Links ",
                                               "Success : 47",
                                               "Failed  : 3"};
    EXPECT_EQ(summary.lines, expected);
    EXPECT_EQ(engine->displayLines(), expected);
    // Failed record numbers are stored in the order they completed, each followed by CRLF, with
    // the run's range stored as strings.
    EXPECT_EQ(store.runs[0].fail, "3\r\n7\r\n44\r\n");
    EXPECT_EQ(store.runs[0].first, "1");
    EXPECT_EQ(store.runs[0].end, "50");
    EXPECT_EQ(engine->counters().sending, 0);
    EXPECT_FALSE(engine->busy());
    const Controls& c = engine->controls();
    EXPECT_FALSE(c.inputsLocked);
    EXPECT_TRUE(c.subStart);
    EXPECT_TRUE(c.failresub);
    EXPECT_FALSE(c.stopbut);
    EXPECT_FALSE(c.pausebut);
    EXPECT_TRUE(c.connections);
    EXPECT_GT(controlEvents, 0);
    // The report box is not ticked, so there is no report path.
    EXPECT_FALSE(summary.reportPath);
    // All 50 clients have been destroyed by the end of the run.
    EXPECT_EQ(clients.destroyed, 50);
}

TEST_F(RunEngineTest, RunWithoutFailuresStoresAnEmptyListAndOffersNoResubmission) {
    // A stale stored failure list is replaced: a clean run stores empty fail text and the new
    // range.
    store.runs[0] = StoredRun{"9\r\n", "1", "9"};
    startRun(2, 4);
    answerAll(200);
    EXPECT_EQ(store.runs[0].fail, "");
    EXPECT_EQ(store.runs[0].first, "2");
    EXPECT_EQ(store.runs[0].end, "4");
    EXPECT_FALSE(engine->controls().failresub);
    EXPECT_EQ(engine->resubmit().outcome, Outcome::Done);  // nothing marked: ends at once
    EXPECT_EQ(finishedRuns, 2);
    // The three requests all came from the run; the resubmission sent none.
    EXPECT_EQ(clients.startedTags.size(), 3u);
}

TEST_F(RunEngineTest, StatusTableFailureIsReportedAndTheRunStillEnds) {
    // The fake store's writes fail with a message containing "disk full". The summary carries that
    // message, and the run still ends with resubmission offered.
    store.failWrites = true;
    startRun(1, 2);
    answerAll(404);
    EXPECT_EQ(finishedRuns, 1);
    EXPECT_NE(summary.statusError.find("disk full"), std::string::npos);
    EXPECT_FALSE(engine->busy());
    EXPECT_TRUE(engine->controls().failresub);
}

// ---- Pause, stop, resubmission ----

TEST_F(RunEngineTest, PauseHoldsTimersAndResumeGivesEachAFullTimeLimit) {
    engine->setTimeLimit(26);
    startRun(1, 5, 10);
    // 20 of the 26 seconds have passed before the pause.
    loop.advance(20s);
    ASSERT_TRUE(engine->pauseClick().done());
    EXPECT_TRUE(engine->paused());
    EXPECT_TRUE(engine->controls().pauseShowsResume);
    EXPECT_TRUE(engine->controls().pausebut);
    EXPECT_FALSE(engine->controls().stopbut);
    for (int n = 1; n <= 5; ++n) EXPECT_TRUE(clients.client(999 + n).paused);
    clients.answer(2, 200);  // an answer arriving while paused is held back
    // Sixty paused seconds deliver neither the held answer nor a time-out.
    loop.advance(60s);
    EXPECT_EQ(engine->running(), 5);
    EXPECT_EQ(engine->stop().outcome, Outcome::Ignored);  // resume first

    ASSERT_TRUE(engine->pauseClick().done());
    EXPECT_FALSE(engine->paused());
    EXPECT_TRUE(engine->controls().stopbut);
    // After resume the held answer for record 2 is delivered, leaving four running.
    loop.runPending();
    EXPECT_EQ(engine->running(), 4);
    // The other four time out only a full 26 s after resume, not after the 6 s that were left
    // before the pause, and all four count as failures.
    loop.advance(25999ms);
    EXPECT_EQ(engine->running(), 4);
    loop.advance(1ms);
    EXPECT_EQ(engine->running(), 0);
    EXPECT_EQ(engine->counters().failed, 4);
    EXPECT_EQ(finishedRuns, 1);
}

TEST_F(RunEngineTest, WhilePausedTheSchedulerFillsToTheLimitThenWaitsForResume) {
    startRun(1, 20, 4);
    ASSERT_TRUE(engine->pause().done());
    // Requests started after the pause are not paused; the scheduler only waits.
    clients.answer(1, 200);  // held: it was paused
    loop.runPending();
    EXPECT_EQ(engine->running(), 4);
    ASSERT_TRUE(engine->resume().done());
    loop.runPending();
    EXPECT_EQ(engine->running(), 3);  // 3 > 4 - 2: still waiting
    // A second completion brings the count to 2, the refill point, so the engine fills back to 4.
    clients.answer(2, 200);
    loop.runPending();
    EXPECT_EQ(engine->running(), 4);
}

TEST_F(RunEngineTest, StopAbortsTheRunningAndRefusesANewRunUntilTheyHaveEnded) {
    startRun(1, 100, 10);
    // Record 4 fails before the stop, so it comes first in the stored list; the nine aborted
    // requests follow in record order.
    clients.answer(4, 404);
    loop.runPending();
    ASSERT_EQ(engine->running(), 9);
    ASSERT_TRUE(engine->stop().done());
    // stop returns at once: the engine is no longer busy but is still stopping until the aborted
    // requests' completions arrive.
    EXPECT_FALSE(engine->busy());
    EXPECT_TRUE(engine->stopping());
    EXPECT_TRUE(engine->controls().subStart);
    EXPECT_FALSE(engine->controls().failresub);
    // The aborted requests have not ended yet: no other run may take their failures.
    EXPECT_EQ(engine->start().outcome, Outcome::StillEnding);
    EXPECT_EQ(engine->resubmit().outcome, Outcome::StillEnding);
    EXPECT_EQ(engine->restoreLast().outcome, Outcome::StillEnding);
    EXPECT_EQ(engine->loadCatalog(0).outcome, Outcome::StillEnding);
    EXPECT_EQ(finishedRuns, 0);

    // The inputs are unlocked meanwhile; an edit of the range does not change what the run records.
    EXPECT_FALSE(engine->edit1Exit("60"));

    // Delivering the aborted completions ends the run; each one counts as a failure, ten in all.
    loop.runPending();
    EXPECT_EQ(clients.startedTags.size(), 10u);  // no eleventh request
    ASSERT_EQ(finishedRuns, 1);
    EXPECT_TRUE(summary.stopped);
    EXPECT_EQ(engine->counters().failed, 10);
    EXPECT_EQ(store.runs[0].fail, "4\r\n1\r\n2\r\n3\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n");
    // The stopped run covers what it started, 1 to 10: records 11 to 100 were never sent.
    EXPECT_EQ(store.runs[0].first, "1");
    EXPECT_EQ(store.runs[0].end, "10");
    EXPECT_EQ(summary.lines[3], "Total Submit   10  Search Engine & FFA Links ");
    EXPECT_EQ(image(11), RowImage::None);
    EXPECT_TRUE(engine->controls().failresub);
    // Once stopping is over, a new run may start.
    EXPECT_EQ(engine->start().outcome, Outcome::Done);
}

TEST_F(RunEngineTest, AStoppedRunStoresOnlyWhatItStartedSoRestoringItClaimsNothingUnsent) {
    // Records 3 to 100, three at a time; 3 and 4 answer (4 fails), then stop while 5 to 7 run.
    startRun(3, 100, 3);
    clients.answer(3, 200);
    clients.answer(4, 404);
    loop.runPending();
    // The last running tag belongs to record 7, the third of records 5 to 7.
    ASSERT_EQ(engine->runningTags().back(), (7 + 999));
    ASSERT_TRUE(engine->stop().done());
    loop.runPending();
    ASSERT_EQ(finishedRuns, 1);
    // The stored end is the last record started, so records that were never sent are not claimed
    // as successes on restore.
    EXPECT_EQ(store.runs[0], (StoredRun{"4\r\n5\r\n6\r\n7\r\n", "3", "7"}));
    EXPECT_EQ(summary.lines[3], "Total Submit   5  Search Engine & FFA Links ");
    EXPECT_EQ(summary.lines[4], "Success : 1");
    EXPECT_EQ(summary.lines[5], "Failed  : 4");

    // Restored after a restart: five targets, one success, four failures; only those four go again.
    clients.startedTags.clear();
    // Restoring rebuilds the counters from the range and the fail list: 3..7 gives five targets,
    // four listed failures and one success. Record 8 stays unmarked.
    ASSERT_TRUE(engine->restoreLast().done());
    EXPECT_EQ(engine->counters().postingTo, 5);
    EXPECT_EQ(engine->counters().success, 1);
    EXPECT_EQ(engine->counters().failed, 4);
    EXPECT_EQ(image(8), RowImage::None);
    answerAll(200);
    EXPECT_EQ(clients.startedTags, (std::vector<int>{(4 + 999), (5 + 999), (6 + 999), (7 + 999)}));
    // The resubmission's successes empty the stored fail list, while the range stays 3..7.
    EXPECT_EQ(store.runs[0], (StoredRun{"", "3", "7"}));
}

TEST_F(RunEngineTest, ResubmissionSendsOnlyFailedRowsAndMovesTheCounters) {
    startRun(1, 10, 10);
    for (int n = 1; n <= 10; ++n) clients.answer(n, n == 3 ? 404 : n == 7 ? 403 : 200);
    loop.runPending();
    ASSERT_EQ(finishedRuns, 1);
    ASSERT_EQ(engine->counters().failed, 2);
    // Resubmission leaves the total bar where it was and keeps postingTo at the size of the run.
    const int totalBefore = engine->counters().totalbar.position;
    clients.startedTags.clear();

    ASSERT_TRUE(engine->resubmit().done());
    EXPECT_TRUE(engine->resubmitting());
    // Only records 3 and 7, tags 1002 and 1006, are sent.
    EXPECT_EQ(clients.startedTags, (std::vector<int>{1002, 1006}));
    EXPECT_EQ(engine->counters().totalbar.position, totalBefore);
    EXPECT_EQ(engine->counters().postingTo, 10);
    clients.answer(3, 200);
    clients.answer(7, 404);
    loop.runPending();
    ASSERT_EQ(finishedRuns, 2);
    // Record 3 moves from failed to success; record 7 stays failed and is the only stored failure.
    EXPECT_EQ(engine->counters().success, 9);
    EXPECT_EQ(engine->counters().failed, 1);
    EXPECT_EQ(engine->counters().failbar.position, 1);
    EXPECT_EQ(store.runs[0].fail, "7\r\n");
    EXPECT_EQ(summary.lines[4], "Success : 9");
    EXPECT_EQ(summary.lines[5], "Failed  : 1");
    EXPECT_TRUE(engine->controls().failresub);
    EXPECT_FALSE(engine->resubmitting());
}

// ---- Catalogue load and last results ----

TEST_F(RunEngineTest, LoadFillsRowsAndTheRangeAndPublishesThemAtOnce) {
    targets.catalogs[2] = {FakeTargets::make("  Example  ", "whatever")};
    for (int n = 2; n <= 12; ++n) targets.catalogs[2].push_back(FakeTargets::make("x", "y"));
    targets.catalogs[2][11] = FakeTargets::make("  Example  ", gb("中国"));
    store.runs[2] = StoredRun{"3\r\n", "1", "12"};
    int resets = 0, rowEvents = 0;
    engine->events.rowsReset = [&] { ++resets; };
    engine->events.rowChanged = [&](int) { ++rowEvents; };
    // Loading publishes one reset and no per-row events.
    ASSERT_TRUE(engine->loadCatalog(2).done());
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(rowEvents, 0);
    ASSERT_EQ(engine->rows().size(), 12u);
    // A caption is the record number in parentheses followed by the trimmed name.
    EXPECT_EQ(engine->rows()[11].caption, "(12)Example");
    for (const auto& row : engine->rows()) {
        EXPECT_EQ(row.region, gb("美国/加拿大"));
        EXPECT_EQ(row.image, RowImage::None);
        EXPECT_EQ(row.status, "");
    }
    // The range covers the whole catalogue. The stored run for catalogue 2 enables openlast and
    // fills the fail memo.
    EXPECT_EQ(engine->edit1(), "1");
    EXPECT_EQ(engine->edit2(), "12");
    EXPECT_EQ(engine->edit3(), "12");
    EXPECT_EQ(engine->bcount(), 12);
    EXPECT_TRUE(engine->controls().openlast);
    EXPECT_EQ(engine->failMemo(), std::vector<std::string>{"3"});
    EXPECT_EQ(engine->listedcatalog(), 2);

    // An empty catalogue gives no rows, an end of 0 and no openlast, and a start is refused as an
    // input error.
    targets.catalogs[1] = {};
    ASSERT_TRUE(engine->loadCatalog(1).done());
    EXPECT_TRUE(engine->rows().empty());
    EXPECT_EQ(engine->edit2(), "0");
    EXPECT_EQ(engine->bcount(), 0);
    EXPECT_FALSE(engine->controls().openlast);
    EXPECT_EQ(engine->start().outcome, Outcome::InputError);

    // A catalogue number with no data, or an unreadable record, makes the load fail.
    EXPECT_EQ(engine->loadCatalog(7).outcome, Outcome::Failed);
    targets.unreadable = {1};
    EXPECT_EQ(engine->loadCatalog(0).outcome, Outcome::Failed);
}

TEST_F(RunEngineTest, RestoreLastMarksRowsFillsCountersAndResubmitsTheFailures) {
    // The stored start " 1 " is trimmed before use.
    store.runs[0] = StoredRun{"3\r\n17\r\n", " 1 ", "50"};
    ASSERT_TRUE(engine->restoreLast().done());
    EXPECT_EQ(engine->edit1(), "1");
    EXPECT_EQ(engine->edit2(), "50");
    EXPECT_EQ(engine->edit3(), "50");
    // Every row in the range that is not in the fail list is marked success. The failed rows are
    // resubmitted at once, so record 3 shows submitting.
    for (int n = 1; n <= 50; ++n) {
        if (n == 3 || n == 17) continue;
        EXPECT_EQ(engine->rows()[n - 1].status, kStatusSuccess) << n;
    }
    EXPECT_EQ(engine->rows()[2].status, kStatusSubmitting);
    EXPECT_EQ(engine->counters().postingTo, 50);
    EXPECT_EQ(engine->counters().success, 48);
    EXPECT_EQ(engine->counters().failed, 2);
    // Tags 1002 and 1016 are records 3 and 17.
    EXPECT_EQ(clients.startedTags, (std::vector<int>{1002, 1016}));
    EXPECT_TRUE(engine->resubmitting());
    answerAll(200);
    EXPECT_EQ(engine->counters().success, 50);
    EXPECT_EQ(engine->counters().failed, 0);
}

TEST_F(RunEngineTest, RestoreLastSkipsUnusableStoredDataWithALogLine) {
    // The bad entry "abc", the out-of-range 999 and the repeated 3 each give a notice, which
    // leaves a single failure.
    store.runs[0] = StoredRun{"3\r\nabc\r\n999\r\n3\r\n", "1", "20"};
    ASSERT_TRUE(engine->restoreLast().done());
    EXPECT_EQ(notices.size(), 3u);
    EXPECT_EQ(engine->counters().failed, 1);
    EXPECT_EQ(clients.startedTags, std::vector<int>{1002});
    answerAll(200);

    // A range beyond the list, or no stored range at all, restores nothing and leaves it idle.
    notices.clear();
    clients.startedTags.clear();
    // An end beyond the 100 records, an empty start and a non-numeric start each restore nothing.
    // Only two of the three cases write a notice.
    for (const StoredRun& stored :
         {StoredRun{"5\r\n", "1", "500"}, StoredRun{"5\r\n", "", "10"}, StoredRun{"5\r\n", "x", "10"}}) {
        store.runs[0] = stored;
        EXPECT_EQ(engine->restoreLast().outcome, Outcome::Ignored);
        EXPECT_FALSE(engine->busy());
    }
    EXPECT_TRUE(clients.startedTags.empty());
    EXPECT_EQ(notices.size(), 2u);

    profileOk = false;  // the marks stay and resubmission stays offered
    store.runs[0] = StoredRun{"4\r\n", "1", "5"};
    // The profile check comes after the marking: record 4 shows failure and resubmission is
    // offered, but nothing starts.
    EXPECT_EQ(engine->restoreLast().outcome, Outcome::ProfileError);
    EXPECT_EQ(image(4), RowImage::Failure);
    EXPECT_TRUE(engine->controls().failresub);
    EXPECT_FALSE(engine->busy());
}

TEST_F(RunEngineTest, UnreadableRecordDuringARunFailsThatTargetOnly) {
    // Record 2 cannot be read, so it fails without a request while the other two run normally.
    targets.unreadable = {2};
    startRun(1, 3);
    loop.runPending();
    EXPECT_EQ(image(2), RowImage::Failure);
    answerAll(200);
    EXPECT_EQ(engine->counters().failed, 1);
    EXPECT_EQ(engine->counters().success, 2);
    EXPECT_EQ(finishedRuns, 1);
}

// ---- Report through the engine ----

TEST_F(RunEngineTest, ReportIsWrittenAtTheEndOfARunWhenTicked) {
    // The picture's source is the installed folder; its bytes only need to be copied.
    ASSERT_TRUE(writeFileAtomic(installed / "pomwix.gif", "GIF89a banner"));
    engine->reportbox = true;
    // A fixed wall clock keeps the report's date stable.
    engine->wallClock = [] { return std::chrono::system_clock::from_time_t(1'800'000'000); };
    startRun(1, 3);
    clients.answer(1, 200);
    clients.answer(2, 404);
    clients.answer(3, 200);
    loop.runPending();
    ASSERT_TRUE(summary.reportPath);
    EXPECT_EQ(*summary.reportPath, dir.path() / "report.htm");
    auto page = readFile(*summary.reportPath);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->substr(page->size() - 9), "</html>\r\n");
    EXPECT_NE(page->find(gb("登录失败 ")), std::string::npos);
    EXPECT_NE(page->find("Target 2  </span>"), std::string::npos);  // untrimmed `dvnam`
    EXPECT_NE(page->find("<img src=\"pomwix.gif\""), std::string::npos);
    // The page's picture is placed beside it; one already there is left alone.
    EXPECT_EQ(readFile(dir / "pomwix.gif").value(), "GIF89a banner");
    // A picture already in the data folder is kept when the next report is written.
    ASSERT_TRUE(writeFileAtomic(dir / "pomwix.gif", "GIF89a the user's own"));
    ASSERT_TRUE(engine->start().done());
    answerAll(200);
    ASSERT_EQ(finishedRuns, 2);
    EXPECT_EQ(readFile(dir / "pomwix.gif").value(), "GIF89a the user's own");
}

TEST_F(RunEngineTest, ReportThatCannotBeWrittenLeavesTheOtherEndStepsRunning) {
    // With the data folder gone, writing the report fails, yet the store, the controls and the
    // idle state are still updated.
    std::filesystem::remove_all(dir.path());  // the data folder is gone
    engine->reportbox = true;
    startRun(1, 2);
    answerAll(404);
    ASSERT_EQ(finishedRuns, 1);
    EXPECT_FALSE(summary.reportPath);
    EXPECT_FALSE(summary.reportError.empty());
    EXPECT_EQ(store.runs[0].fail, "1\r\n2\r\n");
    EXPECT_TRUE(engine->controls().failresub);
    EXPECT_FALSE(engine->busy());
}

TEST_F(RunEngineTest, EngineClosedMidRunLeavesNoLateCallbackBehind) {
    startRun(1, 20, 5);
    clients.answer(1, 200);  // a completion already posted
    engine->abortAll();      // as the window's close does
    engine.reset();
    loop.advance(60s);  // posted completions and timers find nothing to call
    // Every client was destroyed along with the engine.
    EXPECT_TRUE(clients.live.empty());
    EXPECT_EQ(finishedRuns, 0);
}

TEST(RowChangeBatch, MergesRowsIntoContiguousSpans) {
    RowChangeBatch batch;
    // Rows given out of order and repeated merge into the inclusive spans 3..5 and 9..11, and
    // taking the spans empties the batch.
    for (int row : {5, 3, 4, 9, 3, 11, 10}) batch.add(row);
    EXPECT_EQ(batch.takeSpans(), (std::vector<std::pair<int, int>>{{3, 5}, {9, 11}}));
    EXPECT_TRUE(batch.empty());
}

}  // namespace
}  // namespace pomwix
