// pomwix-cli profile check FILE.pomwix, and pomwix-cli big5 (a filter: GB2312 in, Big5 out).
#include <CLI/CLI.hpp>

#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include "cli/cli_context.h"
#include "platform/codepage.h"
#include "profile/big5.h"
#include "profile/profile_check.h"
#include "profile/project_file.h"

namespace pomwix::cli {
namespace {

int runProfileCheck(const std::string& file) {
    std::error_code ec;
    // The GUI's open command reads a missing file as an empty profile; on a command line a missing
    // file is a typing error, so it is reported as one.
    if (!std::filesystem::exists(file, ec)) return badInput(file + ": no such file");
    auto profile = readProjectFile(file);
    if (!profile) return badInput(profile.error().message);
    const ProfileCheck check = checkProfile(*profile);
    if (check.ok) {
        std::cout << "ok\n";
        return kExitOk;
    }
    std::cout << gbkToUtf8Lossy(check.message) << '\n';
    return kExitFailed;
}

int runBig5() {
    std::ios::sync_with_stdio(false);
    const std::string in((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    if (std::cin.bad()) return badInput("cannot read standard input");
    const std::string out = GBToBig5(in);
    std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
    std::cout.flush();
    return std::cout ? kExitOk : kExitFailed;
}

}  // namespace

void addProfileCommands(CLI::App& app, Context& ctx) {
    auto* profile = app.add_subcommand("profile", "site profile tools");
    profile->require_subcommand(1);

    auto* check = profile->add_subcommand(
        "check", "check a project file's profile as before a run: prints \"ok\" (exit 0) or the reason (exit 1)");
    auto file = std::make_shared<std::string>();
    check->add_option("file", *file, "project file (.pomwix)")->required();
    check->callback([&ctx, file] { ctx.run = [file] { return runProfileCheck(*file); }; });

    auto* big5 = app.add_subcommand("big5", "convert GB2312 text on standard input to Big5 on standard output");
    big5->callback([&ctx] { ctx.run = [] { return runBig5(); }; });
}

}  // namespace pomwix::cli
