#pragma once
// The key derivations and ciphers the exporters' encrypted files use, through OpenSSL's
// libcrypto (linked to this layer only), and the text encodings their fields are written in.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::transfer {

using Bytes = std::vector<uint8_t>;

// RFC 4648 base64 (standard alphabet; blanks and line ends ignored, '=' padding optional).
std::optional<Bytes> DecodeBase64(std::string_view text);
// Hexadecimal, either case; nothing for an odd length or another character.
std::optional<Bytes> DecodeHex(std::string_view text);

// PBKDF2 with HMAC-SHA1 (or HMAC-SHA256 when sha256 is set).
std::optional<Bytes> Pbkdf2(std::string_view password, const Bytes& salt, uint32_t iterations,
                            std::size_t length, bool sha256 = false);
// scrypt; nothing when the parameters ask for more than the bound this reader allows.
std::optional<Bytes> Scrypt(std::string_view password, const Bytes& salt, uint64_t n, uint64_t r,
                            uint64_t p, std::size_t length);

// AES-256-GCM (or 128/192 by key length): the plaintext when the tag fits, else nothing.
std::optional<Bytes> AesGcmDecrypt(const Bytes& key, const Bytes& nonce, const uint8_t* data,
                                   std::size_t length, const Bytes& tag);
// AES-CBC with PKCS#7 padding, key of 16, 24 or 32 bytes.
std::optional<Bytes> AesCbcDecrypt(const Bytes& key, const Bytes& iv, const uint8_t* data,
                                   std::size_t length);
// HMAC-SHA1 (sha256: HMAC-SHA256).
Bytes Hmac(const Bytes& key, const uint8_t* data, std::size_t length, bool sha256 = false);

}  // namespace zentrova::transfer
