#pragma once
// SHA-1, SHA-256 and SHA-512 as published in FIPS 180-4: streaming contexts and one-shot forms.
#include <cstddef>
#include <cstdint>

namespace zentrova {

constexpr std::size_t kSha1DigestSize = 20;
constexpr std::size_t kSha256DigestSize = 32;
constexpr std::size_t kSha512DigestSize = 64;

struct Sha1Context {
    uint32_t state[5];
    uint8_t block[64];
    std::size_t blockUsed;
    uint64_t bitLength;
};

struct Sha256Context {
    uint32_t state[8];
    uint8_t block[64];
    std::size_t blockUsed;
    uint64_t byteCount;  // bytes already compressed
};

struct Sha512Context {
    uint64_t state[8];
    uint8_t block[128];
    std::size_t blockUsed;
    uint64_t byteCount;  // bytes already compressed
};

void Sha1Init(Sha1Context& context);
void Sha1Update(Sha1Context& context, const void* data, std::size_t length);
void Sha1Final(Sha1Context& context, uint8_t out[kSha1DigestSize]);
void Sha1(const void* data, std::size_t length, uint8_t out[kSha1DigestSize]);

void Sha256Init(Sha256Context& context);
void Sha256Update(Sha256Context& context, const void* data, std::size_t length);
void Sha256Final(Sha256Context& context, uint8_t out[kSha256DigestSize]);
void Sha256(const void* data, std::size_t length, uint8_t out[kSha256DigestSize]);

void Sha512Init(Sha512Context& context);
void Sha512Update(Sha512Context& context, const void* data, std::size_t length);
void Sha512Final(Sha512Context& context, uint8_t out[kSha512DigestSize]);
void Sha512(const void* data, std::size_t length, uint8_t out[kSha512DigestSize]);

// The block code behind the functions above. kAuto (the default) takes the processor's SHA
// instructions for SHA-1 and SHA-256 and BMI2 rotations when it has them, else portable C++; the
// others force one variant so that tests check each on one machine. SetShaCode returns false,
// changing nothing, when the processor lacks the variant. Not meant to be switched while another
// thread hashes.
enum class ShaCode { kAuto, kPortable, kBmi2, kShaNi };
bool SetShaCode(ShaCode code);
// "portable", "bmi2" or "sha-ni": the variant in use, for reports.
const char* ShaCodeInUse();

}  // namespace zentrova
