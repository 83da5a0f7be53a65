// The folders the program works with.
#pragma once

#include <filesystem>
#include <optional>

namespace pomwix {

// The data folder (catalogue tables, the status table, report.htm): `explicitDir` when given,
// else $POMWIX_DATA_DIR, else $XDG_DATA_HOME/pomwix, else ~/.local/share/pomwix.
std::filesystem::path dataDir(const std::optional<std::filesystem::path>& explicitDir = std::nullopt);

// The user's configuration folder: $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path configDir();

// The default work folder (proxy.txt, sitemaps.xml, robots.txt, results.txt): the home folder.
std::filesystem::path defaultWorkDir();

// The installed read-only data (sample catalogues, documents): $POMWIX_INSTALL_DATA_DIR when set,
// else share/pomwix beside the running program's folder (<prefix>/bin/../share/pomwix, so that an
// installed tree works wherever it was put), else the build tree's data folder when running from
// the build tree, else the install prefix compiled in.
std::filesystem::path installedDataDir();

// The lookup of installedDataDir() with its inputs given: the environment variable's value, the
// running program's path, the build tree's data folder and the prefix's data folder.
std::filesystem::path findInstalledDataDir(const std::optional<std::filesystem::path>& fromEnvironment,
                                           const std::filesystem::path& executable,
                                           const std::filesystem::path& buildDataDir,
                                           const std::filesystem::path& prefixDataDir);

}  // namespace pomwix
