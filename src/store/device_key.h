#pragma once
// The protected store form's key material (docs/store-format.md, section 4.2): Argon2id over the
// PIN, the 256-bit device key kept in the key file outside the data directory, and the store key
// made of both.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "store/key_block.h"

namespace zentrova {

using DeviceKey = std::array<uint8_t, kDeviceKeyLength>;
using PinKey = std::array<uint8_t, 32>;

// Why a device key could not be had.
enum class DeviceKeyProblem : uint8_t {
    None = 0,
    Missing,     // no key file (or no sealed key on this chip): another computer, or it was removed
    Foreign,     // a device key is there but it is not the store's (deviceKeyId differs)
    Unreadable,  // the key file is there but not a 32-byte regular file readable by its owner
    WriteFailed,      // a new key file could not be created (errno says why)
    ChipLockedOut,    // the TPM refuses tries until its lockout recovery time has passed
    ChipWrongPin,     // the TPM refused the authorisation (it counted a wrong PIN)
    ChipUnavailable,  // no TPM could be reached through the TCTI
    ChipFailed,       // the TPM answered with another error
};

// $XDG_STATE_HOME/zentrova/device.key, else ~/.local/state/zentrova/device.key.
std::filesystem::path DefaultDeviceKeyFile();

// The key file's 32 bytes: Missing, Unreadable (also a symbolic link or a file that others may
// read or write) or None.
DeviceKeyProblem ReadDeviceKeyFile(const std::filesystem::path& file, DeviceKey& key);
// The existing key file's key, or a new random one written as a 0600 file (its folder made 0700);
// never over an existing file.
DeviceKeyProblem CreateOrReadDeviceKeyFile(const std::filesystem::path& file, DeviceKey& key);

// The first 16 bytes of SHA-256("zentrova device key id" || key).
std::array<uint8_t, kDeviceKeyIdLength> DeviceKeyId(const DeviceKey& key);

// Argon2id with the block's parameters and salt over the PIN text; false when libargon2 fails
// (memory).
bool DerivePinKey(std::string_view pin, const KeyBlock& block, PinKey& out);
// The first 20 bytes of HMAC-SHA-256(deviceKey, "zentrova store key" || pinKey).
std::array<uint8_t, 20> ProtectedStoreKey(const DeviceKey& deviceKey, const PinKey& pinKey);
// The TPM authorisation of the sealed device key: HMAC-SHA-256(pinKey, "zentrova tpm auth").
std::array<uint8_t, 32> TpmAuthValue(const PinKey& pinKey);

}  // namespace zentrova
