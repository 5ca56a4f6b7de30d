#include "support/store_oracle.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>

#include <cstdlib>
#include <memory>

namespace zentrova::test {
namespace {

// Blowfish lives in the legacy provider; loading it replaces the implicit default, so both are
// loaded, once, for the life of the test program.
void LoadProviders() {
    static const bool loaded = [] {
        return OSSL_PROVIDER_load(nullptr, "legacy") != nullptr &&
               OSSL_PROVIDER_load(nullptr, "default") != nullptr;
    }();
    if (!loaded) {
        ADD_FAILURE() << "OpenSSL's legacy provider is not available";
        std::abort();
    }
}

std::vector<uint8_t> RunCipher(const EVP_CIPHER* cipher, const std::vector<uint8_t>& key,
                               const std::vector<uint8_t>& input, bool encrypt, bool padding) {
    LoadProviders();
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            EVP_CIPHER_CTX_free);
    const uint8_t iv[8] = {};
    bool ok = context != nullptr && cipher != nullptr &&
              EVP_CipherInit_ex(context.get(), cipher, nullptr, nullptr, nullptr, encrypt) == 1 &&
              EVP_CIPHER_CTX_set_key_length(context.get(), static_cast<int>(key.size())) == 1 &&
              EVP_CipherInit_ex(context.get(), nullptr, nullptr, key.data(), iv, encrypt) == 1 &&
              EVP_CIPHER_CTX_set_padding(context.get(), padding ? 1 : 0) == 1;
    std::vector<uint8_t> out(input.size() + 16);
    int written = 0;
    int finalWritten = 0;
    ok = ok &&
         EVP_CipherUpdate(context.get(), out.data(), &written, input.data(),
                          static_cast<int>(input.size())) == 1 &&
         EVP_CipherFinal_ex(context.get(), out.data() + written, &finalWritten) == 1;
    if (!ok) {
        ADD_FAILURE() << "OpenSSL Blowfish failed";
        return {};
    }
    out.resize(static_cast<std::size_t>(written + finalWritten));
    return out;
}

std::vector<uint8_t> RunDigest(const EVP_MD* digest, const void* data, std::size_t length) {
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
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(),
             &size) == nullptr) {
        ADD_FAILURE() << "OpenSSL HMAC failed";
        return {};
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> FromHex(std::string_view hex) {
    std::vector<uint8_t> out;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int high = nibble(hex[i]);
        const int low = nibble(hex[i + 1]);
        if (high < 0 || low < 0) {
            ADD_FAILURE() << "bad hex text " << hex;
            return {};
        }
        out.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return out;
}

std::vector<uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

}  // namespace zentrova::test
