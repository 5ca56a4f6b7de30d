#pragma once
// MD5 (RFC 1321), which the store and the installer use to derive keys from texts.
#include <cstddef>
#include <cstdint>

namespace zentrova {

class Md5 {
public:
    static constexpr std::size_t kDigestSize = 16;

    Md5();
    // Wipes what is left of a message that was never finished.
    ~Md5();

    // Hashes one whole message into out: Update, then Final.
    void Hash(const void* data, std::size_t length, uint8_t out[kDigestSize]);

    // Final wipes the message's traces and leaves the object ready for the next message.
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
