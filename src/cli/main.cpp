// pomwix-cli: the submission engine, the catalogue tools and the crawler from a terminal.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "cli/cli_context.h"
#include "submit/catalog.h"

namespace pomwix::cli {

// Prints the reason on standard error with the program's prefix and returns the code, so a caller
// can write `return fail(...)`.
int fail(int code, const std::string& reason) {
    std::cerr << "pomwix-cli: " << reason << '\n';
    return code;
}

int badInput(const std::string& reason) { return fail(kExitBadInput, reason); }

// Yields an exit code only when the data folder cannot be used, after printing why; std::nullopt
// lets the command go on.
std::optional<int> refuseDataDir(const std::filesystem::path& dataDir) {
    if (auto usable = checkDataDir(dataDir); !usable) return fail(kExitDataDir, usable.error().message);
    return std::nullopt;
}

// Writes straight to the file descriptor, so std::cout is flushed first to keep earlier text in
// order. A partial write loops on the rest, and EINTR retries. A zero-byte write sets no errno, so
// EIO is reported for it. Returns false after printing the failure.
bool writeStdout(std::string_view text) {
    std::cout.flush();
    while (!text.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fail(kExitFailed, std::string("cannot write standard output: ") + std::strerror(n < 0 ? errno : EIO));
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Adds the reset instruction only when the error names the status file; any other error comes back
// unchanged. An empty catalogue name is shown as X.
std::string statusResetHint(const std::string& error, std::string_view catalog) {
    if (error.find(kStatusFileName) == std::string::npos) return error;
    return error +
           "; to start afresh, move the damaged files aside and begin an empty status table with "
           "`pomwix-cli status --reset --catalog " +
           std::string(catalog.empty() ? "X" : catalog) + "` (or `--reset --all`)";
}

// An unknown word where a subcommand belongs: say so, instead of "a subcommand is required".
std::optional<std::string> unknownSubcommand(const CLI::App& app) {
    // Walks down to the deepest chosen subcommand; for `pomwix-cli profile frob` that is
    // `profile`, and its leftover words are the candidates.
    const CLI::App* level = &app;
    while (true) {
        const auto chosen = level->get_subcommands();
        if (chosen.empty()) break;
        level = chosen.front();
    }
    const auto extras = level->remaining(false);
    // Only a first leftover word that is not an option can be a mistyped command.
    if (extras.empty() || extras.front().empty() || extras.front()[0] == '-') return std::nullopt;
    // A chosen command with no subcommands of its own takes plain words, so its leftovers are not
    // called unknown commands.
    if (level->get_subcommands({}).empty() && level != &app) return std::nullopt;
    std::string known;
    for (const CLI::App* sub : level->get_subcommands({})) known += (known.empty() ? "" : ", ") + sub->get_name();
    return "unknown command \"" + extras.front() + "\"" + (level == &app ? "" : " of " + level->get_name()) + " (" +
           known + ")";
}

}  // namespace pomwix::cli

int main(int argc, char** argv) {
    using namespace pomwix::cli;
    CLI::App app{"pomwix-cli: submit a website to search engines and directories, and make its sitemap", "pomwix-cli"};
    app.require_subcommand(1);
    Context ctx;
    app.add_option(
        "--data-dir", ctx.dataDirOption,
        "data folder (catalogues, status table, report); else $POMWIX_DATA_DIR, else the per-user data folder");

    addCatalogCommands(app, ctx);
    addProfileCommands(app, ctx);
    addSubmitCommands(app, ctx);
    addCrawlCommands(app, ctx);
    addIndexNowCommands(app, ctx);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        if (auto unknown = unknownSubcommand(app)) return badInput(*unknown);
        std::string what = e.what();
        if (what.empty()) what = e.get_name();
        return badInput(what);
    }
    // The subcommand callbacks fill ctx.run during parsing; if no command ran a callback, it stays
    // empty.
    if (!ctx.run) return badInput("no command given");
    try {
        return ctx.run();
    } catch (const std::exception& e) {
        std::cerr << "pomwix-cli: " << e.what() << '\n';
        return kExitFailed;
    }
}
