/*
 * Picks the program's folders from an explicit argument, environment variables and the home
 * folder, trying each source in turn until one gives a path. dataDir, configDir and defaultWorkDir
 * all go through env and home, so an empty variable counts as unset and a missing HOME gives /tmp.
 * installedDataDir feeds the running program's path and the compiled-in build and prefix folders
 * into findInstalledDataDir, which tries them in that order.
 */
#include "platform/paths.h"

#include <cstdlib>

namespace pomwix {
namespace {

std::optional<std::filesystem::path> env(const char* name) {
    const char* v = std::getenv(name);
    // An empty value is treated like an unset one, so HOME set to an empty text falls back just as
    // a missing HOME does.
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

std::filesystem::path findInstalledDataDir(const std::optional<std::filesystem::path>& fromEnvironment,
                                           const std::filesystem::path& executable,
                                           const std::filesystem::path& buildDataDir,
                                           const std::filesystem::path& prefixDataDir) {
    if (fromEnvironment && !fromEnvironment->empty()) return *fromEnvironment;
    std::error_code ec;
    if (!executable.empty()) {
        // For /opt/pw/bin/pomwix this gives /opt/pw/share/pomwix; lexically_normal folds the ".."
        // without touching the disk.
        const std::filesystem::path beside = (executable.parent_path() / ".." / "share" / "pomwix").lexically_normal();
        // Passing ec keeps is_directory from throwing, so a missing or unreadable path just counts
        // as not a directory.
        if (std::filesystem::is_directory(beside, ec)) return beside;
    }
    if (!buildDataDir.empty() && std::filesystem::is_directory(buildDataDir, ec)) return buildDataDir;
    return prefixDataDir;
}

std::filesystem::path installedDataDir() {
    std::error_code ec;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When /proc/self/exe cannot be read, an empty path is passed, so findInstalledDataDir skips
    // the beside-the-program step.
    return findInstalledDataDir(env("POMWIX_INSTALL_DATA_DIR"), ec ? std::filesystem::path() : executable,
                                POMWIX_BUILD_DATA_DIR, POMWIX_INSTALL_DATA_DIR);
}

}  // namespace pomwix
