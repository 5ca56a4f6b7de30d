/*
 * Computes MD5 digests in a streaming object. Update gathers bytes into a 64-byte block and hands
 * each full block to Md5Compress, which mixes it into the four-word state. Final pads the message
 * with its bit length, writes the state out little-endian and resets the object. The object can be
 * reused for any number of messages, each ended by Final. Hash is Update followed by Final on
 * whatever message is already in progress.
 */
#include "otp/md5.h"

#include <bit>
#include <cstring>

#include "otp/byte_order.h"
#include "otp/secure_memory.h"

namespace zentrova {

namespace {

// Asks GCC and Clang to inline the mixing functions and the step at each of the 64 steps.
#define ZENTROVA_ALWAYS_INLINE inline __attribute__((always_inline))

// The four rounds' mixing functions, and one step: a takes the new value, the caller rotates the
// names. The shift is a template argument so that every rotation is by a constant.
ZENTROVA_ALWAYS_INLINE uint32_t Md5F(uint32_t x, uint32_t y, uint32_t z) {
    // Takes y where the x bit is 1 and z where it is 0, the same selection as (x & y) | (~x & z)
    // with one operation fewer.
    return z ^ (x & (y ^ z));
}
ZENTROVA_ALWAYS_INLINE uint32_t Md5G(uint32_t x, uint32_t y, uint32_t z) {
    // Takes x where the z bit is 1 and y where it is 0, the same selection as (x & z) | (y & ~z).
    return y ^ (z & (x ^ y));
}
ZENTROVA_ALWAYS_INLINE uint32_t Md5H(uint32_t x, uint32_t y, uint32_t z) {
    return x ^ y ^ z;
}
ZENTROVA_ALWAYS_INLINE uint32_t Md5I(uint32_t x, uint32_t y, uint32_t z) {
    return y ^ (x | ~z);
}

// a is updated in place while b, c and d are read by value. Each call passes the four words
// rotated one place, so over four steps every word is updated once.
template <uint32_t (*Mix)(uint32_t, uint32_t, uint32_t), int Shift>
ZENTROVA_ALWAYS_INLINE void Md5Step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t word,
                                    uint32_t constant) {
    a = std::rotl(a + Mix(b, c, d) + word + constant, Shift) + b;
}

void Md5Compress(uint32_t* state, const uint8_t* p, std::size_t blocks) {
    // x holds the block as sixteen little-endian words; each round reads them in its own order.
    uint32_t x[16];
    // p must hold blocks * 64 bytes; zero blocks leave the state unchanged.
    for (; blocks != 0; --blocks, p += 64) {
        for (int i = 0; i < 16; ++i) {
            x[i] = LoadLittleEndian32(p + 4 * i);
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

        Md5Step<Md5F, 7>(a, b, c, d, x[0], 0xD76AA478u);
        Md5Step<Md5F, 12>(d, a, b, c, x[1], 0xE8C7B756u);
        Md5Step<Md5F, 17>(c, d, a, b, x[2], 0x242070DBu);
        Md5Step<Md5F, 22>(b, c, d, a, x[3], 0xC1BDCEEEu);
        Md5Step<Md5F, 7>(a, b, c, d, x[4], 0xF57C0FAFu);
        Md5Step<Md5F, 12>(d, a, b, c, x[5], 0x4787C62Au);
        Md5Step<Md5F, 17>(c, d, a, b, x[6], 0xA8304613u);
        Md5Step<Md5F, 22>(b, c, d, a, x[7], 0xFD469501u);
        Md5Step<Md5F, 7>(a, b, c, d, x[8], 0x698098D8u);
        Md5Step<Md5F, 12>(d, a, b, c, x[9], 0x8B44F7AFu);
        Md5Step<Md5F, 17>(c, d, a, b, x[10], 0xFFFF5BB1u);
        Md5Step<Md5F, 22>(b, c, d, a, x[11], 0x895CD7BEu);
        Md5Step<Md5F, 7>(a, b, c, d, x[12], 0x6B901122u);
        Md5Step<Md5F, 12>(d, a, b, c, x[13], 0xFD987193u);
        Md5Step<Md5F, 17>(c, d, a, b, x[14], 0xA679438Eu);
        Md5Step<Md5F, 22>(b, c, d, a, x[15], 0x49B40821u);

        Md5Step<Md5G, 5>(a, b, c, d, x[1], 0xF61E2562u);
        Md5Step<Md5G, 9>(d, a, b, c, x[6], 0xC040B340u);
        Md5Step<Md5G, 14>(c, d, a, b, x[11], 0x265E5A51u);
        Md5Step<Md5G, 20>(b, c, d, a, x[0], 0xE9B6C7AAu);
        Md5Step<Md5G, 5>(a, b, c, d, x[5], 0xD62F105Du);
        Md5Step<Md5G, 9>(d, a, b, c, x[10], 0x02441453u);
        Md5Step<Md5G, 14>(c, d, a, b, x[15], 0xD8A1E681u);
        Md5Step<Md5G, 20>(b, c, d, a, x[4], 0xE7D3FBC8u);
        Md5Step<Md5G, 5>(a, b, c, d, x[9], 0x21E1CDE6u);
        Md5Step<Md5G, 9>(d, a, b, c, x[14], 0xC33707D6u);
        Md5Step<Md5G, 14>(c, d, a, b, x[3], 0xF4D50D87u);
        Md5Step<Md5G, 20>(b, c, d, a, x[8], 0x455A14EDu);
        Md5Step<Md5G, 5>(a, b, c, d, x[13], 0xA9E3E905u);
        Md5Step<Md5G, 9>(d, a, b, c, x[2], 0xFCEFA3F8u);
        Md5Step<Md5G, 14>(c, d, a, b, x[7], 0x676F02D9u);
        Md5Step<Md5G, 20>(b, c, d, a, x[12], 0x8D2A4C8Au);

        Md5Step<Md5H, 4>(a, b, c, d, x[5], 0xFFFA3942u);
        Md5Step<Md5H, 11>(d, a, b, c, x[8], 0x8771F681u);
        Md5Step<Md5H, 16>(c, d, a, b, x[11], 0x6D9D6122u);
        Md5Step<Md5H, 23>(b, c, d, a, x[14], 0xFDE5380Cu);
        Md5Step<Md5H, 4>(a, b, c, d, x[1], 0xA4BEEA44u);
        Md5Step<Md5H, 11>(d, a, b, c, x[4], 0x4BDECFA9u);
        Md5Step<Md5H, 16>(c, d, a, b, x[7], 0xF6BB4B60u);
        Md5Step<Md5H, 23>(b, c, d, a, x[10], 0xBEBFBC70u);
        Md5Step<Md5H, 4>(a, b, c, d, x[13], 0x289B7EC6u);
        Md5Step<Md5H, 11>(d, a, b, c, x[0], 0xEAA127FAu);
        Md5Step<Md5H, 16>(c, d, a, b, x[3], 0xD4EF3085u);
        Md5Step<Md5H, 23>(b, c, d, a, x[6], 0x04881D05u);
        Md5Step<Md5H, 4>(a, b, c, d, x[9], 0xD9D4D039u);
        Md5Step<Md5H, 11>(d, a, b, c, x[12], 0xE6DB99E5u);
        Md5Step<Md5H, 16>(c, d, a, b, x[15], 0x1FA27CF8u);
        Md5Step<Md5H, 23>(b, c, d, a, x[2], 0xC4AC5665u);

        Md5Step<Md5I, 6>(a, b, c, d, x[0], 0xF4292244u);
        Md5Step<Md5I, 10>(d, a, b, c, x[7], 0x432AFF97u);
        Md5Step<Md5I, 15>(c, d, a, b, x[14], 0xAB9423A7u);
        Md5Step<Md5I, 21>(b, c, d, a, x[5], 0xFC93A039u);
        Md5Step<Md5I, 6>(a, b, c, d, x[12], 0x655B59C3u);
        Md5Step<Md5I, 10>(d, a, b, c, x[3], 0x8F0CCC92u);
        Md5Step<Md5I, 15>(c, d, a, b, x[10], 0xFFEFF47Du);
        Md5Step<Md5I, 21>(b, c, d, a, x[1], 0x85845DD1u);
        Md5Step<Md5I, 6>(a, b, c, d, x[8], 0x6FA87E4Fu);
        Md5Step<Md5I, 10>(d, a, b, c, x[15], 0xFE2CE6E0u);
        Md5Step<Md5I, 15>(c, d, a, b, x[6], 0xA3014314u);
        Md5Step<Md5I, 21>(b, c, d, a, x[13], 0x4E0811A1u);
        Md5Step<Md5I, 6>(a, b, c, d, x[4], 0xF7537E82u);
        Md5Step<Md5I, 10>(d, a, b, c, x[11], 0xBD3AF235u);
        Md5Step<Md5I, 15>(c, d, a, b, x[2], 0x2AD7D2BBu);
        Md5Step<Md5I, 21>(b, c, d, a, x[9], 0xEB86D391u);

        // The block's result is added to the state word by word, modulo 2^32, before the next
        // block is read.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
    }
}

}  // namespace

Md5::Md5() {
    Reset();
}

Md5::~Md5() {
    Wipe(state_);
    Wipe(block_);
}

// Also wipes the buffered block, so Final leaves no message bytes behind.
void Md5::Reset() {
    state_[0] = 0x67452301;
    state_[1] = 0xEFCDAB89;
    state_[2] = 0x98BADCFE;
    state_[3] = 0x10325476;
    Wipe(block_);
    blockUsed_ = 0;
    bitLength_ = 0;
}

void Md5::Update(const void* data, std::size_t length) {
    if (length == 0) {
        return;
    }
    const auto* in = static_cast<const uint8_t*>(data);
    // The bit count grows modulo 2^64, since only its low 64 bits are stored.
    bitLength_ += static_cast<uint64_t>(length) << 3;
    // A partly filled block is topped up first; if the input cannot fill it, everything is
    // buffered and the method returns. Example: with 60 bytes buffered and 200 given, 4 complete
    // the block, 192 are compressed as three blocks straight from the input, and the last 4 are
    // buffered.
    if (blockUsed_ != 0) {
        const std::size_t take = length < 64 - blockUsed_ ? length : 64 - blockUsed_;
        std::memcpy(block_ + blockUsed_, in, take);
        blockUsed_ += take;
        in += take;
        length -= take;
        if (blockUsed_ < 64) {
            return;
        }
        Md5Compress(state_, block_, 1);
        blockUsed_ = 0;
    }
    if (const std::size_t blocks = length / 64; blocks != 0) {
        Md5Compress(state_, in, blocks);
        in += blocks * 64;
        length -= blocks * 64;
    }
    // blockUsed_ stays below 64 between calls, which Final relies on when it writes the 0x80 byte.
    if (length != 0) {
        std::memcpy(block_, in, length);
        blockUsed_ = length;
    }
}

void Md5::Final(uint8_t out[kDigestSize]) {
    block_[blockUsed_++] = 0x80;
    // The 0x80 byte always fits, but the eight length bytes need blockUsed_ to be at most 56. With
    // 55 bytes buffered one block suffices; with 56 the padding spills into a second block.
    if (blockUsed_ > 56) {
        std::memset(block_ + blockUsed_, 0, 64 - blockUsed_);
        Md5Compress(state_, block_, 1);
        blockUsed_ = 0;
    }
    std::memset(block_ + blockUsed_, 0, 56 - blockUsed_);
    // The bit length, least significant byte first.
    StoreLittleEndian32(block_ + 56, static_cast<uint32_t>(bitLength_));
    StoreLittleEndian32(block_ + 60, static_cast<uint32_t>(bitLength_ >> 32));
    Md5Compress(state_, block_, 1);
    for (int i = 0; i < 4; ++i) {
        StoreLittleEndian32(out + 4 * i, state_[i]);
    }
    // Reset reloads the initial state and clears the counters, so the next Update starts a new
    // message.
    Reset();
}

// No Reset happens first, so bytes given to Update beforehand are hashed as part of this message.
void Md5::Hash(const void* data, std::size_t length, uint8_t* out) {
    Update(data, length);
    Final(out);
}

}  // namespace zentrova
