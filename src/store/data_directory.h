#pragma once
// Where the store file, the descriptor file and the token icons live.
#include <filesystem>

namespace zentrova {

inline constexpr const char* kStoreFileName = "zentrova5.dat";
inline constexpr const char* kDescriptorFileName = "TokenDescriptor.tok";
inline constexpr const char* kIconFolderName = "icons";

// $ZENTROVA_HOME if set, else $XDG_DATA_HOME/zentrova, else ~/.local/share/zentrova.
std::filesystem::path DefaultDataDirectory();
// Creates the directory (mode 0700) when it does not exist yet. False when that fails.
bool EnsureDataDirectory(const std::filesystem::path& directory);

}  // namespace zentrova
