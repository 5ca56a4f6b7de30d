// The descriptor decode on arbitrary contents, in memory (the file import reads the file and hands
// its bytes to DecodeDescriptorBytes), with a prompt that always answers the code the seed corpus
// was encrypted under. A decoded token has every text field terminated and its icon, when it has
// one, inside the icon folder; a refused one says why and leaves no icon file behind.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "fuzz_driver.h"
#include "fuzz_scratch.h"
#include "record_checks.h"
#include "store/data_directory.h"
#include "store/token_store.h"

namespace {

namespace fs = std::filesystem;

// The code of the corpus seeds with key mode 0 (tests/support/blob_encoder.h).
constexpr const char* kCorpusAuthorizationCode = "1234";

bool NoIconFiles(const fs::path& directory) {
    std::error_code error;
    const fs::path icons = directory / zentrova::kIconFolderName;
    return !fs::exists(icons, error) || fs::is_empty(icons, error);
}

}  // namespace

ZENTROVA_FUZZ_TARGET(data, size) {
    using zentrova::DescriptorProblem;
    const fs::path directory = zentrova::fuzz::ScratchDirectory();
    std::string contents(reinterpret_cast<const char*>(data), size);
    const zentrova::DescriptorDecodeResult decoded = zentrova::DecodeDescriptorBytes(
        contents, directory, [] { return std::optional<std::string>(kCorpusAuthorizationCode); });

    FUZZ_CHECK(decoded.problem != DescriptorProblem::Missing);
    FUZZ_CHECK((decoded.problem == DescriptorProblem::FieldTooLong) ==
               (decoded.refusedField != zentrova::BlobField::None));
    if (decoded.problem != DescriptorProblem::None) {
        FUZZ_CHECK(NoIconFiles(directory));
        return;
    }
    const zentrova::TokenRecord& record = decoded.record;
    FUZZ_CHECK(record.status == 1);
    zentrova::fuzz::CheckTextsTerminated(record);
    const std::string iconPath(zentrova::TextField(record.iconPath));
    if (!iconPath.empty()) {
        std::error_code error;
        const fs::path icon = directory / iconPath;
        FUZZ_CHECK(icon.parent_path() == directory / zentrova::kIconFolderName &&
                   fs::is_regular_file(icon, error));
        zentrova::RemoveUnownedIcon(directory, record);
        FUZZ_CHECK(NoIconFiles(directory));
    }
}
