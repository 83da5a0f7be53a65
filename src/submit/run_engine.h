// The submission run engine: the run state of the main window and its commands (start, pause,
// resume, stop, abort all, resubmit the failed rows, restore the last results, load a catalogue),
// the scheduler that keeps up to the chosen number of requests in flight, the evaluation of every
// answer and the end-of-run steps.
//
// Threading: everything here runs on the event loop's thread. The engine never waits: a command
// does its work and returns; completions and time-outs arrive later as loop events, and every
// handler re-reads the run state. The front end (GUI or CLI) calls the commands, shows the messages
// they return, and follows the events below. Texts handed out (captions, messages, log lines) are
// code page 936 bytes unless said otherwise.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_loop.h"
#include "submit/http_client.h"
#include "platform/paths.h"
#include "platform/result.h"
#include "profile/profile_check.h"
#include "profile/site_profile.h"
#include "submit/engine_list.h"
#include "submit/request_builder.h"
#include "submit/stored_run.h"
#include "submit/target_record.h"

namespace pomwix {

// The open target table, as the engine needs it. The catalogue module's Catalog satisfies it
// through CatalogTargetSource (run_parts.h).
// Catalogue numbers (`catalog`, `listedcatalog`) are those of CatalogId: 0 Chinese engines,
// 1 English engines, 2 FFA pages.
class TargetSource {
public:
    virtual ~TargetSource() = default;
    virtual int catalog() const = 0;
    // Close the table and open the other catalogue's file.
    virtual Status switchTo(int catalog) = 0;
    virtual int recordCount() const = 0;
    // 1-based record number.
    virtual Result<TargetRecord> record(int recordNumber) const = 0;
};

// The status table, as the engine needs it.
class RunStore {
public:
    virtual ~RunStore() = default;
    virtual Result<StoredRun> read(int catalog) const = 0;
    // Rewrites the catalogue's three fields; the other catalogues' fields keep their values.
    virtual Status record(int catalog, const StoredRun& run) = 0;
};

// Builds each target's request onto a fresh client.
class RequestPreparer {
public:
    virtual ~RequestPreparer() = default;
    // At the start of every run: the profile of the run (its keyword snapshot is taken here).
    virtual void beginRun(const SiteProfile& profile) = 0;
    // Fills url, reference, agent, body and content of `client` for `record`; returns the method.
    virtual HttpMethod prepare(const TargetRecord& record, int catalog, std::string_view agent, HttpClient& client) = 0;
};

// A message box for the front end: caption and text, and where the window turns afterwards.
struct UserMessage {
    enum class After { Nothing, FocusEdit1, FocusEdit2, SubmissionPage, ProfilePage };
    std::string caption;  // code page 936
    std::string text;     // code page 936
    After after = After::Nothing;
};

// What a command did.
struct CommandResult {
    enum class Outcome {
        Done,          // the command acted (a run started, the catalogue loaded, ...)
        Ignored,       // nothing to do in this state (a run is busy, nothing runs, ...)
        StillEnding,   // refused: the stopped run's requests have not all ended yet
        InputError,    // a range check failed: `message`
        ProfileError,  // the profile check failed: `message`
        Failed,        // a table could not be read: `error`
        Locked,        // refused: another run holds the data folder (`message` names its process)
    };
    Outcome outcome = Outcome::Done;
    std::optional<UserMessage> message;
    std::string error;  // UTF-8, for Failed
    bool done() const { return outcome == Outcome::Done; }
};

// A progress bar: maximum and position (the position stays within 0..max).
struct Bar {
    int max = 100;
    int position = 0;
};

// The counters and bars of the submission page.
struct RunCounters {
    int postingTo = 0;  // `posting_to`: targets of the run
    int sending = 0;    // `sending`: requests running
    int success = 0;
    int failed = 0;
    Bar totalbar, threadbar, successbar, failbar;
};

// The enabled state of the commands and the lock of the window's inputs. The menu commands follow
// their buttons (N3 pausebut, N4 failresub, N5 stopbut).
struct Controls {
    bool inputsLocked = false;  // edits read-only, push buttons and up-downs disabled
    bool subStart = true;
    bool pausebut = false;
    bool pauseShowsResume = false;  // caption "恢 复" (N3 "恢复") instead of "暂 停" (N3 "暂停")
    bool stopbut = false;
    bool failresub = false;
    bool openlast = false;
    bool connections = true;  // the up-down of the concurrency limit
};

// How one target ended, for the front end's progress display.
struct TargetOutcome {
    int recordNumber = 0;
    bool success = false;
    int statusCode = 0;
    std::string reason;  // why a request failed below HTTP, UTF-8; empty when the server answered
    bool timedOut = false;
    std::string finalUrl;  // the address that answered, after redirects; empty without an answer
};

// The end of a run.
struct RunSummary {
    std::vector<std::string> lines;                   // the end-of-run lines of the run log
    bool stopped = false;                             // the user stopped the run
    std::optional<std::filesystem::path> reportPath;  // the report written, for the front end to open
    std::string reportError;                          // UTF-8; the report was asked for and could not be written
    std::string statusError;                          // UTF-8; the status table could not be written
};

// Events for the front end. Each may be left empty. They run on the loop thread, from inside the
// engine: a handler must not call back into the engine's commands synchronously (post instead).
struct RunEvents {
    std::function<void()> rowsAboutToReset;   // the whole list is about to be replaced
    std::function<void()> rowsReset;          // the whole list was replaced
    std::function<void(int row)> rowChanged;  // image or status of one row changed
    std::function<void()> countersChanged;
    std::function<void()> controlsChanged;
    std::function<void()> displayChanged;  // the run log's lines changed
    std::function<void(const TargetOutcome&)> targetFinished;
    std::function<void(const std::string&)> notice;  // a diagnostic line, UTF-8
    std::function<void(const RunSummary&)> runFinished;
};

// What the engine is built from; every reference must outlive the engine.
struct RunEngineParts {
    EventLoop& loop;
    HttpClientFactory& clients;
    TargetSource& targets;
    RunStore& store;
    RequestPreparer& preparer;
    std::function<ProfileCheck(const SiteProfile&)> profileCheck;
    std::filesystem::path dataDir;  // report.htm goes here
    // Where the report's banner picture is copied from when the data folder lacks it.
    std::filesystem::path pictureDir = installedDataDir();
};

class RunEngine {
public:
    explicit RunEngine(RunEngineParts parts);
    ~RunEngine();
    RunEngine(const RunEngine&) = delete;
    RunEngine& operator=(const RunEngine&) = delete;

    RunEvents events;

    // ---- Settings of the submission page (read when they matter) ----
    void setProfile(const SiteProfile& profile) { profile_ = profile; }
    const SiteProfile& profile() const { return profile_; }
    // `upTimeOut1`: time limit of one request in seconds, 1..100 (clamped).
    void setTimeLimit(int seconds);
    int timeLimit() const { return timeLimit_; }
    // `edConnections`: requests running at once, 1..100 (clamped); read afresh on every pass.
    void setConnections(int limit);
    int connections() const { return connections_; }
    // `reportbox`: write the report when a run ends.
    bool reportbox = false;
    // Multi-proxy mode and the proxy list (lines "host:port"); read for each request started.
    void setProxies(std::vector<std::string> lines, bool useproxies);
    bool useproxies() const { return useproxies_; }
    // The User-Agent lines drawn from for each request.
    void setAgents(std::vector<std::string> agents) { agents_ = std::move(agents); }
    // The clock reading for the report's date (tests set a fixed one).
    std::function<std::chrono::system_clock::time_point()> wallClock = [] { return std::chrono::system_clock::now(); };

    // ---- Range fields ----
    const std::string& edit1() const { return edit1_; }
    const std::string& edit2() const { return edit2_; }
    const std::string& edit3() const { return edit3_; }
    int bcount() const { return bcount_; }
    // The checks when the focus leaves `Edit1` / `Edit2`, with the new text. They may change the
    // fields; a returned message is shown by the front end.
    std::optional<UserMessage> edit1Exit(std::string_view text);
    std::optional<UserMessage> edit2Exit(std::string_view text);

    // ---- Commands ----
    // `searchselectClick`: switch the target table to `catalog` and fill the rows.
    CommandResult loadCatalog(int catalog);
    // `SubStartClick`.
    CommandResult start();
    // `pausebutClick`: pause when the caption says pause, else resume.
    CommandResult pauseClick();
    CommandResult pause();
    CommandResult resume();
    // `stopbutClick`.
    CommandResult stop();
    // `abortbutClick`: abort every running request (they end as failures); used by stop and close.
    void abortAll();
    // `failresubClick`.
    CommandResult resubmit();
    // A site address was edited: this run's failures are no longer resubmitted (`failresub`).
    void disableResubmit();
    // `openlastClick`: restore the catalogue's stored run into the rows and counters, then resubmit.
    CommandResult restoreLast();

    // ---- State ----
    bool busy() const { return busy_; }
    bool resubmitting() const { return resubmitting_; }
    bool hadfailures() const { return hadfailures_; }
    bool paused() const { return paused_; }
    bool stopping() const { return stopping_; }
    bool profileok() const { return profileok_; }
    // Targets of the current run: in all, and not started yet (a resubmission counts only the
    // rows it sends). Both 0 before the first run.
    int targetsInRun() const { return targetsInRun_; }
    int targetsLeft() const { return issuing_ ? targetsInRun_ - targetsStarted_ : 0; }
    // Requests now running (`runlist`'s size).
    int running() const { return static_cast<int>(runlist_.size()); }
    // A run is issuing rows or still has requests running (also after a stop).
    bool runActive() const { return issuing_ || !runlist_.empty(); }
    int catalog() const { return catalog_; }
    int listedcatalog() const { return listedcatalog_; }
    const std::vector<EngineRow>& rows() const { return rows_; }
    const RunCounters& counters() const { return counters_; }
    const Controls& controls() const { return controls_; }
    const std::vector<std::string>& displayLines() const { return display_; }
    // `failMemo`: the run's failure list, record numbers in order of failure.
    const std::vector<std::string>& failMemo() const { return failMemo_; }
    // The failure list as stored: each line followed by CR LF.
    std::string failText() const;
    // The Tags of the running requests, in the order they were started.
    std::vector<int> runningTags() const;

private:
    struct Request;

    void lockInputs();    // `readonlyall`
    void unlockInputs();  // `notreadonlyall`
    void lockForRun();
    std::optional<CommandResult> refuseBadProfile();  // the profile check as a run starts
    void beginRun(int start, int end);                // `massClick`
    void pump();                                      // one or more passes of the scheduler loop
    void issue(int tag);
    EventLoop::TimerId startRequestTimer(int tag);
    void onTimer(int tag);
    void onRequestDone(int tag);
    void finishRun();  // the end-of-run steps
    Request* findRequest(int tag);
    void setRow(int row, RowImage image, std::string_view status);
    void notice(const std::string& text);
    void emitCounters();
    void emitControls();
    void emitDisplay();
    void collectGarbage();
    std::optional<UserMessage> checkRange(int& start, int& end);

    RunEngineParts parts_;
    LifeToken life_;  // guards posted work, timers and completions after destruction

    SiteProfile profile_;
    int timeLimit_ = 26;
    int connections_ = 10;
    bool useproxies_ = false;
    std::vector<std::string> proxyMemo_;
    std::vector<std::string> agents_ = defaultAgentList();

    std::string edit1_ = "1";
    std::string edit2_ = "50";
    std::string edit3_;
    int bcount_ = 0;

    bool busy_ = false;
    bool resubmitting_ = false;
    bool hadfailures_ = false;
    bool paused_ = false;
    bool stopping_ = false;
    bool profileok_ = false;
    int catalog_ = 0;
    int listedcatalog_ = -1;

    // The scheduler: next Tag to issue, the last row's Tag + 1, and whether it waits for the
    // refill rule. `issuing_` is the scheduler's loop; `runEnded_` makes the end-of-run steps run
    // once per run.
    bool issuing_ = false;
    bool waiting_ = false;
    bool runEnded_ = true;
    bool stoppedRun_ = false;
    std::string runEdit1_, runEdit2_, runEdit3_;  // the range fields when the run began
    int nextTag_ = 0;
    int endTag_ = 0;
    int targetsInRun_ = 0;
    int targetsStarted_ = 0;
    int highestStartedTag_ = 0;  // the Tag of the last record started (records start in order)
    RequestDraws draws_{0};      // agent, then proxy, for each request; seeded from the clock per run

    std::vector<std::unique_ptr<Request>> runlist_;             // in the order started
    std::vector<std::unique_ptr<HttpClient>> finishedClients_;  // freed after their completion handler

    std::vector<EngineRow> rows_;
    RunCounters counters_;
    Controls controls_;
    std::vector<std::string> display_;
    std::vector<std::string> failMemo_;
};

}  // namespace pomwix
