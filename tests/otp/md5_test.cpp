/*
 * Checks the Md5 hasher against the seven RFC 1321 vectors and against digests from an
 * OpenSSL-based oracle. Both the one-shot Hash call and Update calls followed by Final are
 * covered. Reused objects show that no state carries over from one message to the next.
 */
#include "otp/md5.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/openssl_oracle.h"

namespace zentrova {
namespace {

using test::OracleDigest;
using test::OracleToHex;
using test::RandomMessage;
using test::RandomPieces;

// Hashes with a fresh object in one call; the suite's expected strings are lower-case hex, so
// OracleToHex has to produce lower case for these comparisons to pass.
std::string Md5Hex(std::string_view message) {
    Md5 md5;
    uint8_t digest[Md5::kDigestSize];
    md5.Hash(message.data(), message.size(), digest);
    return OracleToHex(digest, sizeof digest);
}

// The test suite of RFC 1321, appendix A.5.
struct Md5Vector {
    std::string_view message;
    std::string_view digest;
};

// The 62-character entry needs a second 64-byte block just for padding and length, and the
// 80-character one spans two blocks of data.
const Md5Vector kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5Test, Rfc1321Suite) {
    for (const auto& vector : kRfc1321) {
        EXPECT_EQ(Md5Hex(vector.message), vector.digest) << '"' << vector.message << '"';
    }
}

// Final leaves the object ready, so one object hashes the whole suite in a row.
TEST(Md5Test, OneObjectHashesMessagesOneAfterAnother) {
    Md5 md5;
    for (const auto& vector : kRfc1321) {
        uint8_t digest[Md5::kDigestSize];
        md5.Hash(vector.message.data(), vector.message.size(), digest);
        EXPECT_EQ(OracleToHex(digest, sizeof digest), vector.digest)
            << '"' << vector.message << '"';
    }
}

TEST(Md5Test, MatchesOpenSslForEveryLengthUpTo300) {
    // The fixed seed keeps the messages the same on every run. Lengths 0 to 300 end the message at
    // every offset of the 64-byte block, including 56 and above, where the length no longer fits
    // and padding spills into an extra block.
    std::mt19937_64 random(0x3D5);
    Md5 reused;
    for (std::size_t length = 0; length <= 300; ++length) {
        const auto message = RandomMessage(random, length);
        const auto expected = OracleDigest("MD5", message.data(), message.size());

        uint8_t digest[16];
        reused.Hash(message.data(), message.size(), digest);
        ASSERT_EQ(OracleToHex(digest, 16), OracleToHex(expected)) << "one-shot, length " << length;

        Md5 streamed;
        const uint8_t* p = message.data();
        // The piece sizes have to add up to length, since p advances by each one and Final is
        // expected to see the whole message.
        for (const std::size_t piece : RandomPieces(random, length)) {
            streamed.Update(p, piece);
            p += piece;
        }
        streamed.Final(digest);
        ASSERT_EQ(OracleToHex(digest, 16), OracleToHex(expected)) << "in pieces, length " << length;
    }
}

TEST(Md5Test, MatchesOpenSslOnLongMessages) {
    std::mt19937_64 random(0x3D6);
    // 4096 is 64 whole blocks, 65537 is one byte past a block boundary, and 1000000 is 15625 whole
    // blocks.
    for (const std::size_t length : {4096u, 65537u, 1000000u}) {
        const auto message = RandomMessage(random, length);
        uint8_t digest[16];
        Md5().Hash(message.data(), message.size(), digest);
        EXPECT_EQ(OracleToHex(digest, 16),
                  OracleToHex(OracleDigest("MD5", message.data(), message.size())));
    }
}

}  // namespace
}  // namespace zentrova
