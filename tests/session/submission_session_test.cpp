// A whole submission run driven through the session, as a front end drives it: open a data folder,
// load a catalogue of loopback targets, run, resubmit, and restore the stored run in a new session.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/dbf_table.h"
#include "platform/files.h"
#include "platform/event_loop.h"
#include "support/manual_event_loop.h"
#include "platform/http_transport.h"
#include "session/submission_session.h"
#include "submit/target_record.h"
#include "support/loopback_server.h"
#include "support/site_profiles.h"
#include "support/run_process.h"

namespace pomwix {
namespace {

using namespace std::chrono_literals;
using test::httpResponse;
using test::LoopbackServer;
using test::ReceivedRequest;

using test::completeProfile;

// Records what a page would show: every event, in order.
struct Recorder final : SubmissionObserver {
    // The observer subscribes while it is being built and holds the returned Subscription; ending
    // or destroying that Subscription is how a later test stops the calls.
    explicit Recorder(SubmissionSession& s) : subscription(s.subscribe(*this)) {}
    void rowsAboutToReset() override { events.push_back("aboutToReset"); }
    void rowsReset() override { events.push_back("reset"); }
    // Row changes are only counted, so `events` keeps just the order of resets and the end of the
    // run.
    void rowChanged(int) override { ++rowChanges; }
    void targetFinished(const TargetOutcome& o) override { outcomes.push_back(o); }
    void runFinished(const RunSummary& s) override {
        events.push_back("finished");
        summaries.push_back(s);
    }
    std::vector<std::string> events;
    std::vector<TargetOutcome> outcomes;
    std::vector<RunSummary> summaries;
    int rowChanges = 0;
    // Declared last, so it is destroyed before the vectors its callbacks write into.
    Subscription subscription;
};

class SubmissionSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each record gets one value per entry of catalogFields(), in that order; any field not
        // named below stays an empty string.
        std::vector<std::vector<std::string>> records;
        const auto add = [&](const std::string& name, const std::string& address) {
            std::vector<std::string> values(catalogFields().size());
            for (std::size_t f = 0; f < catalogFields().size(); ++f) {
                const std::string& field = catalogFields()[f].name;
                if (field == "DVNAM") values[f] = name;
                if (field == "LOCAL") values[f] = "USA";
                if (field == "DVACT") values[f] = substituteAddress(address);
                if (field == "METHOD") values[f] = "POST";
                if (field == "URL") values[f] = "u";
            }
            records.push_back(std::move(values));
        };
        // Records 1 and 3 point at the server that answers 200, and record 2 at the one that
        // answers `forbiddenStatus`. With 403, record 2 is the run's only failure.
        add("OK", ok.url("/add"));
        add("Forbidden", forbidden.url("/add"));
        add("OK again", ok.url("/again"));
        const TableKeys keys = tableKeys(HiddenTextSettings::defaults());
        std::filesystem::create_directories(dir / "data");
        // The table is written straight into data/eng-engine.dbf with the target key from the
        // default hidden-text settings, so the session reads it only if it uses the same key.
        ASSERT_TRUE(DbfTable::write(dir / "data" / "eng-engine.dbf", catalogFields(), records, keys.targetKey));
    }

    std::unique_ptr<SubmissionSession> open() {
        auto session =
            SubmissionSession::open(loop, transport, {.dataDir = dir / "data", .firstCatalog = CatalogId::Eng});
        // A failed open is recorded here and comes back as nullptr, so callers only need
        // ASSERT_TRUE on the pointer.
        EXPECT_TRUE(session) << (session ? "" : session.error().message);
        return session ? std::move(*session) : nullptr;
    }
    bool runToEnd(SubmissionSession& s) {
        // Drives the manual loop until the session is neither busy nor has a run active. It
        // returns false if 10 seconds pass first.
        return loop.runUntil([&] { return !s.busy() && !s.runActive(); }, 10s);
    }

    test::TempDir dir;
    // Atomic because the server's handler reads it while the test changes it between the two
    // sessions.
    std::atomic<int> forbiddenStatus{403};
    LoopbackServer ok{[](const ReceivedRequest&, LoopbackServer&) { return httpResponse(200, "ok"); }};
    LoopbackServer forbidden{
        [this](const ReceivedRequest&, LoopbackServer&) { return httpResponse(forbiddenStatus.load(), "no"); }};
    ManualEventLoop loop;
    HttpTransport transport{loop};
};

TEST_F(SubmissionSessionTest, RunResubmissionAndRestoredRunThroughTheSession) {
    auto session = open();
    ASSERT_TRUE(session);
    Recorder seen(*session);

    // Loading announces the replacement before it happens and the new rows after.
    ASSERT_TRUE(session->loadCatalog(CatalogId::Eng).done());
    EXPECT_EQ(seen.events, (std::vector<std::string>{"aboutToReset", "reset"}));
    ASSERT_EQ(session->rows().size(), 3u);
    // The caption puts the record number in parentheses, so row index 1 is record 2.
    EXPECT_EQ(session->rows()[1].caption, "(2)Forbidden");
    EXPECT_EQ(session->bcount(), 3);
    EXPECT_EQ(session->edit2(), "3");
    EXPECT_EQ(session->listedCatalog(), CatalogId::Eng);
    EXPECT_FALSE(session->controls().openlast);

    session->setProfile(completeProfile());
    ASSERT_TRUE(session->start().done());
    EXPECT_TRUE(session->busy());
    EXPECT_EQ(session->targetsInRun(), 3);
    ASSERT_TRUE(runToEnd(*session));
    ASSERT_EQ(seen.summaries.size(), 1u);
    // Traced: 200 and 200 from the first server and 403 from the second give two successes and one
    // failure.
    EXPECT_EQ(session->counters().success, 2);
    EXPECT_EQ(session->counters().failed, 1);
    EXPECT_EQ(session->rows()[1].image, RowImage::Failure);
    EXPECT_EQ(session->targetsLeft(), 0);
    EXPECT_TRUE(session->controls().failresub);

    auto stored = session->storedRun(CatalogId::Eng);
    ASSERT_TRUE(stored);
    // The stored run keeps first and end as record-number strings and fail as record numbers, each
    // ending in CRLF. Here only record 2 failed.
    EXPECT_EQ(stored->first, "1");
    EXPECT_EQ(stored->end, "3");
    EXPECT_EQ(stored->fail, "2\r\n");

    // An address edit withdraws the resubmission of this run's failures.
    session->siteAddressChanged();
    EXPECT_FALSE(session->controls().failresub);

    // A new session (a restart) restores the stored run and resends only the failure.
    seen.subscription.reset();
    session.reset();
    // From now on the second server accepts, so the resent record succeeds.
    forbiddenStatus = 200;
    session = open();
    ASSERT_TRUE(session);
    Recorder again(*session);
    ASSERT_TRUE(session->loadCatalog(CatalogId::Eng).done());
    // Openlast is enabled only because this folder already holds a stored run with a failure.
    EXPECT_TRUE(session->controls().openlast);
    session->setProfile(completeProfile());
    ASSERT_TRUE(session->restoreLast().done());
    EXPECT_EQ(session->targetsInRun(), 1);
    ASSERT_TRUE(runToEnd(*session));
    ASSERT_EQ(again.outcomes.size(), 1u);
    EXPECT_EQ(again.outcomes[0].recordNumber, 2);
    EXPECT_TRUE(again.outcomes[0].success);
    // The two successes from the first session carry over into the restored run, and the resent
    // record makes three.
    EXPECT_EQ(session->counters().success, 3);
    // The resend went to the other server, so this one still counts only the first session's two
    // requests.
    EXPECT_EQ(ok.requestCount(), 2u);
    EXPECT_EQ(session->storedRun(CatalogId::Eng)->fail, "");
}

TEST_F(SubmissionSessionTest, ARefusedStartSaysWhyAndSendsNothing) {
    auto session = open();
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->loadCatalog(CatalogId::Eng).done());
    const CommandResult refused = session->start();  // the profile is empty
    // An empty profile is refused before any request, and the message sends the user to the
    // profile page.
    EXPECT_EQ(refused.outcome, CommandResult::Outcome::ProfileError);
    ASSERT_TRUE(refused.message);
    EXPECT_EQ(refused.message->after, UserMessage::After::ProfilePage);
    EXPECT_FALSE(session->busy());
    EXPECT_EQ(ok.requestCount(), 0u);
}

TEST_F(SubmissionSessionTest, AnObserverThatGoesAwayIsNoLongerCalled) {
    auto session = open();
    ASSERT_TRUE(session);
    auto first = std::make_unique<Recorder>(*session);
    Recorder second(*session);
    first.reset();  // its subscription ends with it
    ASSERT_TRUE(session->loadCatalog(CatalogId::Eng).done());
    // Only the remaining observer sees the load's two events, aboutToReset and reset.
    EXPECT_EQ(second.events.size(), 2u);
}

TEST_F(SubmissionSessionTest, AFolderThatCannotHoldTheTablesIsAnErrorNamingIt) {
    // A plain file where the data folder should be; opening must fail with the path in the
    // message.
    ASSERT_TRUE(writeFileAtomic(dir / "file", "x"));
    auto session = SubmissionSession::open(loop, transport, {.dataDir = dir / "file"});
    ASSERT_FALSE(session);
    EXPECT_NE(session.error().message.find((dir / "file").string()), std::string::npos) << session.error().message;
}

}  // namespace
}  // namespace pomwix
