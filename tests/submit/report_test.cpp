/*
 * Checks the HTML submission report: the short date form from reportDate, the line list
 * reportLines builds from a ReportInput, HTML escaping of profile and row texts, and the bytes
 * writeReport puts on disk. The line list is a fixed frame, plus a note when failures run high,
 * plus one block per result row. Each test starts from input(), which fixes the profile, the
 * counts and the clock, then changes only what its case needs. Non-ASCII texts go through gb() so
 * that comparisons are made on the code page 936 bytes the report holds. A last test checks the
 * header of the shipped banner picture.
 */
#include "submit/report.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/codepage.h"
#include "platform/files.h"
#include "support/run_process.h"

namespace pomwix {
namespace {

// Converts UTF-8 test text to the code page 936 bytes the report is compared in, unwrapping the
// conversion result with value().
std::string gb(std::string_view utf8) { return utf8ToGbk(utf8).value(); }

// Fills a std::tm the way the C library counts: years since 1900 and zero-based months, so
// at(2026, 12, 14, ...) stores tm_year 126 and tm_mon 11. Every other field stays zero from
// value-initialisation.
std::tm at(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// Shared base input with no names or images and first 1, last 0, so only the fixed frame is
// produced. The clock is pinned to 2026-12-14 09:30:00 so the date text is stable.
ReportInput input(int success, int failed) {
    ReportInput in;
    in.profile.url = "http://www.example.com";
    in.profile.urltitle = gb("示例");
    in.profile.engurl = "http://en.example.com";
    in.profile.engurltitle = "Example";
    in.profile.email = "me@example.com";
    in.edit3 = "0";
    in.success = success;
    in.failed = failed;
    in.first = 1;
    in.last = 0;
    in.now = at(2026, 12, 14, 9, 30, 0);
    return in;
}

// Returns the position of the first exact match, or lines.size() when there is none, so callers
// test for presence with < size().
std::size_t indexOf(const std::vector<std::string>& lines, std::string_view line) {
    return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

TEST(Report, DateReadsAsAFullDateAfterTheCenturyAndDropsMidnight) {
    // A time of exactly midnight drops the time part; one second past midnight keeps it.
    EXPECT_EQ(reportDate(at(2026, 12, 14, 9, 30, 0)), "26-12-14 09:30:00");
    EXPECT_EQ(reportDate(at(2026, 1, 2, 0, 0, 0)), "26-01-02");
    EXPECT_EQ(reportDate(at(2030, 7, 5, 0, 0, 1)), "30-07-05 00:00:01");
}

TEST(Report, FixedFramePlusTheHighFailureNoteWhenFailuresExceedHalfTheSuccesses) {
    struct Case {
        int success, failed;
        bool note;
    };
    // 10/6 gets the note because 6 is above 5, and 10/5 does not. The empty run 0/0 also gets the
    // note, while 1/0 does not.
    for (const Case c : {Case{10, 6, true}, Case{10, 5, false}, Case{0, 0, true}, Case{1, 0, false}}) {
        SCOPED_TRACE(std::to_string(c.success) + "/" + std::to_string(c.failed));
        const auto lines = reportLines(input(c.success, c.failed));
        // The note adds exactly three lines to the 140-line frame.
        EXPECT_EQ(lines.size(), c.note ? 143u : 140u);
        const bool hasNote = indexOf(lines, gb("( 您本次登录失败率太高，请查看FAQ中关于<a")) < lines.size();
        EXPECT_EQ(hasNote, c.note);
    }
}

TEST(Report, FactLinesAreExactAndEveryProfileTextIsEscaped) {
    ReportInput in = input(47, 3);
    in.edit3 = "50";
    in.profile.url = "http://x.example/?a=1&b=<2>";
    in.profile.urltitle = gb("标题\"<script>alert('x')</script>");
    in.profile.email = "a&b@example.com";
    const auto lines = reportLines(in);
    // The anchor line is found by its content, so these checks do not depend on the frame's
    // length; the six lines after it are the fact lines.
    const std::size_t at = indexOf(lines, gb("　　　　中文网站地址："));
    ASSERT_LT(at + 6, lines.size());
    // Ampersand, angle brackets, double quote and apostrophe are each replaced by an entity in
    // both the address and the title.
    EXPECT_EQ(lines[at + 1], "http://x.example/?a=1&amp;b=&lt;2&gt;" + gb(" <br>　　　　网站标题：标题") +
                                 "&quot;&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; <br>");
    EXPECT_EQ(lines[at + 2], gb("　　　　英文网站网址：http://en.example.com <br>　　　　网站标题：Example <br>"));
    // The login time in this fact line carries the full four-digit year, unlike the form
    // reportDate gives.
    EXPECT_EQ(lines[at + 3], gb("　　　　登 录 人：a&amp;b@example.com <br>　　　　登录时间：2026-12-14 09:30:00<br>"));
    EXPECT_EQ(lines[at + 4], gb("　　　　登录引擎总数：50 <br>"));
    EXPECT_EQ(lines[at + 5], gb("　　　　登录成功总数：47<br>"));
    EXPECT_EQ(lines[at + 6], gb("　　　　登录失败总数：3</span>"));
    EXPECT_EQ(lines.front(), "<html>");
    // The page declares the gb2312 charset, which matches the code page 936 bytes it carries.
    EXPECT_EQ(lines[3], "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">");
    EXPECT_EQ(lines.back(), "</html>");
}

TEST(Report, ResultBlocksPerRowImageWithNamesUntrimmedAndEscaped) {
    ReportInput in = input(2, 1);
    const std::size_t frame = reportLines(in).size();
    in.first = 4;
    in.last = 6;
    // Names keep their trailing blanks and are escaped, so "Alpha  " shows with its two spaces and
    // the tags in the second name become entities.
    in.names = {"Alpha  ", "<b>Beta</b>", gb("丙")};
    in.images = {RowImage::Success, RowImage::Failure, RowImage::Success};
    auto lines = reportLines(in);
    EXPECT_EQ(lines.size() - frame, 26u);  // 9 + 8 + 9

    // The first row block is found by its opening line. A success block spans nine lines and a
    // failure block eight, and the two break their table tag at different places.
    const std::size_t first = indexOf(lines, "<div align=\"center\"><center><table border=\"0\" cellpadding=\"0\"");
    ASSERT_LT(first + 25, lines.size());
    const std::vector<std::string> success = {
        "<div align=\"center\"><center><table border=\"0\" cellpadding=\"0\"",
        "    cellspacing=\"0\" width=\"90%\">",
        "      <tr>",
        "        <td width=\"92%\"><span style=\"font-size: 9pt\">Alpha  </span></td>",
        gb("        <td width=\"8%\"><span style=\"font-size: 9pt\"><font color=\"#FF0000\">登录成功"),
        "</font> </span></td>",
        "      </tr>",
        "    </table>",
        "    </center></div>"};
    EXPECT_EQ(std::vector<std::string>(lines.begin() + first, lines.begin() + first + 9), success);
    const std::vector<std::string> failure = {
        "    <div align=\"center\"><center><table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" ",
        "width=\"90%\">",
        "      <tr>",
        "        <td width=\"92%\"><span style=\"font-size: 9pt\">&lt;b&gt;Beta&lt;/b&gt;</span></td>",
        gb("        <td width=\"8%\"><span style=\"font-size: 9pt\">登录失败 </span></td>"),
        "      </tr>",
        "    </table>",
        "    </center></div>"};
    EXPECT_EQ(std::vector<std::string>(lines.begin() + first + 9, lines.begin() + first + 17), failure);

    // InProgress and None both render the same not-yet-submitted cell, so that cell is counted
    // twice, while the remaining Success row does not match it.
    in.images = {RowImage::InProgress, RowImage::None, RowImage::Success};
    lines = reportLines(in);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         gb("        <td width=\"8%\"><span style=\"font-size: 9pt\">未曾登录 </span></td>")),
              2);
}

TEST(Report, FileIsCodePage936WithCrLfAfterEveryLine) {
    test::TempDir dir;
    ReportInput in = input(1, 0);
    in.first = in.last = 1;
    in.names = {gb("搜狐")};
    in.images = {RowImage::Success};
    ASSERT_TRUE(writeReport(dir / "report.htm", in));
    auto bytes = readFile(dir / "report.htm");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, reportPage(in));
    // Counts every line feed and, separately, those preceded by a carriage return. Equal counts
    // mean there is no bare LF, and a total equal to reportLines().size() means every line, the
    // last included, ends in CRLF.
    std::size_t crlf = 0, lf = 0;
    for (std::size_t i = 0; i < bytes->size(); ++i)
        if ((*bytes)[i] == '\n') {
            ++lf;
            if (i > 0 && (*bytes)[i - 1] == '\r') ++crlf;
        }
    EXPECT_EQ(crlf, lf);
    EXPECT_EQ(lf, reportLines(in).size());
    // The whole file must convert back from code page 936 without error.
    EXPECT_TRUE(gbkToUtf8(*bytes).ok());
    EXPECT_NE(bytes->find(gb("<title>Dravik软件--登录Dravik--登录报告</title>")), std::string::npos);
}

TEST(Report, ShippedBannerPictureIsA468By60Gif) {
    auto gif = readFile(test::buildDataDir() / std::string(kReportPictureName));
    ASSERT_TRUE(gif) << gif.error().message;
    // Thirteen bytes cover the 6-byte signature plus the screen descriptor fields read below.
    ASSERT_GT(gif->size(), 13u);
    EXPECT_EQ(gif->substr(0, 6), "GIF89a");
    // Reads a 16-bit little-endian value, low byte first, which is how GIF stores the logical
    // screen width at offset 6 and the height at offset 8.
    const auto u16 = [&](std::size_t at) {
        return static_cast<unsigned char>((*gif)[at]) | static_cast<unsigned char>((*gif)[at + 1]) << 8;
    };
    EXPECT_EQ(u16(6), 468);
    EXPECT_EQ(u16(8), 60);
    EXPECT_EQ(gif->back(), ';');  // the trailer: the picture is whole
}

}  // namespace
}  // namespace pomwix
