/*
 * Runs pomwix-cli as a child process. `--help` must exit 0 and name the program on stdout. An
 * unknown command, or no arguments at all, must exit 2 with empty stdout and exactly one line on
 * stderr.
 */
#include <gtest/gtest.h>

#include "support/run_process.h"

namespace pomwix {
namespace {

using test::cliPath;
using test::runProcess;

TEST(Cli, HelpSucceedsAndUnknownInputExitsTwoWithOneLine) {
    auto help = runProcess(cliPath(), {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("pomwix-cli"), std::string::npos);

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"no-such-command"}, std::vector<std::string>{}}) {
        auto bad = runProcess(cliPath(), args);
        EXPECT_EQ(bad.exitCode, 2);
        EXPECT_EQ(bad.out, "");
        ASSERT_FALSE(bad.err.empty());
        EXPECT_EQ(bad.err.find('\n'), bad.err.size() - 1) << bad.err;
    }
}

}  // namespace
}  // namespace pomwix
