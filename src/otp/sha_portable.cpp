// The SHA block code for any processor.
#include "otp/sha_blocks.h"
#include "otp/sha_rounds.h"

namespace zentrova::sha_blocks {

// Passes the work to the shared rounds: five state words, and each block is 64 bytes.
void Sha1Portable(uint32_t* state, const uint8_t* p, std::size_t blocks) {
    sha_rounds::Sha1Blocks(state, p, blocks);
}

// Eight 32-bit state words, with 64 rounds per 64-byte block.
void Sha256Portable(uint32_t* state, const uint8_t* p, std::size_t blocks) {
    sha_rounds::Sha2Blocks<sha_rounds::Sha256Shape>(state, p, blocks);
}

// Eight 64-bit state words, with 80 rounds per 128-byte block.
void Sha512Portable(uint64_t* state, const uint8_t* p, std::size_t blocks) {
    sha_rounds::Sha2Blocks<sha_rounds::Sha512Shape>(state, p, blocks);
}

}  // namespace zentrova::sha_blocks
