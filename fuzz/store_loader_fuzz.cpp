// The store loader on arbitrary file contents: header, PIN check and record frames, with a fixed
// device and PIN (the seed corpus was saved with them), then every value operation on whatever
// loaded. Nothing may crash, read out of bounds or allocate for frames that are not there.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "fuzz_driver.h"
#include "fuzz_scratch.h"
#include "otp/clock.h"
#include "store/data_directory.h"
#include "store/token_store.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kCorpusPin = "2468";

// The device the seeds were saved on: bytes 1 + 7i, none of them zero.
zentrova::DeviceIdBytes CorpusDevice() {
    zentrova::DeviceIdBytes id{};
    for (std::size_t i = 0; i < id.size(); ++i) {
        id[i] = static_cast<uint8_t>(1 + 7 * i);
    }
    return id;
}

}  // namespace

ZENTROVA_FUZZ_TARGET(data, size) {
    const fs::path directory = zentrova::fuzz::ScratchDirectory();
    {
        std::ofstream out(directory / zentrova::kStoreFileName, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    zentrova::ScopedClock clock([] { return int64_t{1700000000}; });

    zentrova::TokenStore::Options options;
    options.dataDirectory = directory;
    options.deviceIdSource = CorpusDevice;
    // A protected (version 3) input reads its key file here, never the user's.
    options.deviceKeyFile = directory / "device.key";
    zentrova::TokenStore store(std::move(options));

    const bool header = store.LoadHeader();
    if (store.IsPinEnabled() && !store.CheckPin(kCorpusPin)) {
        return;
    }
    const bool records = store.LoadRecords();
    // Only reading here: the store must not be written back when it goes.
    store.ForbidWriteBack();

    const uint32_t announced = store.Header().tokenCount;
    const auto count = static_cast<uint32_t>(store.GetTokenCount());
    // More tokens than announced only from frames beyond tokenCount, which is damage.
    FUZZ_CHECK(count <= announced || store.Damage() != zentrova::StoreDamage::None);
    FUZZ_CHECK(!header || !records || count == announced);
    FUZZ_CHECK(!records || store.Damage() == zentrova::StoreDamage::None ||
               store.Damage() == zentrova::StoreDamage::TruncatedHeader);

    std::string user;
    std::string host;
    for (int32_t i = 0; i < store.GetTokenCount() && i < 8; ++i) {
        store.GenerateValue(i, std::nullopt, user, host);
        store.GenerateValue(i, std::string_view("12345678"), user, host);
        store.GetTimer(i);
        store.GetAppUrl(i);
        store.IsDuplicate(*store.GetToken(i));
    }
}
