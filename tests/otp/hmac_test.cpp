/*
 * Checks HMAC-SHA-1, HMAC-SHA-256 and HMAC-SHA-512 against the RFC 2202, 4226 and 4231 vectors and
 * against OpenSSL through the oracle helpers. Each Flavour ties a function to its OpenSSL name and
 * sizes, so one loop over kFlavours covers all three hashes. Mac calls the function and
 * hex-encodes only the bytes it reports written. The fixture's ForEachCode reruns a check under
 * each block code that SetShaCode accepts. The tests also pin how much output is written and how
 * keys near the block size are handled.
 */
#include "otp/hmac.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "otp/sha.h"
#include "support/openssl_oracle.h"

namespace zentrova {
namespace {

using test::OracleFromHex;
using test::OracleHmac;
using test::OracleToHex;
using test::RandomMessage;

using HmacFunction = std::size_t (*)(const uint8_t*, std::size_t, const uint8_t*, std::size_t,
                                     uint8_t*, std::size_t);

// One hash under test. The loops below read its sizes to choose output lengths and key lengths.
struct Flavour {
    // The digest name given to OracleHmac, also used in traces and failure messages.
    const char* oracleName;
    HmacFunction function;
    std::size_t digestSize;
    // Bytes per hash block; keys longer than this are hashed first, so the key-length tests
    // cluster around it.
    std::size_t blockSize;
};

const Flavour kSha1 = {"SHA1", HmacSha1, 20, 64};
const Flavour kSha256 = {"SHA256", HmacSha256, 32, 64};
const Flavour kSha512 = {"SHA512", HmacSha512, 64, 128};
const Flavour kFlavours[] = {kSha1, kSha256, kSha512};

// Asks for outLength bytes and returns the hex of what was written. Asking for fewer bytes than
// the digest truncates, as the "5-96" and "5-128" cases need.
std::string Mac(const Flavour& flavour, const std::vector<uint8_t>& key,
                const std::vector<uint8_t>& data, std::size_t outLength) {
    std::vector<uint8_t> out(outLength);
    const std::size_t written =
        flavour.function(key.data(), key.size(), data.data(), data.size(), out.data(), outLength);
    // Drops the unwritten tail, so a longer request compares against exactly the digest.
    out.resize(written);
    return OracleToHex(out);
}

std::vector<uint8_t> Repeat(uint8_t byte, std::size_t count) {
    return std::vector<uint8_t>(count, byte);
}

std::vector<uint8_t> Text(std::string_view text) {
    return {text.begin(), text.end()};
}

// A published case: key, data, the expected MAC and how many bytes of it are compared.
struct HmacVector {
    // Label printed on failure.
    const char* name;
    std::vector<uint8_t> key;
    std::vector<uint8_t> data;
    // Hex text; its length decides how many bytes Mac asks for. For example, "5-96" has 24
    // characters, so 12 bytes are asked for.
    std::string_view mac;
};

// RFC 2202, HMAC-SHA-1 (case 5 also truncated to 96 bits, as published).
std::vector<HmacVector> Rfc2202() {
    return {
        {"1", Repeat(0x0B, 20), Text("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"2", Text("Jefe"), Text("what do ya want for nothing?"),
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {"3", Repeat(0xAA, 20), Repeat(0xDD, 50), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {"4", OracleFromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), Repeat(0xCD, 50),
         "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {"5", Repeat(0x0C, 20), Text("Test With Truncation"),
         "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {"5-96", Repeat(0x0C, 20), Text("Test With Truncation"), "4c1a03424b55e07fe7f27be1"},
        {"6", Repeat(0xAA, 80), Text("Test Using Larger Than Block-Size Key - Hash Key First"),
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {"7", Repeat(0xAA, 80),
         Text("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
}

// RFC 4226 appendix D: HMAC-SHA-1 of the counters 0 to 9 under "12345678901234567890".
const std::string_view kRfc4226Macs[] = {
    "cc93cf18508d94934c64b65d8ba7667fb7cde4b0", "75a48a19d4cbe100644e8ac1397eea747a2d33ab",
    "0bacb7fa082fef30782211938bc1c5e70416ff44", "66c28227d03a2d5529262ff016a1e6ef76557ece",
    "a904c900a64b35909874b33e61c5938a8e15ed1c", "a37e783d7b7233c083d4f62926c7a25f238d0316",
    "bc9cd28561042c83f219324d3c607256c03272ae", "a4fb960c0bc06e1eabb804e5b397cdc4b45596fa",
    "1b3c89f65e6c9e883012052823443f048b4332db", "1637409809a679dc698207310c8c7fc07290d9e5",
};

// RFC 4231: the same seven cases for HMAC-SHA-256 and HMAC-SHA-512. Case 5 is published
// truncated to 128 bits; cases 6 and 7 use a 131-byte key, longer than either block.
struct Rfc4231Case {
    const char* name;
    std::vector<uint8_t> key;
    std::vector<uint8_t> data;
    // Hex of the HMAC-SHA-256 result; case 5-128 has 32 characters, so 16 bytes are asked for.
    std::string_view sha256;
    std::string_view sha512;
};

std::vector<Rfc4231Case> Rfc4231() {
    return {
        {"1", Repeat(0x0B, 20), Text("Hi There"),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274e"
         "aea3f4e4be9d914eeb61f1702e696c203a126854"},
        {"2", Text("Jefe"), Text("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65"
         "f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
        {"3", Repeat(0xAA, 20), Repeat(0xDD, 50),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe",
         "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a4"
         "7e67c807b946a337bee8942674278859e13292fb"},
        {"4", OracleFromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), Repeat(0xCD, 50),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b",
         "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275c"
         "c5788063a5f19741120c4f2de2adebeb10a298dd"},
        {"5-128", Repeat(0x0C, 20), Text("Test With Truncation"),
         "a3b6167473100ee06e0c796c2955552b", "415fad6271580a531d4179bc891d87a6"},
        {"6", Repeat(0xAA, 131), Text("Test Using Larger Than Block-Size Key - Hash Key First"),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd221"
         "5d6a1e5295e64f73f63f0aec8b915a985d786598"},
        {"7", Repeat(0xAA, 131),
         Text("This is a test using a larger than block-size key and a larger than block-size "
              "data. The key needs to be hashed before being used by the HMAC algorithm."),
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2",
         "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55"
         "c3e4de15134676fb6de0446065c97440fa8c6a58"},
    };
}

class HmacTest : public ::testing::Test {
protected:
    // Puts the block-code choice back to automatic so that a code forced by ForEachCode does not
    // leak into later tests.
    void TearDown() override { EXPECT_TRUE(SetShaCode(ShaCode::kAuto)); }

    // Runs check once per block code, with a trace naming the code in use.
    template <typename Check>
    void ForEachCode(Check check) {
        for (const ShaCode code : {ShaCode::kPortable, ShaCode::kBmi2, ShaCode::kShaNi}) {
            // A code that SetShaCode refuses is skipped rather than failed.
            if (!SetShaCode(code)) {
                continue;
            }
            SCOPED_TRACE(std::string("block code ") + ShaCodeInUse());
            check();
        }
    }
};

TEST_F(HmacTest, Rfc2202Sha1) {
    ForEachCode([] {
        for (const auto& vector : Rfc2202()) {
            // Two hex characters per byte, so the requested length equals the published length in
            // bytes.
            EXPECT_EQ(Mac(kSha1, vector.key, vector.data, vector.mac.size() / 2), vector.mac)
                << "case " << vector.name;
        }
    });
}

// Not wrapped in ForEachCode, so this runs only under the automatically chosen block code.
TEST_F(HmacTest, Rfc4226CounterMacs) {
    const auto key = Text("12345678901234567890");
    for (uint8_t counter = 0; counter < 10; ++counter) {
        // The counter as 8 big-endian bytes; with counters below 10 only the last byte varies.
        const std::vector<uint8_t> data = {0, 0, 0, 0, 0, 0, 0, counter};
        EXPECT_EQ(Mac(kSha1, key, data, 20), kRfc4226Macs[counter]) << "counter " << int{counter};
    }
}

TEST_F(HmacTest, Rfc4231Sha256AndSha512) {
    ForEachCode([] {
        for (const auto& vector : Rfc4231()) {
            EXPECT_EQ(Mac(kSha256, vector.key, vector.data, vector.sha256.size() / 2),
                      vector.sha256)
                << "case " << vector.name;
            EXPECT_EQ(Mac(kSha512, vector.key, vector.data, vector.sha512.size() / 2),
                      vector.sha512)
                << "case " << vector.name;
        }
    });
}

// Fewer bytes than the digest give its prefix; more give the whole digest and nothing beyond.
TEST_F(HmacTest, OutLengthRule) {
    // Uses one key and message for all flavours; only the requested length changes.
    const auto key = Text("key");
    const auto data = Text("The quick brown fox jumps over the lazy dog");
    for (const auto& flavour : kFlavours) {
        SCOPED_TRACE(flavour.oracleName);
        const auto full =
            OracleHmac(flavour.oracleName, key.data(), key.size(), data.data(), data.size());
        // For SHA-1 (20 bytes) these are 0, 1, 10, 19, 20, 21 and 200, so the requests fall below,
        // at and above the digest size.
        for (const std::size_t asked :
             {std::size_t{0}, std::size_t{1}, std::size_t{10}, flavour.digestSize - 1,
              flavour.digestSize, flavour.digestSize + 1, std::size_t{200}}) {
            // Eight extra guard bytes of 0xA5 expose any write past the reported length.
            std::vector<uint8_t> out(asked + 8, 0xA5);
            const std::size_t written = flavour.function(key.data(), key.size(), data.data(),
                                                         data.size(), out.data(), asked);
            // For example, asking 200 bytes of SHA-1 gives 20, and asking 0 gives 0.
            const std::size_t expected = std::min(asked, flavour.digestSize);
            ASSERT_EQ(written, expected) << "asked " << asked;
            EXPECT_TRUE(
                std::equal(out.begin(), out.begin() + static_cast<long>(written), full.begin()))
                << "asked " << asked;
            // Every byte after the written prefix, including the guard bytes, must still be 0xA5.
            for (std::size_t i = written; i < out.size(); ++i) {
                ASSERT_EQ(out[i], 0xA5) << "byte " << i << " written, asked " << asked;
            }
        }
    }
}

// Keys around the block size: a key of exactly the block is used as it is, one byte more is
// hashed first. Empty keys and empty data are valid.
TEST_F(HmacTest, KeysAroundTheBlockSizeAndEmptyInputs) {
    // A fixed seed keeps the random keys repeatable between runs.
    std::mt19937_64 random(0xB10C);
    ForEachCode([&] {
        for (const auto& flavour : kFlavours) {
            SCOPED_TRACE(flavour.oracleName);
            // For SHA-512 these lengths are 0, 1, 127, 128, 129 and 256.
            for (const std::size_t keyLength :
                 {std::size_t{0}, std::size_t{1}, flavour.blockSize - 1, flavour.blockSize,
                  flavour.blockSize + 1, 2 * flavour.blockSize}) {
                const auto key = RandomMessage(random, keyLength);
                for (const std::size_t dataLength : {std::size_t{0}, std::size_t{8}}) {
                    const auto data = RandomMessage(random, dataLength);
                    // Asking for 64 bytes covers the whole digest of every flavour, so the full
                    // oracle output is the expected value.
                    EXPECT_EQ(Mac(flavour, key, data, 64),
                              OracleToHex(OracleHmac(flavour.oracleName, key.data(), key.size(),
                                                     data.data(), data.size())))
                        << "key " << keyLength << ", data " << dataLength;
                }
            }
        }
        // Null pointers with zero lengths.
        uint8_t out[64];
        // Null pointers with zero lengths must still yield a full 20-byte SHA-1 digest.
        EXPECT_EQ(HmacSha1(nullptr, 0, nullptr, 0, out, sizeof out), 20u);
        // Only the first 20 bytes of out were written, so only they are compared.
        EXPECT_EQ(OracleToHex(out, 20), OracleToHex(OracleHmac("SHA1", nullptr, 0, nullptr, 0)));
    });
}

// Data lengths 0 to 300 cross several block boundaries of both block sizes.
TEST_F(HmacTest, MatchesOpenSslForEveryLengthUpTo300WithRandomKeys) {
    std::mt19937_64 random(0x4AC);
    ForEachCode([&] {
        for (std::size_t length = 0; length <= 300; ++length) {
            const auto data = RandomMessage(random, length);
            for (int round = 0; round < 2; ++round) {
                // Key lengths from 0 to 200 straddle both the 64-byte and the 128-byte block, so
                // some keys are hashed first and some are not.
                const auto key = RandomMessage(random, random() % 201);
                for (const auto& flavour : kFlavours) {
                    // ASSERT stops at the first mismatch instead of reporting hundreds of
                    // follow-on failures.
                    ASSERT_EQ(Mac(flavour, key, data, flavour.digestSize),
                              OracleToHex(OracleHmac(flavour.oracleName, key.data(), key.size(),
                                                     data.data(), data.size())))
                        << flavour.oracleName << ", data " << length << ", key " << key.size();
                }
            }
        }
    });
}

}  // namespace
}  // namespace zentrova
