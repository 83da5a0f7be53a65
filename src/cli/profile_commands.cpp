#include "cli/cli_context.h"

#include <CLI/CLI.hpp>

namespace pomwix::cli {

void addProfileCommands(CLI::App& /*app*/, Context& /*ctx*/) {}

}  // namespace pomwix::cli
