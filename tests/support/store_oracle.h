#pragma once
// OpenSSL's libcrypto as an independent oracle for the store file: Blowfish-CBC from its "legacy"
// provider, SHA-1 and MD5. Tests only.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/device_id.h"
#include "store/token_record.h"

namespace zentrova::test {

// Blowfish-CBC from a zero vector. With padding, OpenSSL appends p bytes of value p (1 to 8), the
// store's scheme; without it the input must be a multiple of 8 bytes. Aborts the test on failure.
std::vector<uint8_t> OpenSslBlowfishCbc(const std::vector<uint8_t>& key,
                                        const std::vector<uint8_t>& input, bool encrypt,
                                        bool padding);
// One Blowfish block in ECB mode.
std::vector<uint8_t> OpenSslBlowfishEcb(const std::vector<uint8_t>& key,
                                        const std::vector<uint8_t>& block);

std::vector<uint8_t> OpenSslSha1(const void* data, std::size_t length);
std::vector<uint8_t> OpenSslMd5(const void* data, std::size_t length);
std::vector<uint8_t> OpenSslHmacSha256(const std::vector<uint8_t>& key, std::string_view data);

// The store file written and read from its layout alone, with OpenSSL for every primitive:
// storeKey = SHA-1(PIN bytes, device text); verifier = SHA-1 of the first 16 bytes of
// BF-CBC(storeKey, MD5("ZENTROVADB" and its zero byte)), or SHA-1(PIN) in the legacy form;
// header of 188 bytes; frames of a 4-byte length and BF-CBC(recordKey, record).
struct HandMadeStore {
    std::string pin = "531864";
    DeviceIdBytes device{};
    uint16_t version = 2;
    uint8_t pinEnabled = 0;
    std::vector<uint8_t> recordKey = std::vector<uint8_t>(15, 0x3C);
    std::array<uint8_t, 16> storeId{};
    uint8_t reservedFill = 0;  // both reserved areas
    std::vector<TokenRecord> records;
};
std::vector<uint8_t> WriteStoreByHand(const HandMadeStore& store);

// The device text of an identifier: its bytes up to the first zero.
std::string DeviceText(const DeviceIdBytes& device);
std::vector<uint8_t> HandStoreKey(std::string_view pin, const DeviceIdBytes& device);
std::vector<uint8_t> HandPinVerifier(std::string_view pin, const DeviceIdBytes& device);

struct DecodedStore {
    uint16_t version = 0;
    uint8_t pinEnabled = 0;
    std::vector<uint8_t> pinVerifier;
    std::vector<uint8_t> recordKey;  // 15 bytes
    uint32_t tokenCount = 0;
    std::vector<uint8_t> storeId;
    std::vector<uint32_t> frameLengths;
    std::vector<std::string> records;  // 968 bytes each
};
// Decodes a whole store file; nothing (and a test failure) when it is not a complete store.
std::optional<DecodedStore> DecodeStoreByHand(const std::vector<uint8_t>& file,
                                              std::string_view pin, const DeviceIdBytes& device);

std::vector<uint8_t> Bytes(std::string_view text);

}  // namespace zentrova::test
