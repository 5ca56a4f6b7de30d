// Which SHA block code runs: chosen once from the processor's features, or forced by SetShaCode.
#include <atomic>

#include "otp/cpu_features.h"
#include "otp/sha.h"
#include "otp/sha_blocks.h"

namespace zentrova {
namespace {

// One matching set of block functions plus the name ShaCodeInUse reports. Switching swaps the
// whole set with one pointer store.
struct BlockFunctions {
    sha_blocks::Sha32Blocks sha1;
    sha_blocks::Sha32Blocks sha256;
    sha_blocks::Sha64Blocks sha512;
    const char* name;
};

constexpr BlockFunctions kPortable = {sha_blocks::Sha1Portable, sha_blocks::Sha256Portable,
                                      sha_blocks::Sha512Portable, "portable"};

#ifdef ZENTROVA_SHA_X86
constexpr BlockFunctions kBmi2 = {sha_blocks::Sha1Bmi2, sha_blocks::Sha256Bmi2,
                                  sha_blocks::Sha512Bmi2, "bmi2"};
constexpr BlockFunctions kShaNi = {sha_blocks::Sha1ShaNi, sha_blocks::Sha256ShaNi,
                                   sha_blocks::Sha512Bmi2, "sha-ni"};

bool CpuHas(ShaCode code) {
    const CpuFeatures& cpu = ProcessorFeatures();
    switch (code) {
        case ShaCode::kBmi2:
            return cpu.bmi2;
        case ShaCode::kShaNi:
            // The SHA-NI table hashes SHA-512 with the BMI2 code.
            return cpu.bmi2 && cpu.sha && cpu.ssse3 && cpu.sse41;
        // kAuto and kPortable need no processor feature.
        default:
            return true;
    }
}
#endif

// Null means the variant cannot run here, either for lack of processor features or because the
// build is not x86-64 with GCC or Clang.
const BlockFunctions* Resolve(ShaCode code) {
    switch (code) {
        case ShaCode::kPortable:
            return &kPortable;
#ifdef ZENTROVA_SHA_X86
        case ShaCode::kBmi2:
            return CpuHas(code) ? &kBmi2 : nullptr;
        case ShaCode::kShaNi:
            return CpuHas(code) ? &kShaNi : nullptr;
        case ShaCode::kAuto:
            // kAuto prefers SHA-NI, then BMI2, then the portable code.
            return CpuHas(ShaCode::kShaNi) ? &kShaNi : CpuHas(ShaCode::kBmi2) ? &kBmi2 : &kPortable;
#else
        case ShaCode::kAuto:
            return &kPortable;
        // A forced BMI2 or SHA-NI request on other builds has no code and is refused.
        default:
            return nullptr;
#endif
    }
    // Reached only for a value outside the enumerators.
    return nullptr;
}

// Constant-initialised, so hashing from another file's static initialiser is safe too.
std::atomic<const BlockFunctions*> activeFunctions{nullptr};

// Picks the kAuto set on first use, and keeps a set already stored by SetShaCode. Threads racing
// here each resolve kAuto and store the same pointer to a constant table.
const BlockFunctions& Active() {
    const BlockFunctions* functions = activeFunctions.load(std::memory_order_relaxed);
    if (functions == nullptr) {
        functions = Resolve(ShaCode::kAuto);
        activeFunctions.store(functions, std::memory_order_relaxed);
    }
    return *functions;
}

}  // namespace

namespace sha_blocks {

void Sha1(uint32_t* state, const uint8_t* p, std::size_t blocks) {
    Active().sha1(state, p, blocks);
}
void Sha256(uint32_t* state, const uint8_t* p, std::size_t blocks) {
    Active().sha256(state, p, blocks);
}
void Sha512(uint64_t* state, const uint8_t* p, std::size_t blocks) {
    Active().sha512(state, p, blocks);
}

}  // namespace sha_blocks

// A refused variant leaves the active set as it was; an accepted one takes effect from the next
// block call.
bool SetShaCode(ShaCode code) {
    const BlockFunctions* functions = Resolve(code);
    if (functions == nullptr) {
        return false;
    }
    activeFunctions.store(functions, std::memory_order_relaxed);
    return true;
}

// Calling this also fixes the kAuto choice if nothing was chosen yet.
const char* ShaCodeInUse() {
    return Active().name;
}

}  // namespace zentrova
