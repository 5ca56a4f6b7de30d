#pragma once
// Files that hold a secret (an exported link's QR code, a backup): readable by their owner alone
// whatever the umask, never written over an existing file unless the caller was told to replace
// it, and never through a symbolic link, which could send the secret anywhere the link points.
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace zentrova {

enum class SecretFileError : uint8_t {
    None = 0,
    Exists,       // something is at the path and replace was not asked for
    Symlink,      // the path is a symbolic link (refused even with replace)
    NotRegular,   // a directory, FIFO, device or socket is at the path
    WriteFailed,  // creating, writing or renaming failed (systemError says why)
};

struct SecretFileResult {
    SecretFileError error = SecretFileError::None;
    int systemError = 0;  // errno of WriteFailed
    bool Ok() const { return error == SecretFileError::None; }
};

// Writes bytes as the file at path with mode 0600. A new file is created exclusively (O_EXCL,
// O_NOFOLLOW), so that nothing that appears at the path meanwhile is written into; with replace,
// an existing regular file is replaced atomically (store/atomic_file.h): a reader sees the old
// file or the new one. A failed write leaves nothing of the new file behind.
SecretFileResult WriteSecretFile(const std::filesystem::path& path, std::string_view bytes,
                                 bool replace);

}  // namespace zentrova
