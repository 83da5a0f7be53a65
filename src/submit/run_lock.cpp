#include "submit/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace pomwix {

Result<RunLock> RunLock::acquire(const std::filesystem::path& dataDir, int* holderPid) {
    if (holderPid) *holderPid = 0;
    const std::filesystem::path path = dataDir / kRunLockFileName;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return makeError(ErrorCode::Io, "cannot open the run lock " + path.string() + ": " + std::strerror(errno));
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        if (error != EWOULDBLOCK) {
            ::close(fd);
            return makeError(ErrorCode::Io, "cannot lock " + path.string() + ": " + std::strerror(error));
        }
        char text[32] = {};
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        ::close(fd);
        const int pid = n > 0 ? std::atoi(text) : 0;
        if (holderPid) *holderPid = pid;
        return makeError(ErrorCode::Busy, "another run is using the data folder " + dataDir.string() +
                                              (pid > 0 ? " (process " + std::to_string(pid) + ")" : std::string()));
    }
    // Ours now: a holder that died left its id behind; write ours over it.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        const int error = errno;
        ::close(fd);
        return makeError(ErrorCode::Io, "cannot write the run lock " + path.string() + ": " + std::strerror(error));
    }
    return RunLock(fd);
}

RunLock& RunLock::operator=(RunLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

RunLock::~RunLock() { release(); }

void RunLock::release() {
    if (fd_ < 0) return;
    // The id goes before the lock, so that nobody reads a released lock as held by us.
    if (::ftruncate(fd_, 0) != 0) {
        // Nothing to do: the next holder writes its own id over ours.
    }
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace pomwix
