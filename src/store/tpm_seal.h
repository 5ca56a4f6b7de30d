#pragma once
// The device key of the protected store form sealed by the TPM 2.0 (docs/store-format.md,
// section 6.2), through tpm2-tss ESAPI in zentrova-tpm.so, opened by the first call (a missing
// module counts as an unavailable chip; TpmModuleProblem says why). The TCTI is $ZENTROVA_TCTI when
// set, else the kernel's resource manager, device:/dev/tpmrm0. The sealed object's authorisation
// comes from the PIN, so the chip's dictionary-attack protection counts every wrong PIN.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "store/device_key.h"
#include "store/key_block.h"

namespace zentrova {

using TpmAuth = std::array<uint8_t, 32>;

struct SealedDeviceKey {
    std::vector<uint8_t> sealedPublic;
    std::vector<uint8_t> sealedPrivate;
    std::array<uint8_t, kTpmNameLength> parentName{};
};

// What the chip says of its dictionary-attack protection.
struct TpmLockout {
    uint32_t failures = 0;         // wrong authorisations counted now
    uint32_t maxFailures = 0;      // the count at which the chip locks
    uint32_t intervalSeconds = 0;  // how long until one failure is forgotten
    uint32_t recoverySeconds = 0;  // lockout authorisation's own recovery time
    uint32_t TriesLeft() const { return failures >= maxFailures ? 0 : maxFailures - failures; }
};

// Seals key under the primary key of section 6.2 with auth as its authorisation.
DeviceKeyProblem TpmSealDeviceKey(const DeviceKey& key, const TpmAuth& auth,
                                  SealedDeviceKey& sealed);
// Unseals the block's device key with auth: ChipWrongPin (counted by the chip), ChipLockedOut,
// Foreign (another or a cleared chip), ChipUnavailable or ChipFailed. lockout, when given,
// receives the chip's counters after the try.
DeviceKeyProblem TpmUnsealDeviceKey(const KeyBlock& block, const TpmAuth& auth, DeviceKey& key,
                                    TpmLockout* lockout);
// Whether a TPM answers through the TCTI.
bool TpmAvailable();
// The TCTI in use: $ZENTROVA_TCTI, else device:/dev/tpmrm0.
const char* TpmTcti();
// Why zentrova-tpm.so could not be used (the loader's words, or where it was looked for); empty
// when it was loaded. Opens it when not yet done.
const std::string& TpmModuleProblem();

}  // namespace zentrova
