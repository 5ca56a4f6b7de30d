#pragma once
// Where the program's resources are found at run time: the language modules (strings/), the OEM
// module, icons and art. Layout of that directory:
//
//     strings/ZentrovaSpanish.lang, strings/ZentrovaChinese.lang   language modules
//     (the rest is the desktop program's: OEM module, icons, banner)
#include <filesystem>
#include <vector>

namespace zentrova {

inline constexpr const char* kResourceDirEnvironment = "ZENTROVA_RESOURCE_DIR";
inline constexpr const char* kStringsFolderName = "strings";

// The directories tried, in order. When $ZENTROVA_RESOURCE_DIR is set (not empty) it is the only
// one, whether or not it exists. Otherwise <executable's directory>/../share/zentrova (an installed
// program), the source tree's resources/ (a program run from its build tree), and the configured
// installation directory.
std::vector<std::filesystem::path> ResourceDirectoryCandidates();

// The first candidate that exists as a directory; the first candidate when none does (so that
// modules then count as missing, as a missing library would).
std::filesystem::path FindResourceDirectory();

// The running program's own file (/proc/self/exe); empty when it cannot be read.
std::filesystem::path ExecutablePath();

}  // namespace zentrova
