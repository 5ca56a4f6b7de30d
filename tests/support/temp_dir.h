#pragma once
// A fresh directory under $TMPDIR (or /tmp) for one test, removed with everything in it when the
// object goes away, even when the test made parts of it read-only.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::test {

class TempDir {
public:
    // prefix names the directory ("<prefix>-XXXXXX") so that a leftover shows its origin.
    explicit TempDir(std::string_view prefix = "zentrova-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& child) const {
        return path_ / child;
    }

private:
    std::filesystem::path path_;
};

// Whole-file helpers for tests; they fail the current test (ADD_FAILURE) when the I/O fails.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& file);
std::string ReadFileText(const std::filesystem::path& file);
void WriteFileBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes);
void WriteFileText(const std::filesystem::path& file, std::string_view text);

}  // namespace zentrova::test
