#include "platform/paths.h"

#include <cstdlib>

namespace pomwix {
namespace {

std::optional<std::filesystem::path> env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::filesystem::path(v);
}

std::filesystem::path home() { return env("HOME").value_or(std::filesystem::path("/tmp")); }

}  // namespace

std::filesystem::path dataDir(const std::optional<std::filesystem::path>& explicitDir) {
    if (explicitDir && !explicitDir->empty()) return *explicitDir;
    if (auto d = env("POMWIX_DATA_DIR")) return *d;
    if (auto x = env("XDG_DATA_HOME")) return *x / "pomwix";
    return home() / ".local" / "share" / "pomwix";
}

std::filesystem::path configDir() {
    if (auto x = env("XDG_CONFIG_HOME")) return *x;
    return home() / ".config";
}

std::filesystem::path defaultWorkDir() { return home(); }

std::filesystem::path installedDataDir() {
    if (auto d = env("POMWIX_INSTALL_DATA_DIR")) return *d;
    const std::filesystem::path build(POMWIX_BUILD_DATA_DIR);
    if (std::filesystem::exists(build)) return build;
    return std::filesystem::path(POMWIX_INSTALL_DATA_DIR);
}

}  // namespace pomwix
