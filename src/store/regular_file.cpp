/*
 * Reads a whole file into memory for a caller that gives a byte bound, and reports why it could
 * not instead of throwing. The file is opened without blocking, classified with fstat, checked
 * against the bound, then read in a loop whose buffer grows until read returns 0. Each early
 * return builds a FileContents through the local helpers, and FileDescriptor closes the descriptor
 * on every return. FileProblemReason turns the resulting problem into English text.
 */
#include "store/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace zentrova {
namespace {

// Closes the descriptor on every way out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// Builds a failed result whose bytes stay empty; error stays 0 for problems that no system call
// reported.
FileContents Problem(FileProblem problem, int error = 0) {
    FileContents contents;
    contents.problem = problem;
    contents.error = error;
    return contents;
}

FileContents TooLarge(std::size_t bound) {
    FileContents contents = Problem(FileProblem::TooLarge);
    contents.bound = bound;
    return contents;
}

}  // namespace

FileContents ReadRegularFile(const std::filesystem::path& file, std::size_t maxBytes) {
    // O_NONBLOCK: opening a FIFO without a writer, or a device, must not wait.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.Get() < 0) {
        const int error = errno;
        // ENOTDIR means some component of the path is not a directory, so nothing can exist at the
        // path either.
        if (error == ENOENT || error == ENOTDIR) {
            return Problem(FileProblem::Missing, error);
        }
        return Problem(FileProblem::Unreadable, error);
    }
    struct stat status {};
    if (::fstat(fd.Get(), &status) != 0) {
        return Problem(FileProblem::Unreadable, errno);
    }
    if (S_ISDIR(status.st_mode)) {
        return Problem(FileProblem::Directory);
    }
    if (!S_ISREG(status.st_mode)) {
        return Problem(FileProblem::NotRegular);
    }
    if (static_cast<unsigned long long>(status.st_size) > maxBytes) {
        return TooLarge(maxBytes);
    }
    FileContents contents;
    try {
        // The size may change while the file is read: the bound holds whatever it says.
        contents.bytes.resize(static_cast<std::size_t>(status.st_size) + 1);
        std::size_t filled = 0;
        for (;;) {
            if (filled == contents.bytes.size()) {
                if (filled > maxBytes) {
                    return TooLarge(maxBytes);
                }
                // Growth is capped at maxBytes+1. For example, 11 filled bytes grow the buffer to
                // 4118, and a buffer filled to maxBytes+1 is refused on the next pass or after the
                // loop.
                contents.bytes.resize(std::min(filled * 2 + 4096, maxBytes + 1));
            }
            const ssize_t n =
                ::read(fd.Get(), contents.bytes.data() + filled, contents.bytes.size() - filled);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return Problem(FileProblem::Unreadable, errno);
            }
            if (n == 0) {
                break;
            }
            filled += static_cast<std::size_t>(n);
        }
        if (filled > maxBytes) {
            return TooLarge(maxBytes);
        }
        contents.bytes.resize(filled);
    } catch (const std::bad_alloc&) {
        // A failing resize is reported as an ENOMEM read failure, so no exception leaves the
        // function.
        return Problem(FileProblem::Unreadable, ENOMEM);
    }
    return contents;
}

std::string FileProblemReason(const FileContents& contents) {
    switch (contents.problem) {
        case FileProblem::None:
            return {};
        case FileProblem::Missing:
            return "does not exist";
        case FileProblem::Directory:
            return "is a directory";
        case FileProblem::NotRegular:
            return "is not a regular file";
        case FileProblem::TooLarge:
            return "is too large";
        case FileProblem::Unreadable:
            return std::string("cannot be read: ") + std::strerror(contents.error);
    }
    return {};
}

}  // namespace zentrova
