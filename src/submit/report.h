// The submission report: an HTML page in code page 936 that tells the site owner what was
// submitted where, written as "report.htm" in the data folder when a run ends with the report
// box ticked.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "profile/site_profile.h"
#include "submit/engine_list.h"

namespace pomwix {

inline constexpr std::string_view kReportFileName = "report.htm";
// The banner picture that the page shows from beside itself (468 x 60 pixels).
inline constexpr std::string_view kReportPictureName = "pomwix.gif";

struct ReportInput {
    SiteProfile profile;
    std::string edit3;  // the number of targets in the range, as shown
    int success = 0;
    int failed = 0;
    int first = 1;  // the range `Edit1`..`Edit2`; no result lines when first > last
    int last = 0;
    // For every record number from first to last: its `dvnam` as stored (untrimmed) and the image
    // of its list row.
    std::vector<std::string> names;
    std::vector<RowImage> images;
    std::tm now{};  // local time of the report
};

// The date and time after "登录时间：20": two-digit year, month and day joined by "-", a blank and
// the time "hh:mm:ss"; the time is left out at exactly midnight ("26-12-14").
std::string reportDate(const std::tm& now);

// The page's lines, code page 936 bytes, without line ends.
std::vector<std::string> reportLines(const ReportInput& input);

// The page: every line followed by CR LF.
std::string reportPage(const ReportInput& input);

// Writes the page to `path`, replacing any earlier file atomically.
Status writeReport(const std::filesystem::path& path, const ReportInput& input);

// Puts the banner picture and the linked help document "proxy.htm" beside a report written into
// `reportDir`: copies each from `pictureDir` (the installed data) when `reportDir` lacks it. A file
// already there is left alone; a missing source is no error (the page then shows its alt text).
Status placeReportPicture(const std::filesystem::path& reportDir, const std::filesystem::path& pictureDir);

}  // namespace pomwix
