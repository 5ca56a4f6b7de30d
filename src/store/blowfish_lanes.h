#pragma once
// Blowfish over many independent blocks at once, for the CBC code in blowfish.cpp. Block k is
// left[k] and right[k] (each half most significant byte first) and is replaced in place. Not for
// use outside src/store.
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZENTROVA_BLOWFISH_AVX512 1
#endif

namespace zentrova::blowfish_lanes {

#ifdef ZENTROVA_BLOWFISH_AVX512
// Sixteen blocks per register, their S-box entries fetched by gathers, two registers in flight.
// `order` is the P-array in the order the rounds take it: as scheduled to encrypt, reversed to
// decrypt. Only for a processor with AVX-512F.
void RunAvx512(const uint32_t (&order)[18], const uint32_t (&s)[4][256], uint32_t* left,
               uint32_t* right, std::size_t count);
#endif

}  // namespace zentrova::blowfish_lanes
