#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "gb_text.h"
#include "platform/files.h"
#include "profile/settings_file.h"
#include "support/run_process.h"

namespace pomwix {
namespace {

using test::gb;
using test::TempDir;

TEST(SettingsFile, NameFromTheExecutableName) {
    struct Case {
        const char* executable;
        const char* name;
    };
    const Case cases[] = {
        {"pomwix", "pomwix.ini"},           {"/usr/bin/pomwix", "pomwix.ini"},
        {"POMWIX.EXE", "pomwix.ini"},       {"C:/Tools/Pomwix.Exe", "pomwix.ini"},
        {"tool.exe", "tool.ini"},           {"my.prog", "my.prog.ini"},
        {"Pomwix-Test", "pomwix-test.ini"}, {"", "pomwix.ini"},
    };
    for (const auto& c : cases) EXPECT_EQ(settingsFileName(c.executable), c.name) << c.executable;
}

TEST(SettingsFile, LivesInTheUsersConfigurationFolder) {
    TempDir dir;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    EXPECT_EQ(settingsFilePath("/opt/pomwix/bin/pomwix"), dir.path() / "pomwix.ini");
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

TEST(SettingsFile, SaveAndRestore) {
    TempDir dir;
    const auto path = dir / "config" / "pomwix" / "pomwix.ini";

    // First start: no file, an empty profile, and the addresses prefilled afterwards.
    auto first = loadSettingsProfile(path);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(*first, SiteProfile{});
    fillEmptyAddresses(*first);
    EXPECT_EQ(first->url, "http://www.");
    EXPECT_EQ(first->engurl, "http://www.");
    EXPECT_EQ(first->category, "");

    SiteProfile p;
    p.url = "http://www.example.com";
    p.category = "Handmade";
    p.descript = gb("第一行") + "\r\n\r\n" + gb("第三行");
    std::string longDescription;
    for (int i = 0; i < 30; ++i) longDescription += gb("描述");  // 120 bytes per ten, 240 in all
    p.engdescript = longDescription;
    ASSERT_TRUE(saveSettingsProfile(path, p).ok());  // creates the folders

    auto restored = loadSettingsProfile(path);
    ASSERT_TRUE(restored.ok());
    EXPECT_EQ(restored->url, p.url);
    EXPECT_EQ(restored->category, "Handmade");
    EXPECT_EQ(restored->descript, gb("第一行") + "\r\n" + gb("第三行"));  // the empty line is lost
    EXPECT_EQ(restored->engdescript, longDescription.substr(0, 200));
    fillEmptyAddresses(*restored);
    EXPECT_EQ(restored->url, p.url);
    EXPECT_EQ(restored->engurl, "http://www.");

    // The file is replaced atomically: no temporary file stays beside it.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(path.parent_path())) {
        ++files;
        EXPECT_EQ(e.path().filename(), "pomwix.ini");
    }
    EXPECT_EQ(files, 1);
}

TEST(SettingsFile, UnwritableFolderIsReported) {
    TempDir dir;
    // A file where the folder should be.
    ASSERT_TRUE(writeFileAtomic(dir / "blocker", "x").ok());
    const Status saved = saveSettingsProfile(dir / "blocker" / "pomwix.ini", SiteProfile{});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().message.rfind("Unable to write to ", 0), 0u) << saved.error().message;
}

TEST(VersionMarker, Rule) {
    struct Case {
        std::optional<std::string_view> stored;
        std::string_view written;
    };
    const Case cases[] = {
        {std::nullopt, "6.00"}, {"", "6.00"},     {"2.0.5", "6.00"}, {"v2.0.1", "6.00"}, {"3.01", "6.00"},
        {"3.0", "6.00"},        {"4.01", "6.00"}, {"4.02", "6.00"},  {"5.5", "6.00"},    {"1", "6.00"},
        {"-7", "6.00"},         {"5.99", "6.00"}, {"6.00", "6.00"},  {"6", "6"},         {"7.1", "7.1"},
        {"12.0", "12.0"},       {"6,5", "6.00"},  // not a number with "." as the separator
        {"abc", "6.00"},        {"nan", "6.00"},  {"inf", "6.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(updatedVersionMarker(c.stored), c.written) << (c.stored ? *c.stored : "(missing)");
}

}  // namespace
}  // namespace pomwix
