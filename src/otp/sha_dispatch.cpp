// Which SHA block code runs: chosen once from the processor's features, or forced by SetShaCode.
#include <atomic>

#include "otp/sha.h"
#include "otp/sha_blocks.h"

#ifdef ZENTROVA_SHA_X86
#if __has_include(<sys/platform/x86.h>)
// The C library's header is C: GCC reads its _Bool in C++ too, clang needs it spelled bool.
#ifdef __clang__
#define _Bool bool
#endif
#include <sys/platform/x86.h>
#ifdef __clang__
#undef _Bool
#endif
#else
#include <cpuid.h>
#endif
#endif

namespace zentrova {
namespace {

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
#ifdef CPU_FEATURE_ACTIVE
    // The C library read the processor's features when the program started: asking it costs
    // nothing, while each CPUID instruction traps to the hypervisor on a virtual machine (about
    // 12 us, measured on the machines we build on).
    const bool bmi2 = CPU_FEATURE_ACTIVE(BMI2);
    const bool sha = CPU_FEATURE_ACTIVE(SHA);
    const bool ssse3 = CPU_FEATURE_ACTIVE(SSSE3);
    const bool sse41 = CPU_FEATURE_ACTIVE(SSE4_1);
#else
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
#endif
    switch (code) {
        case ShaCode::kBmi2:
            return bmi2;
        case ShaCode::kShaNi:
            // The SHA-NI table hashes SHA-512 with the BMI2 code.
            return bmi2 && sha && ssse3 && sse41;
        default:
            return true;
    }
}
#endif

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
std::atomic<const BlockFunctions*> activeFunctions{nullptr};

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

bool SetShaCode(ShaCode code) {
    const BlockFunctions* functions = Resolve(code);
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
