#pragma once
// The loadable modules of the programs (zentrova-qr.so, zentrova-tpm.so, zentrova-keyring.so):
// the libraries behind a feature few starts need are linked into a module that is opened when the
// feature is first used, so that every other start does not map them.
//
//   installed     <libdir>/zentrova     (lib/<triplet>/ on Debian)
//   build tree    beside the programs
#include <filesystem>
#include <string>
#include <vector>

namespace zentrova {

// When set (not empty), the directory tried first: for tests, whose programs do not live beside
// the modules.
inline constexpr const char* kModuleDirEnvironment = "ZENTROVA_MODULE_DIR";

// The running program's own file (/proc/self/exe); empty when it cannot be read.
std::filesystem::path ExecutablePath();

// Where a module is looked for, in order: $ZENTROVA_MODULE_DIR, the installed module directory,
// then the program's own directory (the build tree).
std::vector<std::filesystem::path> ModuleDirectoryCandidates();

// Opens the module fileName from the first candidate directory holding it and calls its entry
// point, a function without arguments that returns the module's table of functions. Null, with
// why in problem (the loader's words, or where the module was looked for), when it cannot be used.
// The module stays open for the rest of the run.
const void* OpenModuleTable(const char* fileName, const char* entrySymbol, std::string& problem);

// A module's table of functions once opened, or why it cannot be used.
template <typename Table>
struct OpenedModule {
    const Table* functions = nullptr;
    std::string problem;
};

template <typename Table>
OpenedModule<Table> OpenModule(const char* fileName, const char* entrySymbol) {
    OpenedModule<Table> opened;
    opened.functions =
        static_cast<const Table*>(OpenModuleTable(fileName, entrySymbol, opened.problem));
    return opened;
}

}  // namespace zentrova
