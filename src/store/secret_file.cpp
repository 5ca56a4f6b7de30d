#include "store/secret_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "store/atomic_file.h"

namespace zentrova {
namespace {

constexpr mode_t kOwnerOnly = 0600;

SecretFileResult Failed(SecretFileError error, int systemError = 0) {
    SecretFileResult result;
    result.error = error;
    result.systemError = systemError;
    return result;
}

std::filesystem::path DirectoryOf(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

SecretFileResult CreateExclusively(const std::filesystem::path& path, std::string_view bytes) {
    // Written whole under a hidden temporary name (0600 whatever the umask), then given its name
    // only when nothing is there, a symbolic link included: a program killed meanwhile leaves at
    // most the hidden file, never an empty or partial file under the name asked for.
    AtomicFileWriter writer;
    if (!writer.Create(DirectoryOf(path), "." + path.filename().string() + ".", kOwnerOnly) ||
        !writer.Write(bytes.data(), bytes.size()) || !writer.Finish()) {
        const int error = errno;
        writer.Abandon();
        return Failed(SecretFileError::WriteFailed, error);
    }
    if (!writer.RenameAsNew(path)) {
        const int error = errno;
        writer.Abandon();
        return error == EEXIST ? Failed(SecretFileError::Exists)
                               : Failed(SecretFileError::WriteFailed, error);
    }
    SyncDirectory(DirectoryOf(path));
    return {};
}

}  // namespace

SecretFileResult WriteSecretFile(const std::filesystem::path& path, std::string_view bytes,
                                 bool replace) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        const int error = errno;
        if (error != ENOENT) {
            return Failed(SecretFileError::WriteFailed, error);
        }
        return CreateExclusively(path, bytes);
    }
    if (S_ISLNK(status.st_mode)) {
        return Failed(SecretFileError::Symlink);
    }
    if (!replace) {
        return Failed(SecretFileError::Exists);
    }
    if (!S_ISREG(status.st_mode)) {
        return Failed(SecretFileError::NotRegular);
    }
    // rename replaces the directory entry itself: whatever is at the path by then, nothing is
    // written through it.
    AtomicFileWriter writer;
    if (!writer.Create(DirectoryOf(path), path.filename().string() + ".", kOwnerOnly) ||
        !writer.Write(bytes.data(), bytes.size()) || !writer.Finish() || !writer.Replace(path)) {
        const int error = errno;
        writer.Abandon();
        return Failed(SecretFileError::WriteFailed, error);
    }
    return {};
}

}  // namespace zentrova
