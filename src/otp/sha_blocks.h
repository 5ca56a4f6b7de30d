#pragma once
// The block functions behind sha.h, one set per code path, and the table that picks one at run
// time. Each consumes `blocks` whole blocks (64 bytes for SHA-1 and SHA-256, 128 for SHA-512)
// into the state. Not for use outside src/otp.
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZENTROVA_SHA_X86 1
#endif

namespace zentrova::sha_blocks {

using Sha32Blocks = void (*)(uint32_t* state, const uint8_t* p, std::size_t blocks);
using Sha64Blocks = void (*)(uint64_t* state, const uint8_t* p, std::size_t blocks);

void Sha1Portable(uint32_t* state, const uint8_t* p, std::size_t blocks);
void Sha256Portable(uint32_t* state, const uint8_t* p, std::size_t blocks);
void Sha512Portable(uint64_t* state, const uint8_t* p, std::size_t blocks);

#ifdef ZENTROVA_SHA_X86
// The portable rounds compiled for BMI2, whose three-operand rotations save moves.
void Sha1Bmi2(uint32_t* state, const uint8_t* p, std::size_t blocks);
void Sha256Bmi2(uint32_t* state, const uint8_t* p, std::size_t blocks);
void Sha512Bmi2(uint64_t* state, const uint8_t* p, std::size_t blocks);

// The processor's SHA extensions; SHA-512 has none on x86, so that path uses Sha512Bmi2.
void Sha1ShaNi(uint32_t* state, const uint8_t* p, std::size_t blocks);
void Sha256ShaNi(uint32_t* state, const uint8_t* p, std::size_t blocks);
#endif

// The selected path's functions (chosen on first use unless SetShaCode chose already).
void Sha1(uint32_t* state, const uint8_t* p, std::size_t blocks);
void Sha256(uint32_t* state, const uint8_t* p, std::size_t blocks);
void Sha512(uint64_t* state, const uint8_t* p, std::size_t blocks);

}  // namespace zentrova::sha_blocks
