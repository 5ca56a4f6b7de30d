/*
 * Creates a uniquely named directory under $TMPDIR (or /tmp when that is unset or empty) for one
 * test, and deletes it with its whole contents when the object is destroyed. Whole-file read and
 * write helpers report I/O failures with gtest's ADD_FAILURE instead of throwing, so a test keeps
 * running and shows each failure.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace zentrova::test {
namespace fs = std::filesystem;

TempDir::TempDir(std::string_view prefix) {
    const char* base = std::getenv("TMPDIR");
    fs::path parent = (base != nullptr && *base != '\0') ? fs::path(base) : fs::path("/tmp");
    std::string pattern = (parent / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp fills in the XXXXXX in place, so pattern must be a writable string. path_ is set
    // only on success; if it stays empty, the destructor does nothing.
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed under " << parent;
        return;
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    if (path_.empty()) {
        return;
    }
    // A test may have taken the write bit off a folder; give it back so that removal succeeds.
    std::error_code error;
    ::chmod(path_.c_str(), 0700);
    for (auto it = fs::recursive_directory_iterator(path_, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // Symlinked directories are skipped so that chmod never changes a mode outside the tree.
        if (it->is_directory(error) && !it->is_symlink(error)) {
            ::chmod(it->path().c_str(), 0700);
        }
    }
    // This is the error_code overload, so a failed removal is ignored instead of throwing from the
    // destructor.
    fs::remove_all(path_, error);
}

std::vector<uint8_t> ReadFileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << file;
        return {};
    }
    // istreambuf_iterator copies every raw byte up to end of file; formatted extraction would drop
    // whitespace.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadFileText(const fs::path& file) {
    const std::vector<uint8_t> bytes = ReadFileBytes(file);
    return {bytes.begin(), bytes.end()};
}

void WriteFileBytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
    // trunc makes a shorter write replace the old content completely. Checking the stream after
    // write catches both a failed open and a failed write.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        ADD_FAILURE() << "cannot write " << file;
    }
}

void WriteFileText(const fs::path& file, std::string_view text) {
    WriteFileBytes(file, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace zentrova::test
