#pragma once
// HMAC (RFC 2104) over SHA-1, SHA-256 and SHA-512. Each writes min(outLength, digest size) bytes
// of the MAC to out and returns how many it wrote. Empty keys and empty data are valid.
#include <cstddef>
#include <cstdint>

namespace zentrova {

std::size_t HmacSha1(const uint8_t* key, std::size_t keyLength, const uint8_t* data,
                     std::size_t dataLength, uint8_t* out, std::size_t outLength);
std::size_t HmacSha256(const uint8_t* key, std::size_t keyLength, const uint8_t* data,
                       std::size_t dataLength, uint8_t* out, std::size_t outLength);
std::size_t HmacSha512(const uint8_t* key, std::size_t keyLength, const uint8_t* data,
                       std::size_t dataLength, uint8_t* out, std::size_t outLength);

}  // namespace zentrova
