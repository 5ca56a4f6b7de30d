// DecodeTokenBlobAndWriteIcon on arbitrary bytes: it must fail or succeed cleanly, leave every text
// field terminated, and write icon files only inside the icon folder of its data directory.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz_scratch.h"
#include "store/token_blob.h"
#include "store/token_record.h"

namespace {

namespace fs = std::filesystem;

template <std::size_t N>
void RequireTerminated(const char (&field)[N]) {
    if (zentrova::TextField(field).size() >= N) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fs::path directory = zentrova::fuzz::ScratchDirectory();
    zentrova::TokenRecord record = zentrova::ZeroedTokenRecord();
    if (!zentrova::DecodeTokenBlobAndWriteIcon(data, size, record, directory)) {
        return 0;
    }
    RequireTerminated(record.label);
    RequireTerminated(record.appName);
    RequireTerminated(record.appId);
    RequireTerminated(record.serialNumber);
    RequireTerminated(record.tokenName);
    RequireTerminated(record.userName);
    RequireTerminated(record.iconPath);
    RequireTerminated(record.serviceUrl);
    RequireTerminated(record.appUrl);
    RequireTerminated(record.ocraSuite);
    if (record.userKeyLength != 20 || record.hostKeyLength != 20) {
        std::abort();
    }
    const std::string iconPath(zentrova::TextField(record.iconPath));
    if (!iconPath.empty()) {
        const fs::path icon = directory / iconPath;
        if (iconPath.rfind("icons/ICON", 0) != 0 || icon.parent_path() != directory / "icons" ||
            !fs::is_regular_file(icon)) {
            std::abort();
        }
        fs::remove(icon);
    }
    return 0;
}
