/*
 * Loads the QR module once, on first use, and passes image reading and PNG encoding through its
 * two entry points. Module() keeps either both function pointers or an error text, which each
 * later call reports instead of calling the module. The C callbacks below gather the module's
 * output into a QrFileResult.
 */
#include "cli/qr_files.h"

#include <filesystem>
#include <system_error>

#include "app/resources.h"
#include "otp/runtime_library.h"
#include "qr/module/qr_module.h"

namespace zentrova {
namespace {

constexpr const char* kQrModuleFileName = "zentrova-qr.so";

struct QrModule {
    ZentrovaQrReadFile read = nullptr;
    ZentrovaQrEncodePng encode = nullptr;
    std::string error;
};

const QrModule& Module() {
    // A function-local static, so the search and loading run once per process and the outcome,
    // failure included, is reused.
    static const QrModule module = [] {
        QrModule loaded;
        std::vector<std::filesystem::path> candidates;
        for (const auto& directory : ModuleDirectoryCandidates()) {
            candidates.push_back(directory / kQrModuleFileName);
        }
        if (candidates.empty()) {
            loaded.error = kQrModuleFileName;  // the program's own file is unknown
            return loaded;
        }
        std::error_code ignored;
        // Only the first candidate that exists is tried. If it lacks a symbol, later directories
        // are not searched.
        for (const auto& candidate : candidates) {
            if (!std::filesystem::exists(candidate, ignored)) {
                continue;
            }
            RuntimeLibrary library(candidate.c_str());
            if (!library.Resolve(kZentrovaQrReadFileSymbol, loaded.read) ||
                !library.Resolve(kZentrovaQrEncodePngSymbol, loaded.encode)) {
                // An opened library missing a symbol is named by its path. One that would not open
                // gives the loader's message.
                loaded.error = library.IsOpen() ? candidate.string() : library.Error();
            }
            return loaded;
        }
        loaded.error = candidates.front().string();  // where the package installs it
        return loaded;
    }();
    return module;
}

// Appends one text to the vector that context points to, so texts keep the order the module
// reports them in.
void CollectText(void* context, const char* text, size_t length) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(text, length);
}

void KeepImage(void* context, const char* bytes, size_t length) {
    static_cast<std::string*>(context)->assign(bytes, length);
}

}  // namespace

QrFileResult ReadQrImageFile(const std::string& path) {
    QrFileResult result;
    const QrModule& module = Module();
    if (!module.error.empty()) {
        result.moduleError = module.error;
        return result;
    }
    result.error = static_cast<QrImageError>(module.read(path.c_str(), CollectText, &result.texts));
    return result;
}

QrFileResult EncodeQrImage(std::string_view text) {
    QrFileResult result;
    const QrModule& module = Module();
    if (!module.error.empty()) {
        result.moduleError = module.error;
        return result;
    }
    const int status = module.encode(text.data(), text.size(), KeepImage, &result.png);
    // Too long is kept apart from the image errors, leaving error at None.
    if (status == kZentrovaQrTextTooLong) {
        result.textTooLong = true;
    } else {
        result.error = static_cast<QrImageError>(status);
    }
    return result;
}

}  // namespace zentrova
