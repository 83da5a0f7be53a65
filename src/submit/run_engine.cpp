#include "submit/run_engine.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <stdexcept>

#include "platform/ascii.h"
#include "platform/codepage.h"
#include "submit/catalog.h"
#include "submit/gb_text.h"
#include "submit/report.h"
#include "submit/request_builder.h"

namespace pomwix {

// A running request: its client (in `runlist`) and its time-limit timer, both carrying the Tag.
struct RunEngine::Request {
    int tag = 0;
    std::unique_ptr<HttpClient> client;
    EventLoop::TimerId timer = 0;  // 0 while the timer is off (paused, fired)
    bool timedOut = false;
};

namespace {

constexpr std::string_view kInputError = "Input Error";

bool isDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The number in a digits-only field; anything else reads as 0. Saturates instead of overflowing.
long long fieldNumber(std::string_view text) {
    if (!isDigits(text)) return 0;
    long long n = 0;
    for (char c : text) {
        n = n * 10 + (c - '0');
        if (n > 1'000'000'000) return 1'000'000'000;
    }
    return n;
}

UserMessage inputError(std::string_view utf8Text, UserMessage::After after) {
    return UserMessage{std::string(kInputError), gbText(utf8Text), after};
}

// Lines of a stored memo text.
std::vector<std::string> memoLines(std::string_view text) { return splitLines(text); }

void call(const std::function<void()>& fn) {
    if (fn) fn();
}

}  // namespace

RunEngine::RunEngine(RunEngineParts parts) : parts_(std::move(parts)) {
    if (!parts_.profileCheck) throw std::logic_error("RunEngine needs a profile check");
}

RunEngine::~RunEngine() {
    life_.expire();
    for (auto& r : runlist_) {
        if (r->timer) parts_.loop.cancelTimer(r->timer);
        r->client->onRequestDone = nullptr;
    }
}

void RunEngine::setTimeLimit(int seconds) { timeLimit_ = std::clamp(seconds, 1, 100); }

void RunEngine::setConnections(int limit) {
    connections_ = std::clamp(limit, 1, 100);
    // The scheduler reads the limit afresh; a raised limit may end its wait now.
    if (issuing_) pump();
}

void RunEngine::setProxies(std::vector<std::string> lines, bool useproxies) {
    proxyMemo_ = std::move(lines);
    useproxies_ = useproxies;
}

std::string RunEngine::failText() const {
    std::string text;
    for (const auto& line : failMemo_) text += line + "\r\n";
    return text;
}

std::vector<int> RunEngine::runningTags() const {
    std::vector<int> tags;
    for (const auto& r : runlist_) tags.push_back(r->tag);
    return tags;
}

void RunEngine::notice(const std::string& text) {
    if (events.notice) events.notice(text);
}
void RunEngine::emitCounters() { call(events.countersChanged); }
void RunEngine::emitControls() { call(events.controlsChanged); }
void RunEngine::emitDisplay() { call(events.displayChanged); }

void RunEngine::setRow(int row, RowImage image, std::string_view status) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    rows_[row].image = image;
    rows_[row].status = std::string(status);
    if (events.rowChanged) events.rowChanged(row);
}

void RunEngine::lockInputs() {
    controls_.inputsLocked = true;
    controls_.subStart = controls_.pausebut = controls_.stopbut = false;
    controls_.failresub = controls_.openlast = controls_.connections = false;
}

void RunEngine::unlockInputs() {
    controls_.inputsLocked = false;
    controls_.subStart = controls_.pausebut = controls_.stopbut = true;
    controls_.failresub = controls_.openlast = controls_.connections = true;
}

// ---------------------------------------------------------------------------------------------
// Range fields

std::optional<UserMessage> RunEngine::edit1Exit(std::string_view text) {
    edit1_ = std::string(text);
    if (!isDigits(edit1_)) return inputError("只可以输入数字", UserMessage::After::FocusEdit1);
    // Record numbers start at 1; a 0 names no row and is raised to 1.
    if (fieldNumber(edit1_) == 0) edit1_ = "1";
    std::optional<UserMessage> message;
    if (fieldNumber(edit2_) < fieldNumber(edit1_)) {
        message = inputError("结束序号必须大于开始序号", UserMessage::After::Nothing);
        edit1_ = "1";
    }
    edit3_ = std::to_string(fieldNumber(edit2_) - fieldNumber(edit1_) + 1);
    controls_.failresub = false;
    emitControls();
    return message;
}

std::optional<UserMessage> RunEngine::edit2Exit(std::string_view text) {
    edit2_ = std::string(text);
    if (!isDigits(edit2_)) return inputError("只可以输入数字", UserMessage::After::FocusEdit2);
    std::optional<UserMessage> message;
    if (fieldNumber(edit2_) > bcount_) {
        message = inputError("您输入的数字大于总数", UserMessage::After::Nothing);
        edit2_ = std::to_string(bcount_);
    }
    edit3_ = std::to_string(fieldNumber(edit2_) - fieldNumber(edit1_) + 1);
    controls_.failresub = false;
    emitControls();
    return message;
}

std::optional<UserMessage> RunEngine::checkRange(int& start, int& end) {
    if (!isDigits(edit1_)) return inputError("只可以输入数字", UserMessage::After::FocusEdit1);
    if (!isDigits(edit2_)) return inputError("只可以输入数字", UserMessage::After::FocusEdit2);
    if (fieldNumber(edit1_) == 0) edit1_ = "1";
    start = static_cast<int>(fieldNumber(edit1_));
    end = static_cast<int>(fieldNumber(edit2_));
    if (start > end) return inputError("结束序号必须大于开始序号", UserMessage::After::SubmissionPage);
    // The range must name rows of the list (the fields may have been set without their checks).
    if (end > static_cast<int>(rows_.size()))
        return inputError("您输入的数字大于总数", UserMessage::After::SubmissionPage);
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Loading a catalogue

CommandResult RunEngine::loadCatalog(int catalog) {
    if (busy_) return {CommandResult::Outcome::Ignored, {}, {}};
    // The rows of a stopped run are still being marked by its ending requests.
    if (runActive()) return {CommandResult::Outcome::StillEnding, {}, {}};

    // What the navigation buttons reset before a load.
    edit1_ = "1";
    counters_.postingTo = counters_.success = counters_.failed = 0;
    counters_.successbar.position = counters_.failbar.position = 0;

    controls_.subStart = false;
    catalog_ = catalog;
    listedcatalog_ = -1;
    bcount_ = 0;
    edit2_ = edit3_ = "0";
    failMemo_.clear();

    auto fail = [&](const std::string& why) {
        call(events.rowsAboutToReset);
        rows_.clear();
        call(events.rowsReset);
        emitCounters();
        emitControls();
        return CommandResult{CommandResult::Outcome::Failed, {}, why};
    };

    if (auto st = parts_.targets.switchTo(catalog); !st) return fail(st.error().message);
    auto stored = parts_.store.read(catalog);
    if (stored)
        failMemo_ = memoLines(stored->fail);
    else
        notice("the status table could not be read: " + stored.error().message);

    const int count = parts_.targets.recordCount();
    bcount_ = count;
    edit2_ = edit3_ = std::to_string(count);
    controls_.failresub = false;

    busy_ = true;
    // Build every row first, then publish them at once: the front end gets one reset.
    std::vector<EngineRow> rows;
    rows.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int n = 1; n <= count; ++n) {
        auto record = parts_.targets.record(n);
        if (!record) {
            busy_ = false;
            return fail("record " + std::to_string(n) + " of the catalogue cannot be read: " + record.error().message);
        }
        EngineRow row;
        row.caption = "(" + std::to_string(n) + ")" + record->trimmed("dvnam");
        row.region = regionText(static_cast<CatalogId>(std::clamp(catalog, 0, 2)), *record);
        rows.push_back(std::move(row));
    }
    call(events.rowsAboutToReset);
    rows_ = std::move(rows);
    busy_ = false;
    controls_.failresub = false;
    listedcatalog_ = catalog;
    controls_.openlast = stored && !memoLines(stored->fail).empty();
    controls_.subStart = true;

    call(events.rowsReset);
    emitCounters();
    emitControls();
    return {};
}

// ---------------------------------------------------------------------------------------------
// Starting a run

// Clears the failure list, sets `busy` and runs the profile check; on failure clears `busy` and
// returns the refusal with the check's message.
std::optional<CommandResult> RunEngine::refuseBadProfile() {
    failMemo_.clear();
    busy_ = true;
    const ProfileCheck check = parts_.profileCheck(profile_);
    profileok_ = check.ok;
    if (profileok_) return std::nullopt;
    busy_ = false;
    return CommandResult{
        CommandResult::Outcome::ProfileError,
        UserMessage{check.caption, check.message,
                    check.showProfilePage ? UserMessage::After::ProfilePage : UserMessage::After::Nothing},
        {}};
}

// The window as a run starts: inputs locked, only pause and stop offered, the run log cleared.
void RunEngine::lockForRun() {
    lockInputs();
    busy_ = true;
    controls_.subStart = false;
    controls_.stopbut = controls_.pausebut = true;
    controls_.failresub = controls_.connections = false;
    display_.clear();
}

CommandResult RunEngine::start() {
    int start = 0, end = 0;
    if (auto message = checkRange(start, end)) return {CommandResult::Outcome::InputError, message, {}};
    if (busy_) return {CommandResult::Outcome::Ignored, {}, {}};
    if (runActive()) return {CommandResult::Outcome::StillEnding, {}, {}};

    if (auto refused = refuseBadProfile()) return *refused;

    hadfailures_ = false;
    const int total = end - start + 1;
    counters_.postingTo = total;
    counters_.success = counters_.failed = 0;
    counters_.totalbar = counters_.successbar = counters_.failbar = Bar{total, 0};
    counters_.threadbar = Bar{connections_, 0};

    lockForRun();
    resubmitting_ = false;
    emitCounters();
    emitControls();
    emitDisplay();

    beginRun(start, end);
    return {};
}

CommandResult RunEngine::resubmit() {
    if (busy_) return {CommandResult::Outcome::Ignored, {}, {}};
    if (runActive()) return {CommandResult::Outcome::StillEnding, {}, {}};
    int start = 0, end = 0;
    // The range is the one of the run being repaired; it must still name rows of the list.
    if (auto message = checkRange(start, end)) return {CommandResult::Outcome::InputError, message, {}};

    if (auto refused = refuseBadProfile()) return *refused;

    lockForRun();
    resubmitting_ = true;
    hadfailures_ = false;
    emitControls();
    emitDisplay();

    beginRun(start, end);
    return {};
}

void RunEngine::beginRun(int start, int end) {
    busy_ = true;
    draws_ = RequestDraws::fromClock();
    parts_.preparer.beginRun(profile_);
    // The range as it stood when the run began: after a stop the inputs are unlocked while the
    // aborted requests end, and an edit then must not change what this run records.
    runEdit1_ = edit1_;
    runEdit2_ = edit2_;
    runEdit3_ = edit3_;
    nextTag_ = tagForRecord(start);
    endTag_ = tagForRecord(end) + 1;  // the Tag after the last row's
    targetsStarted_ = 0;
    highestStartedTag_ = 0;
    targetsInRun_ = end - start + 1;
    if (resubmitting_) {
        targetsInRun_ = 0;
        for (int row = start - 1; row < end && row < static_cast<int>(rows_.size()); ++row)
            if (rows_[static_cast<std::size_t>(row)].image == RowImage::Failure) ++targetsInRun_;
    }
    paused_ = stopping_ = false;
    waiting_ = false;
    runEnded_ = false;
    stoppedRun_ = false;
    issuing_ = true;
    pump();
}

// The scheduler's loop, run until it must wait for an event: a completion, a time-out or a
// command. Each pass reads the limit afresh.
void RunEngine::pump() {
    while (issuing_) {
        if (stopping_ || nextTag_ == endTag_) {
            issuing_ = false;
            break;
        }
        const int limit = connections_;
        const int runningNow = static_cast<int>(runlist_.size());
        if (waiting_) {
            // The refill rule: with the limit reached, start again only when at most limit - 2
            // run; for limits 1 and 2, when fewer than the limit run.
            const int resumeAt = limit >= 3 ? limit - 2 : limit - 1;
            if (runningNow > resumeAt || paused_) return;
            waiting_ = false;
        }
        if (runningNow < limit) {
            const int row = rowForTag(nextTag_);
            if (resubmitting_ && (row >= static_cast<int>(rows_.size()) || rows_[row].image != RowImage::Failure)) {
                ++nextTag_;  // not marked failed: no timer, no client, no progress
                continue;
            }
            ++targetsStarted_;
            highestStartedTag_ = nextTag_;
            issue(nextTag_);
            ++nextTag_;
        } else {
            waiting_ = true;
        }
    }
    if (!issuing_ && runlist_.empty()) finishRun();
}

void RunEngine::issue(int tag) {
    auto request = std::make_unique<Request>();
    request->tag = tag;
    request->timer = startRequestTimer(tag);
    request->client = parts_.clients.create();
    HttpClient& client = *request->client;
    client.tag = tag;
    runlist_.push_back(std::move(request));
    counters_.threadbar.position = std::min(counters_.threadbar.max, running());
    counters_.sending = running();
    if (!resubmitting_) counters_.totalbar.position = std::min(counters_.totalbar.max, counters_.totalbar.position + 1);

    const int recordNumber = recordForTag(tag);
    client.onRequestDone = life_.guard([this](HttpClient& c) { onRequestDone(c.tag); });
    setRow(rowForTag(tag), RowImage::InProgress, kStatusSubmitting);
    emitCounters();

    auto record = parts_.targets.record(recordNumber);
    if (!record) {
        // The target cannot be read: it ends as a failure like a request that found no server.
        client.statusCode = 404;
        client.reason = "record " + std::to_string(recordNumber) + " cannot be read: " + record.error().message;
        parts_.loop.post(life_.guard([this, tag] { onRequestDone(tag); }));
        return;
    }
    const std::string agent = draws_.agent(agents_);
    const HttpMethod method = parts_.preparer.prepare(*record, catalog_, agent, client);
    // The proxy is drawn after the agent of the same request. A line without ":" gives an empty
    // host, a direct connection; so does an empty list.
    if (useproxies_) applyProxy(draws_.proxyLine(proxyMemo_), client);
    if (method == HttpMethod::Post)
        client.startPost();
    else
        client.startGet();
}

// The request's time-limit timer (`ATimerTimer`): fires once, after the full time limit.
EventLoop::TimerId RunEngine::startRequestTimer(int tag) {
    return parts_.loop.startTimer(std::chrono::milliseconds(timeLimit_ * 1000), false,
                                  life_.guard([this, tag] { onTimer(tag); }));
}

RunEngine::Request* RunEngine::findRequest(int tag) {
    for (auto& r : runlist_)
        if (r->tag == tag) return r.get();
    return nullptr;
}

// `ATimerTimer`: the time limit ran out; abort the request, which then completes as a failure.
void RunEngine::onTimer(int tag) {
    Request* request = findRequest(tag);
    if (!request) return;
    request->timer = 0;  // fired once; the completion frees nothing more
    request->timedOut = true;
    request->client->abort();
}

// `SubmitRequestDone`.
void RunEngine::onRequestDone(int tag) {
    collectGarbage();
    auto it = std::find_if(runlist_.begin(), runlist_.end(), [&](const auto& r) { return r->tag == tag; });
    if (it == runlist_.end()) return;  // already handled
    Request& request = **it;
    if (request.timer) parts_.loop.cancelTimer(request.timer);
    request.timer = 0;

    HttpClient& client = *request.client;
    const int row = rowForTag(tag);
    const bool failed = client.statusCode == 404 || client.statusCode == 403;
    if (failed) {
        if (!resubmitting_) {
            counters_.failbar.position = std::min(counters_.failbar.max, counters_.failbar.position + 1);
            ++counters_.failed;
        }
        hadfailures_ = true;
        failMemo_.push_back(std::to_string(recordForTag(tag)));
        setRow(row, RowImage::Failure, kStatusFail);
    } else {
        counters_.successbar.position = std::min(counters_.successbar.max, counters_.successbar.position + 1);
        ++counters_.success;
        if (resubmitting_) {
            // The row had been counted as a failure by the run that this one repairs.
            counters_.failbar.position = std::max(0, counters_.failbar.position - 1);
            --counters_.failed;
        }
        setRow(row, RowImage::Success, kStatusSuccess);
    }
    // The running count still includes the finished request, as the page always showed it.
    counters_.threadbar.position = std::min(counters_.threadbar.max, running());
    counters_.sending = running();

    TargetOutcome outcome;
    outcome.recordNumber = recordForTag(tag);
    outcome.success = !failed;
    outcome.statusCode = client.statusCode;
    outcome.reason = client.reason;
    outcome.timedOut = request.timedOut;
    outcome.finalUrl = client.finalUrl;

    // The client is inside its own completion call: free it after this handler.
    finishedClients_.push_back(std::move(request.client));
    runlist_.erase(it);
    parts_.loop.post(life_.guard([this] { collectGarbage(); }));

    if (events.targetFinished) events.targetFinished(outcome);
    emitCounters();

    if (runlist_.empty() && !issuing_)
        finishRun();
    else
        pump();
}

void RunEngine::collectGarbage() { finishedClients_.clear(); }

// The end-of-run steps, once per run.
void RunEngine::finishRun() {
    if (runEnded_) return;
    runEnded_ = true;
    waiting_ = false;

    counters_.threadbar.position = 0;
    counters_.sending = 0;

    // A stopped run covers the records it started, first to the highest started: the records
    // after it were never sent and must not be stored, restored or reported as successes. The
    // summary, the report and the stored run then agree, and the user goes on from the next record.
    bool recordRun = true;
    if (stoppedRun_) {
        if (highestStartedTag_ == 0) {
            recordRun = false;  // nothing was sent: the stored run stays as it was
        } else {
            const int last = recordForTag(highestStartedTag_);
            runEdit2_ = std::to_string(last);
            runEdit3_ = std::to_string(last - static_cast<int>(fieldNumber(runEdit1_)) + 1);
        }
    }

    display_.clear();
    display_.push_back(" ");
    display_.push_back(std::string(108, '-'));
    display_.push_back("All Finished");
    display_.push_back("Total Submit   " + runEdit3_ + "  Search Engine & FFA Links ");
    display_.push_back("Success : " + std::to_string(counters_.success));
    display_.push_back("Failed  : " + std::to_string(counters_.failed));

    unlockInputs();

    RunSummary summary;
    summary.lines = display_;
    summary.stopped = stoppedRun_;

    if (reportbox) {
        ReportInput input;
        input.profile = profile_;
        input.edit3 = runEdit3_;
        input.success = counters_.success;
        input.failed = counters_.failed;
        input.first = static_cast<int>(fieldNumber(runEdit1_));
        input.last = static_cast<int>(fieldNumber(runEdit2_));
        std::string readError;
        for (int n = input.first; n <= input.last; ++n) {
            auto record = parts_.targets.record(n);
            if (!record && readError.empty()) readError = record.error().message;
            input.names.push_back(record ? record->raw("dvnam") : std::string());
            input.images.push_back(n - 1 < static_cast<int>(rows_.size()) ? rows_[n - 1].image : RowImage::None);
        }
        const std::time_t now = std::chrono::system_clock::to_time_t(wallClock());
        localtime_r(&now, &input.now);
        const auto path = parts_.dataDir / kReportFileName;
        if (!readError.empty()) {
            summary.reportError = "the report could not be written: a target record cannot be read: " + readError;
        } else if (auto st = writeReport(path, input); !st) {
            summary.reportError = "the report could not be written: " + st.error().message;
        } else {
            summary.reportPath = path;
            // The page still opens without its banner; say why the picture is missing.
            if (auto placed = placeReportPicture(parts_.dataDir, parts_.pictureDir); !placed)
                notice("the report's picture could not be placed beside it: " + placed.error().message);
        }
        if (!summary.reportError.empty()) notice(summary.reportError);
    }

    if (!recordRun) {
        notice("the run was stopped before any target was sent; the stored run is unchanged");
    } else if (auto st = parts_.store.record(catalog_, StoredRun{failText(), runEdit1_, runEdit2_}); !st) {
        summary.statusError = "the run could not be recorded in the status table: " + st.error().message;
        notice(summary.statusError);
    }

    controls_.failresub = hadfailures_;
    busy_ = false;
    controls_.pauseShowsResume = false;
    controls_.subStart = true;
    controls_.stopbut = controls_.pausebut = false;
    resubmitting_ = false;

    emitCounters();
    emitDisplay();
    emitControls();
    if (events.runFinished) events.runFinished(summary);
}

// ---------------------------------------------------------------------------------------------
// Pause, resume, stop

CommandResult RunEngine::pauseClick() { return controls_.pauseShowsResume ? resume() : pause(); }

CommandResult RunEngine::pause() {
    if (!busy_ || paused_) return {CommandResult::Outcome::Ignored, {}, {}};
    const int n = running();
    lockInputs();
    if (n >= 1) {
        paused_ = true;
        for (auto& r : runlist_) {
            r->client->pause();
            if (r->timer) parts_.loop.cancelTimer(r->timer);
            r->timer = 0;
        }
        controls_.pausebut = true;
        controls_.pauseShowsResume = true;
    }
    emitControls();
    return {};
}

CommandResult RunEngine::resume() {
    if (runlist_.empty() || !paused_) return {CommandResult::Outcome::Ignored, {}, {}};
    paused_ = false;
    for (auto& r : runlist_) {
        r->client->resume();
        // A timer stopped by the pause starts again with the full time limit; the timers of
        // requests started while paused keep running.
        if (!r->timer && !r->timedOut) r->timer = startRequestTimer(r->tag);
    }
    controls_.stopbut = true;
    controls_.pauseShowsResume = false;
    emitControls();
    pump();
    return {};
}

void RunEngine::disableResubmit() {
    if (!controls_.failresub) return;
    controls_.failresub = false;
    emitControls();
}

CommandResult RunEngine::stop() {
    // Stop is not offered while paused (the window is locked): the user resumes first.
    if (!busy_ || paused_ || (!issuing_ && runlist_.empty())) return {CommandResult::Outcome::Ignored, {}, {}};
    unlockInputs();
    busy_ = false;
    controls_.failresub = false;
    controls_.pauseShowsResume = false;
    controls_.subStart = true;
    controls_.stopbut = controls_.pausebut = false;
    stopping_ = true;
    stoppedRun_ = true;
    emitControls();
    abortAll();
    pump();
    return {};
}

void RunEngine::abortAll() {
    display_.clear();
    emitDisplay();
    // Aborted requests complete later through the loop, so the walk sees an unchanged list. A
    // paused request cannot complete: it is resumed first so that its abort can end it.
    const std::size_t count = runlist_.size();
    for (std::size_t i = 0; i < count && i < runlist_.size(); ++i) {
        if (paused_) runlist_[i]->client->resume();
        runlist_[i]->client->abort();
    }
}

// ---------------------------------------------------------------------------------------------
// Last results

CommandResult RunEngine::restoreLast() {
    if (busy_) return {CommandResult::Outcome::Ignored, {}, {}};
    if (runActive()) return {CommandResult::Outcome::StillEnding, {}, {}};
    busy_ = true;
    auto stored = parts_.store.read(catalog_);
    if (!stored) {
        busy_ = false;
        return {CommandResult::Outcome::Failed, {}, "the status table could not be read: " + stored.error().message};
    }
    const std::string firstText(trimBlanks(stored->first));
    const std::string lastText(trimBlanks(stored->end));
    if (firstText.empty() || lastText.empty()) {
        busy_ = false;
        return {CommandResult::Outcome::Ignored, {}, {}};
    }
    // The stored data come from this program's own runs; a catalogue or status table changed
    // since can leave them pointing outside the list. Such a range is not restored.
    const int rowCount = static_cast<int>(rows_.size());
    const long long first = fieldNumber(firstText), last = fieldNumber(lastText);
    if (!isDigits(firstText) || !isDigits(lastText) || first < 1 || first > last || last > rowCount) {
        busy_ = false;
        notice("the stored range " + gbkToUtf8Lossy(firstText) + " to " + gbkToUtf8Lossy(lastText) +
               " does not name rows of the list (1 to " + std::to_string(rowCount) + "); nothing restored");
        return {CommandResult::Outcome::Ignored, {}, {}};
    }

    edit1_ = firstText;
    edit2_ = lastText;
    const int count = static_cast<int>(last - first + 1);
    edit3_ = std::to_string(count);
    for (int r = static_cast<int>(first); r <= last; ++r) setRow(r - 1, RowImage::Success, kStatusSuccess);

    int failures = 0;
    std::vector<bool> marked(static_cast<std::size_t>(rowCount) + 1, false);
    for (const auto& line : memoLines(stored->fail)) {
        const std::string_view text = trimBlanks(line);
        if (!isDigits(text)) {
            notice("stored failure line \"" + gbkToUtf8Lossy(line) + "\" is not a record number; skipped");
            continue;
        }
        const long long n = fieldNumber(text);
        if (n < first || n > last) {
            notice("stored failure " + std::string(text) + " is outside the stored range " + firstText + " to " +
                   lastText + "; skipped");
            continue;
        }
        if (marked[static_cast<std::size_t>(n)]) {
            notice("stored failure " + std::string(text) + " is listed twice; counted once");
            continue;
        }
        marked[static_cast<std::size_t>(n)] = true;
        ++failures;
        setRow(static_cast<int>(n) - 1, RowImage::Failure, kStatusFail);
    }

    counters_.postingTo = count;
    counters_.success = count - failures;
    counters_.failed = failures;
    counters_.successbar = Bar{count, count - failures};
    counters_.failbar = Bar{count, failures};
    controls_.failresub = true;
    busy_ = false;
    emitCounters();
    emitControls();
    return resubmit();
}

}  // namespace pomwix
