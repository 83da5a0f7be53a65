// What every subcommand of pomwix-cli shares: the global options and the way a subcommand hands
// back its work. A subcommand's parse callback stores `run`; main calls it after parsing, so that
// parsing errors and work errors end with distinct exit codes.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>

#include "platform/paths.h"

namespace CLI {
class App;
}

namespace pomwix::cli {

// Exit codes of pomwix-cli.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;    // the command ran and its verdict is negative
inline constexpr int kExitBadInput = 2;  // bad arguments or bad input: a one-line reason on stderr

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

// Each area registers its subcommands here.
void addCatalogCommands(CLI::App& app, Context& ctx);  // catalog import/export/list, status
void addProfileCommands(CLI::App& app, Context& ctx);  // profile check, big5
void addSubmitCommands(CLI::App& app, Context& ctx);   // submit
void addCrawlCommands(CLI::App& app, Context& ctx);    // crawl, robots
void addIndexNowCommands(CLI::App& app, Context& ctx); // indexnow

}  // namespace pomwix::cli
