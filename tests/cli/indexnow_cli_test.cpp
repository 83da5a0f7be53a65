// pomwix-cli indexnow as a program: one line per request, exit codes, the key and its check,
// against a loopback site and endpoint served by the test.
#include <gtest/gtest.h>

#include <mutex>

#include "platform/files.h"
#include "support/loopback_server.h"
#include "support/run_process.h"

namespace pomwix {
namespace {

using test::cliPath;
using test::runProcess;

const std::string kKey = "0123456789abcdef0123456789abcdef";

// The site serves "/<kKey>.txt"; "/indexnow" answers `status`.
class IndexNowCli : public ::testing::Test {
protected:
    IndexNowCli()
        : server_([this](const test::ReceivedRequest& r, test::LoopbackServer&) {
              std::lock_guard lock(mutex_);
              if (r.target() == "/indexnow") return test::httpResponse(status_, "", "", "text/plain");
              if (r.target() == "/" + keyServed_ + ".txt") return test::httpResponse(200, keyServed_, "", "text/plain");
              return test::httpResponse(404, "no");
          }) {}

    test::ProcessResult run(std::vector<std::string> args) {
        args.insert(args.begin(), "indexnow");
        args.insert(args.end(), {"--endpoint", server_.url("/indexnow")});
        return runProcess(cliPath(), args, {}, {{"HOME", home_.path().string()}});
    }
    std::size_t posts() const {
        std::size_t n = 0;
        for (auto& r : server_.requests()) n += r.target() == "/indexnow";
        return n;
    }
    void answer(int status) {
        std::lock_guard lock(mutex_);
        status_ = status;
    }

    std::mutex mutex_;
    int status_ = 200;              // guarded by mutex_
    std::string keyServed_ = kKey;  // guarded by mutex_
    test::TempDir home_;
    test::LoopbackServer server_;
};

TEST_F(IndexNowCli, SendsTheSitemapsAddressesOfItsHost) {
    const std::string site = server_.url("");
    ASSERT_TRUE(writeFileAtomic(
        home_ / "sitemaps.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
        "<url><loc>" +
            site + "/</loc></url><url><loc>" + site +
            "/a?x=1&amp;y=2</loc></url>"
            "<url><loc>http://other.example/b</loc></url></urlset>"));
    ASSERT_TRUE(writeFileAtomic(home_ / (kKey + ".txt"), kKey));  // the key kept in the work folder
    answer(202);
    auto r = run({"--sitemap", (home_ / "sitemaps.xml").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "left out, not of 127.0.0.1: http://other.example/b\n"
              "request 1: 2 addresses: 202 accepted (the key will be checked later)\n");
    const auto reqs = server_.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].target(), "/" + kKey + ".txt");  // checked before anything is sent
    EXPECT_EQ(reqs[1].body, R"({"host":"127.0.0.1","key":")" + kKey + R"(","urlList":[")" + site + R"(/",")" + site +
                                R"(/a?x=1&y=2"]})");
}

TEST_F(IndexNowCli, ARefusalExitsWithOne) {
    answer(403);
    auto r = run({"--url", server_.url("/a"), "--key", kKey});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("request 1: 1 address: 403 refused: the key is not valid"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 of 1 addresses not taken\n"), std::string::npos) << r.out;
}

TEST_F(IndexNowCli, AMissingKeyFileSendsNothingUnlessInsisted) {
    // No key anywhere: a new one is made and its file written to the work folder; the site lacks it.
    auto r = run({"--url", server_.url("/a")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("new key "), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("is missing (404): upload "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was sent (--no-key-check sends anyway)"), std::string::npos) << r.err;
    EXPECT_EQ(posts(), 0u);
    std::vector<std::filesystem::path> keyFiles;
    for (auto& e : std::filesystem::directory_iterator(home_.path())) keyFiles.push_back(e.path());
    ASSERT_EQ(keyFiles.size(), 1u);
    const std::string made = keyFiles[0].stem().string();
    EXPECT_EQ(made.size(), 32u);
    EXPECT_EQ(readFile(keyFiles[0]).value(), made);

    r = run({"--url", server_.url("/a"), "--no-key-check"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "request 1: 1 address: 200 sent\n");  // the key file made before is used again
    EXPECT_NE(server_.requests().back().body.find("\"key\":\"" + made + "\""), std::string::npos);
}

TEST_F(IndexNowCli, AKeyFileThatCannotBeWrittenExitsWithOne) {
    // A work folder that does not exist: the new key's file cannot be written, which is a failure
    // to write a file, not bad input.
    const std::string missing = (home_ / "missing").string();
    auto r = runProcess(cliPath(), {"indexnow", "--url", server_.url("/a"), "--endpoint", server_.url("/indexnow")}, {},
                        {{"HOME", missing}});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(missing), std::string::npos) << r.err;
    EXPECT_EQ(server_.requests().size(), 0u);
}

TEST_F(IndexNowCli, BadInputExitsWithTwo) {
    test::TempDir dir;
    ASSERT_TRUE(writeFileAtomic(dir / "not.xml", "<html/>"));
    for (const std::vector<std::string>& args : {
             std::vector<std::string>{},
             std::vector<std::string>{"--url", server_.url("/a"), "--key", "short"},
             std::vector<std::string>{"--url", "www.example.com/a"},
             std::vector<std::string>{"--sitemap", (dir / "missing.xml").string()},
             std::vector<std::string>{"--sitemap", (dir / "not.xml").string()},
             std::vector<std::string>{"--sitemap", (dir / "not.xml").string(), "--url", server_.url("/a")},
         }) {
        auto r = run(args);
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        EXPECT_EQ(r.err.rfind("pomwix-cli: ", 0), 0u) << r.err;
    }
    EXPECT_EQ(posts(), 0u);
}

}  // namespace
}  // namespace pomwix
