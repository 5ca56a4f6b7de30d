#include <algorithm>
#include <cerrno>
#include <cstring>

#include "otp/md5.h"
#include "otp/secure_memory.h"
#include "otp/sha.h"
#include "store/blowfish.h"
#include "store/token_store.h"

namespace zentrova {
namespace {

// The verifier's fixed message: the 10 letters and their terminating zero byte.
constexpr char kVerifierText[] = "ZENTROVADB";
static_assert(sizeof kVerifierText == 11);

// A PIN longer than the 63 bytes of the PIN buffer counts as its first 63 bytes (cut at a
// character boundary) everywhere: in the key, in the verifier and in the buffer.
std::string_view PinText(std::string_view pin) {
    return CutAtCharacterBoundary(pin, kPinBufferSize - 1);
}

std::array<uint8_t, 20> LegacyPinVerifier(std::string_view pin) {
    std::array<uint8_t, 20> verifier{};
    Sha1(pin.data(), pin.size(), verifier.data());
    return verifier;
}

}  // namespace

void TokenStore::EnsureDeviceId() {
    if (!deviceId_.empty()) {
        return;
    }
    DeviceIdBytes bytes{};
    if (options_.deviceIdSource) {
        bytes = options_.deviceIdSource();
    }
    // The identifier is taken as text: it ends before its first zero byte. A failed service (all
    // zero) leaves the text empty, and the next call asks again.
    const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    deviceId_.assign(bytes.begin(), end);
    pinVerifier_.reset();
}

std::array<uint8_t, 20> TokenStore::StoreKey(std::string_view pin) {
    EnsureDeviceId();
    const std::string_view text = PinText(pin);
    if (keyBlock_.Protected()) {
        return DeriveProtectedKey(text);
    }
    Sha1Context context;
    Sha1Init(context);
    Sha1Update(context, text.data(), text.size());
    Sha1Update(context, deviceId_.data(), deviceId_.size());
    std::array<uint8_t, 20> key{};
    Sha1Final(context, key.data());
    return key;
}

const Blowfish& TokenStore::StoreKeyCipher(const std::array<uint8_t, 20>& storeKey) {
    if (!storeKeyCipher_ ||
        !ConstantTimeEqual(storeKeyCipherKey_.data(), storeKey.data(), storeKey.size())) {
        storeKeyCipher_.emplace(storeKey.data(), storeKey.size());
        storeKeyCipherKey_ = storeKey;
    }
    return *storeKeyCipher_;
}

std::array<uint8_t, 20> TokenStore::PinVerifier(std::string_view pin) {
    std::array<uint8_t, 20> key = StoreKey(pin);
    uint8_t message[Md5::kDigestSize];
    Md5().Hash(kVerifierText, sizeof kVerifierText, message);
    const std::vector<uint8_t> encrypted = StoreKeyCipher(key).EncryptCbc(message, sizeof message);
    std::array<uint8_t, 20> verifier{};
    // Of the 24 bytes only the first 16 enter the verifier.
    Sha1(encrypted.data(), 16, verifier.data());
    WipeBytes(key.data(), key.size());
    return verifier;
}

bool TokenStore::CheckPin(std::string_view text) {
    const std::string_view pin = PinText(text);
    const std::array<uint8_t, 20> verifier =
        header_.version != 0 ? PinVerifier(pin) : LegacyPinVerifier(pin);
    if (!ConstantTimeEqual(verifier.data(), header_.pinVerifier, sizeof header_.pinVerifier)) {
        return false;
    }
    AssignPin(pin);
    writeBackAllowed_ = true;
    if (needsPin_) {
        // Another program changed the PIN: the file read then is decrypted with the new one.
        needsPin_ = false;
        LoadRecords();
    }
    return true;
}

bool TokenStore::ChangePinAndSave(std::string_view text) {
    // SetPin writes the current form's header: a newer form is never rewritten as this one.
    if (NewerFormat()) {
        status_ = StoreStatus::WriteFailed;
        systemError_ = EROFS;
        return false;
    }
    std::string previousPin = pin_;
    ScopedWipe previousPinWipe(previousPin);
    const StoreHeader previousHeader = header_;
    const KeyBlock previousBlock = keyBlock_;
    SetPin(text);
    if (Save()) {
        return true;
    }
    if (LastSaveUnconfirmed()) {
        return false;  // the new PIN is in the file: it stays in force
    }
    AssignPin(previousPin);
    header_ = previousHeader;
    keyBlock_ = previousBlock;
    resealFailed_ = false;  // the previous PIN's sealing is in force again
    return false;
}

void TokenStore::SetPin(std::string_view text) {
    AssignPin(PinText(text));
    header_.pinEnabled = 1;
    ProtectNewPin();
    const std::array<uint8_t, 20> verifier = CurrentPinVerifier();
    std::memcpy(header_.pinVerifier, verifier.data(), verifier.size());
    // The verifier is now the current form, whatever the loaded header was.
    header_.version = WrittenVersion();
    unsaved_ = true;
}

}  // namespace zentrova
