/*
 * Builds the submission report as a list of code page 936 lines: fixed head and banner sections,
 * the site facts and totals, one small table per record of the range marked success, failure or
 * not submitted, and a fixed footer. Fixed texts pass through gbText via PageWriter::fixed, while
 * lines that mix converted labels with profile data go in through raw, each profile text
 * HTML-escaped. reportPage joins the lines with CR LF, writeReport stores the page atomically, and
 * placeReportPicture copies the banner and the linked help page beside it.
 */
#include "submit/report.h"

#include <cstdio>

#include "platform/ascii.h"
#include "platform/files.h"
#include "submit/gb_text.h"

namespace pomwix {
namespace {

// The maker's identity on the page uses addresses under the reserved .example domain.
class PageWriter {
public:
    // A fixed line of the page, UTF-8 in the source.
    void fixed(std::string_view utf8) { lines.push_back(gbText(utf8)); }
    // A line assembled from code page 936 parts.
    void raw(std::string bytes) { lines.push_back(std::move(bytes)); }
    // The page so far, one entry per line without a line end; fixed and raw only append, so the
    // order of calls is the order on the page.
    std::vector<std::string> lines;
};

void head(PageWriter& p) {
    // Each literal goes through gbText, so a literal not representable in code page 936 throws
    // std::logic_error while the page is built instead of writing broken bytes.
    for (std::string_view line : {
             "<html>",
             "",
             "<head>",
             "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">",
             "<style type=\"text/css\">",
             "<!--",
             "A{tet-transform:none; text-decoration:",
             "none;}",
             "a:jover{text-decoration:underline}",
             "-->",
             "</style>",
             "<style type=\"text/css\">td.ttd {font-size:12px;line-height:150%}.title12 ",
             "{font-size:12px;}.f149p{font-size:14.9px}.f14p{font-size:14px}td,input,select ",
             "{font-size:12px;font-family:宋体",
             ",arial;}A:link {text-decoration:underline;color:#0000af;}A:visited ",
             "{text-decoration:underline;color:#800080;}",
             "A:active {text-decoration:underline;color:#ff0000;}A:hover ",
             "{text-decoration:underline;color:#ff0000;}A.s01:link ",
             "{text-decoration:none;color:#000000; font-size:12px}A.s01:visited ",
             "{text-decoration:none;color:#000000; ",
             "font-size:12px}",
             "A.s01:active {text-decoration:none;color:#000000; font-size:12px}A.s01:hover ",
             "{text-decoration:none;color:#ff0000; ",
             "font-size:12px}A.s02:link {text-decoration:underline;color:#0000ff; ",
             "font-size:12px}A.s02:visited ",
             "{text-decoration:underline;color:#800080; font-size:12px}A.s02:active ",
             "{text-decoration:underline;color:#ff0000; ",
             "font-size:12px}A.s02:hover {text-decoration:underline;color:#ff0000; ",
             "font-size:12px}A.s03:link ",
             "{text-decoration:underline;color:#0000ff; font-size:14px}A.s03:visited ",
             "{text-decoration:underline;color:#800080; ",
             "font-size:14px}A.s03:active {text-decoration:underline;color:#ff0000; ",
             "font-size:14px}A.s03:hover ",
             "{text-decoration:underline;color:#ff0000; font-size:14px}A.title0:link ",
             "{text-decoration:none;color:#000000;font-size:12px}A.title0:visited ",
             "{text-decoration:none;color:#000000;font-size:12px}A.title0:active ",
             "{text-decoration:none;color:#0000ff;font-size:12px}A.title0:hover ",
             "{text-decoration:none;color:#0000ff;font-size:12px}A.title1:link ",
             "{font-size:17px;font-family:arial;font-weight:bold;text-decoration:none;color:#000000;}A.ti",
             "tle1:visited ",
             "{font-size:17px;font-family:arial;font-weight:bold;text-decoration:none;color:#000000;}A.ti",
             "tle1:active ",
             "{font-size:17px;font-family:arial;font-weight:bold;text-decoration:none;color:#000000;}A.ti",
             "tle1:hover ",
             "{font-size:17px;font-family:arial;font-weight:bold;text-decoration:none;color:#000000;}A.si",
             "natail:link ",
             "{text-decoration:underline;color:#0000ff;font-size:12px}A.sinatail:visited ",
             "{text-decoration:underline;color:#0000ff;font-size:12px}A.sinatail:active ",
             "{text-decoration:underline;color:#000000;font-size:12px}A.sinatail:hover ",
             "{text-decoration:underline;color:#ff0000;font-size:12px}</style>",
             "<title>Dravik软件--登录Dravik--登录报告</title>",
             "</head>",
             "",
         })
        p.fixed(line);
}

// The body opening, the header bar of links, the banner that shows pomwix.gif from beside the page
// (placeReportPicture puts it there) and the blue heading bar; all fixed texts, converted line by
// line.
void bannerAndBars(PageWriter& p) {
    for (std::string_view line : {
             // Body opening.
             "<body link=\"#808080\" vlink=\"#808080\" alink=\"#808080\" bgcolor=\"#FFFFFF\" ",
             "topmargin=\"5\"",
             "leftmargin=\"7\">",
             "<div align=\"center\"><center>",
             "",
             // Header bar.
             "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"700\" height=\"30\"",
             "style=\"border-top: 1 dotted #000000; border-bottom: 1 dotted #000000\" ",
             "bgcolor=\"#FFFFFF\">",
             "  <tr>",
             "    <td width=\"40%\"><div align=\"left\"><table border=\"0\" cellpadding=\"0\" cellspacing=\"0\"",
             "    width=\"80%\" bgcolor=\"#D1F0FC\" height=\"20\">",
             "      <tr>",
             "        <td width=\"100%\"><p align=\"center\"><a href=\"http://www.dravik.example/\"",
             "        target=\"_blank\"><b><span style=\"font-size: 10pt\">Dravik软件</span></b>",
             "        　<font face=\"Verdana\" style=\"font-size: 10pt\">www.dravik.example</font>",
             "        </a></td>",
             "      </tr>",
             "    </table>",
             "    </div></td>",
             "    <td width=\"70%\"><p align=\"right\"><span style=\"font-size: 9pt\">| <a",
             "    href=\"http://www.dravik.example/\">首　页</a>",
             "    | <a href=\"http://www.dravik.example/products/sitemap.htm\"",
             "    target=\"_blank\">网站地图生成器</a> | <a",
             "    href=\"http://www.dravik.example/products/rank.htm\" target=\"_blank\">排名查询</a>",
             "    | <a href=\"http://www.dravik.example/products/pomwix.htm\" target=\"_blank\">登录Dravik</a>",
             "    | <a href=\"http://www.partner.example/\" target=\"_blank\">合作网站</a>",
             "    | <a href=\"http://www.dravik.example/download.htm\"",
             "    target=\"_blank\">",
             "    软件下载",
             "</a></span></td>",
             "  </tr>",
             "</table>",
             "</center></div><div align=\"center\"><center>",
             "",
             // Banner.
             "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"700\" bgcolor=\"#FFFFFF\"",
             "height=\"100\">",
             "  <tr>",
             "    <td valign=\"middle\"><p align=\"center\"><span style=\"font-size: 9pt\"><a",
             "    href=\"http://www.dravik.example/\" target=\"_blank\"><img src=\"pomwix.gif\" border=\"0\" "
             "width=\"468\"",
             "    height=\"60\" alt=\"欢迎光临Dravik软件网站\"></a></span><br>",
             "    <a href=\"http://www.dravik.example/\" target=\"_blank\"><span style=\"font-size: 9pt\">",
             "    让您的网站更容易被找到——Dravik软件",
             "    www.dravik.example</span></a></td>",
             "  </tr>",
             "</table>",
             "</center></div><div align=\"center\"></div><div align=\"center\"><center>",
             "",
             // Heading bar.
             "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"700\" bgcolor=\"#3366CC\"",
             "height=\"20\">",
             "  <tr>",
             "    <td><font size=\"-1\" color=\"#ffffff\">　登录Dravik软件已经将您的网站登录到搜索引擎：",
             "</font></td>",
             "  </tr>",
             "</table>",
             "</center></div><div align=\"center\"><center>",
             "",
         })
        p.fixed(line);
}

}  // namespace

// tm_year counts from 1900, so % 100 keeps two digits: tm_year 126, tm_mon 11, tm_mday 14 at
// 09:05:03 gives "26-12-14 09:05:03", which the page shows after a fixed "20".
std::string reportDate(const std::tm& now) {
    char buffer[32];
    // Only at exactly 00:00:00 is the time left out; one second later the full form returns, e.g.
    // "26-12-14 00:00:01".
    if (now.tm_hour == 0 && now.tm_min == 0 && now.tm_sec == 0)
        std::snprintf(buffer, sizeof buffer, "%02d-%02d-%02d", now.tm_year % 100, now.tm_mon + 1, now.tm_mday);
    else
        std::snprintf(buffer, sizeof buffer, "%02d-%02d-%02d %02d:%02d:%02d", now.tm_year % 100, now.tm_mon + 1,
                      now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
    return buffer;
}


// Lines come in page order: head, banner and bars, facts and totals, an optional warning, one
// result table per record number, then the footer.
std::vector<std::string> reportLines(const ReportInput& in) {
    PageWriter p;
    head(p);
    bannerAndBars(p);

    // Facts and totals. Every profile text is escaped: the page opens in a browser.
    const SiteProfile& profile = in.profile;
    p.fixed("<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"700\" height=\"20\">");
    p.fixed("  <tr>");
    p.fixed("    <td width=\"720\">");
    p.fixed("    <p align=\"left\" style=\"line-height: 140%\"><span style=\"FONT-SIZE: 9pt\">　　<br>");
    p.fixed("    网站内容：<br>");
    p.fixed("　　　　中文网站地址：");
    // Labels are converted with gbText while profile values are already code page 936 bytes and
    // only escaped, so both can be concatenated as raw bytes on one line.
    p.raw(htmlEscape(profile.url) + gbText(" <br>　　　　网站标题：") + htmlEscape(profile.urltitle) + " <br>");
    p.raw(gbText("　　　　英文网站网址：") + htmlEscape(profile.engurl) + gbText(" <br>　　　　网站标题：") +
          htmlEscape(profile.engurltitle) + " <br>");
    // The page prints "20" before reportDate's two-digit year, so the date reads as 20yy.
    p.raw(gbText("　　　　登 录 人：") + htmlEscape(profile.email) + gbText(" <br>　　　　登录时间：20") +
          reportDate(in.now) + "<br>");
    // edit3 is the shown range size, taken as text and escaped like the profile fields; success
    // and failed are counts printed with to_string.
    p.raw(gbText("　　　　登录引擎总数：") + htmlEscape(in.edit3) + " <br>");
    p.raw(gbText("　　　　登录成功总数：") + std::to_string(in.success) + "<br>");
    p.raw(gbText("　　　　登录失败总数：") + std::to_string(in.failed) + "</span>");
    // The warning shows when nothing succeeded or failures exceed half the successes; success == 0
    // is tested first so the division never runs with a zero divisor. E.g. 3 failed against 5
    // successes gives 0.6 and warns, 2 against 4 gives exactly 0.5 and does not.
    if (in.success == 0 || static_cast<double>(in.failed) / in.success > 0.5) {
        p.fixed("( 您本次登录失败率太高，请查看FAQ中关于<a");
        p.fixed("    href=\"http://www.dravik.example/faq.htm#firewall\" target=\"_blank\"><font");
        p.fixed("    color=\"#FF0000\">代理服务器和防火墙</font></a>的相关说明 )");
    }
    p.fixed("<span style=\"FONT-SIZE: 9pt\"><br><br></span>登录结果详单：</p>");

    // Result lines, one block per record of the range.
    const std::string openOther1 =
        "    <div align=\"center\"><center><table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" ";
    // Successful and other result tables open with the same attributes split over two lines at
    // different points, so only the indentation and line breaks of the output differ.
    const std::string openOther2 = "width=\"90%\">";
    const std::string openSuccess1 = "<div align=\"center\"><center><table border=\"0\" cellpadding=\"0\"";
    const std::string openSuccess2 = "    cellspacing=\"0\" width=\"90%\">";
    // The status cells are converted once before the loop rather than once per record.
    const std::string failedCell =
        gbText("        <td width=\"8%\"><span style=\"font-size: 9pt\">登录失败 </span></td>");
    const std::string successCell1 =
        gbText("        <td width=\"8%\"><span style=\"font-size: 9pt\"><font color=\"#FF0000\">登录成功");
    const std::string successCell2 = "</font> </span></td>";
    const std::string untouchedCell =
        gbText("        <td width=\"8%\"><span style=\"font-size: 9pt\">未曾登录 </span></td>");
    // One block per record number from first to last; when first > last the body never runs and
    // the footer follows the facts directly.
    for (int n = in.first; n <= in.last; ++n) {
        // i indexes names and images from 0 for record number first; vectors shorter than the
        // range yield an empty name and RowImage::None, which shows as not submitted.
        const auto i = static_cast<std::size_t>(n - in.first);
        const RowImage image = i < in.images.size() ? in.images[i] : RowImage::None;
        const std::string name = i < in.names.size() ? htmlEscape(in.names[i]) : std::string();
        const bool success = image == RowImage::Success;
        // Only RowImage::Success gets the success opening and the red success cell.
        p.raw(success ? openSuccess1 : openOther1);
        p.raw(success ? openSuccess2 : openOther2);
        p.raw("      <tr>");
        p.raw("        <td width=\"92%\"><span style=\"font-size: 9pt\">" + name + "</span></td>");
        if (success) {
            p.raw(successCell1);
            p.raw(successCell2);
        } else {
            // Failure shows the failed cell; None and InProgress both fall to the not-submitted
            // cell.
            p.raw(image == RowImage::Failure ? failedCell : untouchedCell);
        }
        p.raw("      </tr>");
        p.raw("    </table>");
        p.raw("    </center></div>");
    }

    // Footer.
    for (std::string_view line : {
             "<p><br>",
             "    </p>",
             "    <table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"700\" height=\"80\"",
             "    style=\"border-top: 1 dotted #000000\">",
             "      <tr>",
             "        <td>登录报告结束<br>",
             "        如果登录结果失败数目较多，建议使用<a href=\"proxy.htm\" "
             "target=\"_blank\">多代理</a>或减少同步登录",
             "数目<br>",
             "        报告生成:<a href=\"http://www.dravik.example/\" target=\"_blank\">Dravik软件 "
             "www.dravik.example</a>",
             "        --登录Dravik</td>",
             "      </tr>",
             "    </table>",
             "    </td>",
             "  </tr>",
             "</table>",
             "</center></div>",
             "</body>",
             "</html>",
         })
        p.fixed(line);
    return std::move(p.lines);
}

// Every line, the last included, is followed by CR LF, so a page of n lines holds n CR LF pairs
// and ends with a line break.
std::string reportPage(const ReportInput& input) {
    std::string page;
    for (const auto& line : reportLines(input)) {
        page += line;
        page += "\r\n";
    }
    return page;
}

// Builds the whole page in memory and hands it to writeFileAtomic; its status is returned
// unchanged.
Status writeReport(const std::filesystem::path& path, const ReportInput& input) {
    return writeFileAtomic(path, reportPage(input));
}

// Each of the two names is copied only when absent beside the report and present in the source
// folder; any other case skips that name without error.
Status placeReportPicture(const std::filesystem::path& reportDir, const std::filesystem::path& pictureDir) {
    // The banner, and the help document that the page's footer links to ("proxy.htm").
    for (std::string_view name : {kReportPictureName, std::string_view("proxy.htm")}) {
        const auto target = reportDir / name;
        const auto source = pictureDir / name;
        std::error_code ec;
        // An error while checking makes exists return false: for the target that counts as absent,
        // for the source as missing, so the name is skipped.
        if (std::filesystem::exists(target, ec) || !std::filesystem::exists(source, ec)) continue;
        // A read or write failure returns at once, so a failure on the picture leaves proxy.htm
        // uncopied.
        auto bytes = readFile(source);
        if (!bytes) return bytes.error();
        if (Status written = writeFileAtomic(target, *bytes); !written) return written;
    }
    // A default Status is success, returned also when both names were skipped.
    return {};
}

}  // namespace pomwix
