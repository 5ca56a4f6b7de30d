// SHA-1 and SHA-256 with the processor's SHA extensions.
#include "otp/sha_blocks.h"

#ifdef ZENTROVA_SHA_X86
#include <immintrin.h>

#include "otp/sha_rounds.h"

#define ZENTROVA_SHA_NI __attribute__((target("sha,sse4.1,ssse3")))
#define ZENTROVA_SHA_NI_INLINE inline __attribute__((always_inline, target("sha,sse4.1,ssse3")))

namespace zentrova::sha_blocks {
namespace {

// Group K of SHA-1's twenty groups of four rounds (sha1rnds4 each) over the message words in
// m[K % 4]. eIn carries e plus the words into the rounds; eOut keeps abcd as the next group's e.
// The schedule for the groups ahead is interleaved, as far as there are groups ahead.
template <int K>
ZENTROVA_SHA_NI_INLINE void Sha1Group(__m128i& abcd, __m128i& eIn, __m128i& eOut, __m128i* m) {
    if constexpr (K == 0) {
        eIn = _mm_add_epi32(eIn, m[0]);
    } else {
        eIn = _mm_sha1nexte_epu32(eIn, m[K % 4]);
    }
    eOut = abcd;
    if constexpr (K >= 3 && K <= 18) {
        m[(K + 1) % 4] = _mm_sha1msg2_epu32(m[(K + 1) % 4], m[K % 4]);
    }
    abcd = _mm_sha1rnds4_epu32(abcd, eIn, K / 5);  // the quarter picks function and constant
    if constexpr (K >= 1 && K <= 16) {
        m[(K + 3) % 4] = _mm_sha1msg1_epu32(m[(K + 3) % 4], m[K % 4]);
    }
    if constexpr (K >= 2 && K <= 17) {
        m[(K + 2) % 4] = _mm_xor_si128(m[(K + 2) % 4], m[K % 4]);
    }
}

// Group K of SHA-256's sixteen groups of four rounds (two sha256rnds2 each) over m[K % 4].
template <int K>
ZENTROVA_SHA_NI_INLINE void Sha256Group(__m128i& abef, __m128i& cdgh, __m128i* m) {
    __m128i words = _mm_add_epi32(
        m[K % 4], _mm_loadu_si128(reinterpret_cast<const __m128i*>(sha_rounds::kSha256K + 4 * K)));
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, words);
    if constexpr (K >= 3 && K <= 14) {
        m[(K + 1) % 4] =
            _mm_add_epi32(m[(K + 1) % 4], _mm_alignr_epi8(m[K % 4], m[(K + 3) % 4], 4));
        m[(K + 1) % 4] = _mm_sha256msg2_epu32(m[(K + 1) % 4], m[K % 4]);
    }
    words = _mm_shuffle_epi32(words, 0x0E);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, words);
    if constexpr (K >= 1 && K <= 12) {
        m[(K + 3) % 4] = _mm_sha256msg1_epu32(m[(K + 3) % 4], m[K % 4]);
    }
}

}  // namespace

// The state as abcd in one register (a in the top lane) and e in the top lane of another.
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
        // e alternates between two registers: one feeds a group, the other saves for the next.
        Sha1Group<0>(abcd, e0, e1, m);
        Sha1Group<1>(abcd, e1, e0, m);
        Sha1Group<2>(abcd, e0, e1, m);
        Sha1Group<3>(abcd, e1, e0, m);
        Sha1Group<4>(abcd, e0, e1, m);
        Sha1Group<5>(abcd, e1, e0, m);
        Sha1Group<6>(abcd, e0, e1, m);
        Sha1Group<7>(abcd, e1, e0, m);
        Sha1Group<8>(abcd, e0, e1, m);
        Sha1Group<9>(abcd, e1, e0, m);
        Sha1Group<10>(abcd, e0, e1, m);
        Sha1Group<11>(abcd, e1, e0, m);
        Sha1Group<12>(abcd, e0, e1, m);
        Sha1Group<13>(abcd, e1, e0, m);
        Sha1Group<14>(abcd, e0, e1, m);
        Sha1Group<15>(abcd, e1, e0, m);
        Sha1Group<16>(abcd, e0, e1, m);
        Sha1Group<17>(abcd, e1, e0, m);
        Sha1Group<18>(abcd, e0, e1, m);
        Sha1Group<19>(abcd, e1, e0, m);

        e0 = _mm_sha1nexte_epu32(e0, eSaved);
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

// The state as ABEF and CDGH, the operand order of sha256rnds2.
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
        Sha256Group<0>(abef, cdgh, m);
        Sha256Group<1>(abef, cdgh, m);
        Sha256Group<2>(abef, cdgh, m);
        Sha256Group<3>(abef, cdgh, m);
        Sha256Group<4>(abef, cdgh, m);
        Sha256Group<5>(abef, cdgh, m);
        Sha256Group<6>(abef, cdgh, m);
        Sha256Group<7>(abef, cdgh, m);
        Sha256Group<8>(abef, cdgh, m);
        Sha256Group<9>(abef, cdgh, m);
        Sha256Group<10>(abef, cdgh, m);
        Sha256Group<11>(abef, cdgh, m);
        Sha256Group<12>(abef, cdgh, m);
        Sha256Group<13>(abef, cdgh, m);
        Sha256Group<14>(abef, cdgh, m);
        Sha256Group<15>(abef, cdgh, m);

        abef = _mm_add_epi32(abef, abefSaved);
        cdgh = _mm_add_epi32(cdgh, cdghSaved);
    }
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

}  // namespace zentrova::sha_blocks
#endif
