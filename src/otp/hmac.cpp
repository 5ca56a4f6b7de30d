#include "otp/hmac.h"

#include <cstring>

#include "otp/sha.h"
#include "otp/wipe.h"

namespace zentrova {

namespace {

// The three SHA functions seen through one shape, so that HMAC is written once.
struct Sha1Traits {
    using Context = Sha1Context;
    static constexpr std::size_t kBlock = 64;
    static constexpr std::size_t kDigest = kSha1DigestSize;
    static void Init(Context& c) { Sha1Init(c); }
    static void Update(Context& c, const void* d, std::size_t n) { Sha1Update(c, d, n); }
    static void Final(Context& c, uint8_t* out) { Sha1Final(c, out); }
};

struct Sha256Traits {
    using Context = Sha256Context;
    static constexpr std::size_t kBlock = 64;
    static constexpr std::size_t kDigest = kSha256DigestSize;
    static void Init(Context& c) { Sha256Init(c); }
    static void Update(Context& c, const void* d, std::size_t n) { Sha256Update(c, d, n); }
    static void Final(Context& c, uint8_t* out) { Sha256Final(c, out); }
};

struct Sha512Traits {
    using Context = Sha512Context;
    static constexpr std::size_t kBlock = 128;
    static constexpr std::size_t kDigest = kSha512DigestSize;
    static void Init(Context& c) { Sha512Init(c); }
    static void Update(Context& c, const void* d, std::size_t n) { Sha512Update(c, d, n); }
    static void Final(Context& c, uint8_t* out) { Sha512Final(c, out); }
};

// Everything lives on the stack; key material is wiped before returning.
template <typename H>
std::size_t Hmac(const uint8_t* key, std::size_t keyLength, const uint8_t* data,
                 std::size_t dataLength, uint8_t* out, std::size_t outLength) {
    uint8_t pad[H::kBlock];
    typename H::Context context;

    // A key longer than the block is replaced by its digest; one of exactly the block size is
    // used unchanged.
    std::size_t used = keyLength;
    if (keyLength > H::kBlock) {
        H::Init(context);
        H::Update(context, key, keyLength);
        H::Final(context, pad);
        used = H::kDigest;
    } else if (keyLength != 0) {
        std::memcpy(pad, key, keyLength);
    }
    std::memset(pad + used, 0, H::kBlock - used);

    for (std::size_t i = 0; i < H::kBlock; ++i) {
        pad[i] ^= 0x36;
    }
    uint8_t inner[H::kDigest];
    H::Init(context);
    H::Update(context, pad, H::kBlock);
    H::Update(context, data, dataLength);
    H::Final(context, inner);

    for (std::size_t i = 0; i < H::kBlock; ++i) {
        pad[i] ^= 0x36 ^ 0x5C;
    }
    uint8_t mac[H::kDigest];
    H::Init(context);
    H::Update(context, pad, H::kBlock);
    H::Update(context, inner, H::kDigest);
    H::Final(context, mac);

    const std::size_t written = outLength < H::kDigest ? outLength : H::kDigest;
    if (written != 0) {
        std::memcpy(out, mac, written);
    }
    WipeBytes(&context, sizeof context);
    WipeBytes(pad, sizeof pad);
    WipeBytes(inner, sizeof inner);
    WipeBytes(mac, sizeof mac);
    return written;
}

}  // namespace

std::size_t HmacSha1(const uint8_t* key, std::size_t keyLength, const uint8_t* data,
                     std::size_t dataLength, uint8_t* out, std::size_t outLength) {
    return Hmac<Sha1Traits>(key, keyLength, data, dataLength, out, outLength);
}

std::size_t HmacSha256(const uint8_t* key, std::size_t keyLength, const uint8_t* data,
                       std::size_t dataLength, uint8_t* out, std::size_t outLength) {
    return Hmac<Sha256Traits>(key, keyLength, data, dataLength, out, outLength);
}

std::size_t HmacSha512(const uint8_t* key, std::size_t keyLength, const uint8_t* data,
                       std::size_t dataLength, uint8_t* out, std::size_t outLength) {
    return Hmac<Sha512Traits>(key, keyLength, data, dataLength, out, outLength);
}

}  // namespace zentrova
