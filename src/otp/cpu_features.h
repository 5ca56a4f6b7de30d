#pragma once
// What the processor offers the code paths chosen at run time (SHA, Blowfish), read once.
namespace zentrova {

struct CpuFeatures {
    bool bmi2 = false;
    bool sha = false;
    bool ssse3 = false;
    bool sse41 = false;
    // AVX-512 Foundation with the operating system saving its registers.
    bool avx512f = false;
};

// All false on processors other than x86-64.
const CpuFeatures& ProcessorFeatures();

}  // namespace zentrova
