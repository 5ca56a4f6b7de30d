// zentrova-crypto.so: libcrypto linked here and nowhere else in the programs, so that only a
// start which reads or writes an export file or a backup maps it.
#include "transfer/module/crypto_module.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>

#include <string.h>

#include <climits>
#include <memory>

namespace zentrova {
namespace {

// Deleter for unique_ptr, so the cipher context is freed on every return path, including each
// short-circuited failure below.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// OpenSSL takes these lengths as int, and a larger size_t would wrap in the cast, so such a length
// is refused instead.
bool FitsInt(size_t length) {
    return length <= static_cast<size_t>(INT_MAX);
}

// AES of a 16-, 24- or 32-byte key; null for another length.
const EVP_CIPHER* AesCipher(size_t keyLength, bool gcm) {
    // The key length alone picks the AES variant; a null result makes each caller return 0.
    switch (keyLength) {
        case 16:
            return gcm ? EVP_aes_128_gcm() : EVP_aes_128_cbc();
        case 24:
            return gcm ? EVP_aes_192_gcm() : EVP_aes_192_cbc();
        case 32:
            return gcm ? EVP_aes_256_gcm() : EVP_aes_256_cbc();
        default:
            return nullptr;
    }
}

int Pbkdf2(const char* password, size_t passwordLength, const uint8_t* salt, size_t saltLength,
           uint32_t iterations, int sha256, uint8_t* key, size_t keyLength) {
    // Each length and the iteration count is checked before the int casts; any one that is too
    // large makes the derivation return 0.
    if (!FitsInt(passwordLength) || !FitsInt(saltLength) || !FitsInt(keyLength) ||
        iterations > INT_MAX) {
        return 0;
    }
    return PKCS5_PBKDF2_HMAC(password, static_cast<int>(passwordLength), salt,
                             static_cast<int>(saltLength), static_cast<int>(iterations),
                             sha256 != 0 ? EVP_sha256() : EVP_sha1(), static_cast<int>(keyLength),
                             key) == 1
               ? 1
               : 0;
}

int Scrypt(const char* password, size_t passwordLength, const uint8_t* salt, size_t saltLength,
           uint64_t n, uint64_t r, uint64_t p, uint64_t maxMemory, uint8_t* key, size_t keyLength) {
    // EVP_PBE_scrypt takes size_t lengths, so no int check is needed. It fails when N, r and p
    // would need more than maxMemory bytes.
    return EVP_PBE_scrypt(password, passwordLength, salt, saltLength, n, r, p, maxMemory, key,
                          keyLength) == 1
               ? 1
               : 0;
}

int AesGcmDecrypt(const uint8_t* key, size_t keyLength, const uint8_t* nonce, size_t nonceLength,
                  const uint8_t* aad, size_t aadLength, const uint8_t* data, size_t length,
                  const uint8_t* tag, uint8_t* out) {
    const EVP_CIPHER* cipher = AesCipher(keyLength, true);
    // A key length other than 16, 24 or 32, or an empty nonce, is refused before any context is
    // made.
    if (cipher == nullptr || nonceLength == 0 || !FitsInt(nonceLength) || !FitsInt(length) ||
        !FitsInt(aadLength)) {
        return 0;
    }
    CipherContext context(EVP_CIPHER_CTX_new());
    int written = 0;
    int final = 0;
    int aadWritten = 0;
    // The tag is copied because the GCM control call takes a non-const pointer; tag must hold 16
    // readable bytes.
    uint8_t tagCopy[16];
    for (size_t i = 0; i < sizeof tagCopy; ++i) {
        tagCopy[i] = tag[i];
    }
    // GCM needs this order. The cipher is set first without a key, then the nonce length, then key
    // and nonce, then aad with a null output, then the ciphertext. Only after that is the expected
    // tag set, and Final checks it.
    const bool opened =
        context && EVP_DecryptInit_ex(context.get(), cipher, nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceLength),
                            nullptr) == 1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key, nonce) == 1 &&
        (aadLength == 0 || EVP_DecryptUpdate(context.get(), nullptr, &aadWritten, aad,
                                             static_cast<int>(aadLength)) == 1) &&
        EVP_DecryptUpdate(context.get(), out, &written, data, static_cast<int>(length)) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, 16, tagCopy) == 1 &&
        EVP_DecryptFinal_ex(context.get(), out + written, &final) == 1;
    if (!opened) {
        // What was deciphered before the tag failed is not handed out, not even in memory.
        explicit_bzero(out, length + 16);
    }
    return opened ? 1 : 0;
}

int AesGcmEncrypt(const uint8_t* key, const uint8_t* nonce, const uint8_t* aad, size_t aadLength,
                  const uint8_t* data, size_t length, uint8_t* out, uint8_t* tag) {
    if (!FitsInt(length) || !FitsInt(aadLength)) {
        return 0;
    }
    CipherContext context(EVP_CIPHER_CTX_new());
    int written = 0;
    int final = 0;
    int aadWritten = 0;
    // This is fixed to AES-256 and a 12-byte nonce, so key must hold 32 bytes and nonce 12. The
    // tag can be read only after Final. An empty plaintext skips the update and still yields a tag
    // over the aad.
    return context &&
                   EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr,
                                      nullptr) == 1 &&
                   EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
                   EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key, nonce) == 1 &&
                   (aadLength == 0 || EVP_EncryptUpdate(context.get(), nullptr, &aadWritten, aad,
                                                        static_cast<int>(aadLength)) == 1) &&
                   (length == 0 || EVP_EncryptUpdate(context.get(), out, &written, data,
                                                     static_cast<int>(length)) == 1) &&
                   EVP_EncryptFinal_ex(context.get(), out + written, &final) == 1 &&
                   EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, 16, tag) == 1
               ? 1
               : 0;
}

int AesCbcDecrypt(const uint8_t* key, size_t keyLength, const uint8_t* iv, const uint8_t* data,
                  size_t length, uint8_t* out, size_t* outLength) {
    const EVP_CIPHER* cipher = AesCipher(keyLength, false);
    if (cipher == nullptr || !FitsInt(length)) {
        return 0;
    }
    CipherContext context(EVP_CIPHER_CTX_new());
    int written = 0;
    int final = 0;
    // Final checks and strips the PKCS#7 padding, and fails here on malformed padding. *outLength
    // sums both writes: 32 bytes whose last block ends in four padding bytes give 28.
    if (!context || EVP_DecryptInit_ex(context.get(), cipher, nullptr, key, iv) != 1 ||
        EVP_DecryptUpdate(context.get(), out, &written, data, static_cast<int>(length)) != 1 ||
        EVP_DecryptFinal_ex(context.get(), out + written, &final) != 1) {
        explicit_bzero(out, length + 16);  // nothing of a failed decipherment is handed out
        return 0;
    }
    *outLength = static_cast<size_t>(written + final);
    return 1;
}

int Hmac(int sha256, const uint8_t* key, size_t keyLength, const uint8_t* data, size_t length,
         uint8_t* mac, size_t* macLength) {
    unsigned int size = 0;
    // Only the key length needs the int check, because HMAC takes the data length as size_t. size
    // is at most 32, which fits the 64-byte mac buffer.
    if (!FitsInt(keyLength) ||
        HMAC(sha256 != 0 ? EVP_sha256() : EVP_sha1(), key, static_cast<int>(keyLength), data,
             length, mac, &size) == nullptr) {
        return 0;
    }
    *macLength = size;
    return 1;
}

}  // namespace
}  // namespace zentrova

// The one exported symbol. The table is built once, on the first call, and being static its
// address stays valid while the module is loaded. Initializers go by position, so their order must
// match the fields of ZentrovaCryptoModule.
extern "C" __attribute__((visibility("default"))) const void* zentrova_crypto_module() {
    static const ZentrovaCryptoModule functions{zentrova::Pbkdf2,        zentrova::Scrypt,
                                                zentrova::AesGcmDecrypt, zentrova::AesGcmEncrypt,
                                                zentrova::AesCbcDecrypt, zentrova::Hmac};
    return &functions;
}
