/*
 * Carries out the write-to-temporary-then-rename sequence on raw POSIX descriptors. The intended
 * order is Create, then Write as often as needed, then Finish, then RenameOver, RenameAsNew or
 * Replace. The renames refuse to run while fd_ is still open. Two pieces of state drive the
 * cleanup: fd_ is open from Create until Finish, and temporary_ names the file until a rename
 * succeeds. Abandon, also called by the destructor, closes and unlinks whatever is left, so a
 * chain that stops early leaves no stray file.
 */
#include "store/atomic_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

namespace zentrova {

bool WriteFully(int fd, const void* bytes, std::size_t length) {
    const auto* next = static_cast<const uint8_t*>(bytes);
    while (length > 0) {
        // write may take fewer bytes than asked, so the loop goes on with the remainder.
        const ssize_t written = ::write(fd, next, length);
        if (written < 0) {
            // EINTR means a signal arrived before anything was written, so the same bytes are
            // tried again.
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

bool SyncDirectory(const std::filesystem::path& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno == EACCES;  // a directory that cannot be opened for reading cannot be synced
    }
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    // errno is saved so that close cannot overwrite the value the caller reads.
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

AtomicFileWriter::~AtomicFileWriter() {
    Abandon();
}

bool AtomicFileWriter::Create(const std::filesystem::path& directory, std::string_view prefix,
                              mode_t mode) {
    // Abandon runs first so that a second Create on the same object removes the earlier temporary
    // file.
    Abandon();
    directory_ = directory;
    // For example, ReplaceFileAtomically with "keys.db" makes "dir/keys.db.XXXXXX". mkostemp
    // rewrites the X's in place through data(), which is why the name is held in a string.
    temporary_ = (directory / prefix).string();
    temporary_.append("XXXXXX");
    fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        // Nothing was created, so the name is cleared to keep Abandon from unlinking the template.
        temporary_.clear();
        return false;
    }
    // mkostemp creates the file as 0600. fchmod on the descriptor sets the requested mode exactly,
    // without the umask.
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
    // The data is flushed before close so that it is on disk before any rename can publish it. On
    // failure the descriptor stays open and Abandon removes the file.
    if (fd_ < 0 || ::fsync(fd_) != 0 || (written != nullptr && ::fstat(fd_, written) != 0)) {
        return false;
    }
    const int fd = fd_;
    // fd_ is cleared before close so the descriptor is never closed twice. Even when close fails,
    // the name stays for Abandon to remove.
    fd_ = -1;
    return ::close(fd) == 0;
}

bool AtomicFileWriter::RenameOver(const std::filesystem::path& target) {
    if (fd_ >= 0 || temporary_.empty() || ::rename(temporary_.c_str(), target.c_str()) != 0) {
        return false;
    }
    // From here the file lives under target, so Abandon must no longer unlink this name.
    temporary_.clear();
    return true;
}

bool AtomicFileWriter::RenameAsNew(const std::filesystem::path& target) {
    if (fd_ >= 0 || temporary_.empty()) {
        return false;
    }
    if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) !=
        0) {
        // EINVAL or ENOSYS means the flag is unsupported here. EEXIST and any other error are
        // returned as they are.
        if (errno != EINVAL && errno != ENOSYS) {
            return false;
        }
        // A file system without RENAME_NOREPLACE: a hard link fails on any existing name too.
        if (::link(temporary_.c_str(), target.c_str()) != 0) {
            return false;
        }
        ::unlink(temporary_.c_str());
    }
    temporary_.clear();
    return true;
}

bool AtomicFileWriter::Replace(const std::filesystem::path& target) {
    // Because of the short-circuit, the directory is only synced after a successful rename.
    return RenameOver(target) && SyncDirectory(directory_);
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
    // A bare file name uses "." so the temporary file sits in the same directory, where rename can
    // replace the target.
    const std::filesystem::path directory =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    // The chain stops at the first false. The writer's destructor then removes whatever temporary
    // file exists, and the target is left untouched.
    return writer.Create(directory, file.filename().string() + ".", mode) &&
           writer.Write(bytes.data(), bytes.size()) && writer.Finish() && writer.Replace(file);
}

}  // namespace zentrova
