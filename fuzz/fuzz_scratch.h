#pragma once
// A private scratch directory for fuzz targets that work on files: made once per process (in
// /dev/shm when there is one, since the store and settings writers sync every file) and removed at
// exit. The name lives in a plain buffer, which outlives the exit handler that removes it.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace zentrova::fuzz {

inline const char* ScratchDirectory() {
    static char directory[4096] = "";
    if (directory[0] == '\0') {
        namespace fs = std::filesystem;
        std::error_code error;
        const fs::path base =
            fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
        const std::string pattern = (base / "zentrova-fuzz-XXXXXX").string();
        if (pattern.size() >= sizeof directory) {
            std::abort();
        }
        pattern.copy(directory, pattern.size());
        if (::mkdtemp(directory) == nullptr) {
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(ScratchDirectory(), ignored);
        });
    }
    return directory;
}

}  // namespace zentrova::fuzz
