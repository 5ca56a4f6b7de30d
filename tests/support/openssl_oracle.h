#pragma once
// OpenSSL's libcrypto as an independent oracle for the OTP engine's primitives: digests, HMAC and
// RC4 (from the "legacy" provider), plus the random message splits the streaming checks use.
// Tests only.
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::test {

// Loads OpenSSL's "legacy" provider (RC4, Blowfish) beside the default one, once per process; they
// are unloaded at exit so that the leak checker sees nothing of them. False when either is missing.
bool LegacyProviderLoaded();

// name: an OpenSSL digest name, "SHA1", "SHA256", "SHA512" or "MD5". Fails the test and returns
// an empty vector when OpenSSL refuses.
std::vector<uint8_t> OracleDigest(std::string_view name, const uint8_t* data, std::size_t length);
std::vector<uint8_t> OracleHmac(std::string_view name, const uint8_t* key, std::size_t keyLength,
                                const uint8_t* data, std::size_t dataLength);
// The RC4 key stream XORed into data (key of 1 to 256 bytes).
std::vector<uint8_t> OracleRc4(const std::vector<uint8_t>& key, const std::vector<uint8_t>& data);

std::vector<uint8_t> OracleFromHex(std::string_view hex);
std::string OracleToHex(const uint8_t* data, std::size_t length);
inline std::string OracleToHex(const std::vector<uint8_t>& bytes) {
    return OracleToHex(bytes.data(), bytes.size());
}

std::vector<uint8_t> RandomMessage(std::mt19937_64& random, std::size_t length);
// Cuts `length` into consecutive pieces of random sizes (empty pieces included) that add up to it.
std::vector<std::size_t> RandomPieces(std::mt19937_64& random, std::size_t length);

}  // namespace zentrova::test
