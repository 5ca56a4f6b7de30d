/*
 * Works out where the data and state folders are from the environment, creates a missing folder
 * chain with owner-only mode, and maps a token's icon path text onto a file in the data folder's
 * icons folder. A variable that is set but empty counts as unset throughout. Icon removal first
 * checks the path text with IconFileInDataDirectory, then compares canonical paths before
 * unlinking.
 */
#include "store/data_directory.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace zentrova {
namespace fs = std::filesystem;

namespace {

// An empty value is treated like an unset one, so HOME="" falls through to the password database.
const char* NonEmptyEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return (value != nullptr && *value != '\0') ? value : nullptr;
}

fs::path HomeDirectory() {
    if (const char* home = NonEmptyEnvironment("HOME")) {
        return home;
    }
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return {};
}

}  // namespace

fs::path DefaultDataDirectory() {
    if (const char* home = NonEmptyEnvironment("ZENTROVA_HOME")) {
        return home;
    }
    // A relative XDG_DATA_HOME is invalid and ignored, as the base directory rules say.
    if (const char* dataHome = NonEmptyEnvironment("XDG_DATA_HOME");
        dataHome != nullptr && fs::path(dataHome).is_absolute()) {
        return fs::path(dataHome) / "zentrova";
    }
    return HomeDirectory() / ".local" / "share" / "zentrova";
}

fs::path DefaultStateDirectory() {
    if (const char* stateHome = NonEmptyEnvironment("XDG_STATE_HOME");
        stateHome != nullptr && fs::path(stateHome).is_absolute()) {
        return fs::path(stateHome) / "zentrova";
    }
    return HomeDirectory() / ".local" / "state" / "zentrova";
}

bool EnsureDataDirectory(const fs::path& directory) {
    if (directory.empty()) {
        return false;
    }
    std::error_code error;
    if (fs::is_directory(directory, error)) {
        return true;
    }
    // Create every missing level with mode 0700: the folders hold the token keys. Existing
    // folders keep the mode their owner gave them.
    std::vector<fs::path> missing;
    // Walks upward from the normalised path, collecting each level that does not exist, until the
    // first existing ancestor or the root, whose parent_path is itself. Example: for /a/b/c with
    // only /a existing, missing holds /a/b/c, then /a/b.
    for (fs::path level = directory.lexically_normal(); !level.empty();
         level = level.parent_path()) {
        if (fs::exists(level, error)) {
            break;
        }
        missing.push_back(level);
        if (level == level.parent_path()) {
            break;
        }
    }
    // Created in reverse, parent first, because mkdir makes one level; EEXIST is accepted so that
    // a level made meanwhile by another process still counts.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    // EEXIST may come from a file of that name, so the result is checked again.
    return fs::is_directory(directory, error);
}

std::optional<fs::path> IconFileInDataDirectory(const fs::path& dataDirectory,
                                                std::string_view iconPath) {
    if (iconPath.empty() || dataDirectory.empty()) {
        return std::nullopt;
    }
    const fs::path relative(iconPath);
    if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory()) {
        return std::nullopt;
    }
    // Example: "icons/a.png" splits into "icons" and "a.png" and maps to <data>/icons/a.png;
    // "icons/sub/a.png" has three parts and "icons/" ends in an empty part, so both are refused.
    const std::vector<fs::path> parts(relative.begin(), relative.end());
    if (parts.size() != 2 || parts[0] != kIconFolderName || parts[1].empty() || parts[1] == "." ||
        parts[1] == "..") {
        return std::nullopt;
    }
    return (dataDirectory / kIconFolderName / parts[1]).lexically_normal();
}

void RemoveIconFile(const fs::path& dataDirectory, std::string_view iconPath) {
    const std::optional<fs::path> file = IconFileInDataDirectory(dataDirectory, iconPath);
    if (!file) {
        return;
    }
    std::error_code error;
    // Canonical paths resolve links, so an icons folder that is a link elsewhere fails the
    // comparison below; unlink then takes only the file name and removes a final link itself.
    const fs::path iconFolder = fs::canonical(dataDirectory / kIconFolderName, error);
    if (error) {
        return;
    }
    const fs::path dataFolder = fs::canonical(dataDirectory, error);
    if (error || iconFolder != dataFolder / kIconFolderName) {
        return;
    }
    ::unlink((iconFolder / file->filename()).c_str());
}

}  // namespace zentrova
