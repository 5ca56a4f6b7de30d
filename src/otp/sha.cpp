// The streaming side of SHA-1, SHA-256 and SHA-512: buffering, padding and the digest's byte
// order. The block code itself is in sha_portable.cpp, sha_bmi2.cpp and sha_ni.cpp.
#include "otp/sha.h"

#include <algorithm>
#include <cstring>

#include "otp/byte_order.h"
#include "otp/secure_memory.h"
#include "otp/sha_blocks.h"

namespace zentrova {

namespace {

// Fills the partial block, compresses whole blocks straight from the input and keeps the tail.
// Returns the number of bytes compressed.
template <std::size_t BlockSize, typename State, typename Compress>
std::size_t Absorb(State* state, uint8_t* block, std::size_t& blockUsed, const uint8_t* in,
                   std::size_t length, Compress compress) {
    // Example with a 64-byte block: blockUsed 10 and length 100 take 54 bytes to finish the block
    // and compress it. No whole block is left in the remaining 46, so they are buffered, and 64 is
    // returned.
    std::size_t compressed = 0;
    if (blockUsed != 0) {
        const std::size_t take = std::min(length, BlockSize - blockUsed);
        std::memcpy(block + blockUsed, in, take);
        blockUsed += take;
        in += take;
        length -= take;
        if (blockUsed < BlockSize) {
            // The input only topped up the partial block, so nothing was compressed and nothing
            // remains to buffer.
            return 0;
        }
        compress(state, block, 1);
        blockUsed = 0;
        compressed += BlockSize;
    }
    // Whole blocks go to compress directly from the caller's bytes, without passing through block.
    if (const std::size_t blocks = length / BlockSize; blocks != 0) {
        compress(state, in, blocks);
        in += blocks * BlockSize;
        length -= blocks * BlockSize;
        compressed += blocks * BlockSize;
    }
    // The tail is shorter than a block, so block never holds a full block between calls.
    if (length != 0) {
        std::memcpy(block, in, length);
        blockUsed = length;
    }
    return compressed;
}

// Appends 0x80, zero padding and the big-endian bit length (lengthBytes wide) and compresses.
template <std::size_t BlockSize, std::size_t LengthBytes, typename State, typename Compress>
void Pad(State* state, uint8_t* block, std::size_t blockUsed, uint64_t bitLengthHigh,
         uint64_t bitLengthLow, Compress compress) {
    // Because Absorb never leaves a full block, blockUsed is below BlockSize here and 0x80 fits.
    block[blockUsed++] = 0x80;
    // When the length no longer fits after the 0x80, this block is zero-filled and compressed, and
    // the length goes in a fresh one. For SHA-256, 55 buffered bytes give blockUsed 56 and one
    // block; 56 bytes give 57 and two blocks.
    if (blockUsed > BlockSize - LengthBytes) {
        std::memset(block + blockUsed, 0, BlockSize - blockUsed);
        compress(state, block, 1);
        blockUsed = 0;
    }
    // The zeroes reach up to the last eight bytes, so with a 16-byte length the slot before those
    // eight is zeroed and then overwritten by the high half.
    std::memset(block + blockUsed, 0, BlockSize - 8 - blockUsed);
    if constexpr (LengthBytes == 16) {
        StoreBigEndian64(block + BlockSize - 16, bitLengthHigh);
    }
    StoreBigEndian64(block + BlockSize - 8, bitLengthLow);
    compress(state, block, 1);
}

}  // namespace

// SHA-1

void Sha1Init(Sha1Context& context) {
    context.state[0] = 0x67452301;
    context.state[1] = 0xEFCDAB89;
    context.state[2] = 0x98BADCFE;
    context.state[3] = 0x10325476;
    context.state[4] = 0xC3D2E1F0;
    context.blockUsed = 0;
    context.bitLength = 0;
}

void Sha1Update(Sha1Context& context, const void* data, std::size_t length) {
    // Skipping an empty update keeps a null data pointer with zero length away from memcpy in
    // Absorb.
    if (length == 0) {
        return;
    }
    // SHA-1 counts bits as they arrive, buffered bytes included, so Final passes the count
    // straight to Pad.
    context.bitLength += static_cast<uint64_t>(length) << 3;
    Absorb<64>(context.state, context.block, context.blockUsed, static_cast<const uint8_t*>(data),
               length, sha_blocks::Sha1);
}

void Sha1Final(Sha1Context& context, uint8_t out[kSha1DigestSize]) {
    Pad<64, 8>(context.state, context.block, context.blockUsed, 0, context.bitLength,
               sha_blocks::Sha1);
    for (int i = 0; i < 5; ++i) {
        StoreBigEndian32(out + 4 * i, context.state[i]);
    }
    // Zeroes the state and the buffered input after the digest is written; the context needs
    // Sha1Init again before reuse.
    Wipe(context);
}

// One-shot form: a fresh context goes through Init, one Update and Final.
void Sha1(const void* data, std::size_t length, uint8_t out[kSha1DigestSize]) {
    Sha1Context context;
    Sha1Init(context);
    Sha1Update(context, data, length);
    Sha1Final(context, out);
}

// SHA-256

void Sha256Init(Sha256Context& context) {
    static constexpr uint32_t kInitial[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                             0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
    std::memcpy(context.state, kInitial, sizeof kInitial);
    context.blockUsed = 0;
    context.byteCount = 0;
}

void Sha256Update(Sha256Context& context, const void* data, std::size_t length) {
    if (length == 0) {
        return;
    }
    // byteCount grows only by what Absorb compressed; bytes left in block are added in Final.
    context.byteCount += Absorb<64>(context.state, context.block, context.blockUsed,
                                    static_cast<const uint8_t*>(data), length, sha_blocks::Sha256);
}

void Sha256Final(Sha256Context& context, uint8_t out[kSha256DigestSize]) {
    // Example: 110 bytes hashed as 10 then 100 leave byteCount 64 and blockUsed 46, for a total of
    // 110 and a bit length of 880.
    const uint64_t total = context.byteCount + context.blockUsed;
    Pad<64, 8>(context.state, context.block, context.blockUsed, 0, total << 3, sha_blocks::Sha256);
    for (int i = 0; i < 8; ++i) {
        StoreBigEndian32(out + 4 * i, context.state[i]);
    }
    Wipe(context);
}

void Sha256(const void* data, std::size_t length, uint8_t out[kSha256DigestSize]) {
    Sha256Context context;
    Sha256Init(context);
    Sha256Update(context, data, length);
    Sha256Final(context, out);
}

// SHA-512

void Sha512Init(Sha512Context& context) {
    static constexpr uint64_t kInitial[8] = {
        0x6A09E667F3BCC908ULL, 0xBB67AE8584CAA73BULL, 0x3C6EF372FE94F82BULL, 0xA54FF53A5F1D36F1ULL,
        0x510E527FADE682D1ULL, 0x9B05688C2B3E6C1FULL, 0x1F83D9ABFB41BD6BULL, 0x5BE0CD19137E2179ULL};
    std::memcpy(context.state, kInitial, sizeof kInitial);
    context.blockUsed = 0;
    context.byteCount = 0;
}

void Sha512Update(Sha512Context& context, const void* data, std::size_t length) {
    if (length == 0) {
        return;
    }
    context.byteCount += Absorb<128>(context.state, context.block, context.blockUsed,
                                     static_cast<const uint8_t*>(data), length, sha_blocks::Sha512);
}

void Sha512Final(Sha512Context& context, uint8_t out[kSha512DigestSize]) {
    // total >> 61 keeps the three top bits that total << 3 shifts out of the low word; a total of
    // 2^61 bytes gives high 1 and low 0.
    const uint64_t total = context.byteCount + context.blockUsed;
    // The 128-bit bit length: the byte count shifted left by three.
    Pad<128, 16>(context.state, context.block, context.blockUsed, total >> 61, total << 3,
                 sha_blocks::Sha512);
    for (int i = 0; i < 8; ++i) {
        StoreBigEndian64(out + 8 * i, context.state[i]);
    }
    Wipe(context);
}

void Sha512(const void* data, std::size_t length, uint8_t out[kSha512DigestSize]) {
    Sha512Context context;
    Sha512Init(context);
    Sha512Update(context, data, length);
    Sha512Final(context, out);
}

}  // namespace zentrova
