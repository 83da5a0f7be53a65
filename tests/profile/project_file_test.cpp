#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "gb_text.h"
#include "platform/files.h"
#include "profile/project_file.h"
#include "support/run_process.h"

namespace pomwix {
namespace {

using test::gb;
using test::TempDir;

std::string fileText(const std::filesystem::path& path) { return readFile(path).value(); }

void writeText(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every field with Chinese text, the descriptions with several lines, within the cut limits.
SiteProfile chineseProfile() {
    SiteProfile p;
    p.names = gb("王小明");
    p.firstname = gb("王");
    p.lastname = gb("小明");
    p.email = "xiaoming@example.com";
    p.phone = "+86-571-1234567";
    p.fax = "+86-571-7654321";
    p.company = gb("杭州示例科技有限公司");
    p.address = gb("西湖区文三路８号");
    p.country = gb("中国");
    p.stats = gb("浙江");
    p.city = gb("杭州");
    p.zip = "310000";
    p.category = gb("自定义类别");
    p.url = "http://www.example.com";
    p.urltitle = gb("示例网站：最好的工具");
    p.descript = gb("第一行，介绍网站") + "\r\n" + gb("第二行“引号”") + "\r\n" + "third line";
    p.k1 = gb("网站,推广,搜索引擎");
    p.engurl = "http://www.example.com/en/";
    p.engurltitle = "Example: the best tool";
    p.engdescript = "Line one\r\nLine two";
    p.engk1 = "site,promotion";
    return p;
}

TEST(ProjectFile, ChineseProfileRoundTrips) {
    TempDir dir;
    const auto path = dir / "site.pomwix";
    const SiteProfile p = chineseProfile();
    ASSERT_TRUE(writeProjectFile(path, p).ok());
    auto back = readProjectFile(path);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(*back, p);
}

TEST(ProjectFile, NewFileHasTheKeysInOrderWithCrLf) {
    SiteProfile p;
    p.names = "Ann";
    p.url = "http://a.example";
    p.urltitle = gb("标题");
    p.descript = "one\r\n\r\nthree";
    p.engurl = "http://b.example";
    const std::string expected =
        "[Data]\r\n"
        "Sendername:=Ann\r\n"
        "firstname:=\r\n"
        "lastname:=\r\n"
        "Senderemail:=\r\n"
        "phone:=\r\n"
        "fax:=\r\n"
        "company:=\r\n"
        "url:=http://a.example\r\n"
        "urltitle:=" +
        gb("标题") +
        "\r\n"
        "country:=\r\n"
        "address:=\r\n"
        "stats:=\r\n"
        "city:=\r\n"
        "zip:=\r\n"
        "category:=\r\n"
        "keyword1:=\r\n"
        "Count:=3\r\n"
        "List:1=one\r\n"
        "List:2=\r\n"
        "List:3=three\r\n"
        "engurl:=http://b.example\r\n"
        "engurltitle:=\r\n"
        "keywordeng1:=\r\n"
        "engCount:=0\r\n";
    EXPECT_EQ(updateProfileRecord("", p), expected);

    // The empty middle line is saved, and skipped when loading.
    EXPECT_EQ(parseProfileRecord(expected).descript, "one\r\nthree");
}

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST(ProjectFile, ReadingRules) {
    const std::string title60(60, 't');
    const std::string url60 = "http://www.example.com/" + std::string(37, 'p');
    struct Case {
        const char* what;
        std::string file;
        std::string SiteProfile::*member;
        std::string expected;
    };
    const Case cases[] = {
        {"count 3 with lines 1 and 3", "[Data]\r\nCount:=3\r\nList:1=a\r\nList:3=c\r\n", &SiteProfile::descript,
         "a\r\nc"},
        {"count not a number", "[Data]\r\nCount:=abc\r\nList:1=a\r\n", &SiteProfile::descript, ""},
        {"count missing", "[Data]\r\nList:1=a\r\n", &SiteProfile::descript, ""},
        {"negative count", "[Data]\r\nCount:=-2\r\nList:1=a\r\n", &SiteProfile::descript, ""},
        {"lines beyond the count", "[Data]\r\nCount:=1\r\nList:1=a\r\nList:2=b\r\n", &SiteProfile::descript, "a"},
        {"line keys in any order", "[Data]\r\nList:2=b\r\nCount:= 2 \r\nList:1=a\r\n", &SiteProfile::descript,
         "a\r\nb"},
        {"leading zero is another key", "[Data]\r\nCount:=1\r\nList:01=a\r\n", &SiteProfile::descript, ""},
        {"huge count costs nothing", "[Data]\r\nCount:=2000000000\r\nList:7=x\r\n", &SiteProfile::descript, "x"},
        {"count beyond int", "[Data]\r\nCount:=99999999999\r\nList:1=x\r\n", &SiteProfile::descript, ""},
        {"english description", "[Data]\r\nengCount:=2\r\nengList:1=a\r\nengList:2=b\r\nList:1=zz\r\n",
         &SiteProfile::engdescript, "a\r\nb"},
        {"keys in any case", "[data]\r\nSENDERNAME:=Ann\r\n", &SiteProfile::names, "Ann"},
        {"double quotes stripped", "[Data]\r\ncity:=\"Hang zhou\"\r\n", &SiteProfile::city, "Hang zhou"},
        {"single quotes stripped", "[Data]\r\ncity:='Hangzhou'\r\n", &SiteProfile::city, "Hangzhou"},
        {"unpaired quote kept", "[Data]\r\ncity:=\"Hangzhou\r\n", &SiteProfile::city, "\"Hangzhou"},
        {"blanks around a value", "[Data]\r\ncity: =  Hangzhou  \r\n", &SiteProfile::city, "Hangzhou"},
        {"LF line ends", "[Data]\nurl:=http://x.example\n", &SiteProfile::url, "http://x.example"},
        {"first of two keys counts", "[Data]\r\ncity:=A\r\ncity:=B\r\n", &SiteProfile::city, "A"},
        {"other sections ignored", "[Other]\r\ncity:=A\r\n[Data]\r\nzip:=1\r\n", &SiteProfile::city, ""},
        {"no Data section", "city:=A\r\n", &SiteProfile::city, ""},
        {"title cut to 50", "[Data]\r\nurltitle:=" + title60 + "\r\n", &SiteProfile::urltitle, title60.substr(0, 50)},
        {"english title cut to 50", "[Data]\r\nengurltitle:=" + title60 + "\r\n", &SiteProfile::engurltitle,
         title60.substr(0, 50)},
        {"address kept whole", "[Data]\r\nurl:=" + url60 + "\r\n", &SiteProfile::url, url60},
        {"cut drops a split character", "[Data]\r\nurltitle:=" + std::string(49, 'a') + gb("中国") + "\r\n",
         &SiteProfile::urltitle, std::string(49, 'a')},
        {"Chinese title cut to 25 characters", "[Data]\r\nurltitle:=" + repeat(gb("网"), 26) + "\r\n",
         &SiteProfile::urltitle, repeat(gb("网"), 25)},
        {"value cut to 2047 bytes", "[Data]\r\nk1:=\r\nkeyword1:=" + std::string(3000, 'k') + "\r\n", &SiteProfile::k1,
         std::string(2047, 'k')},
        {"2047 cut drops a split character", "[Data]\r\nkeyword1:=" + std::string(2046, 'k') + gb("中") + "\r\n",
         &SiteProfile::k1, std::string(2046, 'k')},
        {"UTF-8 signature skipped", "\xEF\xBB\xBF[Data]\r\nzip:=1\r\n", &SiteProfile::zip, "1"},
    };
    for (const auto& c : cases) {
        const SiteProfile p = parseProfileRecord(c.file);
        EXPECT_EQ(p.*c.member, c.expected) << c.what;
    }
}

TEST(ProjectFile, DescriptionsCutTo200BytesWithLineBreaksCounted) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::string expected;
    };
    const std::string line99(99, 'a');
    const std::string chinese = gb(std::string("这是一个很长的中文描述"));  // 22 bytes
    const std::string tenChinese = repeat(chinese, 10);                     // 220 bytes
    const Case cases[] = {
        {"two lines and a break: 200", {line99, std::string(99, 'b')}, line99 + "\r\n" + std::string(99, 'b')},
        {"cut inside the third line", {line99, line99, "ccc"}, line99 + "\r\n" + line99},
        {"cut between CR and LF", {std::string(199, 'a'), "b"}, std::string(199, 'a')},
        {"cut right after a line break", {std::string(198, 'a'), "b"}, std::string(198, 'a')},
        {"Chinese that ends on the limit", {tenChinese}, tenChinese.substr(0, 200)},
        {"odd Chinese boundary", {"x" + tenChinese}, "x" + tenChinese.substr(0, 198)},
    };
    for (const auto& c : cases) {
        std::string file = "[Data]\r\nCount:=" + std::to_string(c.lines.size()) + "\r\n";
        for (std::size_t k = 0; k < c.lines.size(); ++k)
            file += "List:" + std::to_string(k + 1) + "=" + c.lines[k] + "\r\n";
        EXPECT_EQ(parseProfileRecord(file).descript, c.expected) << c.what;
    }
}

TEST(ProjectFile, SavingIntoAnExistingFileKeepsItsOtherContent) {
    TempDir dir;
    const auto path = dir / "old.pomwix";
    writeText(path,
              "; kept comment\r\n"
              "[Other]\r\n"
              "setting=1\r\n"
              "\r\n"
              "[Data]\r\n"
              "extra=keep me\r\n"
              "lonely key\r\n"
              "url:=http://old.example\r\n"
              "Count:=5\r\n"
              "List:1=l1\r\nList:2=l2\r\nList:3=l3\r\nList:4=l4\r\nList:5=l5\r\n");
    SiteProfile p;
    p.url = "http://new.example";
    p.descript = "n1\r\nn2";
    ASSERT_TRUE(writeProjectFile(path, p).ok());

    const std::string text = fileText(path);
    EXPECT_NE(text.find("; kept comment\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[Other]\r\nsetting=1\r\n"), std::string::npos) << text;
    // Present keys are updated where they stand; the rest follow at the end of the section.
    // A line without "=" stays as a key without a value (it takes no other key's value).
    EXPECT_NE(text.find("[Data]\r\nextra=keep me\r\nlonely key=\r\nurl:=http://new.example\r\nCount:=2\r\n"
                        "List:1=n1\r\nList:2=n2\r\nList:3=l3\r\nList:4=l4\r\nList:5=l5\r\n"
                        "Sendername:=\r\n"),
              std::string::npos)
        << text;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
        }

    const auto back = readProjectFile(path);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->descript, "n1\r\nn2");
    EXPECT_EQ(back->url, "http://new.example");
}

TEST(ProjectFile, ValuesTheReaderWouldChangeAreQuotedAndLineBreaksCannotAddKeys) {
    SiteProfile p;
    p.names = "  padded  ";
    p.company = "\"Quoted Ltd\"";
    p.city = "'x'";
    p.zip = "\"";
    p.url = "http://a.example\r\nCount:=99\r\nList:1=injected";
    p.descript = "one\rtwo\nthree";
    const std::string text = updateProfileRecord("", p);
    const SiteProfile back = parseProfileRecord(text);
    EXPECT_EQ(back.names, p.names);
    EXPECT_EQ(back.company, p.company);
    EXPECT_EQ(back.city, p.city);
    EXPECT_EQ(back.zip, p.zip);
    EXPECT_EQ(back.url, "http://a.example  Count:=99  List:1=injected");
    EXPECT_EQ(back.descript, "one\r\ntwo\r\nthree");
}

TEST(ProjectFile, MissingFileReadsEmptyAndFailuresAreReported) {
    TempDir dir;
    auto missing = readProjectFile(dir / "none.pomwix");
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(*missing, SiteProfile{});

    writeText(dir / "empty.pomwix", "");
    EXPECT_EQ(readProjectFile(dir / "empty.pomwix").value(), SiteProfile{});

    std::filesystem::create_directory(dir / "folder.pomwix");
    EXPECT_FALSE(readProjectFile(dir / "folder.pomwix").ok());

    const auto target = dir / "no-such-folder" / "x.pomwix";
    const Status written = writeProjectFile(target, chineseProfile());
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().message.rfind("Unable to write to " + target.string(), 0), 0u) << written.error().message;
}

TEST(ProjectFile, DescriptionLinesFollowMemoRules) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"\r\n", {""}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
        {"a\n\r", {"a", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(descriptionLines(c.text), c.lines) << c.text;
}

}  // namespace
}  // namespace pomwix
