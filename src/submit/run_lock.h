// The run lock of a data folder: one run at a time may record into a folder's status table.
//
// A run (from any front end, in any process) takes the lock before its first request and keeps it
// until its result is recorded; a second run is refused at once and learns the holder's process
// id. The lock is an exclusive flock(2) on "pomwix.lock" in the data folder, whose text is the
// holder's process id. The kernel drops the lock when its holder ends, however it ends, so the
// lock of a dead process is taken over by the next run; the file itself stays (removing it would
// let two processes lock two different files of the same name).
//
// A second RunLock in the same process is refused like one in another process.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace pomwix {

inline constexpr std::string_view kRunLockFileName = "pomwix.lock";

class RunLock {
public:
    // Takes the lock of `dataDir` (which must exist). When another holds it, the error has the
    // code Busy and names the folder and the holder's process id, which also goes to `holderPid`
    // (0 when the lock file does not tell).
    static Result<RunLock> acquire(const std::filesystem::path& dataDir, int* holderPid = nullptr);

    RunLock(RunLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    RunLock& operator=(RunLock&& other) noexcept;
    ~RunLock();  // releases the lock

private:
    explicit RunLock(int fd) : fd_(fd) {}
    void release();
    int fd_ = -1;
};

}  // namespace pomwix
