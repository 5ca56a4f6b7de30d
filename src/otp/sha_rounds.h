#pragma once
// The rounds of SHA-1, SHA-256 and SHA-512 in portable C++, shared by the portable and the BMI2
// block code (the same source compiled for two instruction sets). Not for use outside src/otp.
//
// Each round is an always-inline function that updates the working variables it is given by
// reference. The callers list the rounds one by one and rotate the variables by naming them in a
// different order, never by moving values, and index the 16-word message schedule with
// constants, so after inlining every variable lives in a register.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "otp/byte_order.h"

#define ZENTROVA_ALWAYS_INLINE inline __attribute__((always_inline))

namespace zentrova::sha_rounds {

// SHA-1

// Choose: bits of c where b is set, of d where it is clear.
ZENTROVA_ALWAYS_INLINE uint32_t Sha1Choose(uint32_t b, uint32_t c, uint32_t d) {
    return d ^ (b & (c ^ d));
}
ZENTROVA_ALWAYS_INLINE uint32_t Sha1Parity(uint32_t b, uint32_t c, uint32_t d) {
    return b ^ c ^ d;
}
ZENTROVA_ALWAYS_INLINE uint32_t Sha1Majority(uint32_t b, uint32_t c, uint32_t d) {
    return (b & c) | (d & (b | c));
}

// Rounds 0-19, 20-39, 40-59 and 60-79: the mixing function and constant of each quarter.
ZENTROVA_ALWAYS_INLINE void Sha1F1(uint32_t a, uint32_t& b, uint32_t c, uint32_t d, uint32_t& e,
                                   uint32_t word) {
    e += std::rotl(a, 5) + Sha1Choose(b, c, d) + 0x5A827999u + word;
    b = std::rotl(b, 30);
}
ZENTROVA_ALWAYS_INLINE void Sha1F2(uint32_t a, uint32_t& b, uint32_t c, uint32_t d, uint32_t& e,
                                   uint32_t word) {
    e += std::rotl(a, 5) + Sha1Parity(b, c, d) + 0x6ED9EBA1u + word;
    b = std::rotl(b, 30);
}
ZENTROVA_ALWAYS_INLINE void Sha1F3(uint32_t a, uint32_t& b, uint32_t c, uint32_t d, uint32_t& e,
                                   uint32_t word) {
    e += std::rotl(a, 5) + Sha1Majority(b, c, d) + 0x8F1BBCDCu + word;
    b = std::rotl(b, 30);
}
ZENTROVA_ALWAYS_INLINE void Sha1F4(uint32_t a, uint32_t& b, uint32_t c, uint32_t d, uint32_t& e,
                                   uint32_t word) {
    e += std::rotl(a, 5) + Sha1Parity(b, c, d) + 0xCA62C1D6u + word;
    b = std::rotl(b, 30);
}

// Message word i of the block at p: the first 16 are read, later ones replace w[i mod 16].
template <std::size_t I>
ZENTROVA_ALWAYS_INLINE uint32_t Sha1Word(uint32_t* w, const uint8_t* p) {
    if constexpr (I < 16) {
        return w[I] = LoadBigEndian32(p + 4 * I);
    } else {
        return w[I % 16] =
                   std::rotl(w[(I + 13) % 16] ^ w[(I + 8) % 16] ^ w[(I + 2) % 16] ^ w[I % 16], 1);
    }
}

// Five rounds from round I on; after five the variables are back in their first order.
template <std::size_t I,
          void (*Round)(uint32_t, uint32_t&, uint32_t, uint32_t, uint32_t&, uint32_t)>
ZENTROVA_ALWAYS_INLINE void Sha1FiveRounds(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d,
                                           uint32_t& e, uint32_t* w, const uint8_t* p) {
    Round(a, b, c, d, e, Sha1Word<I>(w, p));
    Round(e, a, b, c, d, Sha1Word<I + 1>(w, p));
    Round(d, e, a, b, c, Sha1Word<I + 2>(w, p));
    Round(c, d, e, a, b, Sha1Word<I + 3>(w, p));
    Round(b, c, d, e, a, Sha1Word<I + 4>(w, p));
}

ZENTROVA_ALWAYS_INLINE void Sha1Blocks(uint32_t* state, const uint8_t* p, std::size_t blocks) {
    uint32_t w[16];
    for (; blocks != 0; --blocks, p += 64) {
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        Sha1FiveRounds<0, Sha1F1>(a, b, c, d, e, w, p);
        Sha1FiveRounds<5, Sha1F1>(a, b, c, d, e, w, p);
        Sha1FiveRounds<10, Sha1F1>(a, b, c, d, e, w, p);
        Sha1FiveRounds<15, Sha1F1>(a, b, c, d, e, w, p);
        Sha1FiveRounds<20, Sha1F2>(a, b, c, d, e, w, p);
        Sha1FiveRounds<25, Sha1F2>(a, b, c, d, e, w, p);
        Sha1FiveRounds<30, Sha1F2>(a, b, c, d, e, w, p);
        Sha1FiveRounds<35, Sha1F2>(a, b, c, d, e, w, p);
        Sha1FiveRounds<40, Sha1F3>(a, b, c, d, e, w, p);
        Sha1FiveRounds<45, Sha1F3>(a, b, c, d, e, w, p);
        Sha1FiveRounds<50, Sha1F3>(a, b, c, d, e, w, p);
        Sha1FiveRounds<55, Sha1F3>(a, b, c, d, e, w, p);
        Sha1FiveRounds<60, Sha1F4>(a, b, c, d, e, w, p);
        Sha1FiveRounds<65, Sha1F4>(a, b, c, d, e, w, p);
        Sha1FiveRounds<70, Sha1F4>(a, b, c, d, e, w, p);
        Sha1FiveRounds<75, Sha1F4>(a, b, c, d, e, w, p);
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

// SHA-256 and SHA-512 share their round structure; only the word size, the rotation amounts, the
// constants and the number of rounds differ.

inline constexpr uint32_t kSha256K[64] = {
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
    0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
    0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
    0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2};

inline constexpr uint64_t kSha512K[80] = {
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

// The four sigma functions and the sizes of each member of the family.
struct Sha256Shape {
    using Word = uint32_t;
    static constexpr std::size_t kRounds = 64;
    static constexpr const Word* kConstants = kSha256K;
    static ZENTROVA_ALWAYS_INLINE Word Load(const uint8_t* p) { return LoadBigEndian32(p); }
    static ZENTROVA_ALWAYS_INLINE Word BigSigma0(Word x) {
        return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22);
    }
    static ZENTROVA_ALWAYS_INLINE Word BigSigma1(Word x) {
        return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25);
    }
    static ZENTROVA_ALWAYS_INLINE Word SmallSigma0(Word x) {
        return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3);
    }
    static ZENTROVA_ALWAYS_INLINE Word SmallSigma1(Word x) {
        return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10);
    }
};

struct Sha512Shape {
    using Word = uint64_t;
    static constexpr std::size_t kRounds = 80;
    static constexpr const Word* kConstants = kSha512K;
    static ZENTROVA_ALWAYS_INLINE Word Load(const uint8_t* p) { return LoadBigEndian64(p); }
    static ZENTROVA_ALWAYS_INLINE Word BigSigma0(Word x) {
        return std::rotr(x, 28) ^ std::rotr(x, 34) ^ std::rotr(x, 39);
    }
    static ZENTROVA_ALWAYS_INLINE Word BigSigma1(Word x) {
        return std::rotr(x, 14) ^ std::rotr(x, 18) ^ std::rotr(x, 41);
    }
    static ZENTROVA_ALWAYS_INLINE Word SmallSigma0(Word x) {
        return std::rotr(x, 1) ^ std::rotr(x, 8) ^ (x >> 7);
    }
    static ZENTROVA_ALWAYS_INLINE Word SmallSigma1(Word x) {
        return std::rotr(x, 19) ^ std::rotr(x, 61) ^ (x >> 6);
    }
};

template <typename Word>
ZENTROVA_ALWAYS_INLINE Word Sha2Choose(Word x, Word y, Word z) {
    return z ^ (x & (y ^ z));
}
template <typename Word>
ZENTROVA_ALWAYS_INLINE Word Sha2Majority(Word x, Word y, Word z) {
    return (x & y) | (z & (x | y));
}

// One round: d and h take their new values; the caller rotates the names.
template <typename Shape, typename Word = typename Shape::Word>
ZENTROVA_ALWAYS_INLINE void Sha2Round(Word a, Word b, Word c, Word& d, Word e, Word f, Word g,
                                      Word& h, Word constant, Word word) {
    const Word t1 = h + Shape::BigSigma1(e) + Sha2Choose(e, f, g) + constant + word;
    d += t1;
    h = t1 + Shape::BigSigma0(a) + Sha2Majority(a, b, c);
}

// Message word J of a group of sixteen: read from the block in the first group, in later ones
// computed from the previous sixteen and kept in w[J].
template <typename Shape, bool FirstGroup, std::size_t J, typename Word = typename Shape::Word>
ZENTROVA_ALWAYS_INLINE Word Sha2Word(Word* w, const uint8_t* p) {
    if constexpr (FirstGroup) {
        return w[J] = Shape::Load(p + sizeof(Word) * J);
    } else {
        return w[J] += Shape::SmallSigma1(w[(J + 14) % 16]) + w[(J + 9) % 16] +
                       Shape::SmallSigma0(w[(J + 1) % 16]);
    }
}

// Sixteen rounds with the constants k[0..15]; after sixteen the variables are back in their
// first order.
template <typename Shape, bool FirstGroup, typename Word = typename Shape::Word>
ZENTROVA_ALWAYS_INLINE void Sha2SixteenRounds(Word& a, Word& b, Word& c, Word& d, Word& e, Word& f,
                                              Word& g, Word& h, const Word* k, Word* w,
                                              const uint8_t* p) {
    Sha2Round<Shape>(a, b, c, d, e, f, g, h, k[0], Sha2Word<Shape, FirstGroup, 0>(w, p));
    Sha2Round<Shape>(h, a, b, c, d, e, f, g, k[1], Sha2Word<Shape, FirstGroup, 1>(w, p));
    Sha2Round<Shape>(g, h, a, b, c, d, e, f, k[2], Sha2Word<Shape, FirstGroup, 2>(w, p));
    Sha2Round<Shape>(f, g, h, a, b, c, d, e, k[3], Sha2Word<Shape, FirstGroup, 3>(w, p));
    Sha2Round<Shape>(e, f, g, h, a, b, c, d, k[4], Sha2Word<Shape, FirstGroup, 4>(w, p));
    Sha2Round<Shape>(d, e, f, g, h, a, b, c, k[5], Sha2Word<Shape, FirstGroup, 5>(w, p));
    Sha2Round<Shape>(c, d, e, f, g, h, a, b, k[6], Sha2Word<Shape, FirstGroup, 6>(w, p));
    Sha2Round<Shape>(b, c, d, e, f, g, h, a, k[7], Sha2Word<Shape, FirstGroup, 7>(w, p));
    Sha2Round<Shape>(a, b, c, d, e, f, g, h, k[8], Sha2Word<Shape, FirstGroup, 8>(w, p));
    Sha2Round<Shape>(h, a, b, c, d, e, f, g, k[9], Sha2Word<Shape, FirstGroup, 9>(w, p));
    Sha2Round<Shape>(g, h, a, b, c, d, e, f, k[10], Sha2Word<Shape, FirstGroup, 10>(w, p));
    Sha2Round<Shape>(f, g, h, a, b, c, d, e, k[11], Sha2Word<Shape, FirstGroup, 11>(w, p));
    Sha2Round<Shape>(e, f, g, h, a, b, c, d, k[12], Sha2Word<Shape, FirstGroup, 12>(w, p));
    Sha2Round<Shape>(d, e, f, g, h, a, b, c, k[13], Sha2Word<Shape, FirstGroup, 13>(w, p));
    Sha2Round<Shape>(c, d, e, f, g, h, a, b, k[14], Sha2Word<Shape, FirstGroup, 14>(w, p));
    Sha2Round<Shape>(b, c, d, e, f, g, h, a, k[15], Sha2Word<Shape, FirstGroup, 15>(w, p));
}

// The first sixteen rounds read the block; the later groups share one loop body, which keeps
// the code small enough for the instruction cache without costing a move per round.
template <typename Shape>
ZENTROVA_ALWAYS_INLINE void Sha2Blocks(typename Shape::Word* state, const uint8_t* p,
                                       std::size_t blocks) {
    using Word = typename Shape::Word;
    constexpr std::size_t kBlockSize = 16 * sizeof(Word);
    const Word* const kEnd = Shape::kConstants + Shape::kRounds;
    Word w[16];
    for (; blocks != 0; --blocks, p += kBlockSize) {
        Word a = state[0], b = state[1], c = state[2], d = state[3];
        Word e = state[4], f = state[5], g = state[6], h = state[7];
        Sha2SixteenRounds<Shape, true>(a, b, c, d, e, f, g, h, Shape::kConstants, w, p);
        for (const Word* k = Shape::kConstants + 16; k != kEnd; k += 16) {
            Sha2SixteenRounds<Shape, false>(a, b, c, d, e, f, g, h, k, w, p);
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

}  // namespace zentrova::sha_rounds
