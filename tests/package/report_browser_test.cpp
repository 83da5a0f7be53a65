// The submission report as a user sees it: a loopback run writes report.htm, Debian's chromium
// opens it headless, and the rendered page is checked: its DOM (the Chinese text, every result
// row, catalogue names with markup shown as text and no script of theirs run) and a screenshot
// (the banner picture drawn at its real size). Skipped when chromium is not installed.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

#include "platform/codepage.h"
#include "platform/files.h"
#include "profile/project_file.h"
#include "support/loopback_server.h"
#include "support/run_process.h"

namespace pomwix {
namespace {

using test::cliPath;
using test::httpResponse;
using test::LoopbackServer;
using test::ReceivedRequest;
using test::runProcess;

// The first of `names` found on PATH, or empty.
std::string findProgram(std::initializer_list<const char*> names) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    for (const char* name : names) {
        std::string dirs = path;
        for (std::size_t start = 0; start <= dirs.size();) {
            std::size_t end = dirs.find(':', start);
            if (end == std::string::npos) end = dirs.size();
            const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
            if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
            start = end + 1;
        }
    }
    return {};
}

using test::refusedPort;

std::string trimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Where `needle` lies in `hay` pixel for pixel (each channel within `tolerance`), or (-1, -1).
QPoint findPicture(const QImage& hay, const QImage& needle, int tolerance) {
    const auto near = [tolerance](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
               std::abs(qBlue(a) - qBlue(b)) <= tolerance;
    };
    for (int y = 0; y + needle.height() <= hay.height(); ++y) {
        for (int x = 0; x + needle.width() <= hay.width(); ++x) {
            bool same = true;
            for (int ny = 0; same && ny < needle.height(); ++ny) {
                const auto* h = reinterpret_cast<const QRgb*>(hay.constScanLine(y + ny)) + x;
                const auto* n = reinterpret_cast<const QRgb*>(needle.constScanLine(ny));
                for (int nx = 0; nx < needle.width(); ++nx) {
                    if (!near(h[nx], n[nx])) {
                        same = false;
                        break;
                    }
                }
            }
            if (same) return {x, y};
        }
    }
    return {-1, -1};
}

class ReportInBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        chromium = findProgram({"chromium", "chromium-browser"});
        if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (tools/setup installs it)";
    }

    // Runs a loopback submission with the report; the catalogue names are `names`, record n
    // answered by `targets[n]`.
    void writeReport(const std::vector<std::pair<std::string, std::string>>& rows) {
        std::string csv = "dvnam,local,dvact,method,url,title\n";
        for (const auto& [name, address] : rows) csv += name + ",中国," + address + ",POST,u,t\n";
        ASSERT_TRUE(writeFileAtomic(dir / "targets.csv", csv));
        SiteProfile p;
        p.address = utf8ToGbk("西湖路 1 号").value();
        p.firstname = "Li";
        p.lastname = "Ming";
        p.names = utf8ToGbk("李明").value();
        p.email = "li@site.test";
        p.url = "http://www.site.test/";
        p.urltitle = utf8ToGbk("站点<标题>").value();
        p.descript = utf8ToGbk("一个卖茶叶的网站").value();
        p.engurl = "http://en.site.test/";
        p.engurltitle = "Tea & Co";
        p.engdescript = "A tea shop";
        p.city = utf8ToGbk("杭州").value();
        ASSERT_TRUE(writeProjectFile(dir / "site.pomwix", p));

        const std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", (dir / "config").string()}};
        const std::vector<std::string> data = {"--data-dir", (dir / "data").string()};
        auto run = [&](std::vector<std::string> args) {
            args.insert(args.begin(), data.begin(), data.end());
            return runProcess(cliPath(), args, {}, env);
        };
        auto imported = run({"catalog", "import", "--catalog", "cn", (dir / "targets.csv").string()});
        ASSERT_EQ(imported.exitCode, 0) << imported.err;
        auto submitted = run(
            {"submit", "--catalog", "cn", "--profile", (dir / "site.pomwix").string(), "--timeout", "2", "--report"});
        ASSERT_EQ(submitted.exitCode, 0) << submitted.err;
        ASSERT_TRUE(std::filesystem::exists(dir / "data" / "report.htm"));
        ASSERT_TRUE(std::filesystem::exists(dir / "data" / "pomwix.gif"));
    }

    // Chromium, headless, with every address outside this machine unreachable: host names do
    // not resolve and any request would go to a closed loopback proxy port.
    test::ProcessResult browse(std::vector<std::string> args) {
        std::vector<std::string> all = {"60",
                                        chromium,
                                        "--headless",
                                        "--no-sandbox",
                                        "--disable-gpu",
                                        "--disable-dev-shm-usage",
                                        "--user-data-dir=" + (dir / "profile").string(),
                                        "--no-first-run",
                                        "--no-default-browser-check",
                                        "--disable-background-networking",
                                        "--disable-component-update",
                                        "--disable-sync",
                                        "--disable-extensions",
                                        "--disable-default-apps",
                                        "--disable-features=Translate,OptimizationHints,MediaRouter",
                                        "--no-pings",
                                        "--dns-prefetch-disable",
                                        "--host-resolver-rules=MAP * ~NOTFOUND",
                                        "--proxy-server=http://127.0.0.1:" + std::to_string(closedPort),
                                        "--force-device-scale-factor=1",
                                        "--force-color-profile=srgb",
                                        "--hide-scrollbars"};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back("file://" + (dir / "data" / "report.htm").string());
        return runProcess("timeout", all, {}, {{"HOME", (dir / "home").string()}});
    }

    test::TempDir dir;
    std::string chromium;
    int closedPort = refusedPort();
};

TEST_F(ReportInBrowser, ShowsEveryRowTheChineseTextAndTheBannerAndRunsNoScriptOfACatalogueName) {
    LoopbackServer ok([](const ReceivedRequest&, LoopbackServer&) { return httpResponse(200, "ok"); });
    LoopbackServer missing([](const ReceivedRequest&, LoopbackServer&) { return httpResponse(404, "no"); });
    const std::string refused = "http://127.0.0.1:" + std::to_string(refusedPort()) + "/add";
    // Names as the catalogue holds them (UTF-8 in the CSV, code page 936 in the table).
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"搜狐目录", ok.url("/add")},       {"<script>document.body.dataset.ran=1</script>", ok.url("/add")},
        {"网易 & Co", missing.url("/add")}, {"<img src=x onerror=document.body.dataset.ran=2>", ok.url("/add")},
        {"天涯社区 FFA", refused},
    };
    const std::vector<bool> succeeded = {true, true, false, true, false};
    writeReport(rows);

    auto dumped = browse({"--dump-dom"});
    ASSERT_EQ(dumped.exitCode, 0) << dumped.err;
    const std::string& dom = dumped.out;
    ASSERT_NE(dom.find("<body"), std::string::npos) << dom;

    // The Chinese text came through the page's code page intact.
    EXPECT_NE(dom.find("登录引擎总数：5"), std::string::npos);
    EXPECT_NE(dom.find("登录失败总数：2"), std::string::npos);
    EXPECT_NE(dom.find("网站标题：站点&lt;标题&gt;"), std::string::npos);
    EXPECT_TRUE(std::regex_search(dom, std::regex("中文网站地址：\\s*http://www.site.test/")));

    // Every row, in record order, its name shown as text, with its verdict.
    const std::regex row(
        R"re(<td width="92%"><span style="font-size: 9pt">([^<]*)</span></td>\s*<td width="8%"><span style="font-size: 9pt">(<font color="#FF0000">)?(登录成功|登录失败))re");
    std::vector<std::string> names;
    std::vector<bool> verdicts;
    for (auto it = std::sregex_iterator(dom.begin(), dom.end(), row); it != std::sregex_iterator(); ++it) {
        names.push_back(trimRight((*it)[1].str()));
        verdicts.push_back((*it)[3].str() == "登录成功");
    }
    const std::vector<std::string> expectedNames = {
        "搜狐目录", "&lt;script&gt;document.body.dataset.ran=1&lt;/script&gt;", "网易 &amp; Co",
        "&lt;img src=x onerror=document.body.dataset.ran=2&gt;", "天涯社区 FFA"};
    EXPECT_EQ(names, expectedNames);
    EXPECT_EQ(verdicts, succeeded);

    // No script or picture of a name became an element, and none ran.
    EXPECT_EQ(dom.find("<script"), std::string::npos);
    EXPECT_EQ(dom.find("<img src=\"x\""), std::string::npos);
    EXPECT_EQ(dom.find("data-ran"), std::string::npos);

    // The screenshot shows the banner picture, pixel for pixel at its size of 468 x 60.
    const auto shot = (dir / "shot.png").string();
    auto drawn = browse({"--screenshot=" + shot, "--window-size=1024,900"});
    ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
    QImage screenshot(QString::fromStdString(shot));
    ASSERT_FALSE(screenshot.isNull()) << "no screenshot: " << drawn.err;
    EXPECT_EQ(screenshot.size(), QSize(1024, 900));
    QImage banner(QString::fromStdString((test::buildDataDir() / "pomwix.gif").string()));
    ASSERT_EQ(banner.size(), QSize(468, 60));
    const QPoint at =
        findPicture(screenshot.convertToFormat(QImage::Format_RGB32), banner.convertToFormat(QImage::Format_RGB32), 8);
    EXPECT_NE(at, QPoint(-1, -1)) << "the banner picture is not on the rendered page";
}

}  // namespace
}  // namespace pomwix
