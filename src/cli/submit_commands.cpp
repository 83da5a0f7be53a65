#include "cli/cli_context.h"

#include <CLI/CLI.hpp>

namespace pomwix::cli {

void addSubmitCommands(CLI::App& /*app*/, Context& /*ctx*/) {}

}  // namespace pomwix::cli
