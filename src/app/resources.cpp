/*
 * Finds the directory of shipped resources, either from the environment variable or relative to
 * the program's own file, and picks the first candidate that exists.
 */
#include "app/resources.h"

#include <cstdlib>
#include <system_error>

namespace zentrova {

std::vector<std::filesystem::path> ResourceDirectoryCandidates() {
    if (const char* overridden = std::getenv(kResourceDirEnvironment);
        overridden != nullptr && overridden[0] != '\0') {
        return {std::filesystem::path(overridden)};
    }
    const std::filesystem::path executable = ExecutablePath();
    if (executable.empty()) {
        return {};
    }
    const std::filesystem::path bin = executable.parent_path();
    // The installed path comes first, normalised so the configured relative path's ".." is folded;
    // the build tree's link comes second.
    return {(bin / ZENTROVA_DATA_FROM_BINDIR).lexically_normal(), bin / kBuildTreeResourceLink};
}

std::filesystem::path FindResourceDirectory() {
    auto candidates = ResourceDirectoryCandidates();
    for (const auto& candidate : candidates) {
        std::error_code error;
        // An error from the check counts as not a directory rather than throwing.
        if (std::filesystem::is_directory(candidate, error)) {
            return candidate;
        }
    }
    return candidates.empty() ? std::filesystem::path() : candidates.front();
}

}  // namespace zentrova
