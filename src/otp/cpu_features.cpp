#include "otp/cpu_features.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZENTROVA_CPU_X86 1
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

CpuFeatures ReadFeatures() {
    CpuFeatures features;
#if defined(ZENTROVA_CPU_X86) && defined(CPU_FEATURE_ACTIVE)
    // The C library read the processor's features when the program started, and "active" means
    // the operating system supports them too: asking costs nothing, while each CPUID instruction
    // traps to the hypervisor on a virtual machine (about 12 us on the machines we build on).
    features.bmi2 = CPU_FEATURE_ACTIVE(BMI2);
    features.sha = CPU_FEATURE_ACTIVE(SHA);
    features.ssse3 = CPU_FEATURE_ACTIVE(SSSE3);
    features.sse41 = CPU_FEATURE_ACTIVE(SSE4_1);
    features.avx512f = CPU_FEATURE_ACTIVE(AVX512F);
#elif defined(ZENTROVA_CPU_X86)
    // An older C library: the instructions that need no operating-system support only.
    unsigned eax, ebx, ecx, edx;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) {
        features.bmi2 = (ebx & (1u << 8)) != 0;
        features.sha = (ebx & (1u << 29)) != 0;
    }
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) {
        features.ssse3 = (ecx & (1u << 9)) != 0;
        features.sse41 = (ecx & (1u << 19)) != 0;
    }
#endif
    return features;
}

}  // namespace

const CpuFeatures& ProcessorFeatures() {
    static const CpuFeatures features = ReadFeatures();
    return features;
}

}  // namespace zentrova
