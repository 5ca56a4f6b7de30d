/*
 * Takes and releases an exclusive flock on a store's lock file, keeping the descriptor in a
 * move-only object. Acquire makes sure the data directory exists and then hands off to
 * AcquireFile. AcquireFile opens or creates the lock file, rejects anything that is not a regular
 * file, and polls a non-blocking flock with growing pauses. The poll ends when the lock is taken,
 * an error occurs, the wait runs out or the observer cancels. Each acquisition first releases any
 * lock already held here, and the destructor releases as well.
 */
#include "store/store_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>

#include "store/data_directory.h"

namespace zentrova {

StoreLock::~StoreLock() {
    Release();
}

// The moved-from object is left with fd_ at -1, so its destructor does not close the descriptor
// now owned here.
StoreLock::StoreLock(StoreLock&& other) noexcept : fd_(other.fd_), error_(other.error_) {
    other.fd_ = -1;
}

StoreLock& StoreLock::operator=(StoreLock&& other) noexcept {
    if (this != &other) {
        // Releasing first keeps the lock held by this object from leaking when it takes over
        // another's descriptor.
        Release();
        fd_ = other.fd_;
        error_ = other.error_;
        other.fd_ = -1;
    }
    return *this;
}

std::filesystem::path LockFileFor(const std::filesystem::path& storeFile) {
    const std::string name = storeFile.filename().string();
    // Example: /d/zentrova5.dat gives /d/.zentrova5.lock, while /d/work.dat gives
    // /d/.work.dat.lock.
    return storeFile.parent_path() /
           (name == kStoreFileName ? std::string(kLockFileName) : "." + name + ".lock");
}

LockOutcome StoreLock::Acquire(const std::filesystem::path& dataDirectory,
                               std::chrono::milliseconds wait, const WaitObserver& observer) {
    Release();
    error_ = 0;
    if (!EnsureDataDirectory(dataDirectory)) {
        // EACCES stands in when errno is 0, so Error() is never 0 after a Failed outcome from this
        // branch.
        error_ = errno != 0 ? errno : EACCES;
        return LockOutcome::Failed;
    }
    return AcquireFile(dataDirectory / kLockFileName, wait, observer);
}

LockOutcome StoreLock::AcquireFile(const std::filesystem::path& path,
                                   std::chrono::milliseconds wait, const WaitObserver& observer) {
    Release();
    error_ = 0;
    // A read-only directory still allows locking an existing lock file (flock needs no write
    // access); the save that follows reports the read-only directory itself. O_NONBLOCK: a FIFO
    // in its place must not hold the open.
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int fd = ::open(path.c_str(), kFlags | O_CREAT, 0600);
    if (fd < 0 && (errno == EROFS || errno == EACCES)) {
        // Opening again without O_CREAT lets an existing lock file be locked where it cannot be
        // created.
        fd = ::open(path.c_str(), kFlags);
    }
    if (fd < 0) {
        error_ = errno;
        return LockOutcome::Failed;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // A directory reports EISDIR, and a FIFO, device or socket reports kNotRegularFileError.
        error_ = S_ISREG(info.st_mode)   ? errno
                 : S_ISDIR(info.st_mode) ? EISDIR
                                         : kNotRegularFileError;
        ::close(fd);
        return LockOutcome::Failed;
    }
    // Polling keeps the wait bounded without signals; a change takes milliseconds.
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + wait;
    auto pause = std::chrono::milliseconds(1);
    bool observed = false;
    // Closes fd on every outcome except Acquired, and makes the closing -1 ms call only when the
    // observer was told of the wait.
    auto end = [&](LockOutcome outcome) {
        if (outcome != LockOutcome::Acquired) {
            ::close(fd);
        }
        if (observed) {
            observer(std::chrono::milliseconds(-1));
        }
        return outcome;
    };
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return end(LockOutcome::Acquired);
        }
        // EINTR is retried like a lock held elsewhere.
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error_ = errno;
            return end(LockOutcome::Failed);
        }
        const auto now = std::chrono::steady_clock::now();
        // The deadline is checked before the observer, so a zero wait returns Busy after one try
        // without calling it.
        if (now >= deadline) {
            return end(LockOutcome::Busy);
        }
        if (observer) {
            observed = true;
            if (!observer(std::chrono::duration_cast<std::chrono::milliseconds>(now - start))) {
                return end(LockOutcome::Cancelled);
            }
        }
        std::this_thread::sleep_for(pause);
        // Pauses run 1, 2, 4, 8 and 16 ms, then 20 ms each.
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

void StoreLock::Release() {
    if (fd_ >= 0) {
        ::close(fd_);  // closing the last descriptor of the open file releases the flock
        // With fd_ at -1, Held() is false and a second Release does nothing.
        fd_ = -1;
    }
}

}  // namespace zentrova
