#pragma once
// MD5 (RFC 1321) behind the small HashAlgorithm interface that the store and installer use.
#include <cstddef>
#include <cstdint>

namespace zentrova {

class HashAlgorithm {
public:
    virtual ~HashAlgorithm() = default;
    virtual std::size_t DigestSize() const = 0;
    // Hashes one whole message into out (DigestSize() bytes).
    virtual void Hash(const void* data, std::size_t length, uint8_t* out) = 0;
};

class Md5 final : public HashAlgorithm {
public:
    static constexpr std::size_t kDigestSize = 16;

    Md5();
    std::size_t DigestSize() const override { return kDigestSize; }
    // Update then Final; Final leaves the object ready for the next message.
    void Hash(const void* data, std::size_t length, uint8_t* out) override;

    void Update(const void* data, std::size_t length);
    void Final(uint8_t out[kDigestSize]);

private:
    void Reset();
    uint32_t state_[4];
    uint8_t block_[64];
    std::size_t blockUsed_;
    uint64_t bitLength_;
};

}  // namespace zentrova
