#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/run_process.h"

namespace pomwix {
namespace {

namespace fs = std::filesystem;

// Where the installed data is looked for, in order: the environment variable, share/pomwix
// beside the program's folder, the build tree, the prefix compiled in. The folders exist in a
// small tree: an installation under inst/ and a build folder under build/.
TEST(Paths, InstalledDataLookupOrder) {
    test::TempDir dir;
    const fs::path installedShare = dir / "inst" / "share" / "pomwix";
    const fs::path buildData = dir / "build" / "data";
    fs::create_directories(installedShare);
    fs::create_directories(dir / "inst" / "bin");
    fs::create_directories(dir / "bare" / "bin");  // a program without share/pomwix beside it
    fs::create_directories(buildData);
    fs::create_directories(dir / "build" / "src" / "cli");
    fs::create_directories(dir / "build" / "src" / "app");
    const fs::path prefix = "/nonexistent/prefix/share/pomwix";
    const fs::path env = dir / "elsewhere";

    struct Case {
        const char* what;
        std::optional<fs::path> env;
        fs::path executable;
        fs::path build;
        fs::path expected;
    };
    const Case cases[] = {
        {"the variable wins over everything", env, dir / "inst" / "bin" / "pomwix", buildData, env},
        {"an empty variable counts as unset", fs::path(), dir / "inst" / "bin" / "pomwix", buildData, installedShare},
        {"an installed program finds the data beside it", std::nullopt, dir / "inst" / "bin" / "pomwix-cli", buildData,
         installedShare},
        {"the build tree's command line program", std::nullopt, dir / "build" / "src" / "cli" / "pomwix-cli", buildData,
         buildData},
        {"the build tree's window", std::nullopt, dir / "build" / "src" / "app" / "pomwix", buildData, buildData},
        {"no share/pomwix beside, no build tree", std::nullopt, dir / "bare" / "bin" / "pomwix", dir / "gone" / "data",
         prefix},
        {"the program's path unknown", std::nullopt, fs::path(), buildData, buildData},
    };
    for (const Case& c : cases) {
        const fs::path found = findInstalledDataDir(c.env, c.executable, c.build, prefix);
        EXPECT_EQ(found.lexically_normal(), c.expected.lexically_normal()) << c.what;
    }
}

// The test program itself runs from the build tree, where no share/pomwix lies beside it.
TEST(Paths, InstalledDataFromTheBuildTree) {
    const char* saved = std::getenv("POMWIX_INSTALL_DATA_DIR");
    const std::string savedValue = saved ? saved : "";
    ::unsetenv("POMWIX_INSTALL_DATA_DIR");
    EXPECT_EQ(installedDataDir(), fs::path(POMWIX_TEST_BUILD_DATA_DIR));
    if (saved) ::setenv("POMWIX_INSTALL_DATA_DIR", savedValue.c_str(), 1);
}

}  // namespace
}  // namespace pomwix
