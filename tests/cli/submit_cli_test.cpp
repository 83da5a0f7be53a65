// pomwix-cli submit against loopback targets: success, 403, 404, 500, a server that never
// answers and a refused port; the run's output, the status table and the report.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/codepage.h"
#include "platform/files.h"
#include "profile/hidden_text.h"
#include "profile/project_file.h"
#include "submit/catalog.h"
#include "support/loopback_server.h"
#include "support/site_profiles.h"
#include "support/run_process.h"

// The process environment, passed unchanged to posix_spawn in spawnSubmit so that the background
// runs see the same variables as the test process.
extern char** environ;

namespace pomwix {
namespace {

using namespace std::chrono_literals;
using test::cliPath;
using test::httpResponse;
using test::LoopbackServer;
using test::ReceivedRequest;
using test::runProcess;

// Converts test text to GBK, the code page in which the profile's titles are written and in which
// the report's text is searched for below. value() takes the converted string out of the result.
std::string gb(std::string_view utf8) { return utf8ToGbk(utf8).value(); }

// Splits on '\n' only. A '\r' before it stays at the end of its line, a last line without '\n' is
// still returned, and empty text gives no lines at all.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

using test::refusedPort;

// The shared complete profile, with markup and an ampersand in the titles for the report's escaping.
SiteProfile completeProfile() {
    // Starts from the shared profile so that only the two titles differ from it. The markup in the
    // Chinese title and the ampersand in the English one are what the report must escape.
    SiteProfile p = test::completeProfile();
    p.urltitle = gb("站点<标题>");
    p.engurltitle = "Site & Co";
    return p;
}

// Each test gets a fresh temporary folder, five loopback servers and an imported English
// catalogue. The catalogue's six records point at those servers and at a port where nothing
// listens.
class SubmitCli : public ::testing::Test {
protected:
    void SetUp() override {
        // Builds a responder that answers every request with the given status and the body "ok",
        // so the fixed servers differ only in their status.
        const auto answer = [](int status) {
            return [status](const ReceivedRequest&, LoopbackServer&) { return httpResponse(status, "ok"); };
        };
        ok = std::make_unique<LoopbackServer>(answer(200));
        // Reads the status at each request from an atomic, so a test can change it while the
        // server's thread answers. The resubmission check turns 403 into 200 this way.
        forbidden = std::make_unique<LoopbackServer>(
            [this](const ReceivedRequest&, LoopbackServer&) { return httpResponse(forbiddenStatus.load(), "no"); });
        missing = std::make_unique<LoopbackServer>(answer(404));
        broken = std::make_unique<LoopbackServer>(answer(500));
        // Holds each request for up to 20 s and then sends nothing back, so the program's own time
        // limit decides how this target ends.
        hang = std::make_unique<LoopbackServer>([](const ReceivedRequest&, LoopbackServer& s) {
            s.holdUntilReleased(20s);
            return std::string();
        });
        // A port from refusedPort, where a connection is expected to be refused, gives the sixth
        // kind of answer.
        const std::string refused = "http://127.0.0.1:" + std::to_string(refusedPort()) + "/add";

        // The English catalogue: six targets, one per kind of answer.
        std::string csv = "dvnam,local,dvact,dvref,method,url,title\n";
        // Records are numbered in file order: OK is 1 and the refused target is 6. The "(n)"
        // prefixes and the status table's numbers below are checked against this order. Only this
        // first record has a dvref.
        csv += "OK," + std::string("USA,") + ok->url("/add") + "," + ok->url("/") + ",POST,u,t\n";
        csv += "Forbidden,USA," + forbidden->url("/add") + ",,GET,u,t\n";
        csv += "Missing,USA," + missing->url("/add") + ",,POST,u,t\n";
        csv += "Broken,USA," + broken->url("/add") + ",,POST,u,t\n";
        csv += "Hang,USA," + hang->url("/add") + ",,POST,u,t\n";
        // The name carries markup and two trailing blanks. The report check uses it to confirm
        // that the name is escaped and that its padding is kept.
        csv += "<b>Refused</b>  ,USA," + refused + ",,POST,u,t\n";
        // A failed ASSERT here returns from SetUp early, and gtest then skips the test body.
        ASSERT_TRUE(writeFileAtomic(dir / "targets.csv", csv));
        // The import runs the real program, so every later command reads the catalogue that the
        // import wrote into the data folder.
        auto imported = cli({"catalog", "import", "--catalog", "eng", (dir / "targets.csv").string()});
        ASSERT_EQ(imported.exitCode, 0) << imported.err;
        ASSERT_TRUE(writeProjectFile(dir / "site.pomwix", completeProfile()));
    }
    // Releases any request the hang server still holds, so the server need not wait out its 20 s
    // bound when the fixture is destroyed.
    void TearDown() override { hang->release(); }

    test::ProcessResult cli(std::vector<std::string> args) {
        // The data folder option goes before the command and its own arguments, so every command
        // of a test works on the same temporary folder.
        args.insert(args.begin(), {"--data-dir", (dir / "data").string()});
        // XDG_CONFIG_HOME points into the temporary folder, so no configuration from outside it is
        // read.
        return runProcess(cliPath(), args, {}, {{"XDG_CONFIG_HOME", (dir / "config").string()}});
    }
    // Submits with the English catalogue and the written profile. Extra options follow the fixed
    // ones, and the whole result stays in `last` for the checks that follow.
    std::vector<std::string> submit(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"submit",    "--catalog", "eng", "--profile", (dir / "site.pomwix").string(),
                                         "--timeout", "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        last = cli(args);
        return splitLines(last.out);
    }

    test::TempDir dir;
    std::atomic<int> forbiddenStatus{403};
    std::unique_ptr<LoopbackServer> ok, forbidden, missing, broken, hang;
    test::ProcessResult last;
};

// The six lines that every finished run ends with, whatever its range. For example,
// summaryLines(6, 2, 4) describes a full run with two successes and four failures.
std::vector<std::string> summaryLines(int total, int success, int failed) {
    return {" ",
            std::string(108, '-'),
            "All Finished",
            "Total Submit   " + std::to_string(total) + "  Search Engine & FFA Links ",
            "Success : " + std::to_string(success),
            "Failed  : " + std::to_string(failed)};
}

TEST_F(SubmitCli, RunJudgesEveryKindOfAnswerRecordsFailuresAndWritesTheReport) {
    auto lines = submit({"--report"});
    ASSERT_EQ(last.exitCode, 0) << last.err;
    // Twelve lines in all: one per target (six) and the six summary lines.
    ASSERT_EQ(lines.size(), 12u) << last.out;

    // One line per finished target, in order of finishing; the end-of-run lines last.
    std::vector<std::string> targets(lines.begin(), lines.begin() + 6);
    // Targets finish in any order, but their "(n)" prefixes are single digits, so a plain string
    // sort restores record order.
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets[0], "(1)OK\tSubmit Success\t200");
    EXPECT_EQ(targets[1], "(2)Forbidden\tSubmit fail\t403");
    EXPECT_EQ(targets[2], "(3)Missing\tSubmit fail\t404");
    // This run's two successes are OK and the 500 answer from Broken, which matches the summary's
    // count of 2.
    EXPECT_EQ(targets[3], "(4)Broken\tSubmit Success\t500");
    EXPECT_EQ(targets[4], "(5)Hang\tSubmit fail\ttime limit of 1 s reached");
    // Only the prefix is compared, because the error text after it comes from the system's refused
    // connection.
    EXPECT_EQ(targets[5].rfind("(6)<b>Refused</b>\tSubmit fail\t", 0), 0u) << targets[5];
    // Before sorting, Hang is the sixth line: it finishes last, after its 1 s limit.
    EXPECT_EQ(lines[5], "(5)Hang\tSubmit fail\ttime limit of 1 s reached");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 6, lines.end()), summaryLines(6, 2, 4));

    auto status = cli({"status", "--catalog", "eng"});
    ASSERT_EQ(status.exitCode, 0) << status.err;
    auto stored = splitLines(status.out);
    // Seven lines: first, end, the "failed:" heading and one number per failed record.
    ASSERT_EQ(stored.size(), 7u) << status.out;
    EXPECT_EQ(stored[0], "first: 1");
    EXPECT_EQ(stored[1], "end: 6");
    EXPECT_EQ(stored[2], "failed:");
    std::vector<std::string> failed(stored.begin() + 3, stored.end());
    EXPECT_EQ(failed.back(), "5");  // the time-out ends last
    std::sort(failed.begin(), failed.end());
    EXPECT_EQ(failed, (std::vector<std::string>{"2", "3", "5", "6"}));

    // With --report the program writes report.htm into the data folder and names that file on
    // standard error.
    auto page = readFile(dir / "data" / "report.htm");
    ASSERT_TRUE(page);
    EXPECT_NE(last.err.find("report.htm"), std::string::npos);
    // The report's totals are GBK text: six targets and four failures. The site title appears with
    // its angle brackets turned into entities.
    EXPECT_NE(page->find(gb("　　　　登录引擎总数：6 <br>\r\n")), std::string::npos);
    EXPECT_NE(page->find(gb("　　　　登录失败总数：4</span>\r\n")), std::string::npos);
    EXPECT_NE(page->find(gb("网站标题：站点&lt;标题&gt; <br>")), std::string::npos);
    // `dvnam` as the table holds it: escaped, trailing blanks (the field's padding) kept.
    EXPECT_NE(page->find(">&lt;b&gt;Refused&lt;/b&gt;    "), std::string::npos);
    // No raw markup from the record's name reaches the page.
    EXPECT_EQ(page->find("<b>Refused"), std::string::npos);
    // Equal counts of '\n' and '\r' show that the page's line ends are CRLF throughout.
    EXPECT_EQ(std::count(page->begin(), page->end(), '\n'), std::count(page->begin(), page->end(), '\r'));

    // The stored run's failures again, after a "restart": the forbidden target now accepts.
    forbiddenStatus = 200;
    hang->release();
    // Resubmits only the four stored failures. Four target lines plus the summary make ten lines,
    // while the summary's total stays 6.
    lines = submit({"--resubmit-last"});
    ASSERT_EQ(last.exitCode, 0) << last.err;
    ASSERT_EQ(lines.size(), 10u) << last.out;
    // Three successes now: OK, Broken and Forbidden. Missing, Hang and Refused fail again.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()), summaryLines(6, 3, 3));
    // Over the two runs Forbidden was asked twice but OK only once, because a success is not sent
    // again.
    EXPECT_EQ(forbidden->requestCount(), 2u);
    EXPECT_EQ(ok->requestCount(), 1u);
    status = cli({"status", "--catalog", "eng"});
    stored = splitLines(status.out);
    // Six lines: the three headings and the three failures that remain.
    ASSERT_EQ(stored.size(), 6u) << status.out;
}

TEST_F(SubmitCli, RangeAndProfileChecksRefuseWithTheirMessagesAndExitTwo) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each case is a bad range. The expected message is printed on standard error after the
    // program's name, and standard output stays empty.
    const std::vector<Case> cases = {
        {{"--from", "1a"}, "Input Error: 只可以输入数字"},
        {{"--to", "99"}, "Input Error: 您输入的数字大于总数"},
        {{"--from", "5", "--to", "3"}, "Input Error: 结束序号必须大于开始序号"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        submit(c.args);
        EXPECT_EQ(last.exitCode, 2);
        EXPECT_EQ(last.err, "pomwix-cli: " + c.message + "\n");
        EXPECT_EQ(last.out, "");
    }
    SiteProfile incomplete = completeProfile();
    // A city made only of blanks counts as missing.
    incomplete.city = "  ";
    ASSERT_TRUE(writeProjectFile(dir / "site.pomwix", incomplete));
    submit();
    EXPECT_EQ(last.exitCode, 2);
    EXPECT_EQ(last.err, "pomwix-cli: 网站信息漏填: 登录前请将网站中、英文信息填写完全\n");
    // Zero connections and a 101 s limit are both refused with exit code 2.
    for (const auto& args :
         {std::vector<std::string>{"--connections", "0"}, std::vector<std::string>{"--timeout", "101"}}) {
        submit(args);
        EXPECT_EQ(last.exitCode, 2);
    }
    // None of the refused runs sent a request, and the status table still holds no run.
    EXPECT_EQ(ok->requestCount(), 0u);
    EXPECT_EQ(cli({"status", "--catalog", "eng"}).out, "first: \nend: \nfailed:\n");
}

TEST_F(SubmitCli, ARangeOfOneSendsOneAndNoStoredRunRefusesResubmission) {
    // Before any run has been stored there is nothing to resubmit, so the program ends with exit
    // code 1.
    submit({"--resubmit-last"});
    EXPECT_EQ(last.exitCode, 1);
    // From 4 to 4 selects Broken alone: one target line, then a summary of 1 sent, 1 success and 0
    // failed.
    auto lines = submit({"--from", "4", "--to", "4"});
    ASSERT_EQ(last.exitCode, 0) << last.err;
    EXPECT_EQ(lines.front(), "(4)Broken\tSubmit Success\t500");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), summaryLines(1, 1, 0));
    EXPECT_EQ(broken->requestCount(), 1u);
    // The range kept record 1 from being sent.
    EXPECT_EQ(ok->requestCount(), 0u);
}

TEST_F(SubmitCli, ProxyFileSendsEachRequestThroughADrawnProxy) {
    test::LoopbackProxy proxy;
    // One proxy per line, here with a CRLF line end.
    ASSERT_TRUE(writeFileAtomic(dir / "proxy.txt", "127.0.0.1:" + std::to_string(proxy.port()) + "\r\n"));
    auto lines = submit({"--from", "1", "--to", "1", "--proxies", (dir / "proxy.txt").string()});
    ASSERT_EQ(last.exitCode, 0) << last.err;
    EXPECT_EQ(lines.front(), "(1)OK\tSubmit Success\t200");
    ASSERT_EQ(proxy.requests().size(), 1u);
    // The proxy received the target's absolute address, and OK counted the forwarded request as
    // its own.
    EXPECT_EQ(proxy.requests()[0].target(), ok->url("/add"));
    EXPECT_EQ(ok->requestCount(), 1u);

    // A proxy file that does not exist is an input error, so the exit code is 2.
    submit({"--proxies", (dir / "no-such-proxy.txt").string()});
    EXPECT_EQ(last.exitCode, 2);
    EXPECT_NE(last.err.find("没有代理服务器文件!"), std::string::npos) << last.err;
}

TEST_F(SubmitCli, OnATerminalOneProgressLineUpdatesInPlaceBeforeTheSummary) {
    // Runs the program directly rather than through runProcess, so that its standard output is a
    // terminal.
    std::vector<std::string> args = {cliPath(), "--data-dir", (dir / "data").string(),        "submit", "--catalog",
                                     "eng",     "--profile",  (dir / "site.pomwix").string(), "--from", "1",
                                     "--to",    "4"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int terminal = -1;
    // forkpty makes a new pseudo-terminal the child's standard streams and returns the master side
    // in `terminal`.
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);  // standard error stays off the terminal
        dup2(null, 2);
        execv(argv[0], argv.data());
        // Reached only if execv fails. _exit leaves the parent's buffers and the test framework
        // untouched in the child.
        _exit(127);
    }
    // Read the terminal until the program has closed it (bounded: 30 s without output ends it).
    std::string screen;
    for (;;) {
        pollfd p{terminal, POLLIN, 0};
        if (poll(&p, 1, 30'000) <= 0) break;
        char buffer[4096];
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the program has ended
        screen.append(buffer, static_cast<std::size_t>(n));
    }
    close(terminal);
    int status = 0;
    // Reaps the child only after the read loop has seen the end of its output.
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << screen;

    // The terminal turns each line end into CR LF; the progress line rewrites itself after a CR.
    std::string text;
    // Drops the CR of each CR LF pair but keeps lone CRs, so each rewrite of the progress line
    // stays inside one line of `text`.
    for (std::size_t i = 0; i < screen.size(); ++i) {
        if (screen.compare(i, 2, "\r\n") == 0) continue;
        text += screen[i];
    }
    auto lines = splitLines(text);
    // One progress line followed by the six summary lines.
    ASSERT_EQ(lines.size(), 7u) << screen;
    EXPECT_EQ(text.find("\tSubmit"), std::string::npos) << "no per-target lines on a terminal";
    std::string progress = lines[0];
    // At least four CRs, one rewrite for each of the four targets in the range.
    EXPECT_GE(std::count(progress.begin(), progress.end(), '\r'), 4) << progress;
    // What the terminal shows last is the text after the final CR.
    progress = progress.substr(progress.rfind('\r') + 1);
    // Trailing blanks are cut before comparing. The final state is two successes (OK, Broken) and
    // two failures (Forbidden, Missing).
    EXPECT_EQ(progress.substr(0, progress.find_last_not_of(' ') + 1), "4/4 started, 0 running, 2 success, 2 failed");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), summaryLines(4, 2, 2));
}

// A submit running in the background, its output in files.
struct Background {
    // Stays 0 when spawnSubmit could not start the program.
    pid_t pid = 0;
    std::string outFile, errFile;
    // Waits (bounded) for the end; the exit status, or -1 after killing a program that hung.
    int wait() {
        int status = 0;
        // Polls every 100 ms, at most 100 times, which is about 10 s.
        for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(100ms);
        // A process still running after that is killed and reaped, so no zombie is left; -1 tells
        // the caller.
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        // A process ended by a signal is mapped to 128 plus the signal's number, the way shells
        // report it.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

// Starts the program with posix_spawn so the test knows its pid and can signal it while it runs.
// Its output and errors go to name.out and name.err in the folder.
Background spawnSubmit(const test::TempDir& dir, const std::string& name, std::vector<std::string> extra) {
    Background b{0, (dir / (name + ".out")).string(), (dir / (name + ".err")).string()};
    std::vector<std::string> args = {cliPath(), "--data-dir", (dir / "data").string(),       "submit", "--catalog",
                                     "eng",     "--profile",  (dir / "site.pomwix").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file actions open the two files as descriptors 1 and 2 in the child, truncating anything
    // an earlier run left there.
    posix_spawn_file_actions_addopen(&actions, 1, b.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, b.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // On failure the pid is set back to 0, which each caller checks before using it.
    if (posix_spawn(&b.pid, cliPath().c_str(), &actions, nullptr, argv.data(), environ) != 0) b.pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return b;
}

TEST_F(SubmitCli, CtrlCOrAHangUpStopsTheRunAndRecordsItsAbortedRequestsAsFailures) {
    for (const int signal : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal == SIGINT ? "Ctrl-C" : "hang-up");
        // The table is reset before each signal, so the stored run checked below belongs to this
        // pass only.
        ASSERT_EQ(cli({"status", "--reset", "--all"}).exitCode, 0);
        // The hang server's count runs on over both passes, so the wait below needs the count this
        // pass starts from.
        const std::size_t before = hang->requestCount();
        // Only the hanging target, with a long time limit: the run waits until interrupted.
        Background run = spawnSubmit(dir, "run", {"--from", "5", "--to", "5", "--timeout", "60"});
        ASSERT_NE(run.pid, 0);
        // Sends the signal only once the request has reached the server, so the run is stopped
        // with a request still open.
        ASSERT_TRUE(hang->waitForRequests(before + 1, 10s));
        kill(run.pid, signal);
        // The stopped run ends like any other and is recorded: a completed run.
        ASSERT_EQ(run.wait(), 0) << "pomwix-cli did not end after the signal, or ended abnormally";
        auto err = readFile(run.errFile);
        ASSERT_TRUE(err);
        EXPECT_NE(err->find("the run was stopped"), std::string::npos) << *err;
        auto out = readFile(run.outFile);
        ASSERT_TRUE(out);
        auto lines = splitLines(*out);
        // The single target line and the six summary lines.
        ASSERT_EQ(lines.size(), 7u) << *out;
        // The request that was open when the signal came is reported as aborted.
        EXPECT_EQ(lines[0], "(5)Hang\tSubmit fail\tConnection aborted on request");
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), summaryLines(1, 0, 1));
        auto stored = splitLines(cli({"status", "--catalog", "eng"}).out);
        // Record 5 is stored both as the run's range and as its only failure.
        EXPECT_EQ(stored, (std::vector<std::string>{"first: 5", "end: 5", "failed:", "5"}));
    }
}

TEST_F(SubmitCli, ASecondRunOnTheSameDataFolderIsRefusedAtOnceNamingTheHolder) {
    Background first = spawnSubmit(dir, "first", {"--from", "5", "--to", "5", "--timeout", "60"});
    ASSERT_NE(first.pid, 0);
    // Waits until the first run holds the data folder with a request open.
    ASSERT_TRUE(hang->waitForRequests(1, 10s));

    submit({"--from", "1", "--to", "1"});
    // A second run is refused with exit code 4 and prints nothing on standard output. Its message
    // carries the first run's process number.
    EXPECT_EQ(last.exitCode, 4);
    EXPECT_EQ(last.out, "");
    EXPECT_NE(last.err.find("进程号 " + std::to_string(first.pid)), std::string::npos) << last.err;
    submit({"--resubmit-last"});
    EXPECT_EQ(last.exitCode, 4);
    EXPECT_EQ(ok->requestCount(), 0u);
    EXPECT_EQ(cli({"status", "--reset", "--all"}).exitCode, 4);  // nor is the table reset under a run

    kill(first.pid, SIGINT);
    // Interrupted, the first run still ends with exit code 0.
    ASSERT_EQ(first.wait(), 0);
    // The first run's result is stored, and the folder is free again.
    EXPECT_EQ(splitLines(cli({"status", "--catalog", "eng"}).out),
              (std::vector<std::string>{"first: 5", "end: 5", "failed:", "5"}));
    // Once the first run has ended, a new run on the same folder is accepted and sends its
    // request.
    submit({"--from", "1", "--to", "1"});
    EXPECT_EQ(last.exitCode, 0) << last.err;
    EXPECT_EQ(ok->requestCount(), 1u);
}

TEST_F(SubmitCli, AResultThatCouldNotBeWrittenIsFoundOutBeforeTheFirstRequest) {
    // The report's place is taken by a folder.
    std::filesystem::create_directories(dir / "data" / "report.htm");
    submit({"--report"});
    // The run fails with exit code 1 before any request: nothing reached a server, and the table
    // holds no run.
    EXPECT_EQ(last.exitCode, 1);
    EXPECT_NE(last.err.find("report.htm"), std::string::npos) << last.err;
    EXPECT_NE(last.err.find("nothing was sent"), std::string::npos) << last.err;
    EXPECT_EQ(last.out, "");
    EXPECT_EQ(ok->requestCount(), 0u);
    EXPECT_EQ(cli({"status", "--catalog", "eng"}).out, "first: \nend: \nfailed:\n");
}

TEST_F(SubmitCli, ADamagedStatusTableStopsTheRunBeforeAnythingIsSentAndSaysHowToStartAfresh) {
    // A failure list that is not record numbers: the real failures are unknown, so nothing may
    // be resubmitted or overwritten.
    std::vector<std::string> row(statusFields().size());
    row[3] = "2\r\n\x01\xFE\r\n";  // ENGFAIL
    row[4] = "1";
    row[5] = "6";
    // Guards the index used above: field 3 must be ENGFAIL.
    ASSERT_EQ(statusFields()[3].name, "ENGFAIL");
    // Written with the status key from the default hidden-text settings, the same settings the
    // program uses when none are configured.
    ASSERT_TRUE(DbfTable::write(dir / "data" / "submission.dbf", statusFields(), {row},
                                tableKeys(HiddenTextSettings::defaults()).statusKey));
    // The table's bytes before the runs. They must be unchanged afterwards, because a damaged
    // table must not be rewritten.
    const std::string before = *readFile(dir / "data" / "submission.dbf");
    // Both a resubmission and a fresh run must stop at the damaged table.
    for (const auto& extra : {std::vector<std::string>{"--resubmit-last"}, std::vector<std::string>{}}) {
        submit(extra);
        EXPECT_EQ(last.exitCode, 1);
        EXPECT_NE(last.err.find("damaged status table"), std::string::npos) << last.err;
        EXPECT_NE(last.err.find("pomwix-cli status --reset --catalog eng"), std::string::npos) << last.err;
    }
    EXPECT_EQ(ok->requestCount() + forbidden->requestCount(), 0u);
    EXPECT_EQ(*readFile(dir / "data" / "submission.dbf"), before);
}

TEST_F(SubmitCli, ATruncatedCatalogueWarnsAndRunsAndRecordsOnlyTheRecordsPresent) {
    std::string bytes = *readFile(dir / "data" / "eng-engine.dbf");
    // In a dBase file header, bytes 10 and 11 hold the record length, low byte first.
    const std::size_t recordLength = static_cast<unsigned char>(bytes[10]) | static_cast<unsigned char>(bytes[11]) << 8;
    // Removes the end-of-file byte and the last two records' bytes, without touching the header.
    bytes.resize(bytes.size() - 1 - 2 * recordLength);  // records 5 and 6 are gone
    ASSERT_TRUE(writeFileAtomic(dir / "data" / "eng-engine.dbf", bytes));
    auto lines = submit();
    ASSERT_EQ(last.exitCode, 0) << last.err;
    EXPECT_NE(last.err.find("warning: table " + (dir / "data" / "eng-engine.dbf").string() + " is damaged"),
              std::string::npos)
        << last.err;
    // Only records 1 to 4 are sent: OK and Broken succeed, Forbidden and Missing fail. The summary
    // is the last six lines, since the warning goes to standard error.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 6, lines.end()), summaryLines(4, 2, 2));
    EXPECT_EQ(hang->requestCount(), 0u);
    auto stored = splitLines(cli({"status", "--catalog", "eng"}).out);
    ASSERT_GE(stored.size(), 2u);
    // The stored run ends at record 4, the last record present.
    EXPECT_EQ(stored[1], "end: 4");
}

}  // namespace
}  // namespace pomwix
