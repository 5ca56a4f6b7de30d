#pragma once
// Where the programs find the files they ship, at run time, relative to their own file only, so
// that an installed program never reaches into a build tree and a moved installation still works:
//
//   installed     <bindir>/../share/zentrova   language modules (strings/), OEM module
//                 <libdir>/zentrova            zentrova-qr.so, zentrova-tpm.so, zentrova-keyring.so
//                                              (lib/<triplet>/ on Debian; otp/program_module.h)
//   build tree    <build>/zentrova-resources   a link to the source's resources/ (made by CMake)
//                 <build>/zentrova-*.so
//
// The installed relative paths come from the install directories at configure time. Layout of the
// resource directory:
//
//     strings/ZentrovaSpanish.lang, strings/ZentrovaChinese.lang   language modules
//     (the rest is the desktop program's: OEM module, icons, banner)
#include <filesystem>
#include <vector>

#include "otp/program_module.h"  // ExecutablePath, ModuleDirectoryCandidates

namespace zentrova {

inline constexpr const char* kResourceDirEnvironment = "ZENTROVA_RESOURCE_DIR";
inline constexpr const char* kStringsFolderName = "strings";
// The build tree's link to the source's resources/, beside the programs built there.
inline constexpr const char* kBuildTreeResourceLink = "zentrova-resources";

// The directories tried, in order. When $ZENTROVA_RESOURCE_DIR is set (not empty) it is the only
// one, whether or not it exists. Otherwise the installed resource directory, then the build tree's
// link; none when the program's own file cannot be read.
std::vector<std::filesystem::path> ResourceDirectoryCandidates();

// The first candidate that exists as a directory; the first candidate when none does (so that
// modules then count as missing, as a missing library would).
std::filesystem::path FindResourceDirectory();

}  // namespace zentrova
