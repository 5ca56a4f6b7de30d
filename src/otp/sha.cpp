#include "otp/sha.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace zentrova {

namespace {

// Word access in the byte order of the standard, whatever the host's order.
inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::little) {
        v = __builtin_bswap32(v);
    }
    return v;
}

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little) {
        v = __builtin_bswap64(v);
    }
    return v;
}

inline void Store32(uint8_t* p, uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        v = __builtin_bswap32(v);
    }
    std::memcpy(p, &v, 4);
}

inline void Store64(uint8_t* p, uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        v = __builtin_bswap64(v);
    }
    std::memcpy(p, &v, 8);
}

using std::rotl;
using std::rotr;

#define ZENTROVA_ALWAYS_INLINE __attribute__((always_inline))

// The compressions are fully unrolled: the working variables rotate by renaming in the macro
// arguments instead of by moves, and the 16-word message schedule is indexed by constants.

#define SHA1_LOAD(i) (w[i] = Load32(p + 4 * (i)))
#define SHA1_NEXT(i) \
    (w[(i)&15] = rotl(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1))
#define SHA1_CH(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA1_PARITY(b, c, d) ((b) ^ (c) ^ (d))
#define SHA1_MAJ(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
#define SHA1_ROUND(a, b, c, d, e, f, k, word)    \
    e += rotl(a, 5) + f(b, c, d) + (k) + (word); \
    b = rotl(b, 30)
#define SHA1_FIVE(f, k, W, i)                  \
    SHA1_ROUND(a, b, c, d, e, f, k, W(i));     \
    SHA1_ROUND(e, a, b, c, d, f, k, W(i + 1)); \
    SHA1_ROUND(d, e, a, b, c, f, k, W(i + 2)); \
    SHA1_ROUND(c, d, e, a, b, f, k, W(i + 3)); \
    SHA1_ROUND(b, c, d, e, a, f, k, W(i + 4))

ZENTROVA_ALWAYS_INLINE inline void Sha1Body(uint32_t* state, const uint8_t* p, std::size_t blocks) {
    uint32_t w[16];
    for (; blocks != 0; --blocks, p += 64) {
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        SHA1_FIVE(SHA1_CH, 0x5A827999u, SHA1_LOAD, 0);
        SHA1_FIVE(SHA1_CH, 0x5A827999u, SHA1_LOAD, 5);
        SHA1_FIVE(SHA1_CH, 0x5A827999u, SHA1_LOAD, 10);
        SHA1_ROUND(a, b, c, d, e, SHA1_CH, 0x5A827999u, SHA1_LOAD(15));
        SHA1_ROUND(e, a, b, c, d, SHA1_CH, 0x5A827999u, SHA1_NEXT(16));
        SHA1_ROUND(d, e, a, b, c, SHA1_CH, 0x5A827999u, SHA1_NEXT(17));
        SHA1_ROUND(c, d, e, a, b, SHA1_CH, 0x5A827999u, SHA1_NEXT(18));
        SHA1_ROUND(b, c, d, e, a, SHA1_CH, 0x5A827999u, SHA1_NEXT(19));
        SHA1_FIVE(SHA1_PARITY, 0x6ED9EBA1u, SHA1_NEXT, 20);
        SHA1_FIVE(SHA1_PARITY, 0x6ED9EBA1u, SHA1_NEXT, 25);
        SHA1_FIVE(SHA1_PARITY, 0x6ED9EBA1u, SHA1_NEXT, 30);
        SHA1_FIVE(SHA1_PARITY, 0x6ED9EBA1u, SHA1_NEXT, 35);
        SHA1_FIVE(SHA1_MAJ, 0x8F1BBCDCu, SHA1_NEXT, 40);
        SHA1_FIVE(SHA1_MAJ, 0x8F1BBCDCu, SHA1_NEXT, 45);
        SHA1_FIVE(SHA1_MAJ, 0x8F1BBCDCu, SHA1_NEXT, 50);
        SHA1_FIVE(SHA1_MAJ, 0x8F1BBCDCu, SHA1_NEXT, 55);
        SHA1_FIVE(SHA1_PARITY, 0xCA62C1D6u, SHA1_NEXT, 60);
        SHA1_FIVE(SHA1_PARITY, 0xCA62C1D6u, SHA1_NEXT, 65);
        SHA1_FIVE(SHA1_PARITY, 0xCA62C1D6u, SHA1_NEXT, 70);
        SHA1_FIVE(SHA1_PARITY, 0xCA62C1D6u, SHA1_NEXT, 75);
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

#undef SHA1_LOAD
#undef SHA1_NEXT
#undef SHA1_CH
#undef SHA1_PARITY
#undef SHA1_MAJ
#undef SHA1_ROUND
#undef SHA1_FIVE

// SHA-256 and SHA-512 share their round structure; only word size, rotation amounts and round
// count differ.
#define SHA2_CH(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define SHA2_MAJ(x, y, z) (((x) & (y)) | ((z) & ((x) | (y))))
#define SHA2_ROUND(a, b, c, d, e, f, g, h, k, word)                     \
    do {                                                                \
        const auto t1 = h + BSIG1(e) + SHA2_CH(e, f, g) + (k) + (word); \
        d += t1;                                                        \
        h = t1 + BSIG0(a) + SHA2_MAJ(a, b, c);                          \
    } while (0)
#define SHA2_SIXTEEN(W, K)                            \
    SHA2_ROUND(a, b, c, d, e, f, g, h, K[0], W(0));   \
    SHA2_ROUND(h, a, b, c, d, e, f, g, K[1], W(1));   \
    SHA2_ROUND(g, h, a, b, c, d, e, f, K[2], W(2));   \
    SHA2_ROUND(f, g, h, a, b, c, d, e, K[3], W(3));   \
    SHA2_ROUND(e, f, g, h, a, b, c, d, K[4], W(4));   \
    SHA2_ROUND(d, e, f, g, h, a, b, c, K[5], W(5));   \
    SHA2_ROUND(c, d, e, f, g, h, a, b, K[6], W(6));   \
    SHA2_ROUND(b, c, d, e, f, g, h, a, K[7], W(7));   \
    SHA2_ROUND(a, b, c, d, e, f, g, h, K[8], W(8));   \
    SHA2_ROUND(h, a, b, c, d, e, f, g, K[9], W(9));   \
    SHA2_ROUND(g, h, a, b, c, d, e, f, K[10], W(10)); \
    SHA2_ROUND(f, g, h, a, b, c, d, e, K[11], W(11)); \
    SHA2_ROUND(e, f, g, h, a, b, c, d, K[12], W(12)); \
    SHA2_ROUND(d, e, f, g, h, a, b, c, K[13], W(13)); \
    SHA2_ROUND(c, d, e, f, g, h, a, b, K[14], W(14)); \
    SHA2_ROUND(b, c, d, e, f, g, h, a, K[15], W(15))
// w[i] += ssig1(w[i-2]) + w[i-7] + ssig0(w[i-15]), indexes modulo 16.
#define SHA2_NEXT(i) \
    (w[i] += SSIG1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + SSIG0(w[((i) + 1) & 15]))

constexpr uint32_t kSha256K[64] = {
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
    0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
    0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
    0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2};

#define BSIG0(x) (rotr(x, 2) ^ rotr(x, 13) ^ rotr(x, 22))
#define BSIG1(x) (rotr(x, 6) ^ rotr(x, 11) ^ rotr(x, 25))
#define SSIG0(x) (rotr(x, 7) ^ rotr(x, 18) ^ ((x) >> 3))
#define SSIG1(x) (rotr(x, 17) ^ rotr(x, 19) ^ ((x) >> 10))
#define SHA256_LOAD(i) (w[i] = Load32(p + 4 * (i)))

ZENTROVA_ALWAYS_INLINE inline void Sha256Body(uint32_t* state, const uint8_t* p,
                                              std::size_t blocks) {
    uint32_t w[16];
    for (; blocks != 0; --blocks, p += 64) {
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        SHA2_SIXTEEN(SHA256_LOAD, kSha256K);
        for (const uint32_t* k = kSha256K + 16; k != kSha256K + 64; k += 16) {
            SHA2_SIXTEEN(SHA2_NEXT, k);
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#undef BSIG0
#undef BSIG1
#undef SSIG0
#undef SSIG1

constexpr uint64_t kSha512K[80] = {
    0x428A2F98D728AE22ULL, 0x7137449123EF65CDULL, 0xB5C0FBCFEC4D3B2FULL, 0xE9B5DBA58189DBBCULL,
    0x3956C25BF348B538ULL, 0x59F111F1B605D019ULL, 0x923F82A4AF194F9BULL, 0xAB1C5ED5DA6D8118ULL,
    0xD807AA98A3030242ULL, 0x12835B0145706FBEULL, 0x243185BE4EE4B28CULL, 0x550C7DC3D5FFB4E2ULL,
    0x72BE5D74F27B896FULL, 0x80DEB1FE3B1696B1ULL, 0x9BDC06A725C71235ULL, 0xC19BF174CF692694ULL,
    0xE49B69C19EF14AD2ULL, 0xEFBE4786384F25E3ULL, 0x0FC19DC68B8CD5B5ULL, 0x240CA1CC77AC9C65ULL,
    0x2DE92C6F592B0275ULL, 0x4A7484AA6EA6E483ULL, 0x5CB0A9DCBD41FBD4ULL, 0x76F988DA831153B5ULL,
    0x983E5152EE66DFABULL, 0xA831C66D2DB43210ULL, 0xB00327C898FB213FULL, 0xBF597FC7BEEF0EE4ULL,
    0xC6E00BF33DA88FC2ULL, 0xD5A79147930AA725ULL, 0x06CA6351E003826FULL, 0x142929670A0E6E70ULL,
    0x27B70A8546D22FFCULL, 0x2E1B21385C26C926ULL, 0x4D2C6DFC5AC42AEDULL, 0x53380D139D95B3DFULL,
    0x650A73548BAF63DEULL, 0x766A0ABB3C77B2A8ULL, 0x81C2C92E47EDAEE6ULL, 0x92722C851482353BULL,
    0xA2BFE8A14CF10364ULL, 0xA81A664BBC423001ULL, 0xC24B8B70D0F89791ULL, 0xC76C51A30654BE30ULL,
    0xD192E819D6EF5218ULL, 0xD69906245565A910ULL, 0xF40E35855771202AULL, 0x106AA07032BBD1B8ULL,
    0x19A4C116B8D2D0C8ULL, 0x1E376C085141AB53ULL, 0x2748774CDF8EEB99ULL, 0x34B0BCB5E19B48A8ULL,
    0x391C0CB3C5C95A63ULL, 0x4ED8AA4AE3418ACBULL, 0x5B9CCA4F7763E373ULL, 0x682E6FF3D6B2B8A3ULL,
    0x748F82EE5DEFB2FCULL, 0x78A5636F43172F60ULL, 0x84C87814A1F0AB72ULL, 0x8CC702081A6439ECULL,
    0x90BEFFFA23631E28ULL, 0xA4506CEBDE82BDE9ULL, 0xBEF9A3F7B2C67915ULL, 0xC67178F2E372532BULL,
    0xCA273ECEEA26619CULL, 0xD186B8C721C0C207ULL, 0xEADA7DD6CDE0EB1EULL, 0xF57D4F7FEE6ED178ULL,
    0x06F067AA72176FBAULL, 0x0A637DC5A2C898A6ULL, 0x113F9804BEF90DAEULL, 0x1B710B35131C471BULL,
    0x28DB77F523047D84ULL, 0x32CAAB7B40C72493ULL, 0x3C9EBE0A15C9BEBCULL, 0x431D67C49C100D4CULL,
    0x4CC5D4BECB3E42B6ULL, 0x597F299CFC657E2AULL, 0x5FCB6FAB3AD6FAECULL, 0x6C44198C4A475817ULL};

#define BSIG0(x) (rotr(x, 28) ^ rotr(x, 34) ^ rotr(x, 39))
#define BSIG1(x) (rotr(x, 14) ^ rotr(x, 18) ^ rotr(x, 41))
#define SSIG0(x) (rotr(x, 1) ^ rotr(x, 8) ^ ((x) >> 7))
#define SSIG1(x) (rotr(x, 19) ^ rotr(x, 61) ^ ((x) >> 6))
#define SHA512_LOAD(i) (w[i] = Load64(p + 8 * (i)))

ZENTROVA_ALWAYS_INLINE inline void Sha512Body(uint64_t* state, const uint8_t* p,
                                              std::size_t blocks) {
    uint64_t w[16];
    for (; blocks != 0; --blocks, p += 128) {
        uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
        SHA2_SIXTEEN(SHA512_LOAD, kSha512K);
        for (const uint64_t* k = kSha512K + 16; k != kSha512K + 80; k += 16) {
            SHA2_SIXTEEN(SHA2_NEXT, k);
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#undef BSIG0
#undef BSIG1
#undef SSIG0
#undef SSIG1
#undef SHA256_LOAD
#undef SHA512_LOAD
#undef SHA2_CH
#undef SHA2_MAJ
#undef SHA2_ROUND
#undef SHA2_SIXTEEN
#undef SHA2_NEXT

// Shared streaming logic: fill the partial block, compress whole blocks straight from the input,
// keep the tail. Compress(state, data, blocks) consumes `blocks` whole blocks.
void Sha1Portable(uint32_t* state, const uint8_t* p, std::size_t blocks) {
    Sha1Body(state, p, blocks);
}
void Sha256Portable(uint32_t* state, const uint8_t* p, std::size_t blocks) {
    Sha256Body(state, p, blocks);
}
void Sha512Portable(uint64_t* state, const uint8_t* p, std::size_t blocks) {
    Sha512Body(state, p, blocks);
}

struct CompressFunctions {
    void (*sha1)(uint32_t*, const uint8_t*, std::size_t);
    void (*sha256)(uint32_t*, const uint8_t*, std::size_t);
    void (*sha512)(uint64_t*, const uint8_t*, std::size_t);
    const char* name;
};

constexpr CompressFunctions kPortable = {Sha1Portable, Sha256Portable, Sha512Portable, "portable"};

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZENTROVA_SHA_X86 1

// The same portable rounds compiled for BMI2, whose three-operand rotations save moves.
__attribute__((target("bmi2"))) void Sha1Bmi2(uint32_t* state, const uint8_t* p,
                                              std::size_t blocks) {
    Sha1Body(state, p, blocks);
}
__attribute__((target("bmi2"))) void Sha256Bmi2(uint32_t* state, const uint8_t* p,
                                                std::size_t blocks) {
    Sha256Body(state, p, blocks);
}
__attribute__((target("bmi2"))) void Sha512Bmi2(uint64_t* state, const uint8_t* p,
                                                std::size_t blocks) {
    Sha512Body(state, p, blocks);
}

#define ZENTROVA_SHA_NI __attribute__((target("sha,sse4.1,ssse3")))

// SHA-1 with the SHA extensions: four rounds per sha1rnds4, the schedule in four registers.
ZENTROVA_SHA_NI void Sha1ShaNi(uint32_t* state, const uint8_t* p, std::size_t blocks) {
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
    __m128i abcd =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    __m128i e1;
    __m128i m[4];

    for (; blocks != 0; --blocks, p += 64) {
        const __m128i abcdSaved = abcd;
        const __m128i eSaved = e0;
        for (int i = 0; i < 4; ++i) {
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)),
                                    byteSwap);
        }

// Group k of four rounds: eIn carries e plus the words, eOut saves abcd for the next group.
#define SHA1_NI_GROUP(k, eIn, eOut, f)                                         \
    do {                                                                       \
        if ((k) == 0) {                                                        \
            eIn = _mm_add_epi32(eIn, m[0]);                                    \
        } else {                                                               \
            eIn = _mm_sha1nexte_epu32(eIn, m[(k)&3]);                          \
        }                                                                      \
        eOut = abcd;                                                           \
        if ((k) >= 3 && (k) <= 18) {                                           \
            m[((k) + 1) & 3] = _mm_sha1msg2_epu32(m[((k) + 1) & 3], m[(k)&3]); \
        }                                                                      \
        abcd = _mm_sha1rnds4_epu32(abcd, eIn, f);                              \
        if ((k) >= 1 && (k) <= 16) {                                           \
            m[((k) + 3) & 3] = _mm_sha1msg1_epu32(m[((k) + 3) & 3], m[(k)&3]); \
        }                                                                      \
        if ((k) >= 2 && (k) <= 17) {                                           \
            m[((k) + 2) & 3] = _mm_xor_si128(m[((k) + 2) & 3], m[(k)&3]);      \
        }                                                                      \
    } while (0)

        SHA1_NI_GROUP(0, e0, e1, 0);
        SHA1_NI_GROUP(1, e1, e0, 0);
        SHA1_NI_GROUP(2, e0, e1, 0);
        SHA1_NI_GROUP(3, e1, e0, 0);
        SHA1_NI_GROUP(4, e0, e1, 0);
        SHA1_NI_GROUP(5, e1, e0, 1);
        SHA1_NI_GROUP(6, e0, e1, 1);
        SHA1_NI_GROUP(7, e1, e0, 1);
        SHA1_NI_GROUP(8, e0, e1, 1);
        SHA1_NI_GROUP(9, e1, e0, 1);
        SHA1_NI_GROUP(10, e0, e1, 2);
        SHA1_NI_GROUP(11, e1, e0, 2);
        SHA1_NI_GROUP(12, e0, e1, 2);
        SHA1_NI_GROUP(13, e1, e0, 2);
        SHA1_NI_GROUP(14, e0, e1, 2);
        SHA1_NI_GROUP(15, e1, e0, 3);
        SHA1_NI_GROUP(16, e0, e1, 3);
        SHA1_NI_GROUP(17, e1, e0, 3);
        SHA1_NI_GROUP(18, e0, e1, 3);
        SHA1_NI_GROUP(19, e1, e0, 3);
#undef SHA1_NI_GROUP

        e0 = _mm_sha1nexte_epu32(e0, eSaved);
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

// SHA-256 with the SHA extensions: the state as ABEF and CDGH, two rounds per sha256rnds2.
ZENTROVA_SHA_NI void Sha256ShaNi(uint32_t* state, const uint8_t* p, std::size_t blocks) {
    const __m128i byteSwap = _mm_set_epi64x(0x0C0D0E0F08090A0BLL, 0x0405060700010203LL);
    __m128i cdab =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    __m128i efgh =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
    __m128i m[4];

    for (; blocks != 0; --blocks, p += 64) {
        const __m128i abefSaved = abef;
        const __m128i cdghSaved = cdgh;
        for (int i = 0; i < 4; ++i) {
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)),
                                    byteSwap);
        }

// Group k of four rounds over m[k & 3]; the schedule for later groups is interleaved.
#define SHA256_NI_GROUP(k)                                                                       \
    do {                                                                                         \
        __m128i words = _mm_add_epi32(                                                           \
            m[(k)&3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSha256K + 4 * (k))));    \
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, words);                                         \
        if ((k) >= 3 && (k) <= 14) {                                                             \
            m[((k) + 1) & 3] =                                                                   \
                _mm_add_epi32(m[((k) + 1) & 3], _mm_alignr_epi8(m[(k)&3], m[((k) + 3) & 3], 4)); \
            m[((k) + 1) & 3] = _mm_sha256msg2_epu32(m[((k) + 1) & 3], m[(k)&3]);                 \
        }                                                                                        \
        words = _mm_shuffle_epi32(words, 0x0E);                                                  \
        abef = _mm_sha256rnds2_epu32(abef, cdgh, words);                                         \
        if ((k) >= 1 && (k) <= 12) {                                                             \
            m[((k) + 3) & 3] = _mm_sha256msg1_epu32(m[((k) + 3) & 3], m[(k)&3]);                 \
        }                                                                                        \
    } while (0)

        SHA256_NI_GROUP(0);
        SHA256_NI_GROUP(1);
        SHA256_NI_GROUP(2);
        SHA256_NI_GROUP(3);
        SHA256_NI_GROUP(4);
        SHA256_NI_GROUP(5);
        SHA256_NI_GROUP(6);
        SHA256_NI_GROUP(7);
        SHA256_NI_GROUP(8);
        SHA256_NI_GROUP(9);
        SHA256_NI_GROUP(10);
        SHA256_NI_GROUP(11);
        SHA256_NI_GROUP(12);
        SHA256_NI_GROUP(13);
        SHA256_NI_GROUP(14);
        SHA256_NI_GROUP(15);
#undef SHA256_NI_GROUP

        abef = _mm_add_epi32(abef, abefSaved);
        cdgh = _mm_add_epi32(cdgh, cdghSaved);
    }
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

#undef ZENTROVA_SHA_NI

constexpr CompressFunctions kBmi2 = {Sha1Bmi2, Sha256Bmi2, Sha512Bmi2, "bmi2"};
// SHA-512 has no such instructions here; it keeps the BMI2 rounds.
constexpr CompressFunctions kShaNi = {Sha1ShaNi, Sha256ShaNi, Sha512Bmi2, "sha-ni"};

bool CpuHas(ShaCode code) {
    unsigned eax, ebx, ecx, edx;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    const bool bmi2 = (ebx & (1u << 8)) != 0;
    const bool sha = (ebx & (1u << 29)) != 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    const bool ssse3 = (ecx & (1u << 9)) != 0;
    const bool sse41 = (ecx & (1u << 19)) != 0;
    switch (code) {
        case ShaCode::kBmi2:
            return bmi2;
        case ShaCode::kShaNi:
            return bmi2 && sha && ssse3 && sse41;
        default:
            return true;
    }
}
#endif

const CompressFunctions* Resolve(ShaCode code) {
    switch (code) {
        case ShaCode::kPortable:
            return &kPortable;
#ifdef ZENTROVA_SHA_X86
        case ShaCode::kBmi2:
            return CpuHas(code) ? &kBmi2 : nullptr;
        case ShaCode::kShaNi:
            return CpuHas(code) ? &kShaNi : nullptr;
        case ShaCode::kAuto:
            return CpuHas(ShaCode::kShaNi) ? &kShaNi : CpuHas(ShaCode::kBmi2) ? &kBmi2 : &kPortable;
#else
        case ShaCode::kAuto:
            return &kPortable;
        default:
            return nullptr;
#endif
    }
    return nullptr;
}

// Constant-initialised, so hashing from another file's static initialiser is safe too.
std::atomic<const CompressFunctions*> activeFunctions{nullptr};

const CompressFunctions& Active() {
    const CompressFunctions* functions = activeFunctions.load(std::memory_order_relaxed);
    if (functions == nullptr) {
        functions = Resolve(ShaCode::kAuto);
        activeFunctions.store(functions, std::memory_order_relaxed);
    }
    return *functions;
}

void Sha1Compress(uint32_t* state, const uint8_t* p, std::size_t blocks) {
    Active().sha1(state, p, blocks);
}
void Sha256Compress(uint32_t* state, const uint8_t* p, std::size_t blocks) {
    Active().sha256(state, p, blocks);
}
void Sha512Compress(uint64_t* state, const uint8_t* p, std::size_t blocks) {
    Active().sha512(state, p, blocks);
}

template <std::size_t BlockSize, typename State, typename Compress>
std::size_t Absorb(State* state, uint8_t* block, std::size_t& blockUsed, const uint8_t* in,
                   std::size_t length, Compress compress) {
    std::size_t compressed = 0;
    if (blockUsed != 0) {
        const std::size_t take = std::min(length, BlockSize - blockUsed);
        std::memcpy(block + blockUsed, in, take);
        blockUsed += take;
        in += take;
        length -= take;
        if (blockUsed < BlockSize) {
            return 0;
        }
        compress(state, block, 1);
        blockUsed = 0;
        compressed += BlockSize;
    }
    if (const std::size_t blocks = length / BlockSize; blocks != 0) {
        compress(state, in, blocks);
        in += blocks * BlockSize;
        length -= blocks * BlockSize;
        compressed += blocks * BlockSize;
    }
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
    block[blockUsed++] = 0x80;
    if (blockUsed > BlockSize - LengthBytes) {
        std::memset(block + blockUsed, 0, BlockSize - blockUsed);
        compress(state, block, 1);
        blockUsed = 0;
    }
    std::memset(block + blockUsed, 0, BlockSize - 8 - blockUsed);
    if constexpr (LengthBytes == 16) {
        Store64(block + BlockSize - 16, bitLengthHigh);
    }
    Store64(block + BlockSize - 8, bitLengthLow);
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
    if (length == 0) {
        return;
    }
    context.bitLength += static_cast<uint64_t>(length) << 3;
    Absorb<64>(context.state, context.block, context.blockUsed, static_cast<const uint8_t*>(data),
               length, Sha1Compress);
}

void Sha1Final(Sha1Context& context, uint8_t out[kSha1DigestSize]) {
    Pad<64, 8>(context.state, context.block, context.blockUsed, 0, context.bitLength, Sha1Compress);
    for (int i = 0; i < 5; ++i) {
        Store32(out + 4 * i, context.state[i]);
    }
    std::memset(&context, 0, sizeof context);
}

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
    context.byteCount += Absorb<64>(context.state, context.block, context.blockUsed,
                                    static_cast<const uint8_t*>(data), length, Sha256Compress);
}

void Sha256Final(Sha256Context& context, uint8_t out[kSha256DigestSize]) {
    const uint64_t total = context.byteCount + context.blockUsed;
    Pad<64, 8>(context.state, context.block, context.blockUsed, 0, total << 3, Sha256Compress);
    for (int i = 0; i < 8; ++i) {
        Store32(out + 4 * i, context.state[i]);
    }
    std::memset(&context, 0, sizeof context);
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
                                     static_cast<const uint8_t*>(data), length, Sha512Compress);
}

void Sha512Final(Sha512Context& context, uint8_t out[kSha512DigestSize]) {
    const uint64_t total = context.byteCount + context.blockUsed;
    // The 128-bit bit length: the byte count shifted left by three.
    Pad<128, 16>(context.state, context.block, context.blockUsed, total >> 61, total << 3,
                 Sha512Compress);
    for (int i = 0; i < 8; ++i) {
        Store64(out + 8 * i, context.state[i]);
    }
    std::memset(&context, 0, sizeof context);
}

void Sha512(const void* data, std::size_t length, uint8_t out[kSha512DigestSize]) {
    Sha512Context context;
    Sha512Init(context);
    Sha512Update(context, data, length);
    Sha512Final(context, out);
}

bool SetShaCode(ShaCode code) {
    const CompressFunctions* functions = Resolve(code);
    if (functions == nullptr) {
        return false;
    }
    activeFunctions.store(functions, std::memory_order_relaxed);
    return true;
}

const char* ShaCodeInUse() {
    return Active().name;
}

}  // namespace zentrova
