#pragma once
// Where the store file, the descriptor file and the token icons live.
#include <filesystem>
#include <optional>
#include <string_view>

namespace zentrova {

inline constexpr const char* kStoreFileName = "zentrova5.dat";
inline constexpr const char* kDescriptorFileName = "TokenDescriptor.tok";
inline constexpr const char* kIconFolderName = "icons";

// $ZENTROVA_HOME if set, else $XDG_DATA_HOME/zentrova, else ~/.local/share/zentrova.
std::filesystem::path DefaultDataDirectory();
// $XDG_STATE_HOME/zentrova (when absolute), else ~/.local/state/zentrova: the device key file of
// the protected store form lives here, outside the data directory.
std::filesystem::path DefaultStateDirectory();
// Creates the directory (mode 0700) when it does not exist yet. False when that fails.
bool EnsureDataDirectory(const std::filesystem::path& directory);

// The file an iconPath names when that is a file directly inside the data directory's icons/
// folder ("icons/<name>"); nothing for an empty or absolute path, "..", "." or any other place.
// Decided on the text alone; a caller that changes the file also checks that icons/ is no link
// out of the data directory.
std::optional<std::filesystem::path> IconFileInDataDirectory(
    const std::filesystem::path& dataDirectory, std::string_view iconPath);

// Removes the icon file an iconPath names, when the rule above allows it and icons/ is really the
// data directory's own folder, not a link out of it. A link is removed itself, never what it
// points to; a failure is ignored (a stray icon costs a file, never a token).
void RemoveIconFile(const std::filesystem::path& dataDirectory, std::string_view iconPath);

}  // namespace zentrova
