#include "store/blowfish_lanes.h"

#ifdef ZENTROVA_BLOWFISH_AVX512
#include <immintrin.h>

#define ZENTROVA_AVX512 __attribute__((target("avx512f")))
#define ZENTROVA_AVX512_INLINE inline __attribute__((always_inline, target("avx512f")))

namespace zentrova::blowfish_lanes {
namespace {

constexpr std::size_t kLanes = 16;

constexpr __mmask16 kAll = 0xFFFF;

// The intrinsics' unmasked forms start from an "undefined" register, which GCC 12 reports as
// maybe uninitialised; the masked forms over all lanes compile to the same instructions.
ZENTROVA_AVX512_INLINE __m512i ShiftRight(__m512i x, unsigned bits) {
    return _mm512_maskz_srli_epi32(kAll, x, bits);
}

ZENTROVA_AVX512_INLINE __m512i Gather(const uint32_t* table, __m512i index) {
    return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), kAll, index, table, 4);
}

// F(x) = ((S0[a] + S1[b]) ^ S2[c]) + S3[d] with a the most significant byte of x, sixteen at once.
ZENTROVA_AVX512_INLINE __m512i F(const uint32_t (&s)[4][256], __m512i x) {
    const __m512i byte = _mm512_set1_epi32(0xFF);
    const __m512i a = ShiftRight(x, 24);
    const __m512i b = _mm512_and_si512(ShiftRight(x, 16), byte);
    const __m512i c = _mm512_and_si512(ShiftRight(x, 8), byte);
    const __m512i d = _mm512_and_si512(x, byte);
    const __m512i sa = Gather(s[0], a);
    const __m512i sb = Gather(s[1], b);
    const __m512i sc = Gather(s[2], c);
    const __m512i sd = Gather(s[3], d);
    return _mm512_add_epi32(_mm512_xor_si512(_mm512_add_epi32(sa, sb), sc), sd);
}

// Sixteen rounds over kGroups registers of sixteen blocks; the groups are independent, so their
// gathers overlap. Lanes outside `mask` of the last group are neither read nor written.
template <std::size_t kGroups>
ZENTROVA_AVX512_INLINE void Rounds(const uint32_t (&order)[18], const uint32_t (&s)[4][256],
                                   uint32_t* left, uint32_t* right, __mmask16 lastMask) {
    __m512i l[kGroups];
    __m512i r[kGroups];
    for (std::size_t g = 0; g < kGroups; ++g) {
        const __mmask16 mask = g + 1 == kGroups ? lastMask : kAll;
        l[g] = _mm512_xor_si512(_mm512_maskz_loadu_epi32(mask, left + g * kLanes),
                                _mm512_set1_epi32(static_cast<int>(order[0])));
        r[g] = _mm512_maskz_loadu_epi32(mask, right + g * kLanes);
    }
    // 0x96 is the three-way exclusive or.
    for (int i = 1; i <= 16; i += 2) {
        const __m512i p1 = _mm512_set1_epi32(static_cast<int>(order[i]));
        const __m512i p2 = _mm512_set1_epi32(static_cast<int>(order[i + 1]));
        for (std::size_t g = 0; g < kGroups; ++g) {
            r[g] = _mm512_ternarylogic_epi32(r[g], F(s, l[g]), p1, 0x96);
        }
        for (std::size_t g = 0; g < kGroups; ++g) {
            l[g] = _mm512_ternarylogic_epi32(l[g], F(s, r[g]), p2, 0x96);
        }
    }
    const __m512i last = _mm512_set1_epi32(static_cast<int>(order[17]));
    for (std::size_t g = 0; g < kGroups; ++g) {
        const __mmask16 mask = g + 1 == kGroups ? lastMask : kAll;
        _mm512_mask_storeu_epi32(left + g * kLanes, mask, _mm512_xor_si512(r[g], last));
        _mm512_mask_storeu_epi32(right + g * kLanes, mask, l[g]);
    }
}

}  // namespace

ZENTROVA_AVX512 void RunAvx512(const uint32_t (&order)[18], const uint32_t (&s)[4][256],
                               uint32_t* left, uint32_t* right, std::size_t count) {
    std::size_t done = 0;
    for (; count - done >= 2 * kLanes; done += 2 * kLanes) {
        Rounds<2>(order, s, left + done, right + done, kAll);
    }
    const std::size_t rest = count - done;
    if (rest > kLanes) {
        Rounds<2>(order, s, left + done, right + done,
                  static_cast<__mmask16>((1u << (rest - kLanes)) - 1));
    } else if (rest > 0) {
        Rounds<1>(order, s, left + done, right + done, static_cast<__mmask16>((1u << rest) - 1));
    }
}

}  // namespace zentrova::blowfish_lanes

#endif
