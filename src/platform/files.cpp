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

Status writeFileAtomic(const std::filesystem::path& path, std::string_view bytes) {
    std::random_device rd;
    const auto tmp = path.string() + ".tmp" + std::to_string(rd() % 1000000);
    auto fail = [&](const std::string& what) {
        const std::string reason = std::strerror(errno);
        ::unlink(tmp.c_str());
        return Status(makeError(ErrorCode::Io, "cannot write " + path.string() + ": " + what + ": " + reason));
    };
    // A replaced file keeps its permission bits (a settings file the user made private stays so).
    struct stat old {};
    const bool replacing = ::stat(path.c_str(), &old) == 0;
    const mode_t mode = replacing ? (old.st_mode & 07777) : 0644;
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return Status(makeError(ErrorCode::Io, "cannot write " + path.string() + ": " + std::strerror(errno)));
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return fail("write");
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        ::close(fd);
        return fail("fsync");
    }
    if (replacing && ::fchmod(fd, mode) != 0) {  // the umask may have narrowed the mode given to open
        ::close(fd);
        return fail("chmod");
    }
    if (::close(fd) != 0) return fail("close");
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail("rename");
    // Make the rename itself durable: sync the folder that holds the new entry.
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace pomwix
