#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>

namespace pomwix {

Result<std::string> readFile(const std::filesystem::path& path) {
    // A folder opens like a file here but fails on the first read; say so plainly.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return makeError(ErrorCode::Io, "cannot read " + path.string() + ": " + std::strerror(EISDIR));
    std::ifstream in(path, std::ios::binary);
    if (!in) return makeError(ErrorCode::NotFound, "cannot open " + path.string() + ": " + std::strerror(errno));
    // A read error inside the stream buffer is thrown, not flagged, by the standard library.
    try {
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) return makeError(ErrorCode::Io, "cannot read " + path.string());
        return bytes;
    } catch (const std::ios_base::failure& e) {
        return makeError(ErrorCode::Io, "cannot read " + path.string() + ": " + e.what());
    }
}

namespace {

namespace fs = std::filesystem;

Error writeError(const fs::path& path, const std::string& what, int error) {
    return makeError(ErrorCode::Io,
                     "cannot write " + path.string() + (what.empty() ? "" : ": " + what) + ": " + std::strerror(error));
}

// The path a write really lands on: symbolic links followed to their final target, which need
// not exist yet. A relative link target counts from the link's folder.
Result<fs::path> resolveLinks(fs::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::error_code ec;
        const fs::path target = fs::read_symlink(path, ec);
        if (ec) return makeError(ErrorCode::Io, "cannot write " + path.string() + ": " + ec.message());
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return writeError(path, "following its symbolic links", ELOOP);
}

bool isSpecial(mode_t mode) { return S_ISFIFO(mode) || S_ISCHR(mode) || S_ISBLK(mode) || S_ISSOCK(mode); }

Status writeAll(int fd, std::string_view bytes, const fs::path& path) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return writeError(path, "write", errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

// A FIFO, device or socket takes the bytes as they come; there is nothing to replace.
Status writeSpecial(const fs::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return writeError(path, "", errno);
    Status s = writeAll(fd, bytes, path);
    // A device may buffer: its sync reports a late write error (EINVAL: nothing to sync).
    if (s && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) s = writeError(path, "fsync", errno);
    if (::close(fd) != 0 && s) s = writeError(path, "close", errno);
    return s;
}

}  // namespace

Status writeFileAtomic(const std::filesystem::path& requested, std::string_view bytes) {
    auto resolved = resolveLinks(requested);
    if (!resolved) return resolved.error();
    const fs::path path = *resolved;
    struct stat old {};
    const bool exists = ::stat(path.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) return writeError(path, "", EISDIR);
    if (exists && isSpecial(old.st_mode)) return writeSpecial(path, bytes);

    std::random_device rd;
    const auto tmp = path.string() + ".tmp" + std::to_string(rd() % 1000000);
    auto fail = [&](const std::string& what) {
        const int error = errno;
        ::unlink(tmp.c_str());
        return Status(writeError(path, what, error));
    };
    // A replaced file keeps its permission bits (a settings file the user made private stays so).
    const mode_t mode = exists ? (old.st_mode & 07777) : 0644;
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return writeError(path, "", errno);
    if (auto s = writeAll(fd, bytes, path); !s) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return s;
    }
    if (::fsync(fd) != 0) {
        ::close(fd);
        return fail("fsync");
    }
    if (exists && ::fchmod(fd, mode) != 0) {  // the umask may have narrowed the mode given to open
        ::close(fd);
        return fail("chmod");
    }
    if (::close(fd) != 0) return fail("close");
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail("rename");
    // Make the rename itself durable: sync the folder that holds the new entry.
    syncFolder(path.has_parent_path() ? path.parent_path() : fs::path("."));
    return {};
}

Status checkWritable(const std::filesystem::path& requested) {
    auto resolved = resolveLinks(requested);
    if (!resolved) return resolved.error();
    const fs::path path = *resolved;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return writeError(path, "", EISDIR);
        if (isSpecial(st.st_mode)) {
            // Opening a FIFO without a reader would wait: ask only whether writing is permitted.
            if (::access(path.c_str(), W_OK) != 0) return writeError(path, "", errno);
            return {};
        }
    }
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::random_device rd;
    const fs::path probe = folder / (".pomwix-probe" + std::to_string(rd() % 1000000));
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return writeError(path, "cannot create a file in " + folder.string(), errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

void syncFolder(const std::filesystem::path& folder) {
    if (int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace pomwix
