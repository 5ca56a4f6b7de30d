#include "store/atomic_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdio.h>

#include <cerrno>

namespace zentrova {

bool WriteFully(int fd, const void* bytes, std::size_t length) {
    const auto* next = static_cast<const uint8_t*>(bytes);
    while (length > 0) {
        const ssize_t written = ::write(fd, next, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (written == 0) {
            errno = EIO;  // no progress: give up rather than spin
            return false;
        }
        next += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

void SyncDirectory(const std::filesystem::path& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

AtomicFileWriter::~AtomicFileWriter() {
    Abandon();
}

bool AtomicFileWriter::Create(const std::filesystem::path& directory, std::string_view prefix,
                              mode_t mode) {
    Abandon();
    directory_ = directory;
    temporary_ = (directory / prefix).string();
    temporary_.append("XXXXXX");
    fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        temporary_.clear();
        return false;
    }
    if (::fchmod(fd_, mode) != 0) {
        Abandon();
        return false;
    }
    return true;
}

bool AtomicFileWriter::Write(const void* bytes, std::size_t length) {
    return fd_ >= 0 && WriteFully(fd_, bytes, length);
}

bool AtomicFileWriter::Finish(struct stat* written) {
    if (fd_ < 0 || ::fsync(fd_) != 0 || (written != nullptr && ::fstat(fd_, written) != 0)) {
        return false;
    }
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
}

bool AtomicFileWriter::Replace(const std::filesystem::path& target) {
    if (fd_ >= 0 || temporary_.empty() || ::rename(temporary_.c_str(), target.c_str()) != 0) {
        return false;
    }
    temporary_.clear();
    SyncDirectory(directory_);
    return true;
}

bool AtomicFileWriter::PlaceNew(const std::filesystem::path& target) {
    if (fd_ >= 0 || temporary_.empty()) {
        return false;
    }
    // Fails with EEXIST, never replacing, when anything appeared at target meanwhile.
    if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) !=
        0) {
        if (errno != EINVAL && errno != ENOSYS) {
            return false;
        }
        // A file system without the flag: a hard link is just as exclusive.
        if (::link(temporary_.c_str(), target.c_str()) != 0) {
            return false;
        }
        ::unlink(temporary_.c_str());
    }
    temporary_.clear();
    SyncDirectory(directory_);
    return true;
}

void AtomicFileWriter::Abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

bool ReplaceFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode) {
    AtomicFileWriter writer;
    const std::filesystem::path directory =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    return writer.Create(directory, file.filename().string() + ".", mode) &&
           writer.Write(bytes.data(), bytes.size()) && writer.Finish() && writer.Replace(file);
}

SecretFileWrite WriteSecretFile(const std::filesystem::path& file, std::string_view bytes,
                                bool replace) {
    SecretFileWrite result;
    struct stat info {};
    if (::lstat(file.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) {
            result.problem = SecretFileProblem::Symlink;
        } else if (!S_ISREG(info.st_mode)) {
            result.problem = SecretFileProblem::NotRegular;
        } else if (!replace) {
            result.problem = SecretFileProblem::Exists;
        }
        if (!result.Ok()) {
            return result;
        }
    }
    const std::filesystem::path directory =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    AtomicFileWriter writer;
    bool written = writer.Create(directory, "." + file.filename().string() + ".", 0600) &&
                   writer.Write(bytes.data(), bytes.size()) && writer.Finish();
    if (written && replace) {
        written = writer.Replace(file);
    } else if (written) {
        written = writer.PlaceNew(file);
        if (!written && errno == EEXIST) {
            result.problem = SecretFileProblem::Exists;  // made by someone else meanwhile
            return result;
        }
    }
    if (!written) {
        result.problem = SecretFileProblem::WriteFailed;
        result.error = errno;
    }
    return result;
}

}  // namespace zentrova
