#pragma once
// OpenSSL's libcrypto as an independent oracle for the store file: Blowfish-CBC from its "legacy"
// provider, SHA-1 and MD5. Tests only.
#include <cstdint>
#include <string_view>
#include <vector>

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

std::vector<uint8_t> FromHex(std::string_view hex);
std::vector<uint8_t> Bytes(std::string_view text);

}  // namespace zentrova::test
