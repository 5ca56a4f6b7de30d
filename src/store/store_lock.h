#pragma once
// The advisory lock that every program of the user takes before it changes the store file: a
// flock on a lock file beside the store. The kernel releases it when the holder closes it or dies,
// so a killed program never leaves the store locked.
#include <chrono>
#include <filesystem>

namespace zentrova {

inline constexpr const char* kLockFileName = ".zentrova5.lock";
// How long a change waits for another program's change to end before giving up.
inline constexpr std::chrono::milliseconds kStoreLockWait{5000};

enum class LockOutcome {
    Acquired,
    Busy,    // another program held the lock for the whole wait
    Failed,  // the lock file could not be opened or locked (error() says why)
};

class StoreLock {
public:
    StoreLock() = default;
    ~StoreLock();
    StoreLock(StoreLock&& other) noexcept;
    StoreLock& operator=(StoreLock&& other) noexcept;
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    // Takes the exclusive lock of the data directory, creating the directory and the lock file
    // when needed; waits at most `wait` for another holder.
    LockOutcome Acquire(const std::filesystem::path& dataDirectory,
                        std::chrono::milliseconds wait = kStoreLockWait);
    void Release();
    bool Held() const { return fd_ >= 0; }
    // The errno of a Failed acquisition.
    int Error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace zentrova
