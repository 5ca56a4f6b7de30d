#include "app/resources.h"

#include <cstdlib>
#include <system_error>

namespace zentrova {

std::filesystem::path ExecutablePath() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

std::vector<std::filesystem::path> ResourceDirectoryCandidates() {
    if (const char* overridden = std::getenv(kResourceDirEnvironment);
        overridden != nullptr && overridden[0] != '\0') {
        return {std::filesystem::path(overridden)};
    }
    std::vector<std::filesystem::path> candidates;
    if (auto executable = ExecutablePath(); !executable.empty()) {
        candidates.push_back(
            (executable.parent_path() / ".." / "share" / "zentrova").lexically_normal());
    }
#ifdef ZENTROVA_BUILD_RESOURCE_DIR
    candidates.emplace_back(ZENTROVA_BUILD_RESOURCE_DIR);
#endif
#ifdef ZENTROVA_INSTALLED_RESOURCE_DIR
    candidates.emplace_back(ZENTROVA_INSTALLED_RESOURCE_DIR);
#endif
    return candidates;
}

std::filesystem::path FindResourceDirectory() {
    auto candidates = ResourceDirectoryCandidates();
    for (const auto& candidate : candidates) {
        std::error_code error;
        if (std::filesystem::is_directory(candidate, error)) {
            return candidate;
        }
    }
    return candidates.empty() ? std::filesystem::path() : candidates.front();
}

}  // namespace zentrova
