#pragma once
// Version 3 of the store file: the key block that follows the 188-byte header. It says how the
// store key is made (the original derivation, or Argon2id over the PIN with a device key from the
// key file or sealed by the TPM) and which token kinds beyond the original ones the store holds.
// Byte by byte in docs/store-format.md, section 6.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "store/token_record.h"

namespace zentrova {

// The header version of the original form, and of a store with a key block.
inline constexpr uint16_t kOriginalStoreVersion = 2;
inline constexpr uint16_t kKeyBlockStoreVersion = 3;

enum class KeyDerivation : uint16_t {
    Original = 0,       // SHA-1 over the PIN and the machine's identifier, as version 2
    Argon2KeyFile = 1,  // Argon2id over the PIN with the device key of the key file
    Argon2Tpm = 2,      // Argon2id over the PIN with the device key sealed by the TPM
};

// contentFlags: kinds of token a reader of the original form would compute wrongly or not at all.
inline constexpr uint32_t kContentSha2 = 1u << 0;   // HMAC-SHA-256 or HMAC-SHA-512 tokens
inline constexpr uint32_t kContentSteam = 1u << 1;  // Steam tokens
inline constexpr uint32_t kKnownContentFlags = kContentSha2 | kContentSteam;

// The content flags a store needs to hold record (0 for every token of the original form): a
// Counter or Time token whose reserved1 names SHA-256 or SHA-512 (TokenHash), a Steam token.
uint32_t ContentFlagsOf(uint8_t tokenType, uint8_t hashByte);
uint32_t ContentFlagsOf(const TokenRecord& record);
// The HMAC a token computes with in a store of these content flags: reserved1 names it only for a
// Counter or Time token of a store whose flags hold kContentSha2. Every other record (and every
// record of the original form, whatever an older writer left in reserved1) computes HMAC-SHA1.
TokenHash HashOf(uint8_t tokenType, uint8_t hashByte, uint32_t contentFlags);
// The HMAC of a record handed out by TokenStore::GetToken (which says it in reserved1 for Counter
// and Time tokens).
inline TokenHash HashOfRecord(const TokenRecord& record) {
    return HashOf(record.tokenType, record.reserved1, kContentSha2);
}
// The hash name otp/hotp.h's ComputeOtp takes.
const char* HmacName(TokenHash hash);

// Argon2id as this program writes it, and the bounds a reader follows.
inline constexpr uint32_t kArgon2MemoryKiB = 65536;  // 64 MiB
inline constexpr uint32_t kArgon2Passes = 3;
inline constexpr uint32_t kArgon2Lanes = 1;
inline constexpr uint32_t kArgon2MaxMemoryKiB = 4u << 20;  // 4 GiB
inline constexpr uint32_t kArgon2MaxPasses = 64;
inline constexpr uint32_t kArgon2MaxLanes = 16;

inline constexpr std::size_t kDeviceKeyLength = 32;
inline constexpr std::size_t kDeviceKeyIdLength = 16;
inline constexpr std::size_t kArgon2SaltLength = 32;
inline constexpr std::size_t kTpmNameLength = 34;  // algorithm (2 bytes) and SHA-256

#pragma pack(push, 1)
// The fixed part of the key block (integers little-endian); the sealed object's two TPM blobs,
// each behind a 16-bit size, follow it.
struct KeyBlockFixed {
    uint8_t magic[4];  // "ZKB3"
    uint16_t blockLength;
    uint16_t keyDerivation;
    uint32_t contentFlags;
    uint32_t argon2MemoryKiB;
    uint32_t argon2Passes;
    uint32_t argon2Lanes;
    uint8_t argon2Salt[kArgon2SaltLength];
    uint8_t deviceKeyId[kDeviceKeyIdLength];
    uint8_t tpmParentName[kTpmNameLength];
};
#pragma pack(pop)
static_assert(sizeof(KeyBlockFixed) == 106);
inline constexpr std::size_t kKeyBlockMinLength = sizeof(KeyBlockFixed) + 4;  // 110

struct KeyBlock {
    KeyDerivation derivation = KeyDerivation::Original;
    uint32_t contentFlags = 0;
    uint32_t argon2MemoryKiB = 0;
    uint32_t argon2Passes = 0;
    uint32_t argon2Lanes = 0;
    uint8_t argon2Salt[kArgon2SaltLength] = {};
    uint8_t deviceKeyId[kDeviceKeyIdLength] = {};
    uint8_t tpmParentName[kTpmNameLength] = {};
    std::vector<uint8_t> sealedPublic;   // the TPM's marshalled TPMT_PUBLIC
    std::vector<uint8_t> sealedPrivate;  // the contents of the TPM2B_PRIVATE

    bool Protected() const { return derivation != KeyDerivation::Original; }
    std::size_t Length() const {
        return kKeyBlockMinLength + sealedPublic.size() + sealedPrivate.size();
    }
    bool operator==(const KeyBlock&) const = default;
};

enum class KeyBlockProblem : uint8_t {
    None = 0,
    Malformed,          // magic, lengths or sizes do not fit (damage)
    UnknownDerivation,  // a derivation this program does not know (a newer program's)
    CostRefused,        // Argon2id parameters outside the bounds above
};

struct KeyBlockReading {
    KeyBlockProblem problem = KeyBlockProblem::None;
    KeyBlock block;
};
// The key block at the start of bytes (the file after its header).
KeyBlockReading ParseKeyBlock(std::span<const uint8_t> bytes);
// Its bytes, Length() of them.
std::vector<uint8_t> SerializeKeyBlock(const KeyBlock& block);

}  // namespace zentrova
