// The protected store form (version 3 with an Argon2id key derivation) and the content flags of
// the key block: docs/store-format.md, sections 4.2 and 6.
#include <cerrno>
#include <cstring>

#include "otp/random.h"
#include "otp/secure_memory.h"
#include "store/device_key.h"
#include "store/token_store.h"
#include "store/tpm_seal.h"

namespace zentrova {

// Any protected derivation or any content flag needs the key block, which only
// kKeyBlockStoreVersion carries. An unprotected store with no flags is written in the original
// version.
uint16_t TokenStore::WrittenVersion() const {
    return keyBlock_.Protected() || keyBlock_.contentFlags != 0 ? kKeyBlockStoreVersion
                                                                : kOriginalStoreVersion;
}

// Wipes, then drops, the cached PIN, store key and device key. pinVerifier_ is dropped too,
// because it is computed from them.
void TokenStore::ForgetDerivation() {
    if (derivation_) {
        Wipe(derivation_->pin);
        Wipe(derivation_->storeKey);
        derivation_.reset();
    }
    if (deviceKey_) {
        Wipe(*deviceKey_);
        deviceKey_.reset();
    }
    pinVerifier_.reset();
}

DeviceKeyProblem TokenStore::ObtainDeviceKey() {
    // A cached device key is reused only while its id matches the block's, so a new block forces a
    // fresh read.
    if (deviceKey_ && DeviceKeyId(*deviceKey_) == std::to_array(keyBlock_.deviceKeyId)) {
        return DeviceKeyProblem::None;
    }
    // A chip-protected store gets its device key only by unsealing in DeriveProtectedKey, never
    // from this path.
    if (keyBlock_.derivation != KeyDerivation::Argon2KeyFile) {
        return DeviceKeyProblem::ChipUnavailable;
    }
    DeviceKey key{};
    ScopedWipe keyWipe(key);
    const DeviceKeyProblem problem = ReadDeviceKeyFile(options_.deviceKeyFile, key);
    if (problem != DeviceKeyProblem::None) {
        return problem;
    }
    // A key file that reads correctly but whose id differs from the block's is Foreign, and the
    // cached key is left as it was.
    if (DeviceKeyId(key) != std::to_array(keyBlock_.deviceKeyId)) {
        return DeviceKeyProblem::Foreign;
    }
    if (deviceKey_) {
        Wipe(*deviceKey_);
    }
    deviceKey_ = key;
    return DeviceKeyProblem::None;
}

// On failure this returns an all-zero array and keyProblem_ says why, so callers check
// keyProblem_, not the value. A cache hit needs the same block and the same PIN bytes;
// ConstantTimeEqual runs only after the lengths agree.
std::array<uint8_t, 20> TokenStore::DeriveProtectedKey(std::string_view pin) {
    if (derivation_ && derivation_->block == keyBlock_ && derivation_->pin.size() == pin.size() &&
        ConstantTimeEqual(derivation_->pin.data(), pin.data(), pin.size())) {
        keyProblem_ = DeviceKeyProblem::None;
        return derivation_->storeKey;
    }
    const bool tpm = keyBlock_.derivation == KeyDerivation::Argon2Tpm;
    if (!tpm) {
        // The key file first: without it no Argon2id is worth computing.
        keyProblem_ = ObtainDeviceKey();
        if (keyProblem_ != DeviceKeyProblem::None) {
            return {};
        }
    }
    PinKey pinKey{};
    ScopedWipe pinKeyWipe(pinKey);
    if (!DerivePinKey(pin, keyBlock_, pinKey)) {
        keyProblem_ = DeviceKeyProblem::ChipFailed;
        return {};
    }
    if (tpm) {
        // Every PIN not tried before goes to the chip, which counts the wrong ones.
        TpmAuth auth = TpmAuthValue(pinKey);
        DeviceKey key{};
        ScopedWipe authWipe(auth);
        ScopedWipe keyWipe(key);
        // Reset so counters from an earlier attempt are not reported with this one.
        chipLockout_ = TpmLockout{};
        keyProblem_ = TpmUnsealDeviceKey(keyBlock_, auth, key, &chipLockout_);
        // A successful unseal that yields a key with a different id is still Foreign: the sealed
        // key and the block's deviceKeyId must agree.
        if (keyProblem_ == DeviceKeyProblem::None &&
            DeviceKeyId(key) != std::to_array(keyBlock_.deviceKeyId)) {
            keyProblem_ = DeviceKeyProblem::Foreign;
        }
        if (keyProblem_ != DeviceKeyProblem::None) {
            return {};
        }
        if (deviceKey_) {
            Wipe(*deviceKey_);
        }
        deviceKey_ = key;
    }
    if (!derivation_) {
        // Built from a temporary: clang cannot default-construct a nested aggregate with member
        // initialisers through optional::emplace() while the enclosing class is incomplete.
        derivation_.emplace(ProtectedDerivation{});
        // Reserving kPinBufferSize and capping the copy at kPinBufferSize - 1 bytes means assign
        // never has to reallocate the PIN buffer.
        derivation_->pin.reserve(kPinBufferSize);
    }
    Wipe(derivation_->pin);
    derivation_->pin.assign(pin.data(), std::min(pin.size(), kPinBufferSize - 1));
    derivation_->block = keyBlock_;
    // By this point *deviceKey_ is set, either by ObtainDeviceKey or by the unseal above.
    derivation_->storeKey = ProtectedStoreKey(*deviceKey_, pinKey);
    return derivation_->storeKey;
}

// unsaved_ is set only on a real change, so setting the same flags again does not force a write.
void TokenStore::SetContentFlags(uint32_t flags) {
    if (keyBlock_.contentFlags != flags) {
        keyBlock_.contentFlags = flags;
        unsaved_ = true;
    }
}

uint32_t TokenStore::NeededContentFlags() const {
    uint32_t flags = 0;
    for (int32_t index = 0; index < GetTokenCount(); ++index) {
        if (const auto summary = GetSummary(index, SummaryFields::LabelSerialUserTypeCounter)) {
            flags |= ContentFlagsOf(summary->tokenType, summary->hashByte);
        }
    }
    // Without its flag a byte means nothing: reserved1 carried from an older writer, or a type
    // this store does not know.
    return flags & keyBlock_.contentFlags;
}

// A token whose summary cannot be read counts as SHA-1.
TokenHash TokenStore::HashOfToken(int32_t index) const {
    const auto summary = GetSummary(index, SummaryFields::LabelSerialUserTypeCounter);
    return summary ? HashOf(summary->tokenType, summary->hashByte, keyBlock_.contentFlags)
                   : TokenHash::Sha1;
}

void TokenStore::AddContentFlags(uint32_t flags) {
    const uint32_t added = flags & ~keyBlock_.contentFlags;
    if (added == 0) {
        return;
    }
    // When SHA-2 is switched on, every non-zero reserved1 that would now read as a hash choice is
    // cleared first. This keeps a byte left by an older writer from selecting SHA-256 or SHA-512.
    if ((added & kContentSha2) != 0) {
        for (int32_t index = 0; index < GetTokenCount(); ++index) {
            const auto summary = GetSummary(index, SummaryFields::LabelSerialUserTypeCounter);
            if (summary && summary->hashByte != 0 &&
                ContentFlagsOf(summary->tokenType, summary->hashByte) != 0) {
                MutableRecord(index)->reserved1 = 0;
            }
        }
    }
    SetContentFlags(keyBlock_.contentFlags | added);
}

// On a failed save the header and block are restored. errno is saved and restored around the
// rollback, so the caller sees Save's error.
bool TokenStore::ChangeFormAndSave(const KeyBlock& block) {
    const StoreHeader previousHeader = header_;
    const KeyBlock previousBlock = keyBlock_;
    keyBlock_ = block;
    // The cached verifier was computed with the old block's key, so it is dropped.
    pinVerifier_.reset();
    unsaved_ = true;
    if (Save()) {
        return true;
    }
    const int error = errno;
    header_ = previousHeader;
    keyBlock_ = previousBlock;
    pinVerifier_.reset();
    errno = error;
    return false;
}

void TokenStore::RememberDerivation(const KeyBlock& block, const PinKey& pinKey) {
    if (!derivation_) {
        derivation_.emplace(ProtectedDerivation{});
        derivation_->pin.reserve(kPinBufferSize);
    }
    Wipe(derivation_->pin);
    // Takes pin_, the PIN already assigned, as the cached PIN. *deviceKey_ must be set before this
    // is called.
    derivation_->pin.assign(pin_);
    derivation_->block = block;
    derivation_->storeKey = ProtectedStoreKey(*deviceKey_, pinKey);
}

// On success the block gets the new sealed blobs and the primary's name. On failure the block is
// unchanged and keyProblem_ says why.
bool TokenStore::SealForPin(KeyBlock& block, const PinKey& pinKey) {
    TpmAuth auth = TpmAuthValue(pinKey);
    ScopedWipe authWipe(auth);
    SealedDeviceKey sealed;
    keyProblem_ = TpmSealDeviceKey(*deviceKey_, auth, sealed);
    if (keyProblem_ != DeviceKeyProblem::None) {
        return false;
    }
    block.sealedPublic = std::move(sealed.sealedPublic);
    block.sealedPrivate = std::move(sealed.sealedPrivate);
    std::memcpy(block.tpmParentName, sealed.parentName.data(), sealed.parentName.size());
    return true;
}

void TokenStore::ProtectNewPin() {
    resealFailed_ = false;
    if (keyBlock_.derivation != KeyDerivation::Argon2Tpm) {
        return;  // the key file's key serves any PIN
    }
    // The sealed key's authorisation is the PIN's: sealed again for the new one, with the key
    // unsealed at the last opening.
    PinKey pinKey{};
    ScopedWipe pinKeyWipe(pinKey);
    KeyBlock block = keyBlock_;
    // Without a device key from an earlier unseal nothing can be sealed. resealFailed_ then
    // records that keyBlock_ still holds the previous PIN's sealing.
    if (!deviceKey_ || !DerivePinKey(pin_, block, pinKey) || !SealForPin(block, pinKey)) {
        resealFailed_ = true;
        return;
    }
    keyBlock_ = block;
    RememberDerivation(keyBlock_, pinKey);
}

bool TokenStore::ProtectAndSave(KeyDerivation derivation) {
    // The PIN is the input of the derivation, so a store without one cannot be protected.
    if (!IsPinEnabled()) {
        return false;
    }
    KeyBlock block;
    block.derivation = derivation;
    block.contentFlags = keyBlock_.contentFlags;
    block.argon2MemoryKiB = kArgon2MemoryKiB;
    block.argon2Passes = kArgon2Passes;
    block.argon2Lanes = kArgon2Lanes;
    // A fresh salt for each protection makes the PIN key differ from any earlier block's.
    if (!RandomBytes(block.argon2Salt, sizeof block.argon2Salt)) {
        errno = EIO;
        return SaveFailed(false);
    }
    DeviceKey key{};
    ScopedWipe keyWipe(key);
    keyProblem_ = DeviceKeyProblem::None;
    if (derivation == KeyDerivation::Argon2KeyFile) {
        keyProblem_ = CreateOrReadDeviceKeyFile(options_.deviceKeyFile, key);
    } else if (!RandomBytes(key.data(), key.size())) {
        keyProblem_ = DeviceKeyProblem::ChipFailed;
    }
    if (keyProblem_ != DeviceKeyProblem::None) {
        // WriteFailed keeps the errno left by writing the key file; every other problem reports
        // EACCES.
        if (keyProblem_ != DeviceKeyProblem::WriteFailed) {
            errno = EACCES;
        }
        return SaveFailed(false);
    }
    const auto id = DeviceKeyId(key);
    std::memcpy(block.deviceKeyId, id.data(), id.size());
    if (deviceKey_) {
        Wipe(*deviceKey_);
    }
    deviceKey_ = key;
    PinKey pinKey{};
    ScopedWipe pinKeyWipe(pinKey);
    if (!DerivePinKey(pin_, block, pinKey)) {
        keyProblem_ = DeviceKeyProblem::ChipFailed;
        errno = ENOMEM;
        return SaveFailed(false);
    }
    if (derivation == KeyDerivation::Argon2Tpm && !SealForPin(block, pinKey)) {
        errno = EACCES;
        return SaveFailed(false);
    }
    // The key just made serves the save: no second Argon2id, no unsealing.
    RememberDerivation(block, pinKey);
    return ChangeFormAndSave(block);
}

// A default KeyBlock is written as the unprotected form. Only the content flags carry over, so
// each token's reserved1 keeps its meaning.
bool TokenStore::UnprotectAndSave() {
    KeyBlock block;
    block.contentFlags = keyBlock_.contentFlags;
    return ChangeFormAndSave(block);
}

}  // namespace zentrova
