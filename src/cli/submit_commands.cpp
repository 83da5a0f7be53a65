// pomwix-cli submit: one submission run of a catalogue range from a terminal, on the same run
// engine as the GUI.
//
// Output: on a terminal one progress line that updates in place; otherwise one line per finished
// target, "(n)name<TAB>Submit Success|Submit fail<TAB>status or reason". At the end the run log's
// end-of-run lines. Diagnostics (report path, notices) go to standard error.
// Exit status: 0 when a run completed (whatever its failures), also a run stopped by Ctrl-C, which
// ends like any other run (its aborted requests counted as failures, the run recorded); 2 for a
// refused range, profile or option; 1 when the catalogue could not be loaded, the stored run is
// missing, or the run's result or report could not be written.
#include <CLI/CLI.hpp>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "cli/cli_context.h"
#include "platform/codepage.h"
#include "platform/curl_http_client.h"
#include "platform/event_loop.h"
#include "platform/http_transport.h"
#include "profile/hidden_text.h"
#include "profile/profile_check.h"
#include "profile/project_file.h"
#include "profile/proxy_list.h"
#include "profile/settings_file.h"
#include "submit/catalog.h"
#include "submit/run_engine.h"
#include "submit/run_parts.h"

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

// Ctrl-C and SIGTERM are taken by a thread of their own (blocked everywhere else), which posts a
// stop to the loop: the signal never interrupts engine code.
class InterruptWatcher {
public:
    InterruptWatcher() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);  // before any other thread starts
    }
    void start(EventLoop& loop, std::function<void()> onInterrupt) {
        thread_ = std::thread([this, &loop, onInterrupt = std::move(onInterrupt)] {
            const timespec tick{0, 100'000'000};
            while (!done_) {
                if (sigtimedwait(&set_, nullptr, &tick) > 0) loop.post(onInterrupt);
            }
        });
    }
    ~InterruptWatcher() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
        pthread_sigmask(SIG_UNBLOCK, &set_, nullptr);
    }

private:
    sigset_t set_{};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

Result<SiteProfile> loadProfile(const SubmitOptions& o) {
    if (!o.profile.empty()) {
        std::error_code ec;
        // A missing project file is a typing error on a command line, not an empty profile.
        if (!fs::exists(o.profile, ec)) return makeError(ErrorCode::NotFound, o.profile + ": no such file");
        return readProjectFile(o.profile);
    }
    // The profile the GUI keeps, as it shows it after start-up.
    auto profile = loadSettingsProfile(settingsFilePath("pomwix"));
    if (profile) fillEmptyAddresses(*profile);
    return profile;
}

int runSubmit(const Context& ctx, const SubmitOptions& o) {
    auto id = parseCatalogId(o.catalog);
    if (!id) return badInput(id.error().message);
    auto profile = loadProfile(o);
    if (!profile) return badInput(profile.error().message);
    std::vector<std::string> proxyLines;
    if (!o.proxies.empty()) {
        auto lines = loadProxyFile(o.proxies);
        if (!lines) return badInput(lines.error().message);
        proxyLines = std::move(*lines);
    }

    const fs::path dataDir = ctx.dataDir();
    if (auto s = seedDataDir(dataDir); !s) {
        std::cerr << "pomwix-cli: " << s.error().message << '\n';
        return kExitFailed;
    }
    const TableKeys keys = tableKeys(HiddenTextSettings::defaults());
    auto catalog = Catalog::open(dataDir, *id, keys);
    if (!catalog) {
        std::cerr << "pomwix-cli: " << catalog.error().message << '\n';
        return kExitFailed;
    }
    auto statusTable = StatusTable::open(dataDir, keys);
    if (!statusTable) {
        std::cerr << "pomwix-cli: " << statusTable.error().message << '\n';
        return kExitFailed;
    }

    // A reader that goes away (`| head`) must not kill the run before it is recorded: writes to a
    // closed pipe then fail quietly instead.
    std::signal(SIGPIPE, SIG_IGN);
    InterruptWatcher interrupts;  // first: the transport's thread inherits the blocked signals
    PlainEventLoop loop;
    HttpTransport transport(loop);
    CurlHttpClientFactory clients(transport, loop);
    CatalogTargetSource targets(*catalog);
    StatusTableStore store(*statusTable);
    ProfileRequestPreparer preparer;
    RunEngine engine(RunEngineParts{loop, clients, targets, store, preparer, checkProfile, dataDir});

    const bool terminal = isatty(STDOUT_FILENO) == 1;
    bool writeFailed = false;
    int finished = 0;
    int toSend = 0;
    std::size_t progressWidth = 0;

    bool progressOn = false;  // from the start of the run on, not while the catalogue loads
    const auto showProgress = [&] {
        if (!terminal || !progressOn) return;
        const auto& c = engine.counters();
        const int total = engine.resubmitting() && toSend > 0 ? toSend : c.postingTo;
        std::string line = std::to_string(finished + engine.running()) + "/" + std::to_string(total) +
                           " started, " + std::to_string(engine.running()) + " running, " +
                           std::to_string(c.success) + " success, " + std::to_string(c.failed) + " failed";
        const std::size_t width = line.size();
        if (line.size() < progressWidth) line.append(progressWidth - line.size(), ' ');
        progressWidth = width;
        std::cout << '\r' << line << std::flush;
    };
    engine.events.countersChanged = showProgress;
    engine.events.targetFinished = [&](const TargetOutcome& outcome) {
        ++finished;
        if (terminal) return;
        std::string detail = outcome.timedOut ? "time limit of " + std::to_string(engine.timeLimit()) + " s reached"
                             : outcome.reason.empty() ? std::to_string(outcome.statusCode)
                                                      : outcome.reason;
        const auto& row = engine.rows()[static_cast<std::size_t>(outcome.recordNumber - 1)];
        std::cout << gbkToUtf8Lossy(row.caption) << '\t' << (outcome.success ? kStatusSuccess : kStatusFail) << '\t'
                  << detail << '\n'
                  << std::flush;
    };
    engine.events.notice = [](const std::string& text) { std::cerr << "pomwix-cli: " << text << '\n'; };
    engine.events.runFinished = [&](const RunSummary& summary) {
        if (terminal && progressWidth > 0) std::cout << '\n';
        for (const auto& line : summary.lines) std::cout << gbkToUtf8Lossy(line) << '\n';
        std::cout << std::flush;
        if (summary.stopped) std::cerr << "pomwix-cli: the run was stopped; its running requests count as failures\n";
        if (summary.reportPath) std::cerr << "pomwix-cli: report: " << summary.reportPath->string() << '\n';
        // The notices have already told why a write failed.
        writeFailed = !summary.reportError.empty() || !summary.statusError.empty();
        loop.quit();
    };

    if (auto loaded = engine.loadCatalog(static_cast<int>(*id)); !loaded.done()) {
        std::cerr << "pomwix-cli: " << loaded.error << '\n';
        return kExitFailed;
    }
    engine.setProfile(*profile);
    engine.setTimeLimit(o.timeout);
    engine.setConnections(o.connections);
    engine.reportbox = o.report;
    if (!o.proxies.empty()) engine.setProxies(std::move(proxyLines), true);

    // A refusal after the progress line has begun ends that line first.
    const auto refusedAfterProgress = [&](const UserMessage& message) {
        if (terminal && progressWidth > 0) std::cout << '\n' << std::flush;
        return refused(message);
    };
    CommandResult started;
    if (o.resubmitLast) {
        progressOn = true;
        started = engine.restoreLast();
        if (started.outcome == CommandResult::Outcome::Ignored) {
            std::cerr << "pomwix-cli: catalogue " << o.catalog << " has no stored run to resubmit\n";
            return kExitFailed;
        }
    } else {
        if (o.from)
            if (auto m = engine.edit1Exit(*o.from)) return refused(*m);
        if (o.to)
            if (auto m = engine.edit2Exit(*o.to)) return refused(*m);
        progressOn = true;
        started = engine.start();
    }
    if (started.message) return refusedAfterProgress(*started.message);
    if (started.outcome == CommandResult::Outcome::Failed) {
        std::cerr << "pomwix-cli: " << started.error << '\n';
        return kExitFailed;
    }

    if (engine.resubmitting()) {
        // The targets of a resubmission: the rows of the range not marked as successes.
        const int first = std::atoi(engine.edit1().c_str()), last = std::atoi(engine.edit2().c_str());
        for (int n = std::max(first, 1); n <= last && n <= static_cast<int>(engine.rows().size()); ++n)
            if (engine.rows()[static_cast<std::size_t>(n - 1)].image != RowImage::Success) ++toSend;
        showProgress();
    }

    // Ctrl-C stops the run as the stop command does; the run then ends and is recorded as usual.
    interrupts.start(loop, [&] { engine.stop(); });
    if (engine.busy() || engine.runActive()) loop.run();
    return writeFailed ? kExitFailed : kExitOk;
}

}  // namespace

void addSubmitCommands(CLI::App& app, Context& ctx) {
    auto options = std::make_shared<SubmitOptions>();
    auto* submit = app.add_subcommand("submit", "submit the site to a range of a catalogue's targets");
    submit->add_option("--catalog", options->catalog, "the catalogue: cn, eng or ffa")->required();
    submit->add_option("--profile", options->profile,
                       "project file (.pomwix) with the site profile; default: the profile the GUI keeps");
    auto* from = submit->add_option("--from", options->from, "first record number of the range (default 1)");
    auto* to = submit->add_option("--to", options->to, "last record number of the range (default: the catalogue's size)");
    submit->add_option("--timeout", options->timeout, "time limit of one request in seconds")
        ->check(CLI::Range(1, 100))
        ->capture_default_str();
    submit->add_option("--connections", options->connections, "requests running at once")
        ->check(CLI::Range(1, 100))
        ->capture_default_str();
    submit->add_option("--proxies", options->proxies, "proxy file, one host:port per line; each request draws one");
    submit->add_flag("--report", options->report, "write report.htm into the data folder when the run ends");
    submit->add_flag("--resubmit-last", options->resubmitLast,
                     "restore the catalogue's last stored run and resubmit its failed targets")
        ->excludes(from)
        ->excludes(to);
    submit->callback([&ctx, options] { ctx.run = [&ctx, options] { return runSubmit(ctx, *options); }; });
}

}  // namespace pomwix::cli
