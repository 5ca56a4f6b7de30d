/*
 * Rebuilds the store file from its layout alone, with OpenSSL doing every cryptographic step.
 * RunCipher drives the EVP interface for Blowfish in CBC or ECB mode with a zero IV, and aborts
 * the process unless the legacy provider is loaded. RunDigest and HMAC supply SHA-1, MD5 and
 * HMAC-SHA256. HandStoreKey and HandPinVerifier derive the store key and the PIN verifier.
 * WriteStoreByHand lays out the 188-byte header and the encrypted record frames, and
 * DecodeStoreByHand walks the same layout back.
 */
#include "support/store_oracle.h"

#include "support/openssl_oracle.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>

#include <cstdlib>
#include <memory>

namespace zentrova::test {
namespace {

void LoadProviders() {
    if (!LegacyProviderLoaded()) {
        ADD_FAILURE() << "OpenSSL's legacy provider is not available";
        // Without the legacy provider no Blowfish call can succeed, so the whole process stops
        // instead of failing every later check.
        std::abort();
    }
}

std::vector<uint8_t> RunCipher(const EVP_CIPHER* cipher, const std::vector<uint8_t>& key,
                               const std::vector<uint8_t>& input, bool encrypt, bool padding) {
    LoadProviders();
    // The unique_ptr frees the context on every return path, including the early failure return.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            EVP_CIPHER_CTX_free);
    const uint8_t iv[8] = {};
    // The cipher goes in first without a key, so the key length can be changed before the key and
    // zero IV are set.
    bool ok = context != nullptr && cipher != nullptr &&
              EVP_CipherInit_ex(context.get(), cipher, nullptr, nullptr, nullptr, encrypt) == 1 &&
              EVP_CIPHER_CTX_set_key_length(context.get(), static_cast<int>(key.size())) == 1 &&
              EVP_CipherInit_ex(context.get(), nullptr, nullptr, key.data(), iv, encrypt) == 1 &&
              EVP_CIPHER_CTX_set_padding(context.get(), padding ? 1 : 0) == 1;
    // Encrypting with padding adds 1 to 8 bytes, so 16 spare bytes always cover the final block.
    std::vector<uint8_t> out(input.size() + 16);
    int written = 0;
    int finalWritten = 0;
    ok = ok &&
         EVP_CipherUpdate(context.get(), out.data(), &written, input.data(),
                          static_cast<int>(input.size())) == 1 &&
         EVP_CipherFinal_ex(context.get(), out.data() + written, &finalWritten) == 1;
    // Decryption with padding also fails here when the last block's padding bytes do not check
    // out.
    if (!ok) {
        ADD_FAILURE() << "OpenSSL Blowfish failed";
        return {};
    }
    // Example: 15 bytes encrypted with padding give written 8 and finalWritten 8, so 16 bytes in
    // all.
    out.resize(static_cast<std::size_t>(written + finalWritten));
    return out;
}

std::vector<uint8_t> RunDigest(const EVP_MD* digest, const void* data, std::size_t length) {
    // The buffer is sized for the largest digest and shrunk to the real size: 20 bytes for SHA-1,
    // 16 for MD5.
    std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    if (EVP_Digest(data, length, out.data(), &size, digest, nullptr) != 1) {
        ADD_FAILURE() << "OpenSSL digest failed";
        return {};
    }
    out.resize(size);
    return out;
}

}  // namespace

std::vector<uint8_t> OpenSslBlowfishCbc(const std::vector<uint8_t>& key,
                                        const std::vector<uint8_t>& input, bool encrypt,
                                        bool padding) {
    LoadProviders();
    return RunCipher(EVP_bf_cbc(), key, input, encrypt, padding);
}

std::vector<uint8_t> OpenSslBlowfishEcb(const std::vector<uint8_t>& key,
                                        const std::vector<uint8_t>& block) {
    LoadProviders();
    return RunCipher(EVP_bf_ecb(), key, block, true, false);
}

std::vector<uint8_t> OpenSslSha1(const void* data, std::size_t length) {
    return RunDigest(EVP_sha1(), data, length);
}

std::vector<uint8_t> OpenSslMd5(const void* data, std::size_t length) {
    return RunDigest(EVP_md5(), data, length);
}

std::vector<uint8_t> OpenSslHmacSha256(const std::vector<uint8_t>& key, std::string_view data) {
    std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    // HMAC returns null on failure and otherwise writes the digest size into size.
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(),
             &size) == nullptr) {
        ADD_FAILURE() << "OpenSSL HMAC failed";
        return {};
    }
    out.resize(size);
    return out;
}

namespace {

// Writes the low `size` bytes of value, least significant first; out must already reach offset +
// size. Example: 0x0102 with size 2 gives 02 01.
void PutLittleEndian(std::vector<uint8_t>& out, std::size_t offset, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
        out[offset + static_cast<std::size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint64_t GetLittleEndian(const std::vector<uint8_t>& in, std::size_t offset, int size) {
    uint64_t value = 0;
    // Reads from the highest byte down, so each shift moves the bytes read earlier toward the top.
    for (int i = size - 1; i >= 0; --i) {
        value = (value << 8) | in[offset + static_cast<std::size_t>(i)];
    }
    return value;
}

}  // namespace

std::string DeviceText(const DeviceIdBytes& device) {
    std::string text;
    for (uint8_t byte : device) {
        // Stops at the first zero; an identifier with no zero byte contributes every byte.
        if (byte == 0) {
            break;
        }
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

std::vector<uint8_t> HandStoreKey(std::string_view pin, const DeviceIdBytes& device) {
    // The PIN bytes are followed directly by the device text, with no separator.
    const std::string input = std::string(pin) + DeviceText(device);
    return OpenSslSha1(input.data(), input.size());
}

std::vector<uint8_t> HandPinVerifier(std::string_view pin, const DeviceIdBytes& device) {
    const char text[] = "ZENTROVADB";
    // sizeof counts the terminating zero, so MD5 hashes 11 bytes. Its 16-byte result, encrypted
    // with padding, becomes 24 bytes, and only the first 16 of them are hashed.
    const std::vector<uint8_t> message = OpenSslMd5(text, sizeof text);
    const std::vector<uint8_t> encrypted =
        OpenSslBlowfishCbc(HandStoreKey(pin, device), message, true, true);
    return OpenSslSha1(encrypted.data(), 16);
}

std::vector<uint8_t> WriteStoreByHand(const HandMadeStore& store) {
    // Header layout: version at 0-1, pinEnabled at 2, verifier at 3-22, encrypted record key at
    // 23-38, a reserved byte at 39, record count at 40-43, store id at 44-59, reserved at 60-187.
    std::vector<uint8_t> file(188, 0);
    PutLittleEndian(file, 0, store.version, 2);
    file[2] = store.pinEnabled;
    // Version 0 is the legacy form, whose verifier is a plain SHA-1 of the PIN.
    const std::vector<uint8_t> verifier = store.version == 0
                                              ? OpenSslSha1(store.pin.data(), store.pin.size())
                                              : HandPinVerifier(store.pin, store.device);
    std::copy(verifier.begin(), verifier.end(), file.begin() + 3);
    const std::vector<uint8_t> keyCipher =
        OpenSslBlowfishCbc(HandStoreKey(store.pin, store.device), store.recordKey, true, true);
    // A 15-byte key plus one padding byte fills two blocks exactly, 16 bytes; a 16-byte key would
    // give 24 and overrun the field.
    EXPECT_EQ(keyCipher.size(), 16u);
    std::copy(keyCipher.begin(), keyCipher.end(), file.begin() + 23);
    file[39] = store.reservedFill;
    PutLittleEndian(file, 40, store.records.size(), 4);
    std::copy(store.storeId.begin(), store.storeId.end(), file.begin() + 44);
    std::fill(file.begin() + 60, file.begin() + 188, store.reservedFill);
    for (const TokenRecord& record : store.records) {
        // The record's in-memory bytes are encrypted as they are: 968 bytes are a whole number of
        // blocks, so padding adds a full 8 bytes, giving a 976-byte frame.
        const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
        const std::vector<uint8_t> frame = OpenSslBlowfishCbc(
            store.recordKey, std::vector<uint8_t>(bytes, bytes + sizeof record), true, true);
        // Each frame is a 4-byte little-endian length followed by the ciphertext.
        const std::size_t at = file.size();
        file.resize(at + 4);
        PutLittleEndian(file, at, frame.size(), 4);
        file.insert(file.end(), frame.begin(), frame.end());
    }
    return file;
}

std::optional<DecodedStore> DecodeStoreByHand(const std::vector<uint8_t>& file,
                                              std::string_view pin, const DeviceIdBytes& device) {
    if (file.size() < 188) {
        ADD_FAILURE() << "store of " << file.size() << " bytes has no header";
        return std::nullopt;
    }
    DecodedStore store;
    store.version = static_cast<uint16_t>(GetLittleEndian(file, 0, 2));
    store.pinEnabled = file[2];
    store.pinVerifier.assign(file.begin() + 3, file.begin() + 23);
    // 15 key bytes and one padding byte of value 1: OpenSSL's padding check accepts exactly that.
    store.recordKey =
        OpenSslBlowfishCbc(HandStoreKey(pin, device),
                           std::vector<uint8_t>(file.begin() + 23, file.begin() + 39), false, true);
    // The count stored in the header drives the loop, and any bytes left over are rejected after
    // it.
    store.tokenCount = static_cast<uint32_t>(GetLittleEndian(file, 40, 4));
    store.storeId.assign(file.begin() + 44, file.begin() + 60);
    std::size_t at = 188;
    for (uint32_t i = 0; i < store.tokenCount; ++i) {
        if (file.size() < at + 4) {
            ADD_FAILURE() << "frame " << i << " has no length";
            return std::nullopt;
        }
        const auto length = static_cast<uint32_t>(GetLittleEndian(file, at, 4));
        at += 4;
        if (file.size() < at + length) {
            ADD_FAILURE() << "frame " << i << " is cut short";
            return std::nullopt;
        }
        store.frameLengths.push_back(length);
        // A frame that fails to decrypt adds a test failure and yields an empty record.
        const std::vector<uint8_t> record =
            OpenSslBlowfishCbc(store.recordKey,
                               std::vector<uint8_t>(file.begin() + static_cast<long>(at),
                                                    file.begin() + static_cast<long>(at + length)),
                               false, true);
        store.records.emplace_back(record.begin(), record.end());
        at += length;
    }
    // Bytes after the last counted frame mean the count and the file disagree.
    if (at != file.size()) {
        ADD_FAILURE() << file.size() - at << " bytes after the last frame";
        return std::nullopt;
    }
    return store;
}

std::vector<uint8_t> Bytes(std::string_view text) {
    // Each character becomes one byte, with no terminator.
    return {text.begin(), text.end()};
}

}  // namespace zentrova::test
