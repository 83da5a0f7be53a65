// The run lock as the front ends meet it through SubmissionSession: two sessions on one data
// folder (two windows, or a window and the CLI) never run at once, and a run whose result could
// not be written does not start.
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/codepage.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/http_transport.h"
#include "session/submission_session.h"
#include "submit/catalog_csv.h"
#include "submit/run_lock.h"
#include "support/loopback_server.h"
#include "support/site_profiles.h"
#include "support/run_process.h"

namespace pomwix {
namespace {

using namespace std::chrono_literals;

using test::completeProfile;

// Quits the loop when a run has ended.
class EndWatcher final : public SubmissionObserver {
public:
    EndWatcher(SubmissionSession& session, PlainEventLoop& loop)
        : loop_(loop), subscription_(session.subscribe(*this)) {}
    void runFinished(const RunSummary&) override {
        ++finished;
        loop_.quit();
    }
    int finished = 0;

private:
    PlainEventLoop& loop_;
    Subscription subscription_;
};

class SessionRunLock : public ::testing::Test {
protected:
    void SetUp() override {
        auto rows = catalogRowsFromCsv("dvnam,dvact,method,url\r\nOK," + server.url("/add") + ",POST,u\r\n");
        ASSERT_TRUE(rows) << rows.fault().text();
        ASSERT_TRUE(writeCatalogTable(dir.path(), CatalogId::Eng, *rows, tableKeys(HiddenTextSettings::defaults())));
    }
    std::unique_ptr<SubmissionSession> open() {
        auto session = SubmissionSession::open(
            loop, transport,
            SubmissionSessionOptions{.dataDir = dir.path(), .pictureDir = dir.path(), .firstCatalog = CatalogId::Eng});
        EXPECT_TRUE(session) << session.error().message;
        if (!session) return nullptr;
        EXPECT_TRUE((*session)->loadCatalog(CatalogId::Eng).done());
        (*session)->setProfile(completeProfile());
        return std::move(*session);
    }

    test::TempDir dir;
    test::LoopbackServer server{
        [](const test::ReceivedRequest&, test::LoopbackServer&) { return test::httpResponse(200, "ok"); }};
    PlainEventLoop loop;
    HttpTransport transport{loop};
};

TEST_F(SessionRunLock, ASecondSessionIsRefusedNamingTheHolderUntilTheRunIsRecorded) {
    auto window = open();
    auto other = open();
    ASSERT_TRUE(window && other);
    EndWatcher windowEnds(*window, loop);
    EndWatcher otherEnds(*other, loop);

    ASSERT_TRUE(window->start().done());
    const CommandResult refused = other->start();
    EXPECT_EQ(refused.outcome, CommandResult::Outcome::Locked);
    ASSERT_TRUE(refused.message);
    EXPECT_EQ(gbkToUtf8Lossy(refused.message->caption), "数据文件夹正在使用");
    EXPECT_NE(gbkToUtf8Lossy(refused.message->text).find("进程号 " + std::to_string(::getpid())), std::string::npos);
    EXPECT_EQ(other->restoreLast().outcome, CommandResult::Outcome::Locked);
    EXPECT_EQ(other->resubmit().outcome, CommandResult::Outcome::Locked);

    loop.run();  // until the window's run has ended
    ASSERT_EQ(windowEnds.finished, 1);
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(other->storedRun(CatalogId::Eng)->end, "1");  // the other session sees it at once
    ASSERT_TRUE(other->start().done());
    loop.run();
    EXPECT_EQ(otherEnds.finished, 1);
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_TRUE(RunLock::acquire(dir.path()));  // nobody holds it any more
}

TEST_F(SessionRunLock, AReportThatCannotBeWrittenStopsTheRunBeforeTheFirstRequest) {
    auto session = open();
    ASSERT_TRUE(session);
    std::filesystem::create_directory(dir / "report.htm");
    session->setReport(true);
    const CommandResult refused = session->start();
    EXPECT_EQ(refused.outcome, CommandResult::Outcome::Failed);
    EXPECT_NE(refused.error.find("report.htm"), std::string::npos) << refused.error;
    EXPECT_FALSE(session->busy());
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(RunLock::acquire(dir.path()));  // given back at once
}

}  // namespace
}  // namespace pomwix
