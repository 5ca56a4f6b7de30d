#pragma once
// The password-based encryption of the files tokens leave in: scrypt turns a password into a
// key, AES-256-GCM seals the content under it. Both come from OpenSSL's libcrypto.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zentrova {

// The cost of one scrypt derivation: N = 2^logN, block size r, parallelism p. Memory is about
// 128 * r * N bytes.
struct ScryptCost {
    uint8_t logN = 0;
    uint32_t r = 0;
    uint32_t p = 0;
    bool operator==(const ScryptCost&) const = default;
};

// The most a file may ask a reader to spend: a hostile header must not take the memory or hours.
inline constexpr uint8_t kMaxScryptLogN = 22;
inline constexpr uint32_t kMaxScryptR = 32;
inline constexpr uint32_t kMaxScryptP = 16;
inline constexpr uint64_t kMaxScryptMemory = 1ull << 30;

// Whether a cost is one the reader accepts (N at least 2, within the bounds above).
bool ScryptCostAcceptable(const ScryptCost& cost);

// Derives out.size() bytes from the password and salt. False when libcrypto refuses (a cost
// outside the bounds, no memory).
[[nodiscard]] bool DeriveScrypt(std::string_view password, std::span<const uint8_t> salt,
                                const ScryptCost& cost, std::span<uint8_t> out);

inline constexpr std::size_t kGcmKeyBytes = 32;
inline constexpr std::size_t kGcmNonceBytes = 12;
inline constexpr std::size_t kGcmTagBytes = 16;

// AES-256-GCM: ciphertext as long as the plaintext, and the 16-byte tag over it and aad.
[[nodiscard]] bool SealAesGcm(std::span<const uint8_t> key, std::span<const uint8_t> nonce,
                              std::span<const uint8_t> aad, std::span<const uint8_t> plaintext,
                              std::vector<uint8_t>& ciphertext, std::span<uint8_t> tag);
// The plaintext when the tag matches; false (and nothing in plaintext) otherwise.
[[nodiscard]] bool OpenAesGcm(std::span<const uint8_t> key, std::span<const uint8_t> nonce,
                              std::span<const uint8_t> aad, std::span<const uint8_t> ciphertext,
                              std::span<const uint8_t> tag, std::vector<uint8_t>& plaintext);

}  // namespace zentrova
