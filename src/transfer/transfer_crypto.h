#pragma once
// The key derivations and ciphers the exporters' encrypted files use, through OpenSSL's
// libcrypto (used by this layer only, opened at the first call), and the base64 their fields are
// written in.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "otp/base64.h"
#include "otp/hex.h"

namespace zentrova::transfer {

using Bytes = std::vector<uint8_t>;

// Why zentrova-crypto.so (libcrypto linked) cannot be used, in the loader's words or where the
// module was looked for, or empty when it can; opens it on the first call. While it is not
// empty, every derivation and cipher below fails.
std::string CryptoLibraryProblem();
// For tests only: opens this module file instead. False, changing nothing, once the module was
// asked for.
bool UseCryptoModuleForTesting(const char* fileName);

// Base64 is otp/base64.h's (files are decoded Strict), hexadecimal otp/hex.h's.
using zentrova::DecodeBase64;
using zentrova::EncodeBase64;

// PBKDF2 with HMAC-SHA1 (or HMAC-SHA256 when sha256 is set).
std::optional<Bytes> Pbkdf2(std::string_view password, const Bytes& salt, uint32_t iterations,
                            std::size_t length, bool sha256 = false);
// scrypt; nothing when the parameters ask for more than the bound this reader allows.
std::optional<Bytes> Scrypt(std::string_view password, const Bytes& salt, uint64_t n, uint64_t r,
                            uint64_t p, std::size_t length);
// Argon2id (version 0x13), memory in KiB; nothing when the parameters ask for more than this
// reader allows (1 GiB, 64 passes, 16 lanes). libargon2, linked.
std::optional<Bytes> Argon2id(std::string_view password, const Bytes& salt, uint32_t passes,
                              uint32_t memoryKiB, uint32_t lanes, std::size_t length);
// Whether Scrypt runs with these parameters (N a power of two from 2 and below 2^(16 r), within
// the memory bound).
bool ScryptParametersAllowed(uint64_t n, uint64_t r, uint64_t p);

// The cost of one scrypt derivation as the files written here record it: N = 2^logN, block size
// r, parallelism p; memory about 128 * r * N * p bytes.
struct ScryptCost {
    uint8_t logN = 0;
    uint32_t r = 0;
    uint32_t p = 0;
    bool operator==(const ScryptCost&) const = default;
};
inline bool ScryptCostAllowed(const ScryptCost& cost) {
    return cost.logN >= 1 && cost.logN < 64 &&
           ScryptParametersAllowed(1ull << cost.logN, cost.r, cost.p);
}
inline std::optional<Bytes> Scrypt(std::string_view password, const Bytes& salt,
                                   const ScryptCost& cost, std::size_t length) {
    if (!ScryptCostAllowed(cost)) {
        return std::nullopt;
    }
    return Scrypt(password, salt, 1ull << cost.logN, cost.r, cost.p, length);
}

inline constexpr std::size_t kGcmKeyBytes = 32;
inline constexpr std::size_t kGcmNonceBytes = 12;
inline constexpr std::size_t kGcmTagBytes = 16;

// AES-256-GCM (or 128/192 by key length): the plaintext when the tag fits over the ciphertext
// and the associated data, else nothing.
std::optional<Bytes> AesGcmDecrypt(const Bytes& key, const Bytes& nonce, const uint8_t* data,
                                   std::size_t length, const Bytes& tag, const Bytes& aad = {});
// AES-256-GCM sealing: the ciphertext (as long as the plaintext) and the 16-byte tag.
struct GcmSealed {
    Bytes ciphertext;
    Bytes tag;
};
std::optional<GcmSealed> AesGcmEncrypt(const Bytes& key, const Bytes& nonce, const uint8_t* data,
                                       std::size_t length, const Bytes& aad = {});
// AES-CBC with PKCS#7 padding, key of 16, 24 or 32 bytes.
std::optional<Bytes> AesCbcDecrypt(const Bytes& key, const Bytes& iv, const uint8_t* data,
                                   std::size_t length);
// HMAC-SHA1 (sha256: HMAC-SHA256).
Bytes Hmac(const Bytes& key, const uint8_t* data, std::size_t length, bool sha256 = false);

}  // namespace zentrova::transfer
