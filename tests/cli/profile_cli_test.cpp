#include <gtest/gtest.h>

#include <fstream>

#include "platform/codepage.h"
#include "support/run_process.h"

namespace pomwix {
namespace {

using test::cliPath;
using test::runProcess;
using test::TempDir;

std::string gb(const char* utf8) { return utf8ToGbk(utf8).value(); }

std::string projectFile(const std::string& names) {
    return "[Data]\r\nSendername:=" + names +
           "\r\nfirstname:=Wang\r\nlastname:=Li\r\nurl:=http://www.example.com\r\nurltitle:=" + gb("示例网站") +
           "\r\naddress:=Road 8\r\ncity:=Hangzhou\r\nCount:=1\r\nList:1=" + gb("一个示例") +
           "\r\nengurl:=http://www.example.com/en\r\nengurltitle:=Example\r\nengCount:=1\r\nengList:1=An example\r\n";
}

TEST(ProfileCli, CheckPrintsOkOrTheMessage) {
    TempDir dir;
    struct Case {
        std::string file;
        int exitCode;
        std::string out;
    };
    const Case cases[] = {
        {projectFile("Ann"), 0, "ok\n"},
        {projectFile("Ann from Tarnolin"), 1, "网站信息请不要包含我的名字或域名\n"},
        {"[Data]\r\nurl:=http://www.example.com\r\n", 1, "登录前请将网站中、英文信息填写完全\n"},
    };
    for (const auto& c : cases) {
        const auto path = dir / "site.pomwix";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.file;
        const auto r = runProcess(cliPath(), {"profile", "check", path.string()});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.out, c.out);
    }

    const auto missing = runProcess(cliPath(), {"profile", "check", (dir / "none.pomwix").string()});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("none.pomwix"), std::string::npos);
}

TEST(ProfileCli, Big5FiltersStandardInputToStandardOutput) {
    const std::string in = gb("中国网站") + "\r\nASCII \xA1\xA1" + std::string("\xD6");
    const auto r = runProcess(cliPath(), {"big5"}, in);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "\xA4\xA4\xB0\xEA\xBA\xF4\xAF\xB8\r\nASCII   \xD6");
    EXPECT_EQ(r.err, "");

    const auto empty = runProcess(cliPath(), {"big5"}, "");
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_EQ(empty.out, "");
}

}  // namespace
}  // namespace pomwix
