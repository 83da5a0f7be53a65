/*
 * Runs pomwix-cli's `profile`, `meta` and `big5` commands on project files in temporary folders. A
 * project file is a `[Data]` section of `key:=value` lines ended by CRLF, with Chinese text stored
 * in the code page that `utf8ToGbk` produces. `gb()` builds those bytes for both input and
 * expected output. Refused input exits 2 and leaves files byte for byte. Failed checks exit 1, and
 * success exits 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/codepage.h"
#include "platform/files.h"
#include "support/run_process.h"

namespace pomwix {
namespace {

using test::cliPath;
using test::runProcess;
using test::TempDir;

// `value()` assumes the conversion succeeded; the tests only pass text the code page can hold.
std::string gb(const char* utf8) { return utf8ToGbk(utf8).value(); }

// A profile with every required field filled; only the `Sendername` value varies. `List:1` is the
// one description line that `Count:=1` announces.
std::string projectFile(const std::string& names) {
    return "[Data]\r\nSendername:=" + names +
           "\r\nfirstname:=Wang\r\nlastname:=Li\r\nurl:=http://www.example.com\r\nurltitle:=" + gb("示例网站") +
           "\r\naddress:=Road 8\r\ncity:=Hangzhou\r\nCount:=1\r\nList:1=" + gb("一个示例") +
           "\r\nengurl:=http://www.example.com/en\r\nengurltitle:=Example\r\nengCount:=1\r\nengList:1=An example\r\n";
}

// The first case passes. The second adds words to the names that the checker forbids. The third
// has only `url`. The verdict goes to stdout and the exit code is 0 or 1.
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
        // Binary mode keeps the CRLF line ends; truncation rewrites the same file for each case.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.file;
        const auto r = runProcess(cliPath(), {"profile", "check", path.string()});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.out, c.out);
    }

    // A missing file is bad input: exit 2, nothing on stdout, and its name on stderr.
    const auto missing = runProcess(cliPath(), {"profile", "check", (dir / "none.pomwix").string()});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("none.pomwix"), std::string::npos);

    // The empty required fields are named after the message.
    const auto path = dir / "site.pomwix";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << "[Data]\r\nurl:=http://www.example.com\r\ncity:=Hangzhou\r\n";
    const auto incomplete = runProcess(cliPath(), {"profile", "check", path.string()});
    EXPECT_EQ(incomplete.exitCode, 1);
    // The fields are listed in a fixed order, not sorted. `url` and `city` are filled, so they are
    // absent from the list.
    EXPECT_EQ(incomplete.err,
              "empty required fields: address, firstname, lastname, urltitle, descript, engurl, engurltitle, "
              "engdescript\n");
}

TEST(ProfileCli, NewSetAndShowMakeAProjectFileFromTheTerminal) {
    TempDir dir;
    const std::string file = (dir / "site.pomwix").string();
    auto r = runProcess(cliPath(), {"profile", "new", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // An empty profile in the file format: every key, the counts 0.
    const std::string empty = readFile(file).value();
    // 35 bytes are `[Data]\r\n` (8), `Sendername:=\r\n` (14) and `firstname:=\r\n` (13).
    EXPECT_EQ(empty.substr(0, 35), "[Data]\r\nSendername:=\r\nfirstname:=\r\n");
    EXPECT_NE(empty.find("\r\nCount:=0\r\nengurl:="), std::string::npos);
    EXPECT_NE(empty.find("\r\nengCount:=0\r\n"), std::string::npos);

    // Never overwritten.
    std::ofstream(file, std::ios::binary | std::ios::app) << "Mine:=kept\r\n";
    const std::string before = readFile(file).value();
    r = runProcess(cliPath(), {"profile", "new", file});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("already exists"), std::string::npos);
    EXPECT_EQ(readFile(file).value(), before);

    // Values are given in UTF-8 and stored converted. The line break in `descript` splits it into
    // `List:1` and `List:2`, with `Count` set to 2.
    r = runProcess(cliPath(), {"profile", "set", file, "names=Ann", "urltitle=示例网站", "descript=第一行\n第二行",
                               "category=Travel", "engurl=http://www.example.com/en"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string bytes = readFile(file).value();
    EXPECT_NE(bytes.find("urltitle:=" + gb("示例网站") + "\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("\r\nCount:=2\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("\r\nList:1=" + gb("第一行") + "\r\nList:2=" + gb("第二行") + "\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("\r\nMine:=kept\r\n"), std::string::npos);  // the rest of the file stays

    r = runProcess(cliPath(), {"profile", "show", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Each row is tab-separated: label, field name, file key and value in UTF-8. A description
    // shows its `Count` row and then one row per line.
    for (const char* row :
         {"姓　名\tnames\tSendername:\tAnn\n", "E--mail\temail\tSenderemail:\t\n",
          "类　别\tcategory\tcategory:\tTravel\n", "标　题\turltitle\turltitle:\t示例网站\n",
          "描　述\tdescript\tCount:\t2\n描　述\tdescript\tList:1\t第一行\n描　述\tdescript\tList:2\t第二行\n",
          "网　址\tengurl\tengurl:\thttp://www.example.com/en\n",
          "描　述\tengdescript\tengCount:\t0\n关键字\tengk1\tkeywordeng1:\t\n"})
        EXPECT_NE(r.out.find(row), std::string::npos) << row << "\n" << r.out;
    // 21 fixed rows, plus one for each description line: two here, none for `engdescript`.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 21 + 2);  // two description lines
}

TEST(ProfileCli, SetRefusesWhatThePageRefusesAndWritesNothing) {
    TempDir dir;
    const std::string file = (dir / "site.pomwix").string();
    ASSERT_EQ(runProcess(cliPath(), {"profile", "new", file}).exitCode, 0);
    const std::string before = readFile(file).value();
    struct Case {
        std::vector<std::string> assignments;
        std::string reason;
    };
    const Case cases[] = {
        {{"names=Ann", "urltitle=" + std::string(51, 't')}, "at most 50"},
        {{"url=http://www.example.com/" + std::string(10, 'x') + "中文中文中文中文中"}, "at most 50"},
        {{"names=Ann \xF0\x9F\x98\x80"}, "code page 936 cannot hold"},
        {{"names=Ann\nLee"}, "line break"},
        {{"nosuch=1"}, "no profile field named \"nosuch\""},
        {{"names"}, "expected field=value"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"profile", "set", file};
        args.insert(args.end(), c.assignments.begin(), c.assignments.end());
        const auto r = runProcess(cliPath(), args);
        EXPECT_EQ(r.exitCode, 2) << c.reason;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        // Every refusal leaves the file untouched, even when an earlier assignment in the same
        // call was valid.
        EXPECT_EQ(readFile(file).value(), before);
    }
    const auto missing = runProcess(cliPath(), {"profile", "set", (dir / "none.pomwix").string(), "names=Ann"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("profile new"), std::string::npos);
    // `set` never creates a missing file; it points to `profile new` instead.
    EXPECT_FALSE(std::filesystem::exists(dir / "none.pomwix"));
}

TEST(ProfileCli, AFileSavedAsUtf8IsReportedAsSuch) {
    TempDir dir;
    const auto path = dir / "utf8.pomwix";
    // The literal is written as raw UTF-8, not converted with `gb()`.
    std::ofstream(path, std::ios::binary) << "[Data]\r\nurltitle:=示例网站\r\n";  // this source is UTF-8
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"profile", "show", path.string()},
                                               {"profile", "check", path.string()},
                                               {"profile", "set", path.string(), "names=Ann"},
                                               {"meta", "--profile", path.string()}}) {
        const auto r = runProcess(cliPath(), args);
        // Every command that reads a profile refuses the file with exit 2, mentions UTF-8 and
        // prints nothing to stdout. `args[1]` labels the case.
        EXPECT_EQ(r.exitCode, 2) << args[1];
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("UTF-8"), std::string::npos) << r.err;
    }
}

TEST(ProfileCli, MetaPrintsTheReadyLines) {
    TempDir dir;
    const auto path = dir / "site.pomwix";
    std::ofstream(path, std::ios::binary) << "[Data]\r\nurltitle:=" + gb("鱼 & 熊掌") +
                                                 "\r\nkeyword1:=a<b\r\nCount:=2\r\nList:1=" + gb("第一行") +
                                                 "\r\nList:2=say \"q\"\r\nengurltitle:=Fish\r\n";
    auto r = runProcess(cliPath(), {"meta", "--profile", path.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The title comes from `urltitle`, the keywords from `keyword1`, and the description joins the
    // `List` lines with a space. `&`, `<` and `"` are escaped, and the output is UTF-8 by default.
    EXPECT_EQ(r.out,
              "<meta charset=\"utf-8\">\n<title>鱼 &amp; 熊掌</title>\n<meta name=\"keywords\" content=\"a&lt;b\">\n"
              "<meta name=\"description\" content=\"第一行 say &quot;q&quot;\">\n");
    r = runProcess(cliPath(), {"meta", "--profile", path.string(), "--english", "--gb2312"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // `--english` reads the `eng` fields, and empty ones yield empty content. `--gb2312` changes
    // the declared charset.
    EXPECT_EQ(r.out,
              "<meta charset=\"gb2312\">\n<title>Fish</title>\n<meta name=\"keywords\" content=\"\">\n"
              "<meta name=\"description\" content=\"\">\n");
    r = runProcess(cliPath(), {"meta", "--profile", path.string(), "--gb2312"});
    // With `--gb2312` the text keeps the file's code page bytes, but it is escaped all the same.
    EXPECT_NE(r.out.find("<title>" + gb("鱼") + " &amp; " + gb("熊掌") + "</title>"), std::string::npos);

    r = runProcess(cliPath(), {"meta", "--profile", (dir / "none.pomwix").string()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("none.pomwix"), std::string::npos);
}

TEST(ProfileCli, Big5FiltersStandardInputToStandardOutput) {
    // Converted text, CRLF, ASCII, the pair `\xA1\xA1` and a lone trailing byte `\xD6`.
    const std::string in = gb("中国网站") + "\r\nASCII \xA1\xA1" + std::string("\xD6");
    const auto r = runProcess(cliPath(), {"big5"}, in);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // CRLF and ASCII pass through unchanged, `\xA1\xA1` comes out as two spaces, and the lone
    // trailing byte is copied as it is.
    EXPECT_EQ(r.out, "\xA4\xA4\xB0\xEA\xBA\xF4\xAF\xB8\r\nASCII   \xD6");
    EXPECT_EQ(r.err, "");

    // Empty stdin gives empty stdout and exit 0.
    const auto empty = runProcess(cliPath(), {"big5"}, "");
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_EQ(empty.out, "");
}

}  // namespace
}  // namespace pomwix
