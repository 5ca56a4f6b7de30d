/*
 * Gives the import and export code its key derivations, ciphers and MACs. PBKDF2, scrypt, AES and
 * HMAC go through a crypto module that is opened once, on first use, and kept for the whole
 * process. Argon2id calls the linked libargon2 directly and so does not need the module. Every
 * function checks its parameters against fixed bounds before any work, and returns nothing (or an
 * empty MAC) on refusal or failure, so callers treat all errors alike. UseCryptoModuleForTesting
 * only takes effect before the first call reaches Module().
 */
#include "transfer/transfer_crypto.h"

#include <argon2.h>
#include <atomic>
#include <climits>
#include <optional>
#include <string>

#include "otp/program_module.h"
#include "otp/secure_memory.h"
#include "transfer/module/crypto_module.h"

namespace zentrova::transfer {
namespace {

// zentrova-crypto.so, opened by the first derivation or cipher: mapping libcrypto at every start
// would cost the programs more than a one-time password takes, and only imports, exports and
// backups need it.
std::string& ModuleFileName() {
    // Read only inside Module()'s one-time initializer; changing it afterwards has no effect.
    static std::string name = kZentrovaCryptoModuleFileName;
    return name;
}

std::atomic<bool>& ModuleAskedFor() {
    static std::atomic<bool> asked{false};
    return asked;
}

const OpenedModule<ZentrovaCryptoModule>& Module() {
    static const auto module = [] {
        // Set before the open is tried, so UseCryptoModuleForTesting refuses from then on, even if
        // this open fails. The result, success or failure, is kept as the static for the rest of
        // the process.
        ModuleAskedFor() = true;
        return OpenModule<ZentrovaCryptoModule>(ModuleFileName().c_str(),
                                                kZentrovaCryptoModuleSymbol);
    }();
    return module;
}

// Null when the module cannot be used (then every derivation and cipher fails, and
// CryptoLibraryProblem says why).
const ZentrovaCryptoModule* Crypto() {
    return Module().functions;
}

// scrypt's memory is 128 * r * N * p bytes; exporters use 32 MiB. A file asking for more than
// this bound is refused rather than allowed to exhaust the machine.
constexpr uint64_t kMaxScryptMemory = 128ull * 1024 * 1024;

}  // namespace

std::string CryptoLibraryProblem() {
    return Module().functions != nullptr ? std::string() : Module().problem;
}

bool UseCryptoModuleForTesting(const char* fileName) {
    if (ModuleAskedFor()) {
        return false;
    }
    ModuleFileName() = fileName;
    return true;
}

std::optional<Bytes> Pbkdf2(std::string_view password, const Bytes& salt, uint32_t iterations,
                            std::size_t length, bool sha256) {
    // Accepts 1 to 100,000,000 iterations and a derived key of 1 to 64 bytes.
    if (iterations == 0 || iterations > 100'000'000 || length == 0 || length > 64) {
        return std::nullopt;
    }
    const ZentrovaCryptoModule* crypto = Crypto();
    if (crypto == nullptr) {
        return std::nullopt;
    }
    Bytes key(length);
    if (crypto->pbkdf2(password.data(), password.size(), salt.data(), salt.size(), iterations,
                       sha256 ? 1 : 0, key.data(), key.size()) != 1) {
        return std::nullopt;
    }
    return key;
}

std::optional<Bytes> Argon2id(std::string_view password, const Bytes& salt, uint32_t passes,
                              uint32_t memoryKiB, uint32_t lanes, std::size_t length) {
    // memoryKiB must be at least 8 * lanes, which is Argon2's own minimum: 4 lanes need at least
    // 32 KiB.
    if (passes == 0 || passes > 64 || lanes == 0 || lanes > 16 || memoryKiB < 8 * lanes ||
        memoryKiB > 1024 * 1024 || length < 4 || length > 64) {
        return std::nullopt;
    }
    Bytes key(length);
    if (argon2id_hash_raw(passes, memoryKiB, lanes, password.data(), password.size(), salt.data(),
                          salt.size(), key.data(), key.size()) != ARGON2_OK) {
        // The partial output of a failed hash is wiped before the buffer is freed.
        Wipe(key);
        return std::nullopt;
    }
    return key;
}

bool ScryptParametersAllowed(uint64_t n, uint64_t r, uint64_t p) {
    // scrypt itself needs N below 2^(16 r) (RFC 7914); libcrypto refuses the rest, which must
    // not pass for a lack of memory.
    return n >= 2 && (n & (n - 1)) == 0 && r != 0 && p != 0 && r <= 64 && p <= 64 &&
           n <= kMaxScryptMemory / (128 * r * p) && (r >= 4 || n < (uint64_t{1} << (16 * r)));
}

std::optional<Bytes> Scrypt(std::string_view password, const Bytes& salt, uint64_t n, uint64_t r,
                            uint64_t p, std::size_t length) {
    if (!ScryptParametersAllowed(n, r, p)) {
        return std::nullopt;
    }
    const ZentrovaCryptoModule* crypto = Crypto();
    if (crypto == nullptr) {
        return std::nullopt;
    }
    Bytes key(length);
    // The memory ceiling handed to the module is 1 MiB above the bound ScryptParametersAllowed
    // checked, leaving headroom over the 128 * r * N * p estimate.
    if (crypto->scrypt(password.data(), password.size(), salt.data(), salt.size(), n, r, p,
                       kMaxScryptMemory + 1024 * 1024, key.data(), key.size()) != 1) {
        return std::nullopt;
    }
    return key;
}

std::optional<Bytes> AesGcmDecrypt(const Bytes& key, const Bytes& nonce, const uint8_t* data,
                                   std::size_t length, const Bytes& tag, const Bytes& aad) {
    const ZentrovaCryptoModule* crypto = Crypto();
    // Only 16-byte tags and non-empty nonces are accepted, and both lengths must fit in a 32-bit
    // int.
    if (crypto == nullptr || nonce.empty() || tag.size() != 16 || length > INT32_MAX ||
        aad.size() > INT32_MAX) {
        return std::nullopt;
    }
    // 16 bytes of slack beyond the plaintext; only the first length bytes are kept.
    Bytes out(length + 16);
    if (crypto->aesGcmDecrypt(key.data(), key.size(), nonce.data(), nonce.size(), aad.data(),
                              aad.size(), data, length, tag.data(), out.data()) != 1) {
        // Whatever was written before the tag check failed is wiped, so unauthenticated plaintext
        // does not outlive the call.
        Wipe(out);
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

std::optional<GcmSealed> AesGcmEncrypt(const Bytes& key, const Bytes& nonce, const uint8_t* data,
                                       std::size_t length, const Bytes& aad) {
    const ZentrovaCryptoModule* crypto = Crypto();
    // Unlike decryption, sealing takes only a 32-byte key and a 12-byte nonce.
    if (crypto == nullptr || key.size() != kGcmKeyBytes || nonce.size() != kGcmNonceBytes ||
        length > INT32_MAX || aad.size() > INT32_MAX) {
        return std::nullopt;
    }
    GcmSealed sealed{Bytes(length + 16), Bytes(kGcmTagBytes)};
    if (crypto->aesGcmEncrypt(key.data(), nonce.data(), aad.data(), aad.size(), data, length,
                              sealed.ciphertext.data(), sealed.tag.data()) != 1) {
        Wipe(sealed.ciphertext);
        return std::nullopt;
    }
    sealed.ciphertext.resize(length);
    return sealed;
}

std::optional<Bytes> AesCbcDecrypt(const Bytes& key, const Bytes& iv, const uint8_t* data,
                                   std::size_t length) {
    const ZentrovaCryptoModule* crypto = Crypto();
    // CBC ciphertext must be whole 16-byte blocks, at least one of them.
    if (crypto == nullptr || iv.size() != 16 || length == 0 || length % 16 != 0 ||
        length > INT32_MAX) {
        return std::nullopt;
    }
    Bytes out(length + 16);
    std::size_t plain = 0;
    if (crypto->aesCbcDecrypt(key.data(), key.size(), iv.data(), data, length, out.data(),
                              &plain) != 1) {
        Wipe(out);
        return std::nullopt;
    }
    // plain is the length after the padding is removed. The padding and slack past it are wiped,
    // since shrinking the vector leaves them in its storage.
    WipeBytes(out.data() + plain, out.size() - plain);
    out.resize(plain);
    return out;
}

Bytes Hmac(const Bytes& key, const uint8_t* data, std::size_t length, bool sha256) {
    const ZentrovaCryptoModule* crypto = Crypto();
    if (crypto == nullptr) {
        return {};
    }
    // 64 bytes holds either digest. The module reports 20 (SHA-1) or 32 (SHA-256), and the MAC is
    // trimmed to that size. On failure the MAC is empty, which DecryptValue's size comparison
    // rejects.
    Bytes mac(64);
    std::size_t size = 0;
    if (crypto->hmac(sha256 ? 1 : 0, key.data(), key.size(), data, length, mac.data(), &size) !=
        1) {
        return {};
    }
    mac.resize(size);
    return mac;
}

}  // namespace zentrova::transfer
