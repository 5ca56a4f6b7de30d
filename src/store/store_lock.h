#pragma once
// The advisory lock that every program of the user takes before it changes the store file: a
// flock on a lock file beside the store. The kernel releases it when the holder closes it or dies,
// so a killed program never leaves the store locked.
#include <chrono>
#include <filesystem>
#include <functional>

namespace zentrova {

inline constexpr const char* kLockFileName = ".zentrova5.lock";
// The lock file of a store file: ".zentrova5.lock" beside a file named zentrova5.dat (the lock of
// every data directory), else ".<name>.lock" beside it. Every program that reaches one store file,
// directly or through a symbolic link, takes the same lock.
std::filesystem::path LockFileFor(const std::filesystem::path& storeFile);
// How long a change waits for another program's change to end before giving up.
inline constexpr std::chrono::milliseconds kStoreLockWait{5000};

enum class LockOutcome {
    Acquired,
    Busy,       // another program held the lock for the whole wait
    Failed,     // the lock file could not be opened or locked (error() says why)
    Cancelled,  // the wait observer gave up waiting
};

// Told, every few milliseconds while another program holds the lock, how long this one has
// waited so far; returning false gives up at once (LockOutcome::Cancelled). When a wait it was
// told about ends, however it ends, it is called once more with -1 ms, so that a notice can be
// taken down. Front-ends show "waiting for another program" once half a second has passed
// (kWaitNoticeAfter).
using WaitObserver = std::function<bool(std::chrono::milliseconds waited)>;
inline constexpr std::chrono::milliseconds kWaitNoticeAfter{500};

// The errno-like code of a store or lock file that is a FIFO, device or socket (opened only for a
// look, never waited on). No system errno has this value.
inline constexpr int kNotRegularFileError = -2;

class StoreLock {
public:
    StoreLock() = default;
    ~StoreLock();
    StoreLock(StoreLock&& other) noexcept;
    StoreLock& operator=(StoreLock&& other) noexcept;
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    // Takes the exclusive lock of the data directory, creating the directory and the lock file
    // when needed; waits at most `wait` for another holder, telling `observer` (when given) how
    // long it has waited. A lock file that is no regular file (a FIFO, a device) fails at once
    // with error kNotRegularFileError, without waiting on it.
    LockOutcome Acquire(const std::filesystem::path& dataDirectory,
                        std::chrono::milliseconds wait = kStoreLockWait,
                        const WaitObserver& observer = {});
    // The same on a given lock file in a directory that exists (the lock of a store reached
    // through a symbolic link lives beside the file the link leads to).
    LockOutcome AcquireFile(const std::filesystem::path& lockFile,
                            std::chrono::milliseconds wait = kStoreLockWait,
                            const WaitObserver& observer = {});
    void Release();
    bool Held() const { return fd_ >= 0; }
    // The errno of a Failed acquisition.
    int Error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace zentrova
