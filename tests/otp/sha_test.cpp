/*
 * Checks the SHA-1, SHA-256 and SHA-512 functions against published digests and against an oracle
 * digest from the test support code. Each message is hashed both ways: as one call, and as an
 * Init, one Update per random piece, Final sequence. ShaTest::ForEachCode runs each check once
 * under every block-code variant that SetShaCode accepts on this processor. TearDown switches back
 * to the automatic choice so later tests start from it. OneShot and InPieces put the three
 * algorithms behind one Algorithm switch, so a check can compare the same message in both styles.
 * A separate test derives the expected automatic variant from the processor flags the kernel
 * lists.
 */
#include "otp/sha.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/cpu_flags.h"
#include "support/openssl_oracle.h"

namespace zentrova {
namespace {

using test::OracleDigest;
using test::OracleToHex;
using test::RandomMessage;
using test::RandomPieces;

// Selects which digest family OneShot, InPieces and OracleName work on.
enum class Algorithm { kSha1, kSha256, kSha512 };

// Gives the name OracleDigest takes for each algorithm; the empty return after the switch is
// reached only by a value outside the enum.
const char* OracleName(Algorithm algorithm) {
    switch (algorithm) {
        case Algorithm::kSha1:
            return "SHA1";
        case Algorithm::kSha256:
            return "SHA256";
        case Algorithm::kSha512:
            return "SHA512";
    }
    return "";
}

std::vector<uint8_t> OneShot(Algorithm algorithm, const uint8_t* data, std::size_t length) {
    // Starts at 64 bytes, the largest of the three digests, so every function has room to write.
    // It is then shrunk to that algorithm's size so comparisons see only the digest bytes.
    std::vector<uint8_t> out(64);
    switch (algorithm) {
        case Algorithm::kSha1:
            Sha1(data, length, out.data());
            out.resize(kSha1DigestSize);
            break;
        case Algorithm::kSha256:
            Sha256(data, length, out.data());
            out.resize(kSha256DigestSize);
            break;
        case Algorithm::kSha512:
            Sha512(data, length, out.data());
            out.resize(kSha512DigestSize);
            break;
    }
    return out;
}

// Init, one Update per piece, Final.
template <typename Context, void (*Init)(Context&),
          void (*Update)(Context&, const void*, std::size_t), void (*Final)(Context&, uint8_t*),
          std::size_t DigestSize>
std::vector<uint8_t> Pieces(const uint8_t* data, const std::vector<std::size_t>& pieces) {
    // The piece sizes are expected to add up to the message length, since data only walks forward
    // by each piece and is never checked against an end.
    Context context;
    Init(context);
    for (const std::size_t piece : pieces) {
        // A zero-length piece passes nullptr rather than a pointer into the message, so Update
        // must accept a null pointer with length zero.
        Update(context, piece == 0 ? nullptr : data, piece);
        // Advancing past each piece makes the next Update continue exactly where the previous one
        // stopped.
        data += piece;
    }
    std::vector<uint8_t> out(DigestSize);
    Final(context, out.data());
    return out;
}

// The digest of `second` on a context that hashed `first` to its end and was started again.
template <typename Context, void (*Init)(Context&),
          void (*Update)(Context&, const void*, std::size_t), void (*Final)(Context&, uint8_t*),
          std::size_t DigestSize>
std::string Restarted(std::string_view first, std::string_view second) {
    Context context;
    uint8_t digest[DigestSize];
    Init(context);
    Update(context, first.data(), first.size());
    // Finishing the first message leaves the context holding its final state. The second Init must
    // reset the buffered bytes and length count, or the second digest would not equal the fresh
    // one.
    Final(context, digest);
    Init(context);
    Update(context, second.data(), second.size());
    // The same array is overwritten, so only the second message's digest reaches the result.
    Final(context, digest);
    // Hex text, so the result can be compared directly with the hex strings of kShaVectors.
    return OracleToHex(digest, sizeof digest);
}

// Instantiates Pieces with each algorithm's context type, functions and digest size. The empty
// vector after the switch is returned only for a value outside the enum.
std::vector<uint8_t> InPieces(Algorithm algorithm, const uint8_t* data,
                              const std::vector<std::size_t>& pieces) {
    switch (algorithm) {
        case Algorithm::kSha1:
            return Pieces<Sha1Context, Sha1Init, Sha1Update, Sha1Final, kSha1DigestSize>(data,
                                                                                         pieces);
        case Algorithm::kSha256:
            return Pieces<Sha256Context, Sha256Init, Sha256Update, Sha256Final, kSha256DigestSize>(
                data, pieces);
        case Algorithm::kSha512:
            return Pieces<Sha512Context, Sha512Init, Sha512Update, Sha512Final, kSha512DigestSize>(
                data, pieces);
    }
    return {};
}

// Every block-code variant this processor can run; the checks below run once per variant.
std::vector<ShaCode> AvailableCodes() {
    std::vector<ShaCode> codes;
    // SetShaCode returning false means the processor cannot run that variant, so only accepted
    // variants are collected.
    for (const ShaCode code : {ShaCode::kPortable, ShaCode::kBmi2, ShaCode::kShaNi}) {
        if (SetShaCode(code)) {
            codes.push_back(code);
        }
    }
    // Trying each variant leaves the last accepted one active; switching back to kAuto restores
    // the automatic choice before any check runs.
    EXPECT_TRUE(SetShaCode(ShaCode::kAuto));
    return codes;
}

// The fastest code the processor can run is the one chosen, as the kernel reports its features.
TEST(ShaCodeChoice, FollowsTheProcessorFeaturesTheKernelReports) {
    const test::CpuFlags cpu;
    // Without x86 flags the expected choice cannot be derived, so the test is skipped rather than
    // failed.
    if (!cpu.Known()) {
        GTEST_SKIP() << "no x86 flags in /proc/cpuinfo";
    }
    ASSERT_TRUE(SetShaCode(ShaCode::kAuto));
    std::string expected = "portable";
    // sha-ni needs all four flags; bmi2 alone gives bmi2. For example, flags with sha_ni and bmi2
    // but no sse4_1 expect "bmi2".
    if (cpu.Has("sha_ni") && cpu.Has("bmi2") && cpu.Has("ssse3") && cpu.Has("sse4_1")) {
        expected = "sha-ni";
    } else if (cpu.Has("bmi2")) {
        expected = "bmi2";
    }
    // The flag text is printed on failure so the flags behind the expectation can be seen.
    EXPECT_EQ(ShaCodeInUse(), expected) << cpu.Text();
}

class ShaTest : public ::testing::Test {
protected:
    // The variant choice is process-wide and the checks change it; restoring kAuto keeps one
    // test's choice from reaching the next.
    void TearDown() override { EXPECT_TRUE(SetShaCode(ShaCode::kAuto)); }

    // Runs check once under each available variant, naming it in failures.
    template <typename Check>
    void ForEachCode(Check check) {
        const auto codes = AvailableCodes();
        // An empty list would let every check pass without running, so it is a hard failure.
        ASSERT_FALSE(codes.empty());
        for (const ShaCode code : codes) {
            ASSERT_TRUE(SetShaCode(code));
            // The trace names the variant as ShaCodeInUse reports it after the switch, not the
            // enum value requested.
            SCOPED_TRACE(std::string("block code ") + ShaCodeInUse());
            check();
        }
    }
};

// ---- Published vectors (FIPS 180 examples): message text, repetitions, digests.

struct ShaVector {
    std::string_view message;
    // Number of copies of message joined end to end; the last vector uses one million.
    std::size_t repeat;
    std::string_view sha1;
    std::string_view sha256;
    std::string_view sha512;
};

// 56 bytes. Adding the 0x80 byte and the 8-byte length makes 65, more than one 64-byte block, so
// SHA-1 and SHA-256 pad into a second block.
constexpr std::string_view kTwoBlocks448 =
    "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// 112 bytes. With SHA-512's 128-byte block and 16-byte length field, 112 + 1 + 16 = 129, so
// padding spills into a second block.
constexpr std::string_view kTwoBlocks896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopq"
    "rsmnopqrstnopqrstu";

// Order matters: entry 0, the "abc" message, is also the expected result in InitRestartsAContext.
const ShaVector kShaVectors[] = {
    {"abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3fe"
     "ebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {"", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877e"
     "ec2f63b931bd47417a81a538327af927da3e"},
    {kTwoBlocks448, 1, "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
     "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea5778"
     "9ca031ad85c7a71dd70354ec631238ca3445"},
    {kTwoBlocks896, 1, "a49b2446a02c645bf419f995b67091253a04a259",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1",
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5"
     "433ac7d329eeb6dd26545e96e55b874be909"},
    {"a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
     "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577"
     "c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
};

// Joins repeat copies of the text; the empty text with repeat 1 gives an empty message, so the
// hash functions see length zero.
std::vector<uint8_t> Expand(const ShaVector& vector) {
    std::vector<uint8_t> message;
    for (std::size_t i = 0; i < vector.repeat; ++i) {
        message.insert(message.end(), vector.message.begin(), vector.message.end());
    }
    return message;
}

TEST_F(ShaTest, PublishedVectorsOneShot) {
    ForEachCode([] {
        for (const auto& vector : kShaVectors) {
            const auto message = Expand(vector);
            // Only the first 16 bytes of the text go into the trace, so the long cases stay
            // readable; the last vector reads "a x1000000".
            SCOPED_TRACE(std::string(vector.message.substr(0, 16)) + " x" +
                         std::to_string(vector.repeat));
            EXPECT_EQ(OracleToHex(OneShot(Algorithm::kSha1, message.data(), message.size())),
                      vector.sha1);
            EXPECT_EQ(OracleToHex(OneShot(Algorithm::kSha256, message.data(), message.size())),
                      vector.sha256);
            EXPECT_EQ(OracleToHex(OneShot(Algorithm::kSha512, message.data(), message.size())),
                      vector.sha512);
        }
    });
}

// The million "a" fed the way a caller streams it: uneven pieces straddling block boundaries.
TEST_F(ShaTest, PublishedVectorsInPieces) {
    // A fixed seed makes the splits the same on every run. The generator is captured by reference,
    // so each variant continues the sequence and gets different splits from the others.
    std::mt19937_64 random(0x5A11);
    ForEachCode([&] {
        for (const auto& vector : kShaVectors) {
            const auto message = Expand(vector);
            // A fresh split per vector; for the empty message the split covers zero bytes.
            const auto pieces = RandomPieces(random, message.size());
            EXPECT_EQ(OracleToHex(InPieces(Algorithm::kSha1, message.data(), pieces)), vector.sha1);
            EXPECT_EQ(OracleToHex(InPieces(Algorithm::kSha256, message.data(), pieces)),
                      vector.sha256);
            EXPECT_EQ(OracleToHex(InPieces(Algorithm::kSha512, message.data(), pieces)),
                      vector.sha512);
        }
    });
}

// ---- OpenSSL over every length from 0 to 300 bytes, one-shot and in random pieces.

// One message of `length` random bytes, one-shot and in random pieces, by every algorithm.
void ExpectEveryAlgorithmMatchesOpenSsl(std::mt19937_64& random, std::size_t length) {
    const auto message = RandomMessage(random, length);
    // One split serves all three algorithms, so a mismatch that shows in only one of them points
    // at that algorithm's code, not at the split.
    const auto pieces = RandomPieces(random, length);
    for (const Algorithm algorithm : {Algorithm::kSha1, Algorithm::kSha256, Algorithm::kSha512}) {
        // The oracle gives raw bytes, so the comparisons below are between byte vectors, not hex
        // text.
        const auto expected = OracleDigest(OracleName(algorithm), message.data(), message.size());
        EXPECT_EQ(OneShot(algorithm, message.data(), message.size()), expected)
            << OracleName(algorithm) << " one-shot, length " << length;
        EXPECT_EQ(InPieces(algorithm, message.data(), pieces), expected)
            << OracleName(algorithm) << " in pieces, length " << length;
    }
}

TEST_F(ShaTest, MatchesOpenSslForEveryLengthUpTo300) {
    std::mt19937_64 random(0xD1FF);
    ForEachCode([&] {
        // Every length from 0 to 300 passes through each padding boundary. For 64-byte blocks, 55
        // bytes still fit with padding in one block and 56 need two; for 128-byte blocks the same
        // happens at 111 and 112.
        for (std::size_t length = 0; length <= 300; ++length) {
            ExpectEveryAlgorithmMatchesOpenSsl(random, length);
        }
    });
}

// A long message exercises the multi-block path of Update straight from the caller's buffer.
TEST_F(ShaTest, MatchesOpenSslOnLongMessages) {
    std::mt19937_64 random(0x10E6);
    ForEachCode([&] {
        // 4095 and 4096 sit just below and exactly on a multiple of both block sizes; 65537 is one
        // byte past 65536.
        for (const std::size_t length : {4095u, 4096u, 65537u}) {
            ExpectEveryAlgorithmMatchesOpenSsl(random, length);
        }
    });
}

// A context is started again by Init: a second message on the same context hashes as if fresh.
TEST_F(ShaTest, InitRestartsAContext) {
    // 65 bytes: one full 64-byte block plus one buffered byte for SHA-1 and SHA-256, and all of it
    // buffered under SHA-512's 128-byte block.
    const std::string first = "first message, long enough to leave a partial block behind ......";
    const std::string second = "abc";
    EXPECT_EQ(
        (Restarted<Sha1Context, Sha1Init, Sha1Update, Sha1Final, kSha1DigestSize>(first, second)),
        kShaVectors[0].sha1);
    EXPECT_EQ((Restarted<Sha256Context, Sha256Init, Sha256Update, Sha256Final, kSha256DigestSize>(
                  first, second)),
              kShaVectors[0].sha256);
    EXPECT_EQ((Restarted<Sha512Context, Sha512Init, Sha512Update, Sha512Final, kSha512DigestSize>(
                  first, second)),
              kShaVectors[0].sha512);
}

// The digest is written exactly; nothing past its size is touched.
TEST_F(ShaTest, WritesExactlyTheDigestSize) {
    ForEachCode([] {
        // 80 marker bytes, more than the largest digest. The byte just past each digest's size
        // must still hold the marker after the write.
        std::vector<uint8_t> out(80, 0xEE);
        // Digests are written shortest first, so each longer write covers the byte the previous
        // check looked at without hiding an overrun of the shorter one.
        Sha1("abc", 3, out.data());
        EXPECT_EQ(out[kSha1DigestSize], 0xEE);
        Sha256("abc", 3, out.data());
        EXPECT_EQ(out[kSha256DigestSize], 0xEE);
        Sha512("abc", 3, out.data());
        EXPECT_EQ(out[kSha512DigestSize], 0xEE);
    });
}

TEST_F(ShaTest, VariantSelection) {
    // The test requires the portable code to be accepted on the machine running it.
    EXPECT_TRUE(SetShaCode(ShaCode::kPortable));
    EXPECT_STREQ(ShaCodeInUse(), "portable");
    EXPECT_TRUE(SetShaCode(ShaCode::kAuto));
    const std::string automatic = ShaCodeInUse();
    // Which of the three names comes back depends on the processor; only the set of names is
    // fixed.
    EXPECT_TRUE(automatic == "portable" || automatic == "bmi2" || automatic == "sha-ni")
        << automatic;
    // A variant the processor lacks is refused and leaves the current one in place.
    if (!SetShaCode(ShaCode::kShaNi)) {
        // kAuto was the last accepted setting, so a refused kShaNi must leave its choice showing.
        EXPECT_EQ(ShaCodeInUse(), automatic);
    } else {
        EXPECT_STREQ(ShaCodeInUse(), "sha-ni");
    }
}

}  // namespace
}  // namespace zentrova
