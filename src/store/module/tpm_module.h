#pragma once
// The C interface of zentrova-tpm.so, the TPM sealing of the protected store form (tpm2-tss and
// libcrypto through it), which the store layer opens only when a store is protected by the chip
// (store/tpm_seal.h says what the functions do). Plain C types only cross it, because
// zentrova-cli links its own C++ runtime. The module fills the table itself.
#include <stddef.h>
#include <stdint.h>

extern "C" {

// The chip's lockout counters, in the order of zentrova::TpmLockout.
struct ZentrovaTpmLockout {
    uint32_t failures;
    uint32_t maxFailures;
    uint32_t intervalSeconds;
    uint32_t recoverySeconds;
};

// Called once with the sealed object: the marshalled TPMT_PUBLIC, the contents of the
// TPM2B_PRIVATE and the primary's name (kTpmNameLength bytes).
typedef void (*ZentrovaTpmSealed)(void* context, const uint8_t* sealedPublic, size_t publicLength,
                                  const uint8_t* sealedPrivate, size_t privateLength,
                                  const uint8_t* parentName);

// The functions return zentrova::DeviceKeyProblem values. key is kDeviceKeyLength bytes, auth 32.
struct ZentrovaTpmModule {
    int (*seal)(const char* tcti, const uint8_t* key, const uint8_t* auth, ZentrovaTpmSealed each,
                void* context);
    int (*unseal)(const char* tcti, const uint8_t* sealedPublic, size_t publicLength,
                  const uint8_t* sealedPrivate, size_t privateLength, const uint8_t* parentName,
                  const uint8_t* auth, uint8_t* key, ZentrovaTpmLockout* lockout);
    int (*available)(const char* tcti);
};
}

inline constexpr const char* kZentrovaTpmModuleFileName = "zentrova-tpm.so";
// The module's one entry point, const void* zentrova_tpm_module(void), whose
// result is its ZentrovaTpmModule.
inline constexpr const char* kZentrovaTpmModuleSymbol = "zentrova_tpm_module";
