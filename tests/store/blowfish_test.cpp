#include "store/blowfish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/cpu_flags.h"
#include "support/openssl_oracle.h"
#include "support/store_oracle.h"

namespace zentrova {
namespace {

using test::OpenSslBlowfishCbc;
using test::OpenSslBlowfishEcb;
using test::OracleFromHex;

std::vector<uint8_t> Sequence(std::size_t length, uint8_t start = 0) {
    std::vector<uint8_t> bytes(length);
    std::iota(bytes.begin(), bytes.end(), start);
    return bytes;
}

uint32_t LoadHalf(const std::vector<uint8_t>& block, std::size_t offset) {
    return (uint32_t{block[offset]} << 24) | (uint32_t{block[offset + 1]} << 16) |
           (uint32_t{block[offset + 2]} << 8) | block[offset + 3];
}

// One block through EncryptBlock (halves most significant byte first), checked to decrypt back.
std::vector<uint8_t> EncryptEcb(const std::vector<uint8_t>& key,
                                const std::vector<uint8_t>& block) {
    const Blowfish cipher(key.data(), key.size());
    uint32_t left = LoadHalf(block, 0);
    uint32_t right = LoadHalf(block, 4);
    cipher.EncryptBlock(left, right);
    std::vector<uint8_t> out(8);
    for (std::size_t i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(left >> (24 - 8 * i));
        out[4 + i] = static_cast<uint8_t>(right >> (24 - 8 * i));
    }
    cipher.DecryptBlock(left, right);
    EXPECT_EQ(left, LoadHalf(block, 0));
    EXPECT_EQ(right, LoadHalf(block, 4));
    return out;
}

// Eric Young's published Blowfish ECB test data: 8-byte keys.
TEST(BlowfishTest, PublishedEcbVectors) {
    struct Vector {
        const char* key;
        const char* plaintext;
        const char* ciphertext;
    };
    const Vector vectors[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.key);
        const auto key = OracleFromHex(v.key);
        const auto plaintext = OracleFromHex(v.plaintext);
        EXPECT_EQ(EncryptEcb(key, plaintext), OracleFromHex(v.ciphertext));
        EXPECT_EQ(OpenSslBlowfishEcb(key, plaintext), OracleFromHex(v.ciphertext));
    }
}

// The same data set's variable key lengths: prefixes of one 24-byte key over one block.
TEST(BlowfishTest, PublishedVariableKeyLengthVectors) {
    const auto fullKey = OracleFromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
    const auto plaintext = OracleFromHex("FEDCBA9876543210");
    const char* expected[] = {
        "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
        "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
        "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
        "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
        "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
        "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
    };
    for (std::size_t length = 1; length <= fullKey.size(); ++length) {
        SCOPED_TRACE(length);
        const std::vector<uint8_t> key(fullKey.begin(), fullKey.begin() + length);
        EXPECT_EQ(EncryptEcb(key, plaintext), OracleFromHex(expected[length - 1]));
    }
}

// CBC with padding against OpenSSL's BF-CBC (PKCS#5 padding is the store's scheme), over the
// key lengths the store uses (15-byte recordKey, 20-byte storeKey) and the edges.
TEST(BlowfishTest, CbcMatchesOpenSsl) {
    const std::size_t keyLengths[] = {1, 8, 15, 20, 56};
    const std::size_t plaintextLengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 64, 968, 1000};
    for (std::size_t keyLength : keyLengths) {
        const auto key = Sequence(keyLength, 0x5A);
        const Blowfish cipher(key.data(), key.size());
        for (std::size_t length : plaintextLengths) {
            SCOPED_TRACE("key " + std::to_string(keyLength) + ", text " + std::to_string(length));
            const auto plaintext = Sequence(length, static_cast<uint8_t>(length));
            const auto ours = cipher.EncryptCbc(plaintext.data(), plaintext.size());
            EXPECT_EQ(ours.size(), length + 8 - length % 8);
            EXPECT_EQ(ours, OpenSslBlowfishCbc(key, plaintext, true, true));

            std::vector<uint8_t> back;
            ASSERT_TRUE(cipher.DecryptCbc(ours.data(), ours.size(), back));
            EXPECT_EQ(back, plaintext);
        }
    }
}

// The many-block code runs in every variant the processor has, each checked against OpenSSL.
class BlowfishCodeTest : public ::testing::TestWithParam<BlowfishCode> {
protected:
    void SetUp() override {
        if (!SetBlowfishCode(GetParam())) {
            GTEST_SKIP() << "the processor lacks this variant";
        }
    }
    void TearDown() override { EXPECT_TRUE(SetBlowfishCode(BlowfishCode::kAuto)); }
};

INSTANTIATE_TEST_SUITE_P(Codes, BlowfishCodeTest,
                         ::testing::Values(BlowfishCode::kPortable, BlowfishCode::kAvx512),
                         [](const ::testing::TestParamInfo<BlowfishCode>& code) {
                             return code.param == BlowfishCode::kAvx512 ? "Avx512" : "Portable";
                         });

// Messages encrypted side by side, one chain per lane, must each be OpenSSL's encryption of that
// message alone: lengths with every padding, counts around the lanes and the groups of lanes.
TEST_P(BlowfishCodeTest, SideBySideMessagesMatchOpenSsl) {
    const auto key = Sequence(15, 1);
    const Blowfish cipher(key.data(), key.size());
    for (std::size_t length : {0u, 5u, 8u, 968u}) {
        for (std::size_t count : {0u, 1u, 3u, 4u, 7u, 8u, 9u, 16u, 17u, 31u, 32u, 33u, 50u}) {
            const std::size_t inStride = length + 3;
            const std::size_t outStride = length + 8 + 4;
            std::vector<uint8_t> plain(count * inStride + 1);
            std::iota(plain.begin(), plain.end(), uint8_t{7});
            std::vector<uint8_t> out(count * outStride + 1, 0xEE);
            cipher.EncryptCbcMessages(plain.data(), inStride, length, out.data(), outStride, count);
            for (std::size_t i = 0; i < count; ++i) {
                const std::vector<uint8_t> message(plain.begin() + i * inStride,
                                                   plain.begin() + i * inStride + length);
                const auto expected = OpenSslBlowfishCbc(key, message, true, true);
                ASSERT_EQ(std::vector<uint8_t>(out.begin() + i * outStride,
                                               out.begin() + i * outStride + expected.size()),
                          expected)
                    << length << " bytes, message " << i << " of " << count;
                // The gap between frames is left alone.
                const std::size_t gapStart = i * outStride + expected.size();
                EXPECT_TRUE(std::all_of(out.begin() + gapStart, out.begin() + (i + 1) * outStride,
                                        [](uint8_t b) { return b == 0xEE; }));
            }
            EXPECT_EQ(out.back(), 0xEE);
        }
    }
}

// Any run of blocks decrypts on its own, from its predecessor's ciphertext, to the same bytes as
// the whole message: checked against OpenSSL's encryption of a store frame and of a longer
// message, with runs around the lanes and the chunks the code takes at a time.
TEST_P(BlowfishCodeTest, RangeOfBlocksDecryptsLikeTheWholeMessage) {
    const auto key = Sequence(15, 0x42);
    const Blowfish cipher(key.data(), key.size());
    for (std::size_t length : {968u, 2400u}) {
        auto plaintext = Sequence(length, 0x11);
        const auto ciphertext = OpenSslBlowfishCbc(key, plaintext, true, true);
        ASSERT_EQ(ciphertext.size(), length + 8);
        plaintext.resize(length + 8, 8);  // the padding block
        const std::size_t blocks = ciphertext.size() / 8;
        struct Range {
            std::size_t first;
            std::size_t count;
        };
        for (const Range range :
             {Range{0, blocks}, Range{0, 1}, Range{0, 18}, Range{1, 1}, Range{40, 7}, Range{3, 16},
              Range{5, 17}, Range{0, 64}, Range{0, 65}, Range{63, 2}, Range{blocks - 1, 1},
              Range{blocks - 33, 33}, Range{blocks - 2, 2}}) {
            SCOPED_TRACE(std::to_string(length) + ": " + std::to_string(range.first) + "+" +
                         std::to_string(range.count));
            std::vector<uint8_t> part(range.count * 8);
            cipher.DecryptCbcRange(ciphertext.data(), range.first, range.count, part.data());
            EXPECT_TRUE(std::equal(part.begin(), part.end(), plaintext.begin() + range.first * 8));
        }
        // Several runs in one call, as a list reads a record's fields: their plaintext in order.
        const Blowfish::BlockRun runs[] = {{3, 8}, {0, 1}, {40, 18}, {blocks - 1, 1}, {60, 50}};
        std::vector<uint8_t> expected;
        for (const auto& run : runs) {
            expected.insert(expected.end(), plaintext.begin() + run.first * 8,
                            plaintext.begin() + (run.first + run.count) * 8);
        }
        std::vector<uint8_t> parts(expected.size());
        cipher.DecryptCbcRuns(ciphertext.data(), runs, std::size(runs), parts.data());
        EXPECT_EQ(parts, expected) << length;
    }
}

// Without AVX-512 (as the kernel reports the features) the portable code runs. With it, the
// first wide runs of kAuto are a trial between the two codes, after which one is kept; the
// ciphertext is the same whichever runs, OpenSSL's.
TEST(BlowfishCodeChoice, PortableWithoutAvx512ElseTheWinnerOfATrial) {
    const test::CpuFlags cpu;
    if (!cpu.Known()) {
        GTEST_SKIP() << "no x86 flags in /proc/cpuinfo";
    }
    ASSERT_TRUE(SetBlowfishCode(BlowfishCode::kAuto));
    if (!cpu.Has("avx512f")) {
        EXPECT_STREQ(BlowfishCodeInUse(), "portable") << cpu.Text();
        return;
    }
    EXPECT_STREQ(BlowfishCodeInUse(), "trial");
    // 32 messages of 968 bytes: 122 runs of 32 blocks, more than the trial takes.
    const auto key = Sequence(15, 9);
    const Blowfish cipher(key.data(), key.size());
    constexpr std::size_t kMessages = 32;
    constexpr std::size_t kLength = 968;
    const auto plaintext = Sequence(kMessages * kLength, 1);
    std::vector<uint8_t> frames(kMessages * (kLength + 8));
    cipher.EncryptCbcMessages(plaintext.data(), kLength, kLength, frames.data(), kLength + 8,
                              kMessages);
    const std::string chosen = BlowfishCodeInUse();
    EXPECT_TRUE(chosen == "avx512" || chosen == "portable") << chosen;
    for (std::size_t m = 0; m < kMessages; ++m) {
        const auto* first = frames.data() + m * (kLength + 8);
        EXPECT_EQ(std::vector<uint8_t>(first, first + kLength + 8),
                  OpenSslBlowfishCbc(key,
                                     std::vector<uint8_t>(plaintext.begin() + m * kLength,
                                                          plaintext.begin() + (m + 1) * kLength),
                                     true, true))
            << m;
    }
    // Chosen once: more runs keep it.
    cipher.EncryptCbcMessages(plaintext.data(), kLength, kLength, frames.data(), kLength + 8,
                              kMessages);
    EXPECT_EQ(BlowfishCodeInUse(), chosen);
    ASSERT_TRUE(SetBlowfishCode(BlowfishCode::kAuto));
}

TEST(BlowfishTest, KnownSizes) {
    const auto key = Sequence(20);
    const Blowfish cipher(key.data(), key.size());
    EXPECT_EQ(cipher.EncryptCbc(Sequence(968).data(), 968).size(), 976u);
    EXPECT_EQ(cipher.EncryptCbc(Sequence(15).data(), 15).size(), 16u);
}

// A 16-byte plaintext gains a whole block: the encryption of eight 0x08 bytes chained onto the
// second ciphertext block.
TEST(BlowfishTest, SixteenBytesGainAFullPaddingBlock) {
    const auto key = Sequence(20, 3);
    const Blowfish cipher(key.data(), key.size());
    const auto plaintext = Sequence(16, 0x40);
    const auto out = cipher.EncryptCbc(plaintext.data(), plaintext.size());
    ASSERT_EQ(out.size(), 24u);

    std::vector<uint8_t> lastInput(8);
    for (std::size_t i = 0; i < 8; ++i) {
        lastInput[i] = static_cast<uint8_t>(0x08 ^ out[8 + i]);
    }
    const std::vector<uint8_t> lastBlock(out.begin() + 16, out.end());
    EXPECT_EQ(lastBlock, OpenSslBlowfishEcb(key, lastInput));
}

// Every call starts again from the zero vector: nothing carries over between messages.
TEST(BlowfishTest, EachCallIsAnIndependentMessage) {
    const auto key = Sequence(15, 9);
    const Blowfish cipher(key.data(), key.size());
    const auto plaintext = Sequence(24);
    const auto first = cipher.EncryptCbc(plaintext.data(), plaintext.size());
    const auto second = cipher.EncryptCbc(plaintext.data(), plaintext.size());
    EXPECT_EQ(first, second);
    std::vector<uint8_t> back;
    ASSERT_TRUE(cipher.DecryptCbc(second.data(), second.size(), back));
    ASSERT_TRUE(cipher.DecryptCbc(second.data(), second.size(), back));
    EXPECT_EQ(back, plaintext);
}

// Only the last plaintext byte is examined: 0 keeps the whole length, 1 to 8 strip that many,
// 9 and above fail.
TEST(BlowfishTest, PaddingCheckOnDecryption) {
    const auto key = Sequence(20, 1);
    const Blowfish cipher(key.data(), key.size());
    struct Case {
        uint8_t lastByte;
        bool ok;
        std::size_t length;
    };
    const Case cases[] = {{0, true, 16}, {1, true, 15},    {8, true, 8},
                          {9, false, 0}, {0x80, false, 0}, {0xFF, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.lastByte});
        auto plaintext = Sequence(16, 0xA0);
        plaintext.back() = c.lastByte;
        const auto ciphertext = OpenSslBlowfishCbc(key, plaintext, true, false);
        std::vector<uint8_t> out;
        EXPECT_EQ(cipher.DecryptCbc(ciphertext.data(), ciphertext.size(), out), c.ok);
        if (c.ok) {
            EXPECT_EQ(out, std::vector<uint8_t>(plaintext.begin(), plaintext.begin() + c.length));
        }
        std::vector<uint8_t> whole;
        const auto padding = cipher.DecryptCbcBlocks(ciphertext.data(), ciphertext.size(), whole);
        EXPECT_EQ(padding.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*padding, 16 - c.length);
            EXPECT_EQ(whole, plaintext);
        }
    }
}

TEST(BlowfishTest, DecryptionRefusesPartialBlocks) {
    const auto key = Sequence(20);
    const Blowfish cipher(key.data(), key.size());
    const auto ciphertext = cipher.EncryptCbc(Sequence(20).data(), 20);
    std::vector<uint8_t> out;
    EXPECT_FALSE(cipher.DecryptCbc(ciphertext.data(), 0, out));
    EXPECT_FALSE(cipher.DecryptCbc(ciphertext.data(), 7, out));
    EXPECT_FALSE(cipher.DecryptCbc(ciphertext.data(), ciphertext.size() - 1, out));
    EXPECT_TRUE(cipher.DecryptCbc(ciphertext.data(), ciphertext.size(), out));
}

TEST(BlowfishTest, KeysLongerThan56BytesUseTheirFirst56) {
    const auto key57 = Sequence(57, 0x11);
    const auto key56 = Sequence(56, 0x11);
    auto key72 = Sequence(72, 0x11);
    const Blowfish cipher57(key57.data(), key57.size());
    const Blowfish cipher56(key56.data(), key56.size());
    const Blowfish cipher72(key72.data(), key72.size());
    const auto plaintext = Sequence(40);
    const auto expected = OpenSslBlowfishCbc(key56, plaintext, true, true);
    EXPECT_EQ(cipher56.EncryptCbc(plaintext.data(), plaintext.size()), expected);
    EXPECT_EQ(cipher57.EncryptCbc(plaintext.data(), plaintext.size()), expected);
    EXPECT_EQ(cipher72.EncryptCbc(plaintext.data(), plaintext.size()), expected);
    // OpenSSL itself would use a 57th byte, so the cut is ours.
    EXPECT_NE(OpenSslBlowfishCbc(key57, plaintext, true, true), expected);
}

TEST(BlowfishTest, EmptyKeyThrows) {
    const uint8_t key[1] = {0x42};
    try {
        Blowfish cipher(key, 0);
        FAIL() << "an empty key was accepted";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Incorrect key length");
    }
    EXPECT_THROW(Blowfish(nullptr, 0), std::invalid_argument);
}

}  // namespace
}  // namespace zentrova
