#include "transfer/transfer_crypto.h"

#include <argon2.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>

#include <memory>
#include <optional>

#include "otp/runtime_library.h"
#include "otp/secure_memory.h"

namespace zentrova::transfer {
namespace {

// libcrypto is not linked: it is opened by the first derivation or cipher. Relocating it at
// every start would cost the programs more than a one-time password takes, and only imports,
// exports and backups need it. Only its headers are used, for the types.
struct Libcrypto {
    decltype(&::PKCS5_PBKDF2_HMAC) pbkdf2 = nullptr;
    decltype(&::EVP_PBE_scrypt) scrypt = nullptr;
    decltype(&::HMAC) hmac = nullptr;
    decltype(&::EVP_sha1) sha1 = nullptr;
    decltype(&::EVP_sha256) sha256 = nullptr;
    decltype(&::EVP_aes_128_gcm) aes128Gcm = nullptr;
    decltype(&::EVP_aes_192_gcm) aes192Gcm = nullptr;
    decltype(&::EVP_aes_256_gcm) aes256Gcm = nullptr;
    decltype(&::EVP_aes_128_cbc) aes128Cbc = nullptr;
    decltype(&::EVP_aes_192_cbc) aes192Cbc = nullptr;
    decltype(&::EVP_aes_256_cbc) aes256Cbc = nullptr;
    decltype(&::EVP_CIPHER_CTX_new) contextNew = nullptr;
    decltype(&::EVP_CIPHER_CTX_free) contextFree = nullptr;
    decltype(&::EVP_CIPHER_CTX_ctrl) contextControl = nullptr;
    decltype(&::EVP_DecryptInit_ex) decryptInit = nullptr;
    decltype(&::EVP_DecryptUpdate) decryptUpdate = nullptr;
    decltype(&::EVP_DecryptFinal_ex) decryptFinal = nullptr;
    decltype(&::EVP_EncryptInit_ex) encryptInit = nullptr;
    decltype(&::EVP_EncryptUpdate) encryptUpdate = nullptr;
    decltype(&::EVP_EncryptFinal_ex) encryptFinal = nullptr;
};

bool ResolveCrypto(RuntimeLibrary& library, Libcrypto& c) {
    return library.Resolve("PKCS5_PBKDF2_HMAC", c.pbkdf2) &&
           library.Resolve("EVP_PBE_scrypt", c.scrypt) && library.Resolve("HMAC", c.hmac) &&
           library.Resolve("EVP_sha1", c.sha1) && library.Resolve("EVP_sha256", c.sha256) &&
           library.Resolve("EVP_aes_128_gcm", c.aes128Gcm) &&
           library.Resolve("EVP_aes_192_gcm", c.aes192Gcm) &&
           library.Resolve("EVP_aes_256_gcm", c.aes256Gcm) &&
           library.Resolve("EVP_aes_128_cbc", c.aes128Cbc) &&
           library.Resolve("EVP_aes_192_cbc", c.aes192Cbc) &&
           library.Resolve("EVP_aes_256_cbc", c.aes256Cbc) &&
           library.Resolve("EVP_CIPHER_CTX_new", c.contextNew) &&
           library.Resolve("EVP_CIPHER_CTX_free", c.contextFree) &&
           library.Resolve("EVP_CIPHER_CTX_ctrl", c.contextControl) &&
           library.Resolve("EVP_DecryptInit_ex", c.decryptInit) &&
           library.Resolve("EVP_DecryptUpdate", c.decryptUpdate) &&
           library.Resolve("EVP_DecryptFinal_ex", c.decryptFinal) &&
           library.Resolve("EVP_EncryptInit_ex", c.encryptInit) &&
           library.Resolve("EVP_EncryptUpdate", c.encryptUpdate) &&
           library.Resolve("EVP_EncryptFinal_ex", c.encryptFinal);
}

LibraryOnDemand<Libcrypto>& CryptoLibrary() {
    static LibraryOnDemand<Libcrypto> library(ZENTROVA_CRYPTO_SONAME, ResolveCrypto);
    return library;
}

// The library, opened by the first call; null when it cannot be opened (then every derivation
// and cipher fails, and CryptoLibraryProblem says why).
const Libcrypto* Crypto() {
    return CryptoLibrary().Functions();
}

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { Crypto()->contextFree(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// scrypt's memory is 128 * r * N * p bytes; exporters use 32 MiB. A file asking for more than
// this bound is refused rather than allowed to exhaust the machine.
constexpr uint64_t kMaxScryptMemory = 128ull * 1024 * 1024;

enum class AesMode { Gcm, Cbc };

// AES of a 16-, 24- or 32-byte key in that mode; null for another length.
const EVP_CIPHER* AesCipher(const Libcrypto& crypto, std::size_t keySize, AesMode mode) {
    const bool gcm = mode == AesMode::Gcm;
    switch (keySize) {
        case 16:
            return gcm ? crypto.aes128Gcm() : crypto.aes128Cbc();
        case 24:
            return gcm ? crypto.aes192Gcm() : crypto.aes192Cbc();
        case 32:
            return gcm ? crypto.aes256Gcm() : crypto.aes256Cbc();
        default:
            return nullptr;
    }
}

}  // namespace

std::string CryptoLibraryProblem() {
    return CryptoLibrary().Problem();
}

bool UseCryptoLibraryForTesting(const char* soname) {
    return CryptoLibrary().UseFileForTesting(soname);
}

std::optional<Bytes> Pbkdf2(std::string_view password, const Bytes& salt, uint32_t iterations,
                            std::size_t length, bool sha256) {
    if (iterations == 0 || iterations > 100'000'000 || length == 0 || length > 64) {
        return std::nullopt;
    }
    const Libcrypto* crypto = Crypto();
    if (crypto == nullptr) {
        return std::nullopt;
    }
    Bytes key(length);
    if (crypto->pbkdf2(password.data(), static_cast<int>(password.size()), salt.data(),
                       static_cast<int>(salt.size()), static_cast<int>(iterations),
                       sha256 ? crypto->sha256() : crypto->sha1(), static_cast<int>(length),
                       key.data()) != 1) {
        return std::nullopt;
    }
    return key;
}

std::optional<Bytes> Argon2id(std::string_view password, const Bytes& salt, uint32_t passes,
                              uint32_t memoryKiB, uint32_t lanes, std::size_t length) {
    if (passes == 0 || passes > 64 || lanes == 0 || lanes > 16 || memoryKiB < 8 * lanes ||
        memoryKiB > 1024 * 1024 || length < 4 || length > 64) {
        return std::nullopt;
    }
    Bytes key(length);
    if (argon2id_hash_raw(passes, memoryKiB, lanes, password.data(), password.size(), salt.data(),
                          salt.size(), key.data(), key.size()) != ARGON2_OK) {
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
    const Libcrypto* crypto = Crypto();
    if (crypto == nullptr) {
        return std::nullopt;
    }
    Bytes key(length);
    if (crypto->scrypt(password.data(), password.size(), salt.data(), salt.size(), n, r, p,
                       kMaxScryptMemory + 1024 * 1024, key.data(), key.size()) != 1) {
        return std::nullopt;
    }
    return key;
}

std::optional<Bytes> AesGcmDecrypt(const Bytes& key, const Bytes& nonce, const uint8_t* data,
                                   std::size_t length, const Bytes& tag, const Bytes& aad) {
    const Libcrypto* crypto = Crypto();
    if (crypto == nullptr) {
        return std::nullopt;
    }
    const EVP_CIPHER* cipher = AesCipher(*crypto, key.size(), AesMode::Gcm);
    if (cipher == nullptr || nonce.empty() || tag.size() != 16 || length > INT32_MAX ||
        aad.size() > INT32_MAX) {
        return std::nullopt;
    }
    CipherContext context(crypto->contextNew());
    Bytes out(length + 16);
    int written = 0;
    int final = 0;
    int aadWritten = 0;
    if (!context || crypto->decryptInit(context.get(), cipher, nullptr, nullptr, nullptr) != 1 ||
        crypto->contextControl(context.get(), EVP_CTRL_GCM_SET_IVLEN,
                               static_cast<int>(nonce.size()), nullptr) != 1 ||
        crypto->decryptInit(context.get(), nullptr, nullptr, key.data(), nonce.data()) != 1 ||
        (!aad.empty() && crypto->decryptUpdate(context.get(), nullptr, &aadWritten, aad.data(),
                                               static_cast<int>(aad.size())) != 1) ||
        crypto->decryptUpdate(context.get(), out.data(), &written, data,
                              static_cast<int>(length)) != 1 ||
        crypto->contextControl(context.get(), EVP_CTRL_GCM_SET_TAG, 16,
                               const_cast<uint8_t*>(tag.data())) != 1 ||
        crypto->decryptFinal(context.get(), out.data() + written, &final) != 1) {
        Wipe(out);
        return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(written + final));
    return out;
}

std::optional<GcmSealed> AesGcmEncrypt(const Bytes& key, const Bytes& nonce, const uint8_t* data,
                                       std::size_t length, const Bytes& aad) {
    const Libcrypto* crypto = Crypto();
    if (crypto == nullptr || key.size() != kGcmKeyBytes || nonce.size() != kGcmNonceBytes ||
        length > INT32_MAX || aad.size() > INT32_MAX) {
        return std::nullopt;
    }
    CipherContext context(crypto->contextNew());
    GcmSealed sealed{Bytes(length + 16), Bytes(kGcmTagBytes)};
    int written = 0;
    int final = 0;
    int aadWritten = 0;
    if (!context ||
        crypto->encryptInit(context.get(), crypto->aes256Gcm(), nullptr, nullptr, nullptr) != 1 ||
        crypto->contextControl(context.get(), EVP_CTRL_GCM_SET_IVLEN,
                               static_cast<int>(nonce.size()), nullptr) != 1 ||
        crypto->encryptInit(context.get(), nullptr, nullptr, key.data(), nonce.data()) != 1 ||
        (!aad.empty() && crypto->encryptUpdate(context.get(), nullptr, &aadWritten, aad.data(),
                                               static_cast<int>(aad.size())) != 1) ||
        (length > 0 && crypto->encryptUpdate(context.get(), sealed.ciphertext.data(), &written,
                                             data, static_cast<int>(length)) != 1) ||
        crypto->encryptFinal(context.get(), sealed.ciphertext.data() + written, &final) != 1 ||
        crypto->contextControl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagBytes),
                               sealed.tag.data()) != 1) {
        Wipe(sealed.ciphertext);
        return std::nullopt;
    }
    sealed.ciphertext.resize(static_cast<std::size_t>(written + final));
    return sealed;
}

std::optional<Bytes> AesCbcDecrypt(const Bytes& key, const Bytes& iv, const uint8_t* data,
                                   std::size_t length) {
    const Libcrypto* crypto = Crypto();
    if (crypto == nullptr) {
        return std::nullopt;
    }
    const EVP_CIPHER* cipher = AesCipher(*crypto, key.size(), AesMode::Cbc);
    if (cipher == nullptr || iv.size() != 16 || length == 0 || length % 16 != 0 ||
        length > INT32_MAX) {
        return std::nullopt;
    }
    CipherContext context(crypto->contextNew());
    Bytes out(length + 16);
    int written = 0;
    int final = 0;
    if (!context ||
        crypto->decryptInit(context.get(), cipher, nullptr, key.data(), iv.data()) != 1 ||
        crypto->decryptUpdate(context.get(), out.data(), &written, data,
                              static_cast<int>(length)) != 1 ||
        crypto->decryptFinal(context.get(), out.data() + written, &final) != 1) {
        Wipe(out);
        return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(written + final));
    return out;
}

Bytes Hmac(const Bytes& key, const uint8_t* data, std::size_t length, bool sha256) {
    const Libcrypto* crypto = Crypto();
    if (crypto == nullptr) {
        return {};
    }
    Bytes mac(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    crypto->hmac(sha256 ? crypto->sha256() : crypto->sha1(), key.data(),
                 static_cast<int>(key.size()), data, length, mac.data(), &size);
    mac.resize(size);
    return mac;
}

}  // namespace zentrova::transfer
