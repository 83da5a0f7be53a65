/*
 * Tests writeFileAtomic, readFile and checkWritable. A write replaces the whole file and leaves no
 * temporary behind, and it keeps the replaced file's permissions. It follows chains of symbolic
 * links to write their final target, and writes FIFOs and device files in place. Failures come
 * back as error values that name the file. checkWritable predicts the result of a write by trying
 * a probe, which it then removes.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "support/run_process.h"

namespace pomwix {
namespace {

TEST(Files, AtomicWriteReplacesWholeFileAndLeavesNoTemporary) {
    test::TempDir dir;
    const auto file = dir / "report.htm";
    ASSERT_TRUE(writeFileAtomic(file, "old content that is longer").ok());
    // The new content is shorter and holds a zero byte, so leftover old bytes or a cut at the zero
    // would both show.
    ASSERT_TRUE(writeFileAtomic(file, std::string("new\0bytes", 9)).ok());
    auto back = readFile(file);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, std::string("new\0bytes", 9));
    // The count of 1 means the temporary used for the replacement is gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(Files, AtomicWriteKeepsTheReplacedFilesPermissions) {
    test::TempDir dir;
    const auto file = dir / "pomwix.ini";
    ASSERT_TRUE(writeFileAtomic(file, "a").ok());
    // The owner-only permissions must still be in place after the next write replaces the file.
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
    // A missing parent folder makes the write fail; the folder is not created.
    auto w = writeFileAtomic(dir / "no" / "such" / "folder.txt", "x");
    ASSERT_FALSE(w.ok());
    EXPECT_NE(w.error().message.find("folder.txt"), std::string::npos);
}

TEST(Files, AtomicWriteThroughASymbolicLinkReplacesTheTargetAndKeepsTheLink) {
    namespace fs = std::filesystem;
    test::TempDir dir;
    fs::create_directory(dir / "real");
    ASSERT_TRUE(writeFileAtomic(dir / "real" / "sitemap.xml", "old"));
    fs::create_symlink("real/sitemap.xml", dir / "link.xml");  // relative to the link's folder
    fs::create_symlink(dir / "link.xml", dir / "chain.xml");   // a link to a link
    fs::create_symlink("real/new.xml", dir / "dangling.xml");  // its target does not exist yet

    // Writing through the chain resolves both links and replaces the real file, and both links
    // stay links.
    ASSERT_TRUE(writeFileAtomic(dir / "chain.xml", "new"));
    EXPECT_TRUE(fs::is_symlink(dir / "chain.xml"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.xml"));
    EXPECT_EQ(*readFile(dir / "real" / "sitemap.xml"), "new");
    // A dangling link's target is created at the path the link names.
    ASSERT_TRUE(writeFileAtomic(dir / "dangling.xml", "made"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.xml"));
    EXPECT_EQ(*readFile(dir / "real" / "new.xml"), "made");
    // The temporary file lived in the target's folder: nothing is left beside the links.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 4);
    // The folder real holds sitemap.xml and new.xml. The test folder holds real and the three
    // links.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), {}), 2);

    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    // Two links that point at each other never resolve, so the write fails.
    EXPECT_FALSE(writeFileAtomic(dir / "loop-a", "x"));
}

TEST(Files, AtomicWriteWritesSpecialFilesDirectlyAndNeverRenamesOverThem) {
    namespace fs = std::filesystem;
    test::TempDir dir;
    const auto fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening the FIFO for reading lets the writer's open go ahead. The loop reads until the
    // writer closes its end.
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        char buffer[256];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            received.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
    });
    const Status written = writeFileAtomic(fifo, "through the pipe");
    reader.join();
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(received, "through the pipe");
    // The path is still a FIFO, so nothing was renamed over it.
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(checkWritable(fifo));

    // Character devices made here (where the system allows it): /dev/null's and /dev/full's twins.
    const auto null = dir / "null";
    const auto full = dir / "full";
    // Major 1 with minors 3 and 7 are the Linux numbers of /dev/null and /dev/full. Making them
    // usually needs privilege, so the test skips when it cannot.
    if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        ::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "device nodes cannot be made here";
    EXPECT_TRUE(writeFileAtomic(null, "discarded"));
    EXPECT_TRUE(fs::is_character_file(null));
    auto onFull = writeFileAtomic(full, "no room");
    ASSERT_FALSE(onFull);
    // A full device refuses the write with ENOSPC, and the error text includes the system's
    // message for that code.
    EXPECT_NE(onFull.error().message.find(std::strerror(ENOSPC)), std::string::npos) << onFull.error().message;
    EXPECT_TRUE(fs::is_character_file(full));
}

TEST(Files, CheckWritableFindsWhatAWriteWouldMeetBeforeItIsTried) {
    namespace fs = std::filesystem;
    test::TempDir dir;
    EXPECT_TRUE(checkWritable(dir / "new.htm"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 0);  // the probe is gone
    fs::create_directory(dir / "report.htm");
    // A folder standing at the path fails both the check and the write.
    EXPECT_FALSE(checkWritable(dir / "report.htm"));
    EXPECT_FALSE(writeFileAtomic(dir / "report.htm", "x"));
    EXPECT_FALSE(checkWritable(dir / "missing" / "report.htm"));
    if (::geteuid() != 0) {  // permissions do not bind the superuser
        fs::create_directory(dir / "ro");
        // A folder with read and execute but no write permission fails the check. Full permissions
        // are restored afterwards so the temporary folder can be removed.
        fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(checkWritable(dir / "ro" / "x"));
        fs::permissions(dir / "ro", fs::perms::owner_all);
    }
}

}  // namespace
}  // namespace pomwix
