/*
 * Puts a RunEngine and the tables it works on behind one session for a front end. open() seeds the
 * data folder, opens the catalog and the status table with the same keys, and builds Parts, whose
 * engine is constructed last and holds references to the other members. The constructor then
 * routes every engine event to the SubmissionObserver list. Most members forward straight to the
 * engine. Commands that start a run go through runLocked, which takes a cross-process RunLock,
 * holds it until runFinished and checks that the status table and the report can be written before
 * anything is sent.
 */
#include "session/submission_session.h"

#include <system_error>
#include <utility>

#include "submit/curl_http_client.h"
#include "profile/profile_check.h"
#include "profile/proxy_list.h"
#include "profile/settings_file.h"
#include "platform/files.h"
#include "submit/report.h"
#include "submit/run_lock.h"
#include "submit/run_parts.h"

namespace pomwix {

// Everything a run needs, in construction order: the tables first, the engine last (it holds
// references to all the others).
struct SubmissionSession::Parts {
    // Members are built in declaration order, and the initializers read options.password and
    // options.dataDir from the moved-in member, not from `o`, which is already moved from by then.
    Parts(EventLoop& loop, HttpTransport& transport, SubmissionSessionOptions o, Catalog c, StatusTable s)
        : options(std::move(o)),
          catalog(std::move(c)),
          statusTable(std::move(s)),
          clients(transport),
          targets(catalog),
          store(statusTable),
          preparer(options.password),
          engine(RunEngineParts{loop, clients, targets, store, preparer, checkProfile, options.dataDir,
                                options.pictureDir}) {}

    SubmissionSessionOptions options;
    Catalog catalog;
    StatusTable statusTable;
    CurlHttpClientFactory clients;
    CatalogTargetSource targets;
    StatusTableStore store;
    ProfileRequestPreparer preparer;
    RunEngine engine;
    // Held from the start of a run until its result is recorded (released at runFinished).
    std::optional<RunLock> runLock;
};

namespace {

// Messages for CommandResult are turned into GBK, matching the engine's log lines (logLinesGbk).
std::string gbk(std::string_view utf8) { return utf8ToGbk(utf8).value(); }

}  // namespace

Result<std::unique_ptr<SubmissionSession>> SubmissionSession::open(EventLoop& loop, HttpTransport& transport,
                                                                   SubmissionSessionOptions options) {
    // An empty data folder means the default one.
    if (options.dataDir.empty()) options.dataDir = ::pomwix::dataDir();
    // The folder is seeded before the tables are opened from it.
    if (auto seeded = seedDataDir(options.dataDir); !seeded) return seeded.error();
    // The same keys open both the catalog and the status table.
    TableKeys keys = tableKeys(options.hiddenTexts);
    auto catalog = Catalog::open(options.dataDir, options.firstCatalog, keys);
    if (!catalog) return catalog.error();
    auto statusTable = StatusTable::open(options.dataDir, keys);
    if (!statusTable) return statusTable.error();
    auto parts =
        std::make_unique<Parts>(loop, transport, std::move(options), std::move(*catalog), std::move(*statusTable));
    return std::unique_ptr<SubmissionSession>(new SubmissionSession(std::move(parts)));
}

// Events are wired before any command can reach the engine.
SubmissionSession::SubmissionSession(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) { wireEvents(); }

SubmissionSession::~SubmissionSession() {
    // Running requests end without calling back into a session that is going away.
    parts_->engine.events = RunEvents{};
    parts_->engine.abortAll();
}

void SubmissionSession::wireEvents() {
    RunEvents& e = parts_->engine.events;
    // Turns a pointer to a no-argument observer member into an engine callback that calls it on
    // every observer.
    auto each = [this](auto member) {
        return [this, member] { observers_.notify([member](SubmissionObserver& o) { (o.*member)(); }); };
    };
    e.rowsAboutToReset = each(&SubmissionObserver::rowsAboutToReset);
    e.rowsReset = each(&SubmissionObserver::rowsReset);
    e.countersChanged = each(&SubmissionObserver::countersChanged);
    e.controlsChanged = each(&SubmissionObserver::controlsChanged);
    e.displayChanged = each(&SubmissionObserver::logChanged);
    e.rowChanged = [this](int row) { observers_.notify([row](SubmissionObserver& o) { o.rowChanged(row); }); };
    e.targetFinished = [this](const TargetOutcome& outcome) {
        observers_.notify([&outcome](SubmissionObserver& o) { o.targetFinished(outcome); });
    };
    e.notice = [this](const std::string& text) {
        observers_.notify([&text](SubmissionObserver& o) { o.notice(text); });
    };
    e.runFinished = [this](const RunSummary& summary) {
        // The lock is released before observers hear of the end, so an observer may start another
        // run from runFinished.
        parts_->runLock.reset();  // the run is recorded: another may start
        observers_.notify([&summary](SubmissionObserver& o) { o.runFinished(summary); });
    };
}

// ---- Profile ----

void SubmissionSession::setProfile(const SiteProfile& profile) { parts_->engine.setProfile(profile); }
const SiteProfile& SubmissionSession::profile() const { return parts_->engine.profile(); }
// A new site address makes the last run's targets unfit for resubmitting, so the engine turns
// resubmit off.
void SubmissionSession::siteAddressChanged() { parts_->engine.disableResubmit(); }

Result<SiteProfile> SubmissionSession::startupProfile(const std::filesystem::path& settingsFile) {
    auto profile = loadSettingsProfile(settingsFile);
    // Empty addresses are filled only for a profile that loaded; a load error is returned
    // unchanged.
    if (profile) fillEmptyAddresses(*profile);
    return profile;
}

// ---- Run settings ----

void SubmissionSession::setTimeLimit(int seconds) { parts_->engine.setTimeLimit(seconds); }
int SubmissionSession::timeLimit() const { return parts_->engine.timeLimit(); }
void SubmissionSession::setConnections(int limit) { parts_->engine.setConnections(limit); }
int SubmissionSession::connections() const { return parts_->engine.connections(); }
void SubmissionSession::setReport(bool on) { parts_->engine.reportbox = on; }
bool SubmissionSession::report() const { return parts_->engine.reportbox; }

Status SubmissionSession::useProxyFile(const std::filesystem::path& path) {
    auto lines = loadProxyFile(path);
    // A file that cannot be read turns proxies off instead of keeping an older list.
    if (!lines) {
        parts_->engine.setProxies({}, false);
        return lines.error();
    }
    parts_->engine.setProxies(std::move(*lines), true);
    return Status::success();
}

void SubmissionSession::useProxies(bool on) {
    // Turning proxies on has no effect here; only useProxyFile turns them on, with its list.
    if (!on) parts_->engine.setProxies({}, false);
}
bool SubmissionSession::proxiesOn() const { return parts_->engine.useproxies(); }

// ---- Range fields ----

const std::string& SubmissionSession::edit1() const { return parts_->engine.edit1(); }
const std::string& SubmissionSession::edit2() const { return parts_->engine.edit2(); }
const std::string& SubmissionSession::edit3() const { return parts_->engine.edit3(); }
int SubmissionSession::bcount() const { return parts_->engine.bcount(); }
// The returned message, if any, is what the front end shows when the user leaves the field.
std::optional<UserMessage> SubmissionSession::edit1Exit(std::string_view text) {
    return parts_->engine.edit1Exit(text);
}
std::optional<UserMessage> SubmissionSession::edit2Exit(std::string_view text) {
    return parts_->engine.edit2Exit(text);
}

// ---- Commands ----

CommandResult SubmissionSession::loadCatalog(CatalogId id) { return parts_->engine.loadCatalog(static_cast<int>(id)); }
// start, resubmit and restoreLast start runs and go through the lock; pause and stop act on a run
// that already holds it.
CommandResult SubmissionSession::start() { return runLocked(&RunEngine::start); }
CommandResult SubmissionSession::pauseClick() { return parts_->engine.pauseClick(); }
CommandResult SubmissionSession::stop() { return parts_->engine.stop(); }
void SubmissionSession::abortAll() { parts_->engine.abortAll(); }
CommandResult SubmissionSession::resubmit() { return runLocked(&RunEngine::resubmit); }
CommandResult SubmissionSession::restoreLast() { return runLocked(&RunEngine::restoreLast); }

// Every command that starts a run takes the data folder's run lock first, so that two runs (two
// windows, a window and the CLI) never record over each other, and checks before the first request
// that the run's result can be written. A command that starts no run gives the lock back at once.
CommandResult SubmissionSession::runLocked(CommandResult (RunEngine::*command)()) {
    RunEngine& engine = parts_->engine;
    // A run of this session is going or ending: the engine itself says why it does not act.
    if (parts_->runLock || engine.busy() || engine.runActive()) return (engine.*command)();

    int holder = 0;
    // On Busy, holder gets the process number of the run holding the lock when it is known, and
    // stays 0 otherwise.
    auto lock = RunLock::acquire(parts_->options.dataDir, &holder);
    if (!lock) {
        // Errors other than Busy fail with their own message and no dialog text.
        if (lock.error().code != ErrorCode::Busy) return {CommandResult::Outcome::Failed, {}, lock.error().message};
        std::string text = gbk("另一个登录任务");
        // The process number is added only when one is known.
        if (holder > 0) text += gbk("（进程号 ") + std::to_string(holder) + gbk("）");
        text += gbk("正在使用数据文件夹，请等它结束后再开始。");
        return {CommandResult::Outcome::Locked,
                UserMessage{gbk("数据文件夹正在使用"), text, UserMessage::After::Nothing}, lock.error().message};
    }
    parts_->runLock.emplace(std::move(*lock));

    // Found out now, not after every request was sent: a damaged or unwritable status table, an
    // unwritable report.
    Status writable = parts_->statusTable.check();
    // The checks run in order, each only if the one before passed: the table's contents, its file
    // being writable, then the report file when reports are on.
    if (writable) writable = checkWritable(parts_->statusTable.path());
    if (writable && engine.reportbox) writable = checkWritable(parts_->options.dataDir / kReportFileName);
    if (!writable) {
        // A run that cannot record its result gives the lock back at once, before any request.
        parts_->runLock.reset();
        return {CommandResult::Outcome::Failed, {}, writable.error().message + "; nothing was sent"};
    }

    CommandResult result = (engine.*command)();
    // If the command started no run, or its run already ended inside the call, the lock is
    // released here; otherwise runFinished releases it.
    if (!engine.runActive()) parts_->runLock.reset();  // no run started, or it has ended already
    return result;
}

// ---- What a page shows ----

bool SubmissionSession::busy() const { return parts_->engine.busy(); }
bool SubmissionSession::runActive() const { return parts_->engine.runActive(); }
bool SubmissionSession::paused() const { return parts_->engine.paused(); }
CatalogId SubmissionSession::catalog() const { return static_cast<CatalogId>(parts_->engine.catalog()); }
std::optional<CatalogId> SubmissionSession::listedCatalog() const {
    const int listed = parts_->engine.listedcatalog();
    // A negative value from the engine means no catalog is listed.
    if (listed < 0) return std::nullopt;
    return static_cast<CatalogId>(listed);
}
const std::vector<EngineRow>& SubmissionSession::rows() const { return parts_->engine.rows(); }
const RunCounters& SubmissionSession::counters() const { return parts_->engine.counters(); }
const Controls& SubmissionSession::controls() const { return parts_->engine.controls(); }
const std::vector<std::string>& SubmissionSession::logLinesGbk() const { return parts_->engine.displayLines(); }
int SubmissionSession::running() const { return parts_->engine.running(); }
int SubmissionSession::targetsLeft() const { return parts_->engine.targetsLeft(); }
int SubmissionSession::targetsInRun() const { return parts_->engine.targetsInRun(); }
// Read from the status table itself, not from the engine's rows.
Result<StoredRun> SubmissionSession::storedRun(CatalogId id) const { return parts_->statusTable.read(id); }
const std::string& SubmissionSession::catalogDamage() const { return parts_->catalog.damage(); }
const std::filesystem::path& SubmissionSession::dataDir() const { return parts_->options.dataDir; }
// Direct access to the engine; a command sent through it bypasses runLocked and its lock.
RunEngine& SubmissionSession::engine() { return parts_->engine; }

}  // namespace pomwix
