/*
 * Password-based encryption over libcrypto. ScryptCostAcceptable bounds a scrypt cost before
 * DeriveScrypt spends anything on it. SealAesGcm and OpenAesGcm run AES-256-GCM with a 32-byte
 * key, a 12-byte nonce and a 16-byte tag. Each cipher call makes its own context, which unique_ptr
 * frees on every path. Both GCM functions leave their output vector empty on failure, and
 * OpenAesGcm wipes whatever it deciphered before the tag check failed.
 */
#include "transfer/password_crypto.h"

#include <openssl/evp.h>

#include <memory>

#include "otp/secure_memory.h"

namespace zentrova {
namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext NewContext() {
    return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
}

// OpenSSL's update calls take int lengths, so larger spans are refused rather than truncated.
bool FitsInt(std::size_t size) {
    return size <= static_cast<std::size_t>(INT32_MAX);
}

}  // namespace

// The memory estimate is 128·r·N plus 128·r·p. logN 20, r 8, p 1 gives 2^30 + 1024, just over
// kMaxScryptMemory, so it is refused. logN 19 with the same r and p gives 2^29 + 1024 and passes.
bool ScryptCostAcceptable(const ScryptCost& cost) {
    if (cost.logN < 1 || cost.logN > kMaxScryptLogN || cost.r < 1 || cost.r > kMaxScryptR ||
        cost.p < 1 || cost.p > kMaxScryptP) {
        return false;
    }
    const uint64_t memory = 128ull * cost.r * (1ull << cost.logN) + 128ull * cost.r * cost.p;
    return memory <= kMaxScryptMemory;
}

bool DeriveScrypt(std::string_view password, std::span<const uint8_t> salt, const ScryptCost& cost,
                  std::span<uint8_t> out) {
    // The bounds are checked here as well, so libcrypto never sees a cost above them.
    if (!ScryptCostAcceptable(cost)) {
        return false;
    }
    // libcrypto's own bound must leave room for its bookkeeping beside the blocks.
    return EVP_PBE_scrypt(password.data(), password.size(), salt.data(), salt.size(),
                          1ull << cost.logN, cost.r, cost.p, kMaxScryptMemory + (1u << 20),
                          out.data(), out.size()) == 1;
}

bool SealAesGcm(std::span<const uint8_t> key, std::span<const uint8_t> nonce,
                std::span<const uint8_t> aad, std::span<const uint8_t> plaintext,
                std::vector<uint8_t>& ciphertext, std::span<uint8_t> tag) {
    if (key.size() != kGcmKeyBytes || nonce.size() != kGcmNonceBytes ||
        tag.size() != kGcmTagBytes || !FitsInt(aad.size()) || !FitsInt(plaintext.size())) {
        return false;
    }
    const CipherContext context = NewContext();
    // GCM output is as long as its input and Final writes nothing more. So the buffer is sized to
    // the plaintext, and Final is pointed just past its end.
    ciphertext.assign(plaintext.size(), 0);
    int length = 0;
    const bool sealed =
        context &&
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()),
                            nullptr) == 1 &&
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), nonce.data()) == 1 &&
        (aad.empty() || EVP_EncryptUpdate(context.get(), nullptr, &length, aad.data(),
                                          static_cast<int>(aad.size())) == 1) &&
        (plaintext.empty() ||
         EVP_EncryptUpdate(context.get(), ciphertext.data(), &length, plaintext.data(),
                           static_cast<int>(plaintext.size())) == 1) &&
        EVP_EncryptFinal_ex(context.get(), ciphertext.data() + plaintext.size(), &length) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag.size()),
                            tag.data()) == 1;
    if (!sealed) {
        // A partial ciphertext is never returned.
        ciphertext.clear();
    }
    return sealed;
}

bool OpenAesGcm(std::span<const uint8_t> key, std::span<const uint8_t> nonce,
                std::span<const uint8_t> aad, std::span<const uint8_t> ciphertext,
                std::span<const uint8_t> tag, std::vector<uint8_t>& plaintext) {
    // Cleared first, so every failure, early or late, leaves the output empty.
    plaintext.clear();
    if (key.size() != kGcmKeyBytes || nonce.size() != kGcmNonceBytes ||
        tag.size() != kGcmTagBytes || !FitsInt(aad.size()) || !FitsInt(ciphertext.size())) {
        return false;
    }
    const CipherContext context = NewContext();
    // Sixteen bytes of headroom beyond the ciphertext, trimmed off once the tag has matched.
    std::vector<uint8_t> opened(ciphertext.size() + 16, 0);
    uint8_t expected[kGcmTagBytes];
    // Copied because the tag-setting control call takes a non-const pointer.
    std::copy(tag.begin(), tag.end(), expected);
    int length = 0;
    int finalLength = 0;
    const bool authentic =
        context &&
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()),
                            nullptr) == 1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), nonce.data()) == 1 &&
        (aad.empty() || EVP_DecryptUpdate(context.get(), nullptr, &length, aad.data(),
                                          static_cast<int>(aad.size())) == 1) &&
        (ciphertext.empty() ||
         EVP_DecryptUpdate(context.get(), opened.data(), &length, ciphertext.data(),
                           static_cast<int>(ciphertext.size())) == 1) &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, sizeof expected, expected) == 1 &&
        EVP_DecryptFinal_ex(context.get(), opened.data() + ciphertext.size(), &finalLength) == 1;
    if (!authentic) {
        // Bytes deciphered before the tag check failed are wiped, not just dropped.
        Wipe(opened);
        return false;
    }
    // Only the ciphertext's length is plaintext, so the headroom is dropped.
    opened.resize(ciphertext.size());
    plaintext = std::move(opened);
    return true;
}

}  // namespace zentrova
