#pragma once
// The C interface of zentrova-crypto.so, the key derivations and ciphers of other apps' export
// files and of our backups over libcrypto, which transfer/transfer_crypto.cpp opens at the first
// use (only imports, exports and backups need it). Plain C types only cross it, because
// zentrova-cli links its own C++ runtime. The caller checks every length before a call; the
// functions return 1 on success and 0 otherwise. The module fills the table itself.
#include <stddef.h>
#include <stdint.h>

extern "C" {

struct ZentrovaCryptoModule {
    // PBKDF2 with HMAC-SHA-1, or HMAC-SHA-256 when sha256 is nonzero.
    int (*pbkdf2)(const char* password, size_t passwordLength, const uint8_t* salt,
                  size_t saltLength, uint32_t iterations, int sha256, uint8_t* key,
                  size_t keyLength);
    // scrypt (RFC 7914), refused when it would need more than maxMemory bytes.
    int (*scrypt)(const char* password, size_t passwordLength, const uint8_t* salt,
                  size_t saltLength, uint64_t n, uint64_t r, uint64_t p, uint64_t maxMemory,
                  uint8_t* key, size_t keyLength);
    // AES-GCM with a 16-, 24- or 32-byte key and a 16-byte tag; out holds length + 16 bytes
    // (what OpenSSL asks for) and is used only when the tag is right.
    int (*aesGcmDecrypt)(const uint8_t* key, size_t keyLength, const uint8_t* nonce,
                         size_t nonceLength, const uint8_t* aad, size_t aadLength,
                         const uint8_t* data, size_t length, const uint8_t* tag, uint8_t* out);
    // AES-256-GCM with a 12-byte nonce; out holds length + 16 bytes, tag 16.
    int (*aesGcmEncrypt)(const uint8_t* key, const uint8_t* nonce, const uint8_t* aad,
                         size_t aadLength, const uint8_t* data, size_t length, uint8_t* out,
                         uint8_t* tag);
    // AES-CBC with PKCS#7 padding and a 16-byte IV; out holds length + 16 bytes, *outLength
    // is set to the bytes left after the padding.
    int (*aesCbcDecrypt)(const uint8_t* key, size_t keyLength, const uint8_t* iv,
                         const uint8_t* data, size_t length, uint8_t* out, size_t* outLength);
    // HMAC-SHA-1, or HMAC-SHA-256 when sha256 is nonzero; mac holds 64 bytes.
    int (*hmac)(int sha256, const uint8_t* key, size_t keyLength, const uint8_t* data,
                size_t length, uint8_t* mac, size_t* macLength);
};
}

inline constexpr const char* kZentrovaCryptoModuleFileName = "zentrova-crypto.so";
// The module's one entry point, const void* zentrova_crypto_module(void), whose result is its
// ZentrovaCryptoModule.
inline constexpr const char* kZentrovaCryptoModuleSymbol = "zentrova_crypto_module";
