/*
 * Computes HMAC over the three SHA functions with one template. ShaTraits binds a context type,
 * the block and digest sizes, and the init, update and final functions. Hmac runs the inner and
 * the outer hash through those traits, and the exported functions only pick which traits to use.
 */
#include "otp/hmac.h"

#include <cstring>

#include "otp/secure_memory.h"
#include "otp/sha.h"

namespace zentrova {

namespace {

// The three SHA functions seen through one shape, so that HMAC is written once.
template <class ContextType, std::size_t BlockSize, std::size_t DigestSize,
          void (*InitFunction)(ContextType&),
          void (*UpdateFunction)(ContextType&, const void*, std::size_t),
          void (*FinalFunction)(ContextType&, uint8_t*)>
struct ShaTraits {
    using Context = ContextType;
    static constexpr std::size_t kBlock = BlockSize;
    static constexpr std::size_t kDigest = DigestSize;
    static void Init(Context& c) { InitFunction(c); }
    static void Update(Context& c, const void* d, std::size_t n) { UpdateFunction(c, d, n); }
    static void Final(Context& c, uint8_t* out) { FinalFunction(c, out); }
};

using Sha1Traits = ShaTraits<Sha1Context, 64, kSha1DigestSize, Sha1Init, Sha1Update, Sha1Final>;
using Sha256Traits =
    ShaTraits<Sha256Context, 64, kSha256DigestSize, Sha256Init, Sha256Update, Sha256Final>;
using Sha512Traits =
    ShaTraits<Sha512Context, 128, kSha512DigestSize, Sha512Init, Sha512Update, Sha512Final>;

// Everything lives on the stack; key material is wiped before returning.
template <typename H>
std::size_t Hmac(const uint8_t* key, std::size_t keyLength, const uint8_t* data,
                 std::size_t dataLength, uint8_t* out, std::size_t outLength) {
    // pad holds the key first, then the inner pad and then the outer pad, all in one block-sized
    // buffer.
    uint8_t pad[H::kBlock];
    typename H::Context context;

    // A key longer than the block is replaced by its digest; one of exactly the block size is
    // used unchanged.
    std::size_t used = keyLength;
    // Example: a 100-byte key with SHA-256, whose block is 64 bytes, becomes its 32-byte digest
    // followed by 32 zeros.
    if (keyLength > H::kBlock) {
        H::Init(context);
        H::Update(context, key, keyLength);
        H::Final(context, pad);
        used = H::kDigest;
    } else if (keyLength != 0) {
        std::memcpy(pad, key, keyLength);
    }
    std::memset(pad + used, 0, H::kBlock - used);

    // The key XOR 0x36 gives the inner pad, which is hashed ahead of the data.
    for (std::size_t i = 0; i < H::kBlock; ++i) {
        pad[i] ^= 0x36;
    }
    uint8_t inner[H::kDigest];
    H::Init(context);
    H::Update(context, pad, H::kBlock);
    H::Update(context, data, dataLength);
    H::Final(context, inner);

    for (std::size_t i = 0; i < H::kBlock; ++i) {
        // XOR with 0x36 ^ 0x5C undoes the inner pad and applies 0x5C in one pass, so pad becomes
        // the outer pad without reading the key again.
        pad[i] ^= 0x36 ^ 0x5C;
    }
    uint8_t mac[H::kDigest];
    H::Init(context);
    H::Update(context, pad, H::kBlock);
    H::Update(context, inner, H::kDigest);
    H::Final(context, mac);

    // A shorter out receives the leading bytes of the MAC; with outLength 0 nothing is copied, and
    // out may be null.
    const std::size_t written = outLength < H::kDigest ? outLength : H::kDigest;
    if (written != 0) {
        std::memcpy(out, mac, written);
    }
    // The context, the pad and both digests carry key-derived values, so all of them are wiped.
    Wipe(context);
    Wipe(pad);
    Wipe(inner);
    Wipe(mac);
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
