/*
 * Seals the device key under a TPM 2.0 chip through tpm2-tss and unseals it again. Each exported
 * call opens its own TpmSession and recreates the owner-hierarchy storage primary from a fixed
 * template. Seal then creates a keyed-hash object holding the key under the PIN-derived
 * authorisation; Unseal loads that object and unseals it. The primary's name is stored with the
 * sealed blobs, and a different name on a later call is reported as Foreign. The *ForCaller
 * wrappers turn plain C buffers into the C++ types, catch exceptions, wipe their copies and return
 * DeviceKeyProblem values as ints, and zentrova_tpm_module hands out a static table of them.
 */
#include "store/module/tpm_module.h"

#include <tss2/tss2_esys.h>
#include <tss2/tss2_mu.h>
#include <tss2/tss2_tctildr.h>

#include <cstdlib>
#include <cstring>
#include <exception>

#include "otp/secure_memory.h"
#include "store/tpm_seal.h"

namespace zentrova {
namespace {

// One ESAPI context on its TCTI, and the primary key of section 6.2, for one operation.
class TpmSession {
public:
    // A failed step leaves its pointer null, so Context() returns null and the destructor
    // finalises only what was set up. Every caller checks Context() before anything else.
    explicit TpmSession(const char* tcti) {
        // tpm2-tss logs a refused authorisation on standard error; the program says it in its own
        // words. A TSS2_LOG the user set stands.
        ::setenv("TSS2_LOG", "all+none", 0);
        if (Tss2_TctiLdr_Initialize(tcti, &tcti_) != TSS2_RC_SUCCESS) {
            // Reset so the destructor never finalises a context the loader did not hand out.
            tcti_ = nullptr;
            return;
        }
        if (Esys_Initialize(&context_, tcti_, nullptr) != TSS2_RC_SUCCESS) {
            context_ = nullptr;
        }
    }
    // The loaded object and the primary are flushed before the ESAPI context is finalised, because
    // their handles belong to that context.
    ~TpmSession() {
        for (ESYS_TR handle : {object_, primary_}) {
            if (handle != ESYS_TR_NONE && context_ != nullptr) {
                Esys_FlushContext(context_, handle);
            }
        }
        if (context_ != nullptr) {
            Esys_Finalize(&context_);
        }
        if (tcti_ != nullptr) {
            Tss2_TctiLdr_Finalize(&tcti_);
        }
    }
    TpmSession(const TpmSession&) = delete;
    TpmSession& operator=(const TpmSession&) = delete;

    ESYS_CONTEXT* Context() const { return context_; }

    // The storage primary (ECC P-256, AES-128-CFB, noDA) in the owner hierarchy and its name.
    bool CreatePrimary(std::array<uint8_t, kTpmNameLength>& name) {
        // An empty sensitive part and a fixed template give the same primary, and so the same
        // name, on each session until the owner hierarchy's seed changes. RESTRICTED with DECRYPT
        // makes it a storage parent, which Esys_Create in Seal and Esys_Load in Unseal need.
        TPM2B_SENSITIVE_CREATE sensitive{};
        TPM2B_PUBLIC templ{};
        TPMT_PUBLIC& area = templ.publicArea;
        area.type = TPM2_ALG_ECC;
        area.nameAlg = TPM2_ALG_SHA256;
        area.objectAttributes = TPMA_OBJECT_FIXEDTPM | TPMA_OBJECT_FIXEDPARENT |
                                TPMA_OBJECT_SENSITIVEDATAORIGIN | TPMA_OBJECT_USERWITHAUTH |
                                TPMA_OBJECT_NODA | TPMA_OBJECT_RESTRICTED | TPMA_OBJECT_DECRYPT;
        area.parameters.eccDetail.symmetric.algorithm = TPM2_ALG_AES;
        area.parameters.eccDetail.symmetric.keyBits.aes = 128;
        area.parameters.eccDetail.symmetric.mode.aes = TPM2_ALG_CFB;
        area.parameters.eccDetail.scheme.scheme = TPM2_ALG_NULL;
        area.parameters.eccDetail.curveID = TPM2_ECC_NIST_P256;
        area.parameters.eccDetail.kdf.scheme = TPM2_ALG_NULL;
        TPM2B_DATA outsideInfo{};
        TPML_PCR_SELECTION pcrs{};
        TPM2B_PUBLIC* outPublic = nullptr;
        TPM2B_CREATION_DATA* creationData = nullptr;
        TPM2B_DIGEST* creationHash = nullptr;
        TPMT_TK_CREATION* ticket = nullptr;
        // The owner hierarchy is authorised with a password session and no authorisation value set
        // on the context. A chip whose owner has a password therefore fails here, and callers
        // report ChipUnavailable.
        const TSS2_RC rc =
            Esys_CreatePrimary(context_, ESYS_TR_RH_OWNER, ESYS_TR_PASSWORD, ESYS_TR_NONE,
                               ESYS_TR_NONE, &sensitive, &templ, &outsideInfo, &pcrs, &primary_,
                               &outPublic, &creationData, &creationHash, &ticket);
        // The creation outputs are freed on both paths; only the handle in primary_ and its name
        // are used.
        Esys_Free(outPublic);
        Esys_Free(creationData);
        Esys_Free(creationHash);
        Esys_Free(ticket);
        if (rc != TSS2_RC_SUCCESS) {
            // Reset so the destructor does not flush a handle that was never created.
            primary_ = ESYS_TR_NONE;
            return false;
        }
        TPM2B_NAME* primaryName = nullptr;
        // A name of any size other than kTpmNameLength is refused rather than copied into the
        // fixed array. primary_ stays set, so the destructor still flushes it.
        if (Esys_TR_GetName(context_, primary_, &primaryName) != TSS2_RC_SUCCESS ||
            primaryName->size != kTpmNameLength) {
            Esys_Free(primaryName);
            return false;
        }
        std::memcpy(name.data(), primaryName->name, kTpmNameLength);
        Esys_Free(primaryName);
        return true;
    }

    // Both handles are public so Seal and Unseal can pass them to ESAPI. The destructor flushes
    // whichever is not ESYS_TR_NONE, so a failed create or load must reset it.
    ESYS_TR primary_ = ESYS_TR_NONE;
    ESYS_TR object_ = ESYS_TR_NONE;

private:
    TSS2_TCTI_CONTEXT* tcti_ = nullptr;
    ESYS_CONTEXT* context_ = nullptr;
};

// The TPM's own response code without the layer (ESAPI passes the TPM's codes through).
TSS2_RC TpmCode(TSS2_RC rc) {
    // Codes with a layer bit set (TCTI, ESAPI, marshalling) are kept whole. A TPM code, whose
    // layer is zero, keeps only its low 16 bits, so it compares directly against the TPM2_RC
    // constants.
    return rc & TSS2_RC_LAYER_MASK ? rc : rc & 0xFFFF;
}
bool IsFormatOne(TSS2_RC rc, TSS2_RC code) {
    // A format-one code carries a handle, session or parameter number above its low six error
    // bits. Masking to FMT1 plus those six bits compares only the error, so TPM2_RC_BAD_AUTH still
    // matches when it names a session.
    return (rc & TPM2_RC_FMT1) != 0 && (rc & (TPM2_RC_FMT1 | 0x3F)) == code;
}

// Asks for four properties starting at TPM2_PT_LOCKOUT_COUNTER, which in TPM numbering are the
// lockout counter, max auth fail, lockout interval and recovery. Only the ones returned are
// copied. If the query fails, lockout keeps the values it came in with.
void ReadLockout(ESYS_CONTEXT* context, TpmLockout& lockout) {
    TPMI_YES_NO more = TPM2_NO;
    TPMS_CAPABILITY_DATA* data = nullptr;
    if (Esys_GetCapability(context, ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE,
                           TPM2_CAP_TPM_PROPERTIES, TPM2_PT_LOCKOUT_COUNTER, 4, &more,
                           &data) != TSS2_RC_SUCCESS) {
        return;
    }
    const TPML_TAGGED_TPM_PROPERTY& list = data->data.tpmProperties;
    for (uint32_t i = 0; i < list.count; ++i) {
        const uint32_t value = list.tpmProperty[i].value;
        switch (list.tpmProperty[i].property) {
            case TPM2_PT_LOCKOUT_COUNTER:
                lockout.failures = value;
                break;
            case TPM2_PT_MAX_AUTH_FAIL:
                lockout.maxFailures = value;
                break;
            case TPM2_PT_LOCKOUT_INTERVAL:
                lockout.intervalSeconds = value;
                break;
            case TPM2_PT_LOCKOUT_RECOVERY:
                lockout.recoverySeconds = value;
                break;
            default:
                break;
        }
    }
    Esys_Free(data);
}

// Success of the TCTI loader and ESAPI initialisation is the whole test; no primary or object is
// created.
bool Available(const char* tcti) {
    TpmSession session(tcti);
    return session.Context() != nullptr;
}

// sealed.parentName is written by CreatePrimary before the object exists, so it may change even
// when ChipFailed is returned. sealedPublic and sealedPrivate are assigned only on success.
DeviceKeyProblem Seal(const char* tcti, const DeviceKey& key, const TpmAuth& auth,
                      SealedDeviceKey& sealed) {
    TpmSession session(tcti);
    if (session.Context() == nullptr || !session.CreatePrimary(sealed.parentName)) {
        return DeviceKeyProblem::ChipUnavailable;
    }
    TPM2B_SENSITIVE_CREATE sensitive{};
    // The sizes come from the fixed std::array types of auth and key, not from the caller.
    sensitive.sensitive.userAuth.size = static_cast<uint16_t>(auth.size());
    std::memcpy(sensitive.sensitive.userAuth.buffer, auth.data(), auth.size());
    sensitive.sensitive.data.size = static_cast<uint16_t>(key.size());
    std::memcpy(sensitive.sensitive.data.buffer, key.data(), key.size());
    TPM2B_PUBLIC templ{};
    templ.publicArea.type = TPM2_ALG_KEYEDHASH;
    templ.publicArea.nameAlg = TPM2_ALG_SHA256;
    // Not noDA: every wrong authorisation counts towards the chip's lockout.
    templ.publicArea.objectAttributes =
        TPMA_OBJECT_FIXEDTPM | TPMA_OBJECT_FIXEDPARENT | TPMA_OBJECT_USERWITHAUTH;
    // A keyed-hash object with a null scheme and no sign or decrypt attribute is a sealed data
    // object, whose data only Unseal returns.
    templ.publicArea.parameters.keyedHashDetail.scheme.scheme = TPM2_ALG_NULL;
    TPM2B_DATA outsideInfo{};
    TPML_PCR_SELECTION pcrs{};
    TPM2B_PRIVATE* outPrivate = nullptr;
    TPM2B_PUBLIC* outPublic = nullptr;
    TPM2B_CREATION_DATA* creationData = nullptr;
    TPM2B_DIGEST* creationHash = nullptr;
    TPMT_TK_CREATION* ticket = nullptr;
    const TSS2_RC rc =
        Esys_Create(session.Context(), session.primary_, ESYS_TR_PASSWORD, ESYS_TR_NONE,
                    ESYS_TR_NONE, &sensitive, &templ, &outsideInfo, &pcrs, &outPrivate, &outPublic,
                    &creationData, &creationHash, &ticket);
    // Wiped right after the command, so the key and authorisation copies leave the stack on every
    // return path.
    Wipe(sensitive);
    DeviceKeyProblem problem = DeviceKeyProblem::ChipFailed;
    if (rc == TSS2_RC_SUCCESS) {
        // The public area is kept in marshalled wire form. Unseal unmarshals it and requires every
        // byte to be consumed.
        uint8_t buffer[sizeof(TPMT_PUBLIC)];
        size_t length = 0;
        if (Tss2_MU_TPMT_PUBLIC_Marshal(&outPublic->publicArea, buffer, sizeof buffer, &length) ==
            TSS2_RC_SUCCESS) {
            sealed.sealedPublic.assign(buffer, buffer + length);
            sealed.sealedPrivate.assign(outPrivate->buffer, outPrivate->buffer + outPrivate->size);
            problem = DeviceKeyProblem::None;
        }
    }
    Esys_Free(outPrivate);
    Esys_Free(outPublic);
    Esys_Free(creationData);
    Esys_Free(creationHash);
    Esys_Free(ticket);
    return problem;
}

// The primary's name is compared first, so another chip's blob is reported as Foreign without
// being loaded. The load is authorised by the primary; only Esys_Unseal presents the PIN-derived
// authorisation, so a wrong PIN shows there.
DeviceKeyProblem Unseal(const char* tcti, const KeyBlock& block, const TpmAuth& auth,
                        DeviceKey& key, TpmLockout* lockout) {
    TpmSession session(tcti);
    std::array<uint8_t, kTpmNameLength> parentName{};
    if (session.Context() == nullptr || !session.CreatePrimary(parentName)) {
        return DeviceKeyProblem::ChipUnavailable;
    }
    if (parentName != std::to_array(block.tpmParentName)) {
        return DeviceKeyProblem::Foreign;  // another chip, or this one after a clear
    }
    TPM2B_PUBLIC inPublic{};
    size_t offset = 0;
    // The public part must unmarshal with no bytes left over, and the private part must fit
    // TPM2B_PRIVATE's buffer. Otherwise the blob is treated as Foreign before anything reaches the
    // chip.
    if (Tss2_MU_TPMT_PUBLIC_Unmarshal(block.sealedPublic.data(), block.sealedPublic.size(), &offset,
                                      &inPublic.publicArea) != TSS2_RC_SUCCESS ||
        offset != block.sealedPublic.size() ||
        block.sealedPrivate.size() > sizeof(TPM2B_PRIVATE::buffer)) {
        return DeviceKeyProblem::Foreign;
    }
    TPM2B_PRIVATE inPrivate{};
    inPrivate.size = static_cast<uint16_t>(block.sealedPrivate.size());
    std::memcpy(inPrivate.buffer, block.sealedPrivate.data(), block.sealedPrivate.size());
    TSS2_RC rc = Esys_Load(session.Context(), session.primary_, ESYS_TR_PASSWORD, ESYS_TR_NONE,
                           ESYS_TR_NONE, &inPrivate, &inPublic, &session.object_);
    if (rc != TSS2_RC_SUCCESS) {
        session.object_ = ESYS_TR_NONE;
        // The blob does not belong under this primary: another chip's (or damage).
        return IsFormatOne(TpmCode(rc), TPM2_RC_INTEGRITY) ? DeviceKeyProblem::Foreign
                                                           : DeviceKeyProblem::ChipFailed;
    }
    // The authorisation is attached to the object's handle, so the password session in Esys_Unseal
    // presents it.
    TPM2B_AUTH objectAuth{};
    objectAuth.size = static_cast<uint16_t>(auth.size());
    std::memcpy(objectAuth.buffer, auth.data(), auth.size());
    Esys_TR_SetAuth(session.Context(), session.object_, &objectAuth);
    Wipe(objectAuth);
    TPM2B_SENSITIVE_DATA* data = nullptr;
    rc = Esys_Unseal(session.Context(), session.object_, ESYS_TR_PASSWORD, ESYS_TR_NONE,
                     ESYS_TR_NONE, &data);
    DeviceKeyProblem problem = DeviceKeyProblem::ChipFailed;
    const TSS2_RC code = TpmCode(rc);
    // Returned data of any length other than the key's size leaves problem at ChipFailed and key
    // untouched. The returned buffer is wiped in both cases before it is freed.
    if (rc == TSS2_RC_SUCCESS) {
        if (data->size == key.size()) {
            std::memcpy(key.data(), data->buffer, key.size());
            problem = DeviceKeyProblem::None;
        }
        WipeBytes(data->buffer, data->size);
    } else if (code == TPM2_RC_LOCKOUT) {
        problem = DeviceKeyProblem::ChipLockedOut;
    } else if (IsFormatOne(code, TPM2_RC_AUTH_FAIL) || IsFormatOne(code, TPM2_RC_BAD_AUTH)) {
        problem = DeviceKeyProblem::ChipWrongPin;
    }
    Esys_Free(data);
    // Read after the attempt, so the counters include any failure it just added.
    if (lockout != nullptr) {
        ReadLockout(session.Context(), *lockout);
    }
    return problem;
}

// keyBytes and authBytes must each hold at least the size of DeviceKey and TpmAuth. each runs only
// on success, after the local copies are wiped. The pointers it receives point into the local
// sealed object and live only for the call.
int SealForCaller(const char* tcti, const uint8_t* keyBytes, const uint8_t* authBytes,
                  ZentrovaTpmSealed each, void* context) {
    DeviceKey key{};
    TpmAuth auth{};
    std::memcpy(key.data(), keyBytes, key.size());
    std::memcpy(auth.data(), authBytes, auth.size());
    SealedDeviceKey sealed;
    DeviceKeyProblem problem = DeviceKeyProblem::ChipFailed;
    try {
        problem = Seal(tcti, key, auth, sealed);
    } catch (const std::exception&) {
        // out of memory: ChipFailed
    }
    Wipe(key);
    Wipe(auth);
    if (problem == DeviceKeyProblem::None) {
        each(context, sealed.sealedPublic.data(), sealed.sealedPublic.size(),
             sealed.sealedPrivate.data(), sealed.sealedPrivate.size(), sealed.parentName.data());
    }
    return static_cast<int>(problem);
}

// counters is both input and output: its incoming values seed lockout, so fields the chip does not
// report come back unchanged. keyBytes is written only when problem is None.
int UnsealForCaller(const char* tcti, const uint8_t* sealedPublic, size_t publicLength,
                    const uint8_t* sealedPrivate, size_t privateLength, const uint8_t* parentName,
                    const uint8_t* authBytes, uint8_t* keyBytes, ZentrovaTpmLockout* counters) {
    DeviceKeyProblem problem = DeviceKeyProblem::ChipFailed;
    DeviceKey key{};
    TpmAuth auth{};
    std::memcpy(auth.data(), authBytes, auth.size());
    TpmLockout lockout;
    if (counters != nullptr) {
        lockout = {counters->failures, counters->maxFailures, counters->intervalSeconds,
                   counters->recoverySeconds};
    }
    try {
        KeyBlock block;
        std::memcpy(block.tpmParentName, parentName, kTpmNameLength);
        block.sealedPublic.assign(sealedPublic, sealedPublic + publicLength);
        block.sealedPrivate.assign(sealedPrivate, sealedPrivate + privateLength);
        problem = Unseal(tcti, block, auth, key, counters != nullptr ? &lockout : nullptr);
    } catch (const std::exception&) {
        // out of memory: ChipFailed
    }
    if (problem == DeviceKeyProblem::None) {
        std::memcpy(keyBytes, key.data(), key.size());
    }
    Wipe(key);
    Wipe(auth);
    if (counters != nullptr) {
        *counters = {lockout.failures, lockout.maxFailures, lockout.intervalSeconds,
                     lockout.recoverySeconds};
    }
    return static_cast<int>(problem);
}

int AvailableForCaller(const char* tcti) {
    return Available(tcti) ? 1 : 0;
}

}  // namespace
}  // namespace zentrova

// The module's only exported symbol. The table is a function-local static built once, so its
// address stays valid while the module is loaded.
extern "C" __attribute__((visibility("default"))) const void* zentrova_tpm_module() {
    static const ZentrovaTpmModule functions{zentrova::SealForCaller, zentrova::UnsealForCaller,
                                             zentrova::AvailableForCaller};
    return &functions;
}
