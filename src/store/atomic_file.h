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
// directory (EINVAL, ENOTSUP); the files themselves are on disk then, so that is no failure. Any
// other failure (EIO: the new name may not last) is: false, errno says why.
bool SyncDirectory(const std::filesystem::path& directory);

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
    // Renames the finished file over target and flushes the directory; false when either fails
    // (after a failed flush the new file is in place, but may not last).
    bool Replace(const std::filesystem::path& target);
    // Replace's first half: only the rename.
    bool RenameOver(const std::filesystem::path& target);
    // Gives the finished file the name target only when nothing is there (errno EEXIST when
    // something is, a symbolic link included): a new file appears whole under its name or not
    // at all. The directory is not flushed.
    bool RenameAsNew(const std::filesystem::path& target);
    // Closes and removes the temporary file now.
    void Abandon();

private:
    int fd_ = -1;
    std::string temporary_;
    std::filesystem::path directory_;
};

// The whole replacement at once: bytes become the file's content, with mode.
bool ReplaceFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode);
}  // namespace zentrova
