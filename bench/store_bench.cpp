// The store file with 1, 100 and 1000 tokens: opening it (header, PIN check, records) and saving
// it (encryption, temporary file, flush, rename); and Blowfish-CBC throughput beside OpenSSL's
// (its "legacy" provider) in the same run.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <system_error>
#include <vector>

#include "store/blowfish.h"
#include "store/token_store.h"

namespace {

using namespace zentrova;
namespace fs = std::filesystem;

// The PIN that FillStore sets before saving and that every timed open must pass to CheckPin; the
// two must stay the same.
constexpr const char* kPin = "2468";

// A fixed device id (bytes 0x21, 0x22, … up to the id's size), handed to the store through
// Options::deviceIdSource, so that the store saved in setup and the stores opened in the loop see
// the same device on any machine.
DeviceIdBytes BenchDevice() {
    DeviceIdBytes id{};
    for (std::size_t i = 0; i < id.size(); ++i) {
        id[i] = static_cast<uint8_t>(0x21 + i);
    }
    return id;
}

// A counter token with label "Token n", serial "SNn" and a 20-byte user key filled with the low
// byte of n, e.g. n = 300 gives key bytes 0x2C.
TokenRecord BenchToken(int n) {
    TokenRecord record = ZeroedTokenRecord();
    SetTextField(record.label, "Token " + std::to_string(n));
    SetTextField(record.serialNumber, "SN" + std::to_string(n));
    record.tokenType = static_cast<uint8_t>(TokenType::Counter);
    record.digits = 6;
    record.counter = 1;
    record.timer = 60;
    record.userKeyLength = 20;
    record.hostKeyLength = 20;
    std::memset(record.userKey, n & 0xFF, 20);
    return record;
}

// A private directory for one benchmark, removed when it ends.
class ScratchDirectory {
public:
    // mkdtemp rewrites the trailing XXXXXX in place, hence the mutable string passed by data();
    // with no directory the benchmark cannot run, so it aborts.
    ScratchDirectory() {
        std::string pattern = (fs::temp_directory_path() / "zentrova-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        path_ = pattern;
    }
    // The error_code overload of remove_all reports failure there instead of throwing from a
    // destructor.
    ~ScratchDirectory() {
        std::error_code error;
        fs::remove_all(path_, error);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Points the store at the scratch directory and at BenchDevice instead of the machine's own id.
TokenStore::Options BenchOptions(const fs::path& directory) {
    TokenStore::Options options;
    options.dataDirectory = directory;
    options.deviceIdSource = BenchDevice;
    return options;
}

// Adds tokens 0 to tokens-1, then sets the PIN.
void FillStore(TokenStore& store, int64_t tokens) {
    for (int64_t i = 0; i < tokens; ++i) {
        store.AddToken(BenchToken(static_cast<int>(i)));
    }
    store.SetPin(kPin);
}

// Start-up: LoadHeader, CheckPin, LoadRecords on a store of state.range(0) tokens.
void BM_OpenStore(benchmark::State& state) {
    // The store is filled and saved in an inner scope, so the writing TokenStore is destroyed
    // before timing starts and only the file on disk carries over.
    ScratchDirectory directory;
    {
        TokenStore store(BenchOptions(directory.Path()));
        FillStore(store, state.range(0));
        if (!store.Save()) {
            state.SkipWithError("save failed");
            return;
        }
    }
    // Each iteration builds a fresh TokenStore, so nothing loaded by the previous one is reused.
    for (auto _ : state) {
        TokenStore store(BenchOptions(directory.Path()));
        // The && chain stops at the first failing step; the count check confirms that every saved
        // record came back.
        const bool ok = store.LoadHeader() && store.CheckPin(kPin) && store.LoadRecords() &&
                        store.GetTokenCount() == state.range(0);
        // Called before the early exit, so each store gets it whether or not opening worked.
        store.ForbidWriteBack();
        if (!ok) {
            state.SkipWithError("open failed");
            break;
        }
    }
    // Items are tokens opened, e.g. 500 iterations of the 100-token case report 50000 items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenStore)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Save: fresh recordKey, encryption of every record, temporary file, fsync, rename, directory
// fsync. The flushes dominate for small stores and depend on the disk.
void BM_SaveStore(benchmark::State& state) {
    ScratchDirectory directory;
    // One store is filled once and saved over and over; only Save is timed.
    TokenStore store(BenchOptions(directory.Path()));
    FillStore(store, state.range(0));
    for (auto _ : state) {
        if (!store.Save()) {
            state.SkipWithError("save failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// UseRealTime reports wall-clock time, which includes the time spent waiting for fsync to reach
// the disk.
BENCHMARK(BM_SaveStore)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Fifteen key bytes 7, 8, … 21, built once on first use; the length matches kRecordKey in
// store_bound.
const std::vector<uint8_t>& BenchKey() {
    static const std::vector<uint8_t> key = [] {
        std::vector<uint8_t> bytes(15);
        std::iota(bytes.begin(), bytes.end(), uint8_t{7});
        return bytes;
    }();
    return key;
}

// Bytes 1, 2, 3 and so on; the uint8_t counter wraps from 255 to 0, so the 64 KiB input repeats.
std::vector<uint8_t> Plaintext(std::size_t length) {
    std::vector<uint8_t> bytes(length);
    std::iota(bytes.begin(), bytes.end(), uint8_t{1});
    return bytes;
}

// Blowfish-CBC encryption with padding, as a record frame (968 bytes) or a long message (64 KiB).
void BM_BlowfishCbcEncrypt_Zentrova(benchmark::State& state) {
    // The key schedule is built outside the loop, so only encryption and the result vector's
    // allocation are timed.
    const Blowfish cipher(BenchKey().data(), BenchKey().size());
    const std::vector<uint8_t> plaintext = Plaintext(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::vector<uint8_t> out = cipher.EncryptCbc(plaintext.data(), plaintext.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BlowfishCbcEncrypt_Zentrova)->Arg(968)->Arg(65536);

// Deleters that let unique_ptr free the OpenSSL cipher and context on every return path.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
struct CipherFree {
    void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};

// OpenSSL's BF-CBC on the same input, with its key set up once and the context re-initialised
// per message (only the vector), as a fair match for one EncryptCbc call.
void BM_BlowfishCbcEncrypt_OpenSsl(benchmark::State& state) {
    // Loaded once per process and kept: BF-CBC lives in the legacy provider, and default is loaded
    // as well because loading a provider explicitly stops OpenSSL from loading the default one by
    // itself.
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
    std::unique_ptr<EVP_CIPHER, CipherFree> cipher(EVP_CIPHER_fetch(nullptr, "BF-CBC", nullptr));
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    const uint8_t iv[8] = {};
    // The order matters: the cipher is set first without a key, then the 15-byte key length, and
    // only then the key and vector, since the length must be known before the key is taken.
    if (legacy == nullptr || standard == nullptr || !cipher ||
        EVP_EncryptInit_ex(context.get(), cipher.get(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_key_length(context.get(), static_cast<int>(BenchKey().size())) != 1 ||
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, BenchKey().data(), iv) != 1) {
        state.SkipWithError("OpenSSL Blowfish is not available");
        return;
    }
    const std::vector<uint8_t> plaintext = Plaintext(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // Eight extra bytes cover the padding, e.g. 968 bytes (121 whole blocks) gain a full block
        // and encrypt to 976.
        std::vector<uint8_t> out(plaintext.size() + 8);
        int written = 0;
        int finalWritten = 0;
        // Passing only the vector restarts the chain while keeping the key schedule already set.
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, nullptr, iv);
        EVP_EncryptUpdate(context.get(), out.data(), &written, plaintext.data(),
                          static_cast<int>(plaintext.size()));
        EVP_EncryptFinal_ex(context.get(), out.data() + written, &finalWritten);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BlowfishCbcEncrypt_OpenSsl)->Arg(968)->Arg(65536);

void BM_BlowfishCbcDecrypt_Zentrova(benchmark::State& state) {
    const Blowfish cipher(BenchKey().data(), BenchKey().size());
    const std::vector<uint8_t> plaintext = Plaintext(static_cast<std::size_t>(state.range(0)));
    const std::vector<uint8_t> ciphertext = cipher.EncryptCbc(plaintext.data(), plaintext.size());
    // out is reused across iterations, so after the first one DecryptCbc can write into storage it
    // already has.
    std::vector<uint8_t> out;
    for (auto _ : state) {
        const bool ok = cipher.DecryptCbc(ciphertext.data(), ciphertext.size(), out);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BlowfishCbcDecrypt_Zentrova)->Arg(968)->Arg(65536);

void BM_BlowfishCbcDecrypt_OpenSsl(benchmark::State& state) {
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
    std::unique_ptr<EVP_CIPHER, CipherFree> cipher(EVP_CIPHER_fetch(nullptr, "BF-CBC", nullptr));
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    const uint8_t iv[8] = {};
    if (legacy == nullptr || standard == nullptr || !cipher ||
        EVP_DecryptInit_ex(context.get(), cipher.get(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_key_length(context.get(), static_cast<int>(BenchKey().size())) != 1 ||
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, BenchKey().data(), iv) != 1) {
        state.SkipWithError("OpenSSL Blowfish is not available");
        return;
    }
    // The ciphertext comes from the project's own cipher, so OpenSSL deciphers exactly the bytes
    // BM_BlowfishCbcDecrypt_Zentrova does.
    const Blowfish ours(BenchKey().data(), BenchKey().size());
    const std::vector<uint8_t> plaintext = Plaintext(static_cast<std::size_t>(state.range(0)));
    const std::vector<uint8_t> ciphertext = ours.EncryptCbc(plaintext.data(), plaintext.size());
    std::vector<uint8_t> out;
    for (auto _ : state) {
        // The vector is grown again because the previous iteration shrank it to the plaintext
        // length.
        out.resize(ciphertext.size() + 8);
        int written = 0;
        int finalWritten = 0;
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, nullptr, iv);
        EVP_DecryptUpdate(context.get(), out.data(), &written, ciphertext.data(),
                          static_cast<int>(ciphertext.size()));
        const bool ok =
            EVP_DecryptFinal_ex(context.get(), out.data() + written, &finalWritten) == 1;
        // Update plus final output is the plaintext without padding, e.g. 976 bytes in give 968
        // out.
        out.resize(static_cast<std::size_t>(written + finalWritten));
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BlowfishCbcDecrypt_OpenSsl)->Arg(968)->Arg(65536);

// A save's work on frames: 32 frames of 968 bytes encrypted side by side, one chain each, and
// the same frames deciphered again block run by block run, in each variant the processor has
// (argument 0: portable, 1: AVX-512).
void BM_BlowfishFrames_Zentrova(benchmark::State& state) {
    // Any argument other than 0 selects the AVX-512 variant.
    const auto code = state.range(0) == 0 ? BlowfishCode::kPortable : BlowfishCode::kAvx512;
    if (!SetBlowfishCode(code)) {
        state.SkipWithError("the processor lacks this variant");
        return;
    }
    // The label names the variant actually in use, as the row's evidence of what was timed.
    state.SetLabel(BlowfishCodeInUse());
    constexpr std::size_t kFrames = 32;
    constexpr std::size_t kRecord = 968;
    // Frames are laid 976 bytes apart, which is the 968-byte record plus one 8-byte padding block.
    constexpr std::size_t kFrame = kRecord + 8;
    const Blowfish cipher(BenchKey().data(), BenchKey().size());
    const std::vector<uint8_t> plaintext = Plaintext(kFrames * kRecord);
    std::vector<uint8_t> frames(kFrames * kFrame);
    // One record's worth of plaintext, overwritten by each frame in turn.
    std::vector<uint8_t> back(kRecord);
    for (auto _ : state) {
        cipher.EncryptCbcMessages(plaintext.data(), kRecord, kRecord, frames.data(), kFrame,
                                  kFrames);
        for (std::size_t i = 0; i < kFrames; ++i) {
            // Deciphers blocks from 0 up to 121 (968 / 8), the whole record without its padding
            // block.
            cipher.DecryptCbcRange(frames.data() + i * kFrame, 0, kRecord / 8, back.data());
        }
        benchmark::DoNotOptimize(back.data());
    }
    // Restores automatic choice so that later benchmarks are not held to the variant forced here;
    // the skip path returns before any variant is set.
    SetBlowfishCode(BlowfishCode::kAuto);
    // Bytes enciphered plus bytes deciphered.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(2 * kFrames * kRecord));
}
// Argument 0 times the portable variant and argument 1 the AVX-512 variant.
BENCHMARK(BM_BlowfishFrames_Zentrova)->Arg(0)->Arg(1);

}  // namespace
