/*
 * Computes reference digests, HMACs and RC4 output with OpenSSL, so tests can check the project's
 * own code against another implementation. It also offers hex conversion and random message and
 * piece-size helpers. Algorithms are fetched by name on each call and freed by unique_ptr
 * deleters. RC4 needs the legacy provider, which LegacyProviderLoaded loads once for the whole
 * process. When OpenSSL lacks or refuses an algorithm, the oracle adds a gtest failure and returns
 * an empty vector.
 */
#include "support/openssl_oracle.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>

#include <algorithm>
#include <memory>
#include <string>

namespace zentrova::test {

bool LegacyProviderLoaded() {
    // Loading the legacy provider replaces the implicit default one, so both are loaded.
    struct Providers {
        OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
        ~Providers() {
            if (legacy != nullptr) {
                OSSL_PROVIDER_unload(legacy);
            }
            if (standard != nullptr) {
                OSSL_PROVIDER_unload(standard);
            }
        }
    };
    // A function-local static is initialised once, on the first call, and the providers stay
    // loaded until the program exits.
    static const Providers providers;
    return providers.legacy != nullptr && providers.standard != nullptr;
}

namespace {

struct MdDeleter {
    void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};
struct CipherDeleter {
    void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};
struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// EVP_MD_fetch gives null for an unknown name, which callers test as !md.
std::unique_ptr<EVP_MD, MdDeleter> FetchDigest(std::string_view name) {
    return std::unique_ptr<EVP_MD, MdDeleter>(
        EVP_MD_fetch(nullptr, std::string(name).c_str(), nullptr));
}

}  // namespace

std::vector<uint8_t> OracleDigest(std::string_view name, const uint8_t* data, std::size_t length) {
    const auto md = FetchDigest(name);
    if (!md) {
        ADD_FAILURE() << "OpenSSL has no digest " << name;
        return {};
    }
    // Sized for the largest digest, then shrunk to the real length: 16 bytes for MD5, 32 for
    // SHA-256.
    std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int digestLength = 0;
    // Gives OpenSSL a non-null pointer for empty input, since data may be null when length is 0.
    static const uint8_t kNothing = 0;
    if (EVP_Digest(length == 0 ? &kNothing : data, length, digest.data(), &digestLength, md.get(),
                   nullptr) != 1) {
        ADD_FAILURE() << "EVP_Digest failed for " << name;
        return {};
    }
    digest.resize(digestLength);
    return digest;
}

std::vector<uint8_t> OracleHmac(std::string_view name, const uint8_t* key, std::size_t keyLength,
                                const uint8_t* data, std::size_t dataLength) {
    const auto md = FetchDigest(name);
    if (!md) {
        ADD_FAILURE() << "OpenSSL has no digest " << name;
        return {};
    }
    static const uint8_t kNothing = 0;
    std::vector<uint8_t> mac(EVP_MAX_MD_SIZE);
    unsigned int macLength = 0;
    // The same placeholder is used for an empty key and for empty data.
    if (HMAC(md.get(), keyLength == 0 ? &kNothing : key, static_cast<int>(keyLength),
             dataLength == 0 ? &kNothing : data, dataLength, mac.data(), &macLength) == nullptr) {
        ADD_FAILURE() << "HMAC failed for " << name;
        return {};
    }
    mac.resize(macLength);
    return mac;
}

std::vector<uint8_t> OracleRc4(const std::vector<uint8_t>& key, const std::vector<uint8_t>& data) {
    if (!LegacyProviderLoaded()) {
        ADD_FAILURE() << "OpenSSL's legacy provider (RC4) is not available";
        return {};
    }
    std::unique_ptr<EVP_CIPHER, CipherDeleter> cipher(EVP_CIPHER_fetch(nullptr, "RC4", nullptr));
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(EVP_CIPHER_CTX_new());
    // RC4 takes keys of any length, so the context is first set up with the cipher alone, then
    // given the key length, and only then given the key.
    if (!cipher || !context ||
        EVP_EncryptInit_ex2(context.get(), cipher.get(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_key_length(context.get(), static_cast<int>(key.size())) != 1 ||
        EVP_EncryptInit_ex2(context.get(), nullptr, key.data(), nullptr, nullptr) != 1) {
        ADD_FAILURE() << "OpenSSL refused an RC4 key of " << key.size() << " bytes";
        return {};
    }
    // RC4 writes exactly as many bytes as it reads. The buffer is trimmed to written, and empty
    // data skips the update, giving an empty result.
    std::vector<uint8_t> out(data.size() + 16);
    int written = 0;
    if (!data.empty() && EVP_EncryptUpdate(context.get(), out.data(), &written, data.data(),
                                           static_cast<int>(data.size())) != 1) {
        ADD_FAILURE() << "EVP_EncryptUpdate failed";
        return {};
    }
    out.resize(static_cast<std::size_t>(written));
    return out;
}

// Skips every non-hex character and pairs the digits that remain: "0A 1b" gives {0x0A, 0x1B}. An
// odd final digit is dropped and reported.
std::vector<uint8_t> OracleFromHex(std::string_view hex) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::vector<uint8_t> bytes;
    int high = -1;
    for (const char c : hex) {
        const int value = nibble(c);
        if (value < 0) {
            continue;  // spaces and separators as in the published tables
        }
        if (high < 0) {
            high = value;
        } else {
            bytes.push_back(static_cast<uint8_t>(high << 4 | value));
            high = -1;
        }
    }
    EXPECT_LT(high, 0) << "odd number of hex digits in " << hex;
    return bytes;
}

// Two lower-case digits per byte, so 0xAB becomes "ab".
std::string OracleToHex(const uint8_t* data, std::size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * length);
    for (std::size_t i = 0; i < length; ++i) {
        hex.push_back(kDigits[data[i] >> 4]);
        hex.push_back(kDigits[data[i] & 0x0F]);
    }
    return hex;
}

// Each byte is the low 8 bits of one 64-bit draw, so a given seed always yields the same message.
std::vector<uint8_t> RandomMessage(std::mt19937_64& random, std::size_t length) {
    std::vector<uint8_t> message(length);
    for (auto& byte : message) {
        byte = static_cast<uint8_t>(random());
    }
    return message;
}

// Splits length into piece sizes that sum to it exactly, with empty pieces mixed in, for feeding
// data to an incremental interface. A length of 0 yields {0}.
std::vector<std::size_t> RandomPieces(std::mt19937_64& random, std::size_t length) {
    std::vector<std::size_t> pieces;
    std::size_t left = length;
    while (left != 0) {
        // Mostly small pieces, sometimes empty ones, sometimes long runs past a block.
        std::size_t piece;
        switch (random() % 4) {
            case 0:
                piece = 0;
                break;
            case 1:
                piece = 1 + random() % 8;
                break;
            case 2:
                piece = 1 + random() % 70;
                break;
            default:
                piece = 1 + random() % 300;
                break;
        }
        // The clamp makes the last non-empty piece end exactly at length.
        piece = std::min(piece, left);
        pieces.push_back(piece);
        left -= piece;
    }
    // A final empty piece is always added, so every run ends with an empty update.
    pieces.push_back(0);
    return pieces;
}

}  // namespace zentrova::test
