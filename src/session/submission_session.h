// The submission side as every front end needs it: opens a data folder (seeding it, deriving the
// table keys, opening the catalogue and the status table), owns the run engine and the pieces it
// runs on, applies the profile's start-up rules, and answers what a page shows (rows, counters,
// controls, the run log, the targets left, the stored run) so that no front end computes them.
//
// Threading: loop thread only, like the engine. Commands return at once; progress arrives through
// SubmissionObserver, whose calls run on the loop thread from inside the session. An observer must
// not call a command synchronously from a notification (post it instead).
//
// Texts: `Gbk` in a name or type means code page 936 bytes; everything else is UTF-8.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/event_loop.h"
#include "platform/http_transport.h"
#include "platform/paths.h"
#include "platform/result.h"
#include "profile/hidden_text.h"
#include "profile/site_profile.h"
#include "session/observer_list.h"
#include "submit/catalog.h"
#include "submit/run_engine.h"

namespace pomwix {

// What the session reports. Every call has an empty default, so an observer overrides only what it
// shows. Rows are indices into SubmissionSession::rows().
class SubmissionObserver {
public:
    virtual ~SubmissionObserver() = default;
    virtual void rowsAboutToReset() {}       // rows() is about to be replaced as a whole
    virtual void rowsReset() {}              // rows() now holds the new list
    virtual void rowChanged(int /*row*/) {}  // the image or status of one row changed
    virtual void countersChanged() {}
    virtual void controlsChanged() {}  // controls() or busy() changed
    virtual void logChanged() {}       // logLinesGbk() changed
    virtual void targetFinished(const TargetOutcome& /*outcome*/) {}
    virtual void notice(const std::string& /*utf8*/) {}  // a diagnostic line (a file not written, ...)
    virtual void runFinished(const RunSummary& /*summary*/) {}
};

// The settings of a session that are fixed when it opens.
struct SubmissionSessionOptions {
    std::filesystem::path dataDir;  // created and seeded when missing; empty: the default data folder
    std::filesystem::path pictureDir = installedDataDir();            // the report's banner picture
    HiddenTextSettings hiddenTexts = HiddenTextSettings::defaults();  // the table keys come from here
    std::string password = kDefaultPassword;                          // the form password; never shown
    CatalogId firstCatalog = CatalogId::Cn;                           // the catalogue opened first
};

class SubmissionSession {
public:
    // Opens the data folder: seeds it from the installed catalogues, opens `firstCatalog` and the
    // status table with their keys. The list is not filled yet: call loadCatalog().
    // `transport` must outlive the session.
    static Result<std::unique_ptr<SubmissionSession>> open(EventLoop& loop, HttpTransport& transport,
                                                           SubmissionSessionOptions options);
    ~SubmissionSession();
    SubmissionSession(const SubmissionSession&) = delete;
    SubmissionSession& operator=(const SubmissionSession&) = delete;

    [[nodiscard]] Subscription subscribe(SubmissionObserver& observer) { return observers_.subscribe(observer); }

    // ---- Profile ----
    // The profile submitted by the next run; a front end sets it whenever its fields change.
    void setProfile(const SiteProfile& profile);
    const SiteProfile& profile() const;
    // A site address (`url` or `engurl`) was edited: this run's failures can no longer be
    // resubmitted (`failresub` and `N4` disabled).
    void siteAddressChanged();
    // The profile kept in the settings file, as a front end shows it after start-up (empty site
    // addresses filled with "http://www."). A missing file gives an empty profile.
    static Result<SiteProfile> startupProfile(const std::filesystem::path& settingsFile);

    // ---- Run settings ----
    void setTimeLimit(int seconds);  // 1..100, clamped
    int timeLimit() const;
    void setConnections(int limit);  // 1..100, clamped; read afresh by a running run
    int connections() const;
    void setReport(bool on);  // write report.htm when a run ends
    bool report() const;
    // Multi-proxy mode from the proxy file `path`. An error names the file (and the line) and
    // leaves the mode off. useProxies(false) turns it off.
    Status useProxyFile(const std::filesystem::path& path);
    void useProxies(bool on);
    bool proxiesOn() const;

    // ---- Range fields (`Edit1`, `Edit2`, `Edit3`, `bcount`) ----
    const std::string& edit1() const;
    const std::string& edit2() const;
    const std::string& edit3() const;
    int bcount() const;
    // The checks when the focus leaves `Edit1` / `Edit2`; a returned message is for a message box,
    // after which the front end follows message->after.
    std::optional<UserMessage> edit1Exit(std::string_view text);
    std::optional<UserMessage> edit2Exit(std::string_view text);

    // ---- Commands (each returns what happened; a message is for a message box) ----
    CommandResult loadCatalog(CatalogId id);  // switch tables and fill the rows
    // start, resubmit and restoreLast take the data folder's run lock (held until the run is
    // recorded); while another run holds it they return Outcome::Locked with a message naming the
    // holder's process. They also refuse (Failed, nothing sent) when the status table is damaged or
    // it, or the report when asked for, cannot be written.
    CommandResult start();
    CommandResult pauseClick();  // pause, or resume when paused
    CommandResult stop();
    void abortAll();              // every running request ends as a failure
    CommandResult resubmit();     // this run's failures
    CommandResult restoreLast();  // the stored run of the listed catalogue

    // ---- What a page shows ----
    bool busy() const;
    bool runActive() const;  // issuing rows or requests still running (also after a stop)
    bool paused() const;
    CatalogId catalog() const;
    std::optional<CatalogId> listedCatalog() const;
    const std::vector<EngineRow>& rows() const;
    const RunCounters& counters() const;
    const Controls& controls() const;
    const std::vector<std::string>& logLinesGbk() const;  // the run log, `displaymemo`
    int running() const;
    // Targets of the current run not started yet (a resubmission counts only the rows it sends).
    int targetsLeft() const;
    // Targets the current run sends in all (the range, or the rows a resubmission sends).
    int targetsInRun() const;
    // The stored run of a catalogue, as the status table holds it now.
    Result<StoredRun> storedRun(CatalogId id) const;
    // Why the listed catalogue opened short (read-only, fewer records than its header counts).
    const std::string& catalogDamage() const;
    const std::filesystem::path& dataDir() const;

    // The engine itself, for what this class does not forward (tests, benchmarks).
    RunEngine& engine();

private:
    struct Parts;
    explicit SubmissionSession(std::unique_ptr<Parts> parts);
    void wireEvents();
    CommandResult runLocked(CommandResult (RunEngine::*command)());

    std::unique_ptr<Parts> parts_;
    ObserverList<SubmissionObserver> observers_;
};

}  // namespace pomwix
