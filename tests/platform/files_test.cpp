#include "platform/files.h"

#include <gtest/gtest.h>

#include "support/run_process.h"

namespace pomwix {
namespace {

TEST(Files, AtomicWriteReplacesWholeFileAndLeavesNoTemporary) {
    test::TempDir dir;
    const auto file = dir / "report.htm";
    ASSERT_TRUE(writeFileAtomic(file, "old content that is longer").ok());
    ASSERT_TRUE(writeFileAtomic(file, std::string("new\0bytes", 9)).ok());
    auto back = readFile(file);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, std::string("new\0bytes", 9));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(Files, AtomicWriteKeepsTheReplacedFilesPermissions) {
    test::TempDir dir;
    const auto file = dir / "pomwix.ini";
    ASSERT_TRUE(writeFileAtomic(file, "a").ok());
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_TRUE(writeFileAtomic(file, "b").ok());
    EXPECT_EQ(std::filesystem::status(file).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(Files, ErrorsNameTheFile) {
    test::TempDir dir;
    auto r = readFile(dir / "missing.txt");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("missing.txt"), std::string::npos);
    // A folder is an error value, not an exception.
    std::filesystem::create_directory(dir / "folder");
    auto folder = readFile(dir / "folder");
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().code, ErrorCode::Io);
    EXPECT_NE(folder.error().message.find("folder"), std::string::npos);
    auto w = writeFileAtomic(dir / "no" / "such" / "folder.txt", "x");
    ASSERT_FALSE(w.ok());
    EXPECT_NE(w.error().message.find("folder.txt"), std::string::npos);
}

}  // namespace
}  // namespace pomwix
