// What every subcommand of pomwix-cli shares: the global options and the way a subcommand hands
// back its work. A subcommand's parse callback stores `run`; main calls it after parsing, so that
// parsing errors and work errors end with distinct exit codes.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "platform/paths.h"

namespace CLI {
class App;
}

namespace pomwix::cli {

// Exit codes of pomwix-cli, one per situation, each with a one-line reason on stderr (README,
// "Exit status").
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;    // the command ran and its verdict is negative, or a file or
                                         // standard output could not be read or written
inline constexpr int kExitBadInput = 2;  // bad arguments or bad input (a damaged table included)
inline constexpr int kExitDataDir = 3;   // the data folder is not a folder, or cannot be read or written
inline constexpr int kExitBusy = 4;      // another run holds the data folder

struct Context {
    std::string dataDirOption;  // --data-dir, empty when not given
    std::function<int()> run;   // set by the chosen subcommand

    std::filesystem::path dataDir() const {
        return pomwix::dataDir(dataDirOption.empty() ? std::nullopt
                                                     : std::optional<std::filesystem::path>(dataDirOption));
    }
};

// Prints "pomwix-cli: <reason>" on stderr and returns kExitBadInput.
int badInput(const std::string& reason);
// Prints "pomwix-cli: <reason>" on stderr and returns `code`.
int fail(int code, const std::string& reason);

// Checks the data folder before a command uses it: prints the reason and returns kExitDataDir when
// it is not a folder or cannot be read or written; nullopt when it can be used (or does not exist
// yet).
std::optional<int> refuseDataDir(const std::filesystem::path& dataDir);

// Writes `text` to standard output and makes sure it arrived: false (with the reason printed on
// stderr) when standard output could not be written, e.g. a full disk.
bool writeStdout(std::string_view text);

// The advice appended to an error about a damaged status table: how to start afresh.
std::string statusResetHint(const std::string& error, std::string_view catalog);

// Each area registers its subcommands here.
void addCatalogCommands(CLI::App& app, Context& ctx);   // catalog import/export/list, status
void addProfileCommands(CLI::App& app, Context& ctx);   // profile new/show/set/check, meta, big5
void addSubmitCommands(CLI::App& app, Context& ctx);    // submit
void addCrawlCommands(CLI::App& app, Context& ctx);     // crawl, robots
void addIndexNowCommands(CLI::App& app, Context& ctx);  // indexnow

}  // namespace pomwix::cli
