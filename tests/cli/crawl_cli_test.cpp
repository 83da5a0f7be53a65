// pomwix-cli crawl and robots as programs, against a loopback site served by the test.
#include <gtest/gtest.h>

#include <cstdlib>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/files.h"
#include "support/loopback_server.h"
#include "support/run_process.h"

// POSIX requires programs to declare `environ` themselves; it is passed to `posix_spawn` so the
// child inherits the test's own environment.
extern char** environ;

namespace pomwix {
namespace {

using namespace std::chrono_literals;
using test::cliPath;
using test::runProcess;

// Wraps `body` in a minimal HTML document served with status 200, so handlers only write the links
// that matter.
std::string page(const std::string& body) { return test::httpResponse(200, "<html><body>" + body + "</body></html>"); }

TEST(CrawlCli, WritesSitemapAndResultsAndSaysWhere) {
    test::LoopbackServer server([](const test::ReceivedRequest& r, test::LoopbackServer&) {
        // The start page links to a plain page, a page whose query holds `&`, an image and a page
        // that answers 404.
        if (r.target() == "/")
            return page(
                "<a href=\"a.html\">a</a> <a href=\"b.html?x=1&y=2\">b</a> <img src=\"p.gif\"> "
                "<a href=\"gone.html\">g</a>");
        if (r.target() == "/gone.html") return test::httpResponse(404, "<html>missing</html>");
        // Every other target, the image included if it is requested, gets a page that links back
        // to "/". That page is already known, so the queue drains and the crawl ends.
        return page("<a href=\"/\">home</a>");
    });
    test::TempDir dir;
    const std::string out = (dir / "map.xml").string();
    const std::string results = (dir / "res.txt").string();
    auto r = runProcess(
        cliPath(), {"crawl", "--url", server.url("/"), "--changefreq", "monthly", "--out", out, "--results", results});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // stdout must hold the line naming where the sitemap was saved, with the exact path given to
    // `--out`.
    EXPECT_NE(r.out.find("文件自动保存为" + out + "\n"), std::string::npos) << r.out;
    // The page not found is counted apart from the errors.
    EXPECT_NE(r.err.find("pages done 3, queued 0, not found 1, errors 0"), std::string::npos) << r.err;
    // Each 404 gets its own stderr line: the program prefix, the full URL and the status.
    EXPECT_NE(r.err.find("pomwix-cli: " + server.url("/gone.html") + ": status 404\n"), std::string::npos) << r.err;
    const std::string xml = readFile(out).value();
    const std::string base = server.url("");
    // The query's `&` must appear escaped as `&amp;` inside `<loc>`. CRLF and one space must
    // separate it from the `<changefreq>` taken from the option.
    EXPECT_NE(xml.find("<loc>" + base + "/b.html?x=1&amp;y=2</loc>\r\n <changefreq>monthly</changefreq>"),
              std::string::npos)
        << xml;
    // The image is not a page: it goes to the results file (see below), not to the sitemap.
    EXPECT_EQ(xml.find("p.gif"), std::string::npos);
    // This needs `xmllint` on the PATH; `--nonet` stops it from fetching anything while it
    // validates against the schema kept in the test sources.
    auto lint = runProcess("xmllint", {"--noout", "--nonet", "--schema",
                                       (test::testSourceDir() / "sitemap/data/sitemap-0.9.xsd").string(), out});
    EXPECT_EQ(lint.exitCode, 0) << lint.err;
    // Each line of the results file is a quoted type and a quoted URL, separated by `;` and ended
    // by CRLF.
    EXPECT_NE(readFile(results).value().find("\"gif\";\"" + base + "/p.gif\"\r\n"), std::string::npos);
}

TEST(CrawlCli, AResultsFileThatCannotBeWrittenIsReported) {
    test::LoopbackServer server(
        [](const test::ReceivedRequest&, test::LoopbackServer&) { return page("<a href=\"a.html\">a</a>"); });
    test::TempDir dir;
    // A non-empty folder stands at the results path, so no file can be written there.
    std::filesystem::create_directories(dir / "taken" / "inside");  // a folder where the file should go
    const std::string out = (dir / "map.xml").string();
    auto r =
        runProcess(cliPath(), {"crawl", "--url", server.url("/"), "--out", out, "--results", (dir / "taken").string()});
    // Failing to write the results file is a run-time failure (exit 1), not bad input (exit 2).
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("pomwix-cli: unable to write file: " + (dir / "taken").string() + "\n"), std::string::npos)
        << r.err;
    // The sitemap is still written in full, and the relative link is resolved against the start
    // URL.
    EXPECT_NE(readFile(out).value().find("<loc>" + server.url("/a.html") + "</loc>"), std::string::npos);
}

// Each case is refused as bad input: a URL without a scheme, a `--max-links` of 100, a
// `changefreq` of "hourly" and a blank robots URL. Port 1 is never contacted, because the refusal
// comes first.
TEST(CrawlCli, RefusesBadInputWithOneLine) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"crawl", "--url", "www.example.com/"},
          std::vector<std::string>{"crawl", "--url", "http://127.0.0.1:1/", "--max-links", "100"},
          std::vector<std::string>{"crawl", "--url", "http://127.0.0.1:1/", "--changefreq", "hourly"},
          std::vector<std::string>{"robots", "--url", "  "}}) {
        auto r = runProcess(cliPath(), args);
        // `args[2]` is the URL and labels the failing case.
        EXPECT_EQ(r.exitCode, 2) << args[2];
        // The first newline must be the last character, so stderr holds exactly one line.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
    auto r = runProcess(cliPath(), {"crawl", "--url", "www.example.com/"});
    // The exact wording for a URL without a scheme.
    EXPECT_EQ(r.err, "pomwix-cli: Invalid Url : www.example.com/\n");
}

TEST(CrawlCli, OutputsThatCannotWorkAreRefusedBeforeTheCrawl) {
    test::LoopbackServer server([](const test::ReceivedRequest&, test::LoopbackServer&) { return page("home"); });
    test::TempDir dir;
    const std::string missing = (dir / "no such folder" / "map.xml").string();
    const std::string same = (dir / "both.xml").string();
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--out", missing}, missing + ": the folder " + (dir / "no such folder").string() + " does not exist"},
        {{"--out", same, "--results", (dir / "." / "both.xml").string()},
         "the sitemap and the results file are the same file: " + same},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"crawl", "--url", server.url("/")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = runProcess(cliPath(), args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.err, "pomwix-cli: " + c.message + "\n");
    }
    // No request reached the server, which proves both checks run before any fetch.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(CrawlCli, AStartPageThatCannotBeFetchedExitsOneAndKeepsTheOldFile) {
    test::TempDir dir;
    const auto out = dir / "map.xml";
    // An existing sitemap that a failed crawl must leave in place.
    ASSERT_TRUE(writeFileAtomic(out, "the good old sitemap").ok());
    // Nothing normally listens on loopback port 1, so the start page gets no answer.
    auto r = runProcess(cliPath(), {"crawl", "--url", "http://127.0.0.1:1/", "--out", out.string(), "--results",
                                    (dir / "res.txt").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("pomwix-cli: the start page could not be fetched: http://127.0.0.1:1/: no answer\n"),
              std::string::npos)
        << r.err;
    // No finish message is printed when the crawl could not start.
    EXPECT_EQ(r.out.find("完成"), std::string::npos);
    // The old file keeps its bytes, so the sitemap is not replaced by an empty one.
    EXPECT_EQ(readFile(out).value(), "the good old sitemap");
}

TEST(CrawlCli, DepthConnectionsAndTimeoutAreOptions) {
    test::LoopbackServer server([](const test::ReceivedRequest&, test::LoopbackServer&) {
        return page("<a href=\"a.html\">a</a> <a href=\"b.html\">b</a>");
    });
    test::TempDir dir;
    auto r =
        runProcess(cliPath(), {"crawl", "--url", server.url("/"), "--depth", "1", "--connections", "1", "--timeout",
                               "10", "--out", (dir / "map.xml").string(), "--results", (dir / "res.txt").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // With `--depth 1` only "/" is fetched. Its links are still listed, as the next check on
    // `/b.html` shows.
    EXPECT_EQ(server.requestCount(), 1u);  // depth 1: the start page only, its links listed
    EXPECT_NE(readFile(dir / "map.xml").value().find(server.url("/b.html")), std::string::npos);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"crawl", "--url", "http://127.0.0.1:1/", "--timeout", "9"},
          std::vector<std::string>{"crawl", "--url", "http://127.0.0.1:1/", "--depth", "0"},
          std::vector<std::string>{"crawl", "--url", "http://127.0.0.1:1/", "--connections", "0"}}) {
        EXPECT_EQ(runProcess(cliPath(), args).exitCode, 2) << args[3];
    }
    // The help names the default folder that the README names.
    auto help = runProcess(cliPath(), {"crawl", "--help"});
    EXPECT_NE(help.out.find("sitemaps.xml in the home folder"), std::string::npos) << help.out;
}

TEST(RobotsCli, WritesIntoTheWorkFolderByDefault) {
    test::TempDir home;
    // The empty string is stdin; `HOME` points the work folder at a temporary directory.
    auto r = runProcess(cliPath(), {"robots", "--url", "http://www.example.com:8080/shop/"}, "",
                        {{"HOME", home.path().string()}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "robots.txt生成成功!\n文件自动保存为" + (home / "robots.txt").string() + "\n");
    // The sitemap's location keeps the site's scheme and port.
    EXPECT_EQ(readFile(home / "robots.txt").value(),
              "User-agent: *\r\nSitemap: http://www.example.com:8080/sitemaps.xml\r\n");
}

TEST(CrawlCli, InterruptStopsTheCrawlAndStillWritesTheFile) {
    // The start page links to pages that never answer until the test ends.
    test::LoopbackServer server([](const test::ReceivedRequest& r, test::LoopbackServer& s) {
        if (r.target() == "/") {
            std::string links;
            // Twenty links, slow0 to slow19, which keep connections busy.
            for (int i = 0; i < 20; ++i) links += "<a href=\"slow" + std::to_string(i) + ".html\">s</a> ";
            return page(links);
        }
        // Every page but the start page blocks until `release()` is called or 30 s pass.
        s.holdUntilReleased(30s);
        return page("");
    });
    test::TempDir dir;
    const std::string out = (dir / "map.xml").string();
    const std::string log = (dir / "out.txt").string();
    // The child is spawned directly so the test can signal it while it runs. stdout goes to a log
    // file and stderr is discarded.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string cli = cliPath(), url = server.url("/"), results = (dir / "res.txt").string();
    std::vector<std::string> args = {cli, "crawl", "--url", url, "--out", out, "--results", results};
    std::vector<char*> argv;
    // `argv` points into `args`, which must outlive the spawn; `data()` gives the non-const
    // `char*` that `posix_spawn` takes.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // `posix_spawn` returns 0 on success and an error number otherwise.
    ASSERT_EQ(posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Wait for the start page plus at least two held pages, so SIGINT lands mid-crawl. The result
    // is asserted only after cleanup, so a failure never leaves the child running.
    const bool fetching = server.waitForRequests(3, 20s);
    ::kill(pid, SIGINT);
    int status = 0;
    bool ended = false;
    // Polls up to 200 times with 100 ms sleeps (20 s in all) without blocking.
    for (int i = 0; i < 200 && !ended; ++i) {  // at most 20 s
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(100ms);
    }
    // A child that ignored SIGINT is killed and reaped, so no zombie is left behind.
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    // Releases the held handlers so the server can shut down.
    server.release();
    ASSERT_TRUE(fetching);
    ASSERT_TRUE(ended);
    // The interrupted run must exit normally with 0, not die from the signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string xml = readFile(out).value();
    // The last link is listed even though that page was never fetched.
    EXPECT_NE(xml.find("<loc>" + server.url("/slow19.html") + "</loc>"), std::string::npos);
    EXPECT_NE(readFile(log).value().find("文件自动保存为" + out), std::string::npos);
}

}  // namespace
}  // namespace pomwix
