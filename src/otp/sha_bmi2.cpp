// The portable SHA rounds compiled for processors with BMI2: its rorx rotates into a third
// register without touching the flags, which saves a move in nearly every round.
#include "otp/sha_blocks.h"

#ifdef ZENTROVA_SHA_X86
#include "otp/sha_rounds.h"

namespace zentrova::sha_blocks {

__attribute__((target("bmi2"))) void Sha1Bmi2(uint32_t* state, const uint8_t* p,
                                              std::size_t blocks) {
    sha_rounds::Sha1Blocks(state, p, blocks);
}

__attribute__((target("bmi2"))) void Sha256Bmi2(uint32_t* state, const uint8_t* p,
                                                std::size_t blocks) {
    sha_rounds::Sha2Blocks<sha_rounds::Sha256Shape>(state, p, blocks);
}

__attribute__((target("bmi2"))) void Sha512Bmi2(uint64_t* state, const uint8_t* p,
                                                std::size_t blocks) {
    sha_rounds::Sha2Blocks<sha_rounds::Sha512Shape>(state, p, blocks);
}

}  // namespace zentrova::sha_blocks
#endif
