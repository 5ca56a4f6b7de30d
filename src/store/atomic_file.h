#pragma once
// Writing files so that a reader, or a crash, never sees half of them: the new content goes to a
// temporary file beside the target, is flushed, and is then renamed over the target (rename
// replaces atomically within a directory); the directory is flushed last so the new name lasts.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace zentrova {

// Writes all length bytes, going on after interruptions by signals. False on any other failure
// (errno says why).
bool WriteFully(int fd, const void* bytes, std::size_t length);

// Flushes a directory's entries (a rename in it) to disk. Some file systems refuse fsync on a
// directory; the files themselves are on disk then, so that is no failure.
void SyncDirectory(const std::filesystem::path& directory);

// One atomic replacement, step by step, so that a caller can act between the steps. Whatever is
// not committed by Replace is removed again when the object goes.
class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates "<directory>/<prefix>XXXXXX" (six random characters), closed on exec, with mode.
    bool Create(const std::filesystem::path& directory, std::string_view prefix, mode_t mode);
    bool Write(const void* bytes, std::size_t length);
    // Flushes and closes the temporary file; written (when given) receives its status first.
    bool Finish(struct stat* written = nullptr);
    // Renames the finished file over target and flushes the directory.
    bool Replace(const std::filesystem::path& target);
    // Renames the finished file to target only when nothing is there (EEXIST otherwise), and
    // flushes the directory.
    bool PlaceNew(const std::filesystem::path& target);
    // Closes and removes the temporary file now.
    void Abandon();

private:
    int fd_ = -1;
    std::string temporary_;
    std::filesystem::path directory_;
};

// The whole replacement at once: bytes become the file's content, with mode.
bool ReplaceFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode);

// Why a file that holds secrets (a backup, an exported vault or code) was not written.
enum class SecretFileProblem : uint8_t {
    None = 0,
    Exists,       // something is at the path and replacing was not asked for
    Symlink,      // the path is a symbolic link: never written through, never replaced
    NotRegular,   // a directory, FIFO, device or socket is at the path
    WriteFailed,  // creating, writing, flushing or renaming failed (errno in error)
};

struct SecretFileWrite {
    SecretFileProblem problem = SecretFileProblem::None;
    int error = 0;
    bool Ok() const { return problem == SecretFileProblem::None; }
};

// Writes a file that holds secrets: mode 0600 whatever the umask, atomically (a temporary file
// beside it, flushed, then renamed into place), never over an existing file unless replace is
// set (and then only over a regular file), never through a symbolic link.
SecretFileWrite WriteSecretFile(const std::filesystem::path& file, std::string_view bytes,
                                bool replace);

}  // namespace zentrova
