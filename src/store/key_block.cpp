/*
 * Reads and writes the key block that says how the store key is derived, and works out which
 * content flags and HMAC a token record needs. ParseKeyBlock checks the magic and the stored
 * length, copies the fixed little-endian fields at their KeyBlockFixed offsets, then reads the two
 * size-prefixed TPM blobs, which must end exactly at the stored length. Only after that does it
 * judge the derivation, whether the blobs are present, and the Argon2id cost. SerializeKeyBlock
 * writes the same layout. HashOf relies on ContentFlagsOf, so a record's hash byte counts only in
 * a store flagged for SHA-2.
 */
#include "store/key_block.h"

#include <cstring>

#include "otp/byte_order.h"

namespace zentrova {
namespace {

constexpr uint8_t kMagic[4] = {'Z', 'K', 'B', '3'};

// Every bound is inclusive; the values this program writes (65536 KiB, 3 passes, 1 lane) sit
// exactly on the lower bounds and pass.
bool CostAccepted(const KeyBlock& block) {
    return block.argon2MemoryKiB >= kArgon2MemoryKiB &&
           block.argon2MemoryKiB <= kArgon2MaxMemoryKiB && block.argon2Passes >= kArgon2Passes &&
           block.argon2Passes <= kArgon2MaxPasses && block.argon2Lanes >= 1 &&
           block.argon2Lanes <= kArgon2MaxLanes;
}

}  // namespace

uint32_t ContentFlagsOf(uint8_t tokenType, uint8_t hashByte) {
    // Steam is tested first, so a Steam token gets only kContentSteam, whatever its hash byte
    // says.
    if (tokenType == kSteamTokenType) {
        return kContentSteam;
    }
    const bool hashed = tokenType == static_cast<uint8_t>(TokenType::Counter) ||
                        tokenType == static_cast<uint8_t>(TokenType::Time);
    const bool sha2 = hashByte == static_cast<uint8_t>(TokenHash::Sha256) ||
                      hashByte == static_cast<uint8_t>(TokenHash::Sha512);
    // Example: a Time token with the Sha256 byte gives kContentSha2, and a Counter token with the
    // Sha1 byte gives 0.
    return hashed && sha2 ? kContentSha2 : 0;
}

uint32_t ContentFlagsOf(const TokenRecord& record) {
    return ContentFlagsOf(record.tokenType, record.reserved1);
}

TokenHash HashOf(uint8_t tokenType, uint8_t hashByte, uint32_t contentFlags) {
    // The store must carry the flag and the record itself must qualify; a Time record with the
    // Sha512 byte in a store with flags 0 computes SHA-1.
    if ((contentFlags & kContentSha2) == 0 || ContentFlagsOf(tokenType, hashByte) != kContentSha2) {
        return TokenHash::Sha1;
    }
    return static_cast<TokenHash>(hashByte);
}

const char* HmacName(TokenHash hash) {
    switch (hash) {
        case TokenHash::Sha256:
            return "HMAC_SHA256";
        case TokenHash::Sha512:
            return "HMAC_SHA512";
        case TokenHash::Sha1:
            break;
    }
    // Sha1, and any byte outside the enum, ends here.
    return "HMAC_SHA1";
}

KeyBlockReading ParseKeyBlock(std::span<const uint8_t> bytes) {
    KeyBlockReading reading;
    // Returns a copy of reading with the problem set; any fields already read stay filled in.
    auto malformed = [&] {
        reading.problem = KeyBlockProblem::Malformed;
        return reading;
    };
    // The minimum length guarantees the fixed part and both 2-byte blob sizes can be read.
    if (bytes.size() < kKeyBlockMinLength || std::memcmp(bytes.data(), kMagic, 4) != 0) {
        return malformed();
    }
    const uint8_t* in = bytes.data();
    const std::size_t length = LoadLittleEndian16(in + offsetof(KeyBlockFixed, blockLength));
    // bytes is the rest of the file, so it may run past the block; a length beyond it would read
    // out of range.
    if (length < kKeyBlockMinLength || length > bytes.size()) {
        return malformed();
    }
    KeyBlock& block = reading.block;
    const uint16_t derivation = LoadLittleEndian16(in + offsetof(KeyBlockFixed, keyDerivation));
    block.contentFlags = LoadLittleEndian32(in + offsetof(KeyBlockFixed, contentFlags));
    block.argon2MemoryKiB = LoadLittleEndian32(in + offsetof(KeyBlockFixed, argon2MemoryKiB));
    block.argon2Passes = LoadLittleEndian32(in + offsetof(KeyBlockFixed, argon2Passes));
    block.argon2Lanes = LoadLittleEndian32(in + offsetof(KeyBlockFixed, argon2Lanes));
    std::memcpy(block.argon2Salt, in + offsetof(KeyBlockFixed, argon2Salt), kArgon2SaltLength);
    std::memcpy(block.deviceKeyId, in + offsetof(KeyBlockFixed, deviceKeyId), kDeviceKeyIdLength);
    std::memcpy(block.tpmParentName, in + offsetof(KeyBlockFixed, tpmParentName), kTpmNameLength);
    std::size_t at = sizeof(KeyBlockFixed);
    auto blob = [&](std::vector<uint8_t>& out) {
        // The checks subtract from length rather than add to at, so a large size cannot overflow.
        if (length - at < 2) {
            return false;
        }
        const std::size_t size = LoadLittleEndian16(in + at);
        at += 2;
        if (length - at < size) {
            return false;
        }
        out.assign(in + at, in + at + size);
        at += size;
        return true;
    };
    // Bytes left over inside the declared length are refused. Example: length 110 with both sizes
    // 0 ends at 106+2+2 = 110.
    if (!blob(block.sealedPublic) || !blob(block.sealedPrivate) || at != length) {
        return malformed();
    }
    // Structure is checked first, so a damaged block reports Malformed, not UnknownDerivation.
    if (derivation > static_cast<uint16_t>(KeyDerivation::Argon2Tpm)) {
        reading.problem = KeyBlockProblem::UnknownDerivation;
        return reading;
    }
    block.derivation = static_cast<KeyDerivation>(derivation);
    const bool tpm = block.derivation == KeyDerivation::Argon2Tpm;
    // A TPM block must carry both blobs, and any other derivation must carry neither.
    if (tpm != !block.sealedPublic.empty() || tpm != !block.sealedPrivate.empty()) {
        return malformed();
    }
    // A refused cost still returns the parsed block; an Original block skips the check.
    if (block.Protected() && !CostAccepted(block)) {
        reading.problem = KeyBlockProblem::CostRefused;
    }
    return reading;
}

std::vector<uint8_t> SerializeKeyBlock(const KeyBlock& block) {
    // Length() sizes the buffer so the blob loop ends exactly at its end.
    std::vector<uint8_t> out(block.Length());
    uint8_t* o = out.data();
    std::memcpy(o, kMagic, 4);
    StoreLittleEndian16(o + offsetof(KeyBlockFixed, blockLength),
                        static_cast<uint16_t>(out.size()));
    StoreLittleEndian16(o + offsetof(KeyBlockFixed, keyDerivation),
                        static_cast<uint16_t>(block.derivation));
    StoreLittleEndian32(o + offsetof(KeyBlockFixed, contentFlags), block.contentFlags);
    StoreLittleEndian32(o + offsetof(KeyBlockFixed, argon2MemoryKiB), block.argon2MemoryKiB);
    StoreLittleEndian32(o + offsetof(KeyBlockFixed, argon2Passes), block.argon2Passes);
    StoreLittleEndian32(o + offsetof(KeyBlockFixed, argon2Lanes), block.argon2Lanes);
    std::memcpy(o + offsetof(KeyBlockFixed, argon2Salt), block.argon2Salt, kArgon2SaltLength);
    std::memcpy(o + offsetof(KeyBlockFixed, deviceKeyId), block.deviceKeyId, kDeviceKeyIdLength);
    std::memcpy(o + offsetof(KeyBlockFixed, tpmParentName), block.tpmParentName, kTpmNameLength);
    std::size_t at = sizeof(KeyBlockFixed);
    for (const std::vector<uint8_t>* blob : {&block.sealedPublic, &block.sealedPrivate}) {
        StoreLittleEndian16(o + at, static_cast<uint16_t>(blob->size()));
        at += 2;
        // An empty vector's data() may be null, and memcpy must not get null even for zero bytes.
        if (!blob->empty()) {
            std::memcpy(o + at, blob->data(), blob->size());
        }
        at += blob->size();
    }
    return out;
}

}  // namespace zentrova
