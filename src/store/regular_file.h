#pragma once
// Reading the small files the programs depend on (settings, language modules, descriptor files)
// without ever blocking, exhausting memory or throwing: only a regular file is read, and only up
// to a bound far above any real file of its kind. A FIFO, device or directory in its place is
// refused at once, since the file is opened with O_NONBLOCK and examined with fstat before any
// byte is read.
#include <cstddef>
#include <filesystem>
#include <string>

namespace zentrova {

enum class FileProblem {
    None,
    Missing,     // nothing at that path
    Directory,   // a directory
    NotRegular,  // a FIFO, device or socket
    TooLarge,    // more than the bound
    Unreadable,  // open or read failed (error holds errno)
};

struct FileContents {
    FileProblem problem = FileProblem::None;
    int error = 0;          // errno of an Unreadable file
    std::size_t bound = 0;  // the bound a TooLarge file exceeded
    std::string bytes;      // the whole file when problem is None
};

// The bounds of the files read through ReadRegularFile.
inline constexpr std::size_t kMaxSettingsFileBytes = 1024 * 1024;
inline constexpr std::size_t kMaxLanguageModuleBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxDescriptorFileBytes = 1024 * 1024;

FileContents ReadRegularFile(const std::filesystem::path& file, std::size_t maxBytes);

// The English reason of a problem ("is a directory", "cannot be read: Input/output error"), for
// logs and tests; the programs show the translated texts of app/file_messages.h.
std::string FileProblemReason(const FileContents& contents);

}  // namespace zentrova
