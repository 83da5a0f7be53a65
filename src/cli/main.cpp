// pomwix-cli: the submission engine, the catalogue tools and the crawler from a terminal.
#include <CLI/CLI.hpp>

#include <iostream>

#include "cli/cli_context.h"

namespace pomwix::cli {

int badInput(const std::string& reason) {
    std::cerr << "pomwix-cli: " << reason << '\n';
    return kExitBadInput;
}

}  // namespace pomwix::cli

int main(int argc, char** argv) {
    using namespace pomwix::cli;
    CLI::App app{"pomwix-cli: submit a website to search engines and directories, and make its sitemap",
                 "pomwix-cli"};
    app.require_subcommand(1);
    Context ctx;
    app.add_option("--data-dir", ctx.dataDirOption,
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
        std::string what = e.what();
        if (what.empty()) what = e.get_name();
        return badInput(what);
    }
    if (!ctx.run) return badInput("no command given");
    try {
        return ctx.run();
    } catch (const std::exception& e) {
        std::cerr << "pomwix-cli: " << e.what() << '\n';
        return kExitFailed;
    }
}
