#include "store/store_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "store/data_directory.h"

namespace zentrova {

StoreLock::~StoreLock() {
    Release();
}

StoreLock::StoreLock(StoreLock&& other) noexcept : fd_(other.fd_), error_(other.error_) {
    other.fd_ = -1;
}

StoreLock& StoreLock::operator=(StoreLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = other.fd_;
        error_ = other.error_;
        other.fd_ = -1;
    }
    return *this;
}

LockOutcome StoreLock::Acquire(const std::filesystem::path& dataDirectory,
                               std::chrono::milliseconds wait) {
    Release();
    error_ = 0;
    if (!EnsureDataDirectory(dataDirectory)) {
        error_ = errno != 0 ? errno : EACCES;
        return LockOutcome::Failed;
    }
    const std::filesystem::path path = dataDirectory / kLockFileName;
    // A read-only directory still allows locking an existing lock file (flock needs no write
    // access); the save that follows reports the read-only directory itself.
    int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && (errno == EROFS || errno == EACCES)) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) {
        error_ = errno;
        return LockOutcome::Failed;
    }
    // Polling keeps the wait bounded without signals; a change takes milliseconds.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return LockOutcome::Acquired;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error_ = errno;
            ::close(fd);
            return LockOutcome::Failed;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return LockOutcome::Busy;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

void StoreLock::Release() {
    if (fd_ >= 0) {
        ::close(fd_);  // closing the last descriptor of the open file releases the flock
        fd_ = -1;
    }
}

}  // namespace zentrova
