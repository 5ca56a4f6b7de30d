// The descriptor-file import on arbitrary file contents, with a prompt that always answers the
// code the seed corpus was encrypted under. The file must be kept on every failure, and deleted
// only when a token was added.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "app/token_operations.h"
#include "fuzz_scratch.h"
#include "store/data_directory.h"
#include "store/token_store.h"

namespace {

namespace fs = std::filesystem;

// The code of the corpus seeds with key mode 0 (tests/support/blob_encoder.h).
constexpr const char* kCorpusAuthorizationCode = "1234";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fs::path directory = zentrova::fuzz::ScratchDirectory();
    const fs::path file = directory / zentrova::kDescriptorFileName;
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    bool added = false;
    int32_t count = 0;
    {
        zentrova::TokenStore::Options options;
        options.dataDirectory = directory;
        options.deviceIdSource = [] {
            zentrova::DeviceIdBytes id;
            id.fill(0x5A);
            return id;
        };
        zentrova::TokenStore store(std::move(options));
        added = zentrova::TokenOperations(store)
                    .ImportDescriptor(
                        file, [] { return std::optional<std::string>(kCorpusAuthorizationCode); })
                    .Done();
        count = store.GetTokenCount();
    }
    if (count != (added ? 1 : 0) || (!added && !fs::exists(file))) {
        std::abort();
    }
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory, error)) {
        fs::remove_all(entry.path(), error);
    }
    return 0;
}
