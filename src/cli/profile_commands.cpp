// pomwix-cli profile new/show/set/check FILE.pomwix, pomwix-cli meta, and pomwix-cli big5 (a filter:
// GB2312 in, Big5 out).
#include <CLI/CLI.hpp>

#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_context.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "profile/big5.h"
#include "profile/meta_tags.h"
#include "profile/profile_check.h"
#include "profile/profile_fields.h"
#include "profile/project_file.h"

namespace pomwix::cli {
namespace {

// Reads a project file for a command. The GUI's open command reads a missing file as an empty
// profile; on a command line a missing file is a typing error, so it is reported as one. A file
// that an editor re-saved as UTF-8 would pass with garbled text, so it is refused with the reason.
Result<SiteProfile> readProfileForCommand(const std::string& file) {
    // The error_code form of exists does not throw, and a path it cannot check counts as missing.
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return makeError(ErrorCode::NotFound, file + ": no such file");
    auto bytes = readFile(file);
    if (!bytes) return bytes.error();
    if (looksLikeUtf8Text(*bytes))
        return makeError(ErrorCode::Corrupt,
                         file +
                             ": the text is UTF-8, but a project file holds code page 936 (GB2312); "
                             "convert it (iconv -f UTF-8 -t GBK) or set its fields with \"pomwix-cli profile set\"");
    return parseProfileRecord(*bytes);
}

// Writes a default SiteProfile. Both an existing file and a failed write exit with kExitBadInput.
int runProfileNew(const std::string& file) {
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) return badInput(file + ": already exists; not overwritten");
    const Status written = writeProjectFile(file, SiteProfile{});
    if (!written) return badInput(written.error().message);
    return kExitOk;
}

int runProfileShow(const std::string& file) {
    auto profile = readProfileForCommand(file);
    if (!profile) return badInput(profile.error().message);
    // One row per key, tab-separated: label, field name, key, value (UTF-8).
    for (const ProfileFieldInfo& field : kProfileFieldInfo) {
        // Each table entry reaches a std::string member of SiteProfile through a
        // pointer-to-member, so one loop prints every field in table order. Values are converted
        // from GBK to UTF-8, lossily.
        const std::string& value = (*profile).*(field.member);
        const std::string prefix = std::string(field.label) + '\t' + std::string(field.name) + '\t';
        // A single-line field gives one row. A multiline field gives a row holding its line count,
        // then one row per line keyed List:N (Chinese group) or engList:N, counting from 1. Two
        // lines therefore give the count 2, then List:1 and List:2.
        if (!field.multiline) {
            std::cout << prefix << field.key << '\t' << gbkToUtf8Lossy(value) << '\n';
            continue;
        }
        const std::vector<std::string> lines = descriptionLines(value);
        std::cout << prefix << field.key << '\t' << lines.size() << '\n';
        const std::string lineKey = field.group == ProfileGroup::Chinese ? "List:" : "engList:";
        for (std::size_t i = 0; i < lines.size(); ++i)
            std::cout << prefix << lineKey << (i + 1) << '\t' << gbkToUtf8Lossy(lines[i]) << '\n';
    }
    return kExitOk;
}

// Every assignment is applied to the profile in memory, and the file is written only after all of
// them succeed, so one bad field=value leaves the file untouched.
int runProfileSet(const std::string& file, const std::vector<std::string>& assignments) {
    auto profile = readProfileForCommand(file);
    if (!profile) {
        // A missing file gets a hint to create it first, because set does not make one.
        if (profile.error().code == ErrorCode::NotFound)
            return badInput(profile.error().message + " (make one with \"pomwix-cli profile new\")");
        return badInput(profile.error().message);
    }
    for (const std::string& assignment : assignments) {
        // Splits at the first '=', so `title=a=b` sets title to `a=b`. An empty value after '=' is
        // passed on as empty.
        const auto eq = assignment.find('=');
        if (eq == std::string::npos) return badInput("\"" + assignment + "\": expected field=value");
        const Status set = assignProfileField(*profile, assignment.substr(0, eq), assignment.substr(eq + 1));
        if (!set) return badInput(set.error().message + "; nothing written");
    }
    const Status written = writeProjectFile(file, *profile);
    if (!written) return badInput(written.error().message);
    return kExitOk;
}

// Prints "ok" and returns kExitOk, or prints the check's message on standard output and returns
// kExitFailed.
int runProfileCheck(const std::string& file) {
    auto profile = readProfileForCommand(file);
    if (!profile) return badInput(profile.error().message);
    const ProfileCheck check = checkProfile(*profile);
    if (check.ok) {
        std::cout << "ok\n";
        return kExitOk;
    }
    std::cout << gbkToUtf8Lossy(check.message) << '\n';
    // When the profile is incomplete, the empty required fields follow on standard error,
    // comma-separated.
    if (check.problem == ProfileProblem::Incomplete) {
        std::string names;
        for (std::string_view name : emptyRequiredFields(*profile))
            names += (names.empty() ? "" : ", ") + std::string(name);
        std::cerr << "empty required fields: " << names << '\n';
    }
    return kExitFailed;
}

// The tag lines are built as GBK bytes. With --gb2312 they are printed unchanged to match the
// charset they declare; otherwise they are converted to UTF-8.
int runMeta(const std::string& file, bool english, bool gb2312) {
    auto profile = readProfileForCommand(file);
    if (!profile) return badInput(profile.error().message);
    const MetaValues values = metaValues(*profile, english ? SiteLanguage::English : SiteLanguage::Chinese);
    const std::string lines = metaTagLinesGbk(values, gb2312 ? MetaCharset::Gb2312 : MetaCharset::Utf8);
    std::cout << (gb2312 ? lines : gbkToUtf8Lossy(lines));
    std::cout.flush();
    // The result comes from the stream state after the flush, so a failed write to standard output
    // gives kExitFailed.
    return std::cout ? kExitOk : kExitFailed;
}

int runBig5() {
    // Unsyncing from C stdio lets the streams buffer on their own. All of standard input is read
    // before conversion, so output appears only at end of input.
    std::ios::sync_with_stdio(false);
    const std::string in((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    if (std::cin.bad()) return badInput("cannot read standard input");
    const std::string out = GBToBig5(in);
    // Uses write rather than <<, so the converted bytes, embedded NULs included, go out exactly as
    // produced.
    std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
    std::cout.flush();
    return std::cout ? kExitOk : kExitFailed;
}

}  // namespace

void addProfileCommands(CLI::App& app, Context& ctx) {
    auto* profile = app.add_subcommand("profile", "site profile tools");
    profile->require_subcommand(1);

    auto* create = profile->add_subcommand("new", "write an empty project file (an existing file is not overwritten)");
    auto newFile = std::make_shared<std::string>();
    create->add_option("file", *newFile, "project file (.pomwix)")->required();
    create->callback([&ctx, newFile] { ctx.run = [newFile] { return runProfileNew(*newFile); }; });

    auto* show = profile->add_subcommand(
        "show", "print every field of a project file: label, field, key and value, tab-separated, in UTF-8");
    auto showFile = std::make_shared<std::string>();
    show->add_option("file", *showFile, "project file (.pomwix)")->required();
    show->callback([&ctx, showFile] { ctx.run = [showFile] { return runProfileShow(*showFile); }; });

    auto* set = profile->add_subcommand(
        "set", "set fields of a project file from UTF-8 text: field=value ... (the field names of \"profile show\")");
    auto setFile = std::make_shared<std::string>();
    auto assignments = std::make_shared<std::vector<std::string>>();
    set->add_option("file", *setFile, "project file (.pomwix)")->required();
    set->add_option("assignments", *assignments, "field=value")->required();
    set->callback([&ctx, setFile, assignments] {
        ctx.run = [setFile, assignments] { return runProfileSet(*setFile, *assignments); };
    });

    auto* check = profile->add_subcommand(
        "check", "check a project file's profile as before a run: prints \"ok\" (exit 0) or the reason (exit 1)");
    auto file = std::make_shared<std::string>();
    check->add_option("file", *file, "project file (.pomwix)")->required();
    check->callback([&ctx, file] { ctx.run = [file] { return runProfileCheck(*file); }; });

    auto* meta = app.add_subcommand("meta", "print the META tags (title, keywords, description) of a project file");
    auto metaFile = std::make_shared<std::string>();
    auto english = std::make_shared<bool>(false);
    auto gb2312 = std::make_shared<bool>(false);
    meta->add_option("--profile", *metaFile, "project file (.pomwix)")->required();
    meta->add_flag("--english", *english, "the English site data instead of the Chinese");
    meta->add_flag("--gb2312", *gb2312, "declare charset gb2312 and print code page 936 bytes instead of UTF-8");
    meta->callback([&ctx, metaFile, english, gb2312] {
        ctx.run = [metaFile, english, gb2312] { return runMeta(*metaFile, *english, *gb2312); };
    });

    auto* big5 = app.add_subcommand("big5", "convert GB2312 text on standard input to Big5 on standard output");
    // big5 has no options; it touches standard input only when main runs it.
    big5->callback([&ctx] { ctx.run = [] { return runBig5(); }; });
}

}  // namespace pomwix::cli
