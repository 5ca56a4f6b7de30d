/*
 * Locates a program module in ordered candidate directories, built from the environment override
 * and the program's own path. It then opens the module with RuntimeLibrary, resolves the entry
 * symbol and calls it for the function table. Each failure returns null and sets problem.
 */
#include "otp/program_module.h"

#include <cstdlib>
#include <system_error>

#include "otp/runtime_library.h"

namespace zentrova {

std::filesystem::path ExecutablePath() {
    std::error_code error;
    // With an error_code, read_symlink reports failure there instead of throwing. Any failure
    // yields an empty path, which drops both candidates based on the program's own file.
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

std::vector<std::filesystem::path> ModuleDirectoryCandidates() {
    std::vector<std::filesystem::path> candidates;
    if (const char* overridden = std::getenv(kModuleDirEnvironment);
        overridden != nullptr && overridden[0] != '\0') {
        candidates.emplace_back(overridden);
    }
    const std::filesystem::path executable = ExecutablePath();
    if (!executable.empty()) {
        const std::filesystem::path bin = executable.parent_path();
        // lexically_normal folds "." and ".." pieces as text, without touching the filesystem.
        candidates.push_back((bin / ZENTROVA_MODULES_FROM_BINDIR).lexically_normal());
        candidates.push_back(bin);
    }
    return candidates;
}

const void* OpenModuleTable(const char* fileName, const char* entrySymbol, std::string& problem) {
    std::vector<std::filesystem::path> candidates;
    for (const auto& directory : ModuleDirectoryCandidates()) {
        candidates.push_back(directory / fileName);
    }
    std::error_code ignored;
    for (const auto& candidate : candidates) {
        if (!std::filesystem::exists(candidate, ignored)) {
            continue;
        }
        // RuntimeLibrary has no destructor, so the handle stays open after this scope and the
        // returned table remains usable.
        RuntimeLibrary library(candidate.c_str());
        using Entry = const void* (*)();
        Entry entry = nullptr;
        if (!library.Resolve(entrySymbol, entry)) {
            problem = library.IsOpen() ? candidate.string() : library.Error();
            return nullptr;
        }
        const void* table = entry();
        if (table == nullptr) {
            problem = candidate.string();
        }
        // Only the first existing candidate is tried: a missing entry or a null table there is
        // returned without looking further.
        return table;
    }
    // Where the package installs it; the bare name when the program's own file is unknown.
    problem = candidates.empty() ? std::string(fileName) : candidates.front().string();
    return nullptr;
}

}  // namespace zentrova
