// pomwix-cli submit: one submission run of a catalogue range from a terminal, on the same run
// engine as the GUI.
//
// Output: on a terminal one progress line that updates in place; otherwise one line per finished
// target, "(n)name<TAB>Submit Success|Submit fail<TAB>status or reason". At the end the run log's
// end-of-run lines. Diagnostics (report path, notices) go to standard error.
// Exit status: 0 when a run completed (whatever its failures), also a run stopped by Ctrl-C or a
// hang-up, which ends like any other run (its aborted requests counted as failures, the run
// recorded); 2 for a refused range, profile or option; 1 when the catalogue could not be loaded,
// the stored run is missing, or the status table is damaged or it or the report cannot be written
// (checked before the first request); 3 when the data folder cannot be used; 4 when another run
// holds the data folder.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <csignal>
#include <iostream>
#include <memory>
#include <optional>

#include "cli/cli_context.h"
#include "cli/interrupts.h"
#include "platform/codepage.h"
#include "platform/event_loop.h"
#include "platform/http_transport.h"
#include "profile/project_file.h"
#include "profile/settings_file.h"
#include "session/submission_session.h"

namespace pomwix::cli {
namespace {

namespace fs = std::filesystem;

struct SubmitOptions {
    std::string catalog;
    std::string profile;
    std::optional<std::string> from;
    std::optional<std::string> to;
    int timeout = 26;
    int connections = 10;
    std::string proxies;
    bool report = false;
    bool resubmitLast = false;
};

// A message of the engine or of a check, as one line on standard error.
int refused(const UserMessage& message) {
    std::string text = gbkToUtf8Lossy(message.text);
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return badInput(gbkToUtf8Lossy(message.caption) + ": " + text);
}

Result<SiteProfile> loadProfile(const SubmitOptions& o) {
    if (!o.profile.empty()) {
        std::error_code ec;
        // A missing project file is a typing error on a command line, not an empty profile.
        if (!fs::exists(o.profile, ec)) return makeError(ErrorCode::NotFound, o.profile + ": no such file");
        return readProjectFile(o.profile);
    }
    // The profile the GUI keeps, as it shows it after start-up.
    return SubmissionSession::startupProfile(settingsFilePath("pomwix"));
}

// Shows a run on the terminal: one progress line that updates in place, or one line per target.
class RunPrinter final : public SubmissionObserver {
public:
    RunPrinter(SubmissionSession& session, PlainEventLoop& loop)
        : session_(session),
          loop_(loop),
          terminal_(isatty(STDOUT_FILENO) == 1),
          subscription_(session.subscribe(*this)) {}

    // From the start of the run on, not while the catalogue loads.
    void begin() { on_ = true; }
    // Ends the progress line before a message that follows it.
    void endLine() {
        if (terminal_ && width_ > 0) std::cout << '\n' << std::flush;
        width_ = 0;
    }
    bool writeFailed() const { return writeFailed_; }

    void countersChanged() override {
        if (!terminal_ || !on_) return;
        const auto& c = session_.counters();
        const int running = session_.running();
        const int total = session_.targetsInRun();
        std::string line = std::to_string(total - session_.targetsLeft()) + "/" + std::to_string(total) + " started, " +
                           std::to_string(running) + " running, " + std::to_string(c.success) + " success, " +
                           std::to_string(c.failed) + " failed";
        const std::size_t width = line.size();
        if (line.size() < width_) line.append(width_ - line.size(), ' ');
        width_ = width;
        std::cout << '\r' << line << std::flush;
    }
    void targetFinished(const TargetOutcome& outcome) override {
        if (terminal_) return;
        std::string detail = outcome.timedOut ? "time limit of " + std::to_string(session_.timeLimit()) + " s reached"
                             : outcome.reason.empty() ? std::to_string(outcome.statusCode)
                                                      : outcome.reason;
        const auto& row = session_.rows()[static_cast<std::size_t>(outcome.recordNumber - 1)];
        std::cout << gbkToUtf8Lossy(row.caption) << '\t' << (outcome.success ? kStatusSuccess : kStatusFail) << '\t'
                  << detail << '\n'
                  << std::flush;
    }
    void notice(const std::string& text) override { std::cerr << "pomwix-cli: " << text << '\n'; }
    void runFinished(const RunSummary& summary) override {
        endLine();
        for (const auto& line : summary.lines) std::cout << gbkToUtf8Lossy(line) << '\n';
        std::cout << std::flush;
        if (summary.stopped) std::cerr << "pomwix-cli: the run was stopped; its running requests count as failures\n";
        if (summary.reportPath) std::cerr << "pomwix-cli: report: " << summary.reportPath->string() << '\n';
        // The notices have already told why a write failed.
        writeFailed_ = !summary.reportError.empty() || !summary.statusError.empty();
        loop_.quit();
    }

private:
    SubmissionSession& session_;
    PlainEventLoop& loop_;
    const bool terminal_;
    bool on_ = false;
    bool writeFailed_ = false;
    std::size_t width_ = 0;
    Subscription subscription_;
};

int runSubmit(const Context& ctx, const SubmitOptions& o) {
    auto id = parseCatalogId(o.catalog);
    if (!id) return badInput(id.error().message);
    auto profile = loadProfile(o);
    if (!profile) return badInput(profile.error().message);
    if (auto refused = refuseDataDir(ctx.dataDir())) return *refused;

    // A reader that goes away (`| head`) must not kill the run before it is recorded: writes to a
    // closed pipe then fail quietly instead.
    std::signal(SIGPIPE, SIG_IGN);
    BlockedInterrupts blocked;  // first: the transport's thread inherits the blocked signals
    PlainEventLoop loop;
    HttpTransport transport(loop);
    auto opened = SubmissionSession::open(loop, transport,
                                          SubmissionSessionOptions{.dataDir = ctx.dataDir(), .firstCatalog = *id});
    if (!opened) return fail(kExitFailed, statusResetHint(opened.error().message, o.catalog));
    SubmissionSession& session = **opened;
    RunPrinter printer(session, loop);

    if (auto loaded = session.loadCatalog(*id); !loaded.done()) {
        std::cerr << "pomwix-cli: " << loaded.error << '\n';
        return kExitFailed;
    }
    // A catalogue cut short runs (and records) only the records present; say so, as `catalog list` does.
    if (!session.catalogDamage().empty()) std::cerr << "pomwix-cli: warning: " << session.catalogDamage() << '\n';
    session.setProfile(*profile);
    session.setTimeLimit(o.timeout);
    session.setConnections(o.connections);
    session.setReport(o.report);
    if (!o.proxies.empty())
        if (auto used = session.useProxyFile(o.proxies); !used) return badInput(used.error().message);

    CommandResult started;
    if (o.resubmitLast) {
        printer.begin();
        started = session.restoreLast();
        if (started.outcome == CommandResult::Outcome::Ignored) {
            std::cerr << "pomwix-cli: catalogue " << o.catalog << " has no stored run to resubmit\n";
            return kExitFailed;
        }
    } else {
        if (o.from)
            if (auto m = session.edit1Exit(*o.from)) return refused(*m);
        if (o.to)
            if (auto m = session.edit2Exit(*o.to)) return refused(*m);
        printer.begin();
        started = session.start();
    }
    if (started.outcome == CommandResult::Outcome::Locked) {
        printer.endLine();
        refused(*started.message);
        return kExitBusy;
    }
    if (started.message) {
        printer.endLine();
        return refused(*started.message);
    }
    if (started.outcome == CommandResult::Outcome::Failed)
        return fail(kExitFailed, statusResetHint(started.error, o.catalog));

    // Ctrl-C stops the run as the stop command does; the run then ends and is recorded as usual.
    InterruptWatcher interrupts(blocked, loop, [&session] { session.stop(); });
    if (session.busy() || session.runActive()) loop.run();
    return printer.writeFailed() ? kExitFailed : kExitOk;
}

}  // namespace

void addSubmitCommands(CLI::App& app, Context& ctx) {
    auto options = std::make_shared<SubmitOptions>();
    auto* submit = app.add_subcommand("submit", "submit the site to a range of a catalogue's targets");
    submit->add_option("--catalog", options->catalog, "the catalogue: cn, eng or ffa")->required();
    submit->add_option("--profile", options->profile,
                       "project file (.pomwix) with the site profile; default: the profile the GUI keeps");
    auto* from = submit->add_option("--from", options->from, "first record number of the range (default 1)");
    auto* to =
        submit->add_option("--to", options->to, "last record number of the range (default: the catalogue's size)");
    submit->add_option("--timeout", options->timeout, "time limit of one request in seconds")
        ->check(CLI::Range(1, 100))
        ->capture_default_str();
    submit->add_option("--connections", options->connections, "requests running at once")
        ->check(CLI::Range(1, 100))
        ->capture_default_str();
    submit->add_option("--proxies", options->proxies, "proxy file, one host:port per line; each request draws one");
    submit->add_flag("--report", options->report, "write report.htm into the data folder when the run ends");
    submit
        ->add_flag("--resubmit-last", options->resubmitLast,
                   "restore the catalogue's last stored run and resubmit its failed targets")
        ->excludes(from)
        ->excludes(to);
    submit->callback([&ctx, options] { ctx.run = [&ctx, options] { return runSubmit(ctx, *options); }; });
}

}  // namespace pomwix::cli
