/*
 * Keeps the device key file and derives the protected store's keys from it and the PIN. Reading
 * accepts only an owner-only regular file of exactly the key length, opened without following
 * links; creation reads first and makes a random key only when the file is missing. Argon2id turns
 * the PIN into a PIN key; HMAC-SHA-256 joins the device key and PIN key into the 20-byte store key
 * and keys the TPM value with the PIN key alone; SHA-256 gives the key's identifier.
 */
#include "store/device_key.h"

#include <argon2.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "otp/hmac.h"
#include "otp/random.h"
#include "otp/secure_memory.h"
#include "otp/sha.h"
#include "store/data_directory.h"
#include "store/secret_file.h"

namespace zentrova {
namespace fs = std::filesystem;

namespace {

// A different label per purpose keeps the same key material from giving related outputs; each is
// hashed without its terminating zero.
constexpr char kDeviceKeyIdLabel[] = "zentrova device key id";
constexpr char kStoreKeyLabel[] = "zentrova store key";
constexpr char kTpmAuthLabel[] = "zentrova tpm auth";

}  // namespace

fs::path DefaultDeviceKeyFile() {
    return DefaultStateDirectory() / "device.key";
}

DeviceKeyProblem ReadDeviceKeyFile(const fs::path& file, DeviceKey& key) {
    // O_NOFOLLOW makes a symbolic link fail with an errno other than ENOENT, so it reports
    // Unreadable; O_NONBLOCK keeps a FIFO from blocking the open, and fstat then refuses it.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return errno == ENOENT ? DeviceKeyProblem::Missing : DeviceKeyProblem::Unreadable;
    }
    struct stat info {};
    // One spare byte shows a longer file: a 33-byte file reads 33 bytes, not the key length, and
    // is refused like a short one.
    uint8_t bytes[kDeviceKeyLength + 1];
    ssize_t got = -1;
    // Only a regular file that nobody else may read or change holds the key.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & 077) == 0) {
        got = ::read(fd, bytes, sizeof bytes);
    }
    ::close(fd);
    const bool read = got == static_cast<ssize_t>(kDeviceKeyLength);
    if (read) {
        std::memcpy(key.data(), bytes, key.size());
    }
    WipeBytes(bytes, sizeof bytes);
    return read ? DeviceKeyProblem::None : DeviceKeyProblem::Unreadable;
}

DeviceKeyProblem CreateOrReadDeviceKeyFile(const fs::path& file, DeviceKey& key) {
    // Only Missing leads on to creation, so an Unreadable file is never replaced.
    const DeviceKeyProblem existing = ReadDeviceKeyFile(file, key);
    if (existing != DeviceKeyProblem::Missing) {
        return existing;
    }
    if (!EnsureDataDirectory(file.parent_path())) {
        return DeviceKeyProblem::WriteFailed;
    }
    if (!RandomBytes(key.data(), key.size())) {
        return DeviceKeyProblem::WriteFailed;
    }
    const SecretFileResult written = WriteSecretFile(
        file, std::string_view(reinterpret_cast<const char*>(key.data()), key.size()), false);
    if (written.error == SecretFileError::Exists) {
        // Another program made it meanwhile: its key is the one.
        return ReadDeviceKeyFile(file, key);
    }
    if (!written.Ok()) {
        // The unsaved random key is wiped, and errno carries the write's system error for the
        // caller.
        WipeBytes(key.data(), key.size());
        errno = written.systemError;
        return DeviceKeyProblem::WriteFailed;
    }
    return DeviceKeyProblem::None;
}

std::array<uint8_t, kDeviceKeyIdLength> DeviceKeyId(const DeviceKey& key) {
    Sha256Context context;
    Sha256Init(context);
    Sha256Update(context, kDeviceKeyIdLabel, sizeof kDeviceKeyIdLabel - 1);
    Sha256Update(context, key.data(), key.size());
    uint8_t digest[kSha256DigestSize];
    Sha256Final(context, digest);
    std::array<uint8_t, kDeviceKeyIdLength> id{};
    std::memcpy(id.data(), digest, id.size());
    return id;
}

bool DerivePinKey(std::string_view pin, const KeyBlock& block, PinKey& out) {
    // The parameters and salt come from the key block, so the same PIN and block always give the
    // same PIN key.
    return argon2id_hash_raw(block.argon2Passes, block.argon2MemoryKiB, block.argon2Lanes,
                             pin.data(), pin.size(), block.argon2Salt, sizeof block.argon2Salt,
                             out.data(), out.size()) == ARGON2_OK;
}

std::array<uint8_t, 20> ProtectedStoreKey(const DeviceKey& deviceKey, const PinKey& pinKey) {
    // Label bytes followed by the 32 PIN key bytes; the HMAC output is cut to 20 bytes and the
    // message wiped, since it holds the PIN key.
    uint8_t message[sizeof kStoreKeyLabel - 1 + sizeof(PinKey)];
    std::memcpy(message, kStoreKeyLabel, sizeof kStoreKeyLabel - 1);
    std::memcpy(message + sizeof kStoreKeyLabel - 1, pinKey.data(), pinKey.size());
    std::array<uint8_t, 20> key{};
    HmacSha256(deviceKey.data(), deviceKey.size(), message, sizeof message, key.data(), key.size());
    WipeBytes(message, sizeof message);
    return key;
}

std::array<uint8_t, 32> TpmAuthValue(const PinKey& pinKey) {
    std::array<uint8_t, 32> auth{};
    HmacSha256(pinKey.data(), pinKey.size(), reinterpret_cast<const uint8_t*>(kTpmAuthLabel),
               sizeof kTpmAuthLabel - 1, auth.data(), auth.size());
    return auth;
}

}  // namespace zentrova
