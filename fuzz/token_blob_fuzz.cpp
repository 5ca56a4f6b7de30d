// DecodeTokenBlobAndWriteIcon on arbitrary bytes: it must fail or succeed cleanly, leave every text
// field terminated, and write icon files only inside the icon folder of its data directory.
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz_driver.h"
#include "fuzz_scratch.h"
#include "record_checks.h"
#include "store/token_blob.h"
#include "store/token_record.h"

namespace fs = std::filesystem;

ZENTROVA_FUZZ_TARGET(data, size) {
    const fs::path directory = zentrova::fuzz::ScratchDirectory();
    zentrova::TokenRecord record = zentrova::ZeroedTokenRecord();
    if (!zentrova::DecodeTokenBlobAndWriteIcon(data, size, record, directory)) {
        return;
    }
    zentrova::fuzz::CheckTextsTerminated(record);
    FUZZ_CHECK(record.userKeyLength == 20 && record.hostKeyLength == 20);
    const std::string iconPath(zentrova::TextField(record.iconPath));
    if (!iconPath.empty()) {
        const fs::path icon = directory / iconPath;
        FUZZ_CHECK(iconPath.rfind("icons/ICON", 0) == 0);
        FUZZ_CHECK(icon.parent_path() == directory / "icons" && fs::is_regular_file(icon));
        fs::remove(icon);
    }
}
