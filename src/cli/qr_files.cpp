#include "cli/qr_files.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "app/resources.h"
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
        void* library = nullptr;
        std::filesystem::path opened = candidates.front();  // where the package installs it
        for (const auto& candidate : candidates) {
            if (!std::filesystem::exists(candidate, ignored)) {
                continue;
            }
            library = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (library == nullptr) {
                const char* why = ::dlerror();
                loaded.error = why != nullptr ? why : candidate.string();
                return loaded;
            }
            opened = candidate;
            break;
        }
        if (library == nullptr) {
            loaded.error = opened.string();
            return loaded;
        }
        loaded.read =
            reinterpret_cast<ZentrovaQrReadFile>(::dlsym(library, kZentrovaQrReadFileSymbol));
        loaded.encode =
            reinterpret_cast<ZentrovaQrEncodePng>(::dlsym(library, kZentrovaQrEncodePngSymbol));
        if (loaded.read == nullptr || loaded.encode == nullptr) {
            loaded.error = opened.string();
        }
        return loaded;  // stays loaded until the program ends
    }();
    return module;
}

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
    if (status == kZentrovaQrTextTooLong) {
        result.textTooLong = true;
    } else {
        result.error = static_cast<QrImageError>(status);
    }
    return result;
}

}  // namespace zentrova
