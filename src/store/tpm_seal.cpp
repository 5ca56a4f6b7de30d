/*
 * Wraps the TPM module's seal, unseal and availability calls in functions that open the module
 * lazily through one function-local static, so whichever call comes first loads the shared library
 * and every later call reuses it. Every call passes the TCTI chosen by TpmTcti. If the module
 * could not be opened, sealing and unsealing return ChipUnavailable. Sealing hands the module a
 * callback whose context is the caller's SealedDeviceKey. Unsealing copies the caller's lockout
 * counters into the module's own struct and copies them back afterwards.
 */
#include "store/tpm_seal.h"

#include <cstdlib>
#include <cstring>

#include "otp/program_module.h"
#include "store/module/tpm_module.h"

namespace zentrova {
namespace {

// zentrova-tpm.so, opened by the first use (tpm2-tss is mapped only for a chip-protected store).
const OpenedModule<ZentrovaTpmModule>& Module() {
    // A function-local static is initialised once, even when first calls run concurrently, so the
    // module is opened at most once per process and a failed open is remembered rather than
    // retried.
    static const auto module =
        OpenModule<ZentrovaTpmModule>(kZentrovaTpmModuleFileName, kZentrovaTpmModuleSymbol);
    return module;
}

// The module calls this with the sealed blobs, and context is the SealedDeviceKey passed to seal.
// parentName must supply at least kTpmNameLength bytes, because that fixed count is copied.
void KeepSealed(void* context, const uint8_t* sealedPublic, size_t publicLength,
                const uint8_t* sealedPrivate, size_t privateLength, const uint8_t* parentName) {
    auto& sealed = *static_cast<SealedDeviceKey*>(context);
    sealed.sealedPublic.assign(sealedPublic, sealedPublic + publicLength);
    sealed.sealedPrivate.assign(sealedPrivate, sealedPrivate + privateLength);
    std::memcpy(sealed.parentName.data(), parentName, sealed.parentName.size());
}

}  // namespace

const char* TpmTcti() {
    const char* configured = std::getenv("ZENTROVA_TCTI");
    // An empty variable counts as unset, so ZENTROVA_TCTI set to nothing falls back to the
    // resource manager.
    return configured != nullptr && *configured != '\0' ? configured : "device:/dev/tpmrm0";
}

const std::string& TpmModuleProblem() {
    return Module().problem;
}

bool TpmAvailable() {
    const ZentrovaTpmModule* tpm = Module().functions;
    return tpm != nullptr && tpm->available(TpmTcti()) != 0;
}

DeviceKeyProblem TpmSealDeviceKey(const DeviceKey& key, const TpmAuth& auth,
                                  SealedDeviceKey& sealed) {
    const ZentrovaTpmModule* tpm = Module().functions;
    if (tpm == nullptr) {
        return DeviceKeyProblem::ChipUnavailable;
    }
    return static_cast<DeviceKeyProblem>(
        tpm->seal(TpmTcti(), key.data(), auth.data(), KeepSealed, &sealed));
}

DeviceKeyProblem TpmUnsealDeviceKey(const KeyBlock& block, const TpmAuth& auth, DeviceKey& key,
                                    TpmLockout* lockout) {
    const ZentrovaTpmModule* tpm = Module().functions;
    if (tpm == nullptr) {
        return DeviceKeyProblem::ChipUnavailable;
    }
    // Stays zeroed when no lockout is given, and the module then receives a null pointer instead
    // of it.
    ZentrovaTpmLockout counters{};
    if (lockout != nullptr) {
        counters = {lockout->failures, lockout->maxFailures, lockout->intervalSeconds,
                    lockout->recoverySeconds};
    }
    // The module's integer result is taken directly as a DeviceKeyProblem value.
    const auto problem = static_cast<DeviceKeyProblem>(
        tpm->unseal(TpmTcti(), block.sealedPublic.data(), block.sealedPublic.size(),
                    block.sealedPrivate.data(), block.sealedPrivate.size(), block.tpmParentName,
                    auth.data(), key.data(), lockout != nullptr ? &counters : nullptr));
    // The counters are written back whatever the outcome, so a wrong PIN still reports the chip's
    // raised failure count.
    if (lockout != nullptr) {
        *lockout = {counters.failures, counters.maxFailures, counters.intervalSeconds,
                    counters.recoverySeconds};
    }
    return problem;
}

}  // namespace zentrova
