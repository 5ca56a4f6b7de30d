// Token values by index: the moving factor of each token type, the counter, the host value and the
// failures that must not crash.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "otp/clock.h"
#include "store/key_block.h"
#include "store/token_store.h"
#include "support/child_process.h"
#include "support/fixed_device.h"
#include "support/oracle_arithmetic.h"
#include "support/otp_oracle.h"
#include "support/store_samples.h"
#include "support/temp_dir.h"

namespace zentrova {
namespace {

using test::OracleOtp;

// MakeToken writes this into every token's user key, so Counter and Time values can be checked
// against the published test values.
const std::string kRfcKey = "12345678901234567890";  // RFC 4226 / 6238 test key

// Bytes 0xC0 to 0xD3 make a host key unlike the user key, so a host value computed with the wrong
// key would not match.
std::string HostKey() {
    std::string key(20, '\0');
    for (std::size_t i = 0; i < 20; ++i) {
        key[i] = static_cast<char>(0xC0 + i);
    }
    return key;
}

// Each token starts at counter 1, with kRfcKey as its user key and HostKey() as its host key;
// timer and digits default to 60 and 6.
TokenRecord MakeToken(TokenType type, uint32_t timer = 60, uint8_t digits = 6) {
    return test::MakeRecord({.label = "value test",
                             .type = type,
                             .digits = digits,
                             .counter = 1,
                             .timer = timer,
                             .userKey = kRfcKey,
                             .hostKey = HostKey()});
}

class GenerateValueTest : public ::testing::Test {
protected:
    // The index is the count minus one, which holds only while AddToken appends at the end.
    int Add(const TokenRecord& record) {
        store_.AddToken(record);
        return store_.GetTokenCount() - 1;
    }
    uint64_t Counter(int index) { return store_.GetToken(index)->counter; }

    test::TempDir dir_;
    // Members are built in declaration order, so dir_ exists before the store is built on its
    // path.
    TokenStore store_{test::TestStoreOptions(dir_.Path())};
    // The output strings are reused across calls; the tests check that each call overwrites them,
    // leaving empty text on failure.
    std::string user_;
    std::string host_;
};

// RFC 4226 appendix D: a manual install starts at counter 1, whose value is 287082.
TEST_F(GenerateValueTest, CounterTokenUsesTheCounterThenMovesIt) {
    const int index = Add(MakeToken(TokenType::Counter));
    ASSERT_TRUE(store_.GenerateValue(index, std::nullopt, user_, host_));
    EXPECT_EQ(user_, "287082");
    // twoWay is zero in MakeToken, so no host value is given.
    EXPECT_EQ(host_, "");
    EXPECT_EQ(Counter(index), 2u);
    // These are counters 2 to 5 from the same RFC 4226 table; each call moves the counter, which
    // ends at 6.
    const char* expected[] = {"359152", "969429", "338314", "254676"};
    for (const char* value : expected) {
        ASSERT_TRUE(store_.GenerateValue(index, std::nullopt, user_, host_));
        EXPECT_EQ(user_, value);
    }
    EXPECT_EQ(Counter(index), 6u);
}

// Without a challenge, OcraCounter uses and moves the counter exactly as Counter does.
TEST_F(GenerateValueTest, OcraCounterWithoutChallengeCountsLikeCounter) {
    const int index = Add(MakeToken(TokenType::OcraCounter));
    ASSERT_TRUE(store_.GenerateValue(index, std::nullopt, user_, host_));
    EXPECT_EQ(user_, "287082");
    EXPECT_EQ(Counter(index), 2u);
}

// timer 60 gives a Time token steps of 30 seconds (RFC 6238: T = 59 s -> 94287082).
TEST_F(GenerateValueTest, TimeTokenChangesEvery30SecondsWithTimer60) {
    const int index = Add(MakeToken(TokenType::Time, 60, 8));
    int64_t now = 59;
    // The clock reads now by reference, so each assignment below changes the time GenerateValue
    // sees.
    ScopedClock clock([&now] { return now; });
    ASSERT_TRUE(store_.GenerateValue(index, std::nullopt, user_, host_));
    EXPECT_EQ(user_, "94287082");

    std::string previous;
    // From 30 to 149 the step runs from 1 to 4, and the value must change exactly on multiples of
    // 30. At now = 30 previous is still empty, so the first comparison holds trivially.
    for (now = 30; now < 150; ++now) {
        ASSERT_TRUE(store_.GenerateValue(index, std::nullopt, user_, host_));
        EXPECT_EQ(user_, OracleOtp("SHA1", kRfcKey,
                                   test::BigEndianBytes(static_cast<uint64_t>(now / 30)), 8));
        if (now % 30 == 0) {
            EXPECT_NE(user_, previous) << now;
        } else {
            EXPECT_EQ(user_, previous) << now;
        }
        previous = user_;
    }
    EXPECT_EQ(Counter(index), 1u) << "time tokens leave the counter alone";
}

TEST_F(GenerateValueTest, OcraTimeTokenChangesEvery60SecondsWithTimer60) {
    const int index = Add(MakeToken(TokenType::OcraTime, 60));
    int64_t now = 0;
    ScopedClock clock([&now] { return now; });
    // Each pair of 30-second times shares one 60-second step; for example, 1111111080 and
    // 1111111110 both give step 18518518.
    for (now = 1111111080; now < 1111111260; now += 30) {
        ASSERT_TRUE(store_.GenerateValue(index, std::nullopt, user_, host_));
        EXPECT_EQ(user_, OracleOtp("SHA1", kRfcKey,
                                   test::BigEndianBytes(static_cast<uint64_t>(now / 60)), 6));
    }
    // 1111111139 and 1111111140 lie on either side of 18518519 * 60 = 1111111140, so their values
    // differ.
    now = 1111111139;
    ASSERT_TRUE(store_.GenerateValue(index, std::nullopt, user_, host_));
    const std::string before = user_;
    now = 1111111140;
    ASSERT_TRUE(store_.GenerateValue(index, std::nullopt, user_, host_));
    EXPECT_NE(user_, before);
    EXPECT_EQ(Counter(index), 1u);
}

// CounterTime: 16 bytes, the counter then the 30-second step, and the counter moves.
TEST_F(GenerateValueTest, CounterTimeFeedsSixteenBytes) {
    const int index = Add(MakeToken(TokenType::CounterTime, 60));
    ScopedClock clock([] { return int64_t{1234567890}; });
    // Expected block: counter 1 as eight big-endian bytes, then step 1234567890 / 30 = 41152263 as
    // eight more.
    std::vector<uint8_t> block = test::BigEndianBytes(1);
    const std::vector<uint8_t> step = test::BigEndianBytes(1234567890 / 30);
    block.insert(block.end(), step.begin(), step.end());
    ASSERT_TRUE(store_.GenerateValue(index, std::nullopt, user_, host_));
    EXPECT_EQ(user_, OracleOtp("SHA1", kRfcKey, block, 6));
    EXPECT_EQ(Counter(index), 2u);
}

// A challenge is hashed as text, whatever the type, and leaves the counter alone.
TEST_F(GenerateValueTest, ChallengeIsTheDataBlockAndLeavesTheCounter) {
    for (TokenType type : {TokenType::Counter, TokenType::ChallengeResponse, TokenType::Time,
                           TokenType::CounterTime}) {
        SCOPED_TRACE(static_cast<int>(type));
        const int index = Add(MakeToken(type));
        ASSERT_TRUE(store_.GenerateValue(index, std::string_view("12345678"), user_, host_));
        // The eight challenge characters themselves are the HMAC message, not a counter block.
        EXPECT_EQ(user_, OracleOtp("SHA1", kRfcKey, "12345678", 6));
        EXPECT_EQ(Counter(index), 1u);
    }
    // The longest challenge, 511 bytes, is accepted; 512 are refused without touching anything.
    const int index = Add(MakeToken(TokenType::Counter));
    const std::string longest(511, 'c');
    ASSERT_TRUE(store_.GenerateValue(index, std::string_view(longest), user_, host_));
    EXPECT_EQ(user_,
              OracleOtp("SHA1", kRfcKey, std::vector<uint8_t>(longest.begin(), longest.end()), 6));
    // 512 bytes are refused with UserValueFailed and user_ is cleared. The counter is still 1,
    // because the 511-byte challenge did not move it either.
    EXPECT_FALSE(
        store_.GenerateValue(index, std::string_view(std::string(512, 'c')), user_, host_));
    EXPECT_EQ(store_.Status(), StoreStatus::UserValueFailed);
    EXPECT_EQ(user_, "");
    EXPECT_EQ(Counter(index), 1u);
}

// twoWay yields the host value over the same data; a stored byte 2 means the same as 1.
TEST_F(GenerateValueTest, TwoWayTokensYieldTheHostValue) {
    // Any non-zero twoWay byte, including 0xFF, turns on the host value.
    for (uint8_t twoWay : {1, 2, 0xFF}) {
        SCOPED_TRACE(int{twoWay});
        TokenRecord record = MakeToken(TokenType::Counter);
        record.twoWay = twoWay;
        const int index = Add(record);
        ASSERT_TRUE(store_.GenerateValue(index, std::nullopt, user_, host_));
        EXPECT_EQ(user_, "287082");
        // The host value is HostKey applied to the same counter-1 block as the user value.
        EXPECT_EQ(host_, OracleOtp("SHA1", HostKey(), test::BigEndianBytes(1), 6));
        EXPECT_EQ(Counter(index), 2u) << "one step for both values";
    }
}

TEST_F(GenerateValueTest, CheckDigitAndLongValues) {
    TokenRecord record = MakeToken(TokenType::Counter, 60, 6);
    record.checksum = 2;  // any non-zero byte means set
    const int withCheck = Add(record);
    ASSERT_TRUE(store_.GenerateValue(withCheck, std::nullopt, user_, host_));
    // Six digits plus one added check character make seven; the first six are the plain value.
    ASSERT_EQ(user_.size(), 7u);
    EXPECT_EQ(user_.substr(0, 6), "287082");

    // Ten and twelve digits are served from the 31-bit code with leading zeros.
    for (uint8_t digits : {10, 12}) {
        const int index = Add(MakeToken(TokenType::Counter, 60, digits));
        ASSERT_TRUE(store_.GenerateValue(index, std::nullopt, user_, host_));
        EXPECT_EQ(user_, OracleOtp("SHA1", kRfcKey, test::BigEndianBytes(1), digits));
    }
}

// Values outside the data model fail cleanly with StoreStatus 4.
// RFC 6238 appendix B: SHA-256 and SHA-512 tokens (their 32- and 64-byte keys, 8 digits, 30-second
// steps) by reserved1, and a SHA-256 counter token against the RFC 4226 truncation over OpenSSL.
TEST_F(GenerateValueTest, Sha2TokensFollowRfc6238) {
    // Copies a longer key into the user key field and sets its length, replacing the 20-byte key
    // that MakeToken wrote.
    auto withKey = [](TokenRecord record, std::string_view key) {
        std::memcpy(record.userKey, key.data(), key.size());
        record.userKeyLength = static_cast<uint16_t>(key.size());
        return record;
    };
    TokenRecord sha256 =
        withKey(MakeToken(TokenType::Time, 60, 8), "12345678901234567890123456789012");
    // reserved1 holds the hash choice as a TokenHash value.
    sha256.reserved1 = static_cast<uint8_t>(TokenHash::Sha256);
    TokenRecord sha512 =
        withKey(MakeToken(TokenType::Time, 60, 8),
                "1234567890123456789012345678901234567890123456789012345678901234");
    sha512.reserved1 = static_cast<uint8_t>(TokenHash::Sha512);
    // A counter token still succeeds with timer 0; its seven digits come from SHA-512 over the
    // 20-byte RFC key.
    TokenRecord counter = MakeToken(TokenType::Counter, 0, 7);
    counter.reserved1 = static_cast<uint8_t>(TokenHash::Sha512);
    const int first = Add(sha256);
    Add(sha512);
    const int counted = Add(counter);
    // Once these three tokens are stored, the flags equal kContentSha2 alone.
    EXPECT_EQ(store_.ContentFlags(), kContentSha2);
    const struct {
        int64_t time;
        const char* sha256;
        const char* sha512;
    } vectors[] = {{59, "46119246", "90693936"},
                   {1111111109, "68084774", "25091201"},
                   {1234567890, "91819424", "93441116"},
                   {20000000000, "77737706", "47863826"}};
    int64_t now = 0;
    ScopedClock clock([&now] { return now; });
    // The last time, 20000000000, does not fit in 32 bits.
    for (const auto& vector : vectors) {
        now = vector.time;
        ASSERT_TRUE(store_.GenerateValue(first, std::nullopt, user_, host_));
        EXPECT_EQ(user_, vector.sha256) << now;
        // first + 1 is the SHA-512 token, because Add appends in order.
        ASSERT_TRUE(store_.GenerateValue(first + 1, std::nullopt, user_, host_));
        EXPECT_EQ(user_, vector.sha512) << now;
    }
    ASSERT_TRUE(store_.GenerateValue(counted, std::nullopt, user_, host_));
    EXPECT_EQ(user_, OracleOtp("SHA512", kRfcKey, test::BigEndianBytes(1), 7));
    EXPECT_EQ(Counter(counted), 2u);
}

// A Steam token: five characters of Steam's alphabet over the 30-second step, against a few lines
// of Python written from the public algorithm; a challenge gives it no value.
TEST_F(GenerateValueTest, SteamTokensGiveFiveCharactersOverThirtySecondSteps) {
    TokenRecord steam = MakeToken(TokenType::Time, 60, 5);
    // A Time token marked by kSteamTokenType; its five digits become five characters of the
    // script's alphabet.
    steam.tokenType = kSteamTokenType;
    const int index = Add(steam);
    EXPECT_EQ(store_.ContentFlags(), kContentSteam);
    const int64_t times[] = {59, 60, 1111111109, 1700000000, 4102444799};
    // Runs python3 -c with this script. argv[1] is the key and the times follow; each time yields
    // a 31-bit truncated code written as five base-26 characters, least significant first.
    std::vector<std::string> args = {
        "-c",
        "import hmac,struct,sys\n"
        "for t in sys.argv[2:]:\n"
        "    mac = hmac.new(sys.argv[1].encode(), struct.pack('>Q', int(t) // 30), "
        "'sha1').digest()\n"
        "    o = mac[-1] & 15\n"
        "    code = struct.unpack('>I', mac[o:o + 4])[0] & 0x7fffffff\n"
        "    out = ''\n"
        "    for _ in range(5):\n"
        "        out += '23456789BCDFGHJKMNPQRTVWXY'[code % 26]\n"
        "        code //= 26\n"
        "    print(out)\n",
        kRfcKey};
    std::string ours;
    int64_t now = 0;
    ScopedClock clock([&now] { return now; });
    // Times are appended to args in the same order the values are generated, so the script's
    // output lines match ours line for line.
    for (const int64_t time : times) {
        args.push_back(std::to_string(time));
        now = time;
        ASSERT_TRUE(store_.GenerateValue(index, std::nullopt, user_, host_));
        ours += user_ + "\n";
    }
    // Needs /usr/bin/python3; a non-zero exit fails the test and shows the script's error output.
    const test::ProcessResult python = test::RunProcess("/usr/bin/python3", args);
    ASSERT_EQ(python.status, 0) << python.err;
    EXPECT_EQ(ours, python.out);
    // This token refuses a challenge, clearing user_ and leaving the counter at 1.
    EXPECT_FALSE(store_.GenerateValue(index, std::string_view("challenge"), user_, host_));
    EXPECT_EQ(user_, "");
    EXPECT_EQ(Counter(index), 1u);
}

TEST_F(GenerateValueTest, UnservableTokensFailWithoutCrashing) {
    struct Case {
        const char* what;
        TokenRecord record;
        uint64_t counterAfter;
    };
    TokenRecord tooManyDigits = MakeToken(TokenType::Counter, 60, 13);
    TokenRecord unknownType = MakeToken(TokenType::Counter);
    unknownType.tokenType = 9;
    // Timer 60 gives Time and CounterTime 30-second steps, so timer 1 leaves a zero step. OcraTime
    // steps by the timer itself, so only 0 breaks it.
    const Case cases[] = {
        {"Time with timer 1 (zero step)", MakeToken(TokenType::Time, 1), 1},
        {"Time with timer 0", MakeToken(TokenType::Time, 0), 1},
        {"OcraTime with timer 0", MakeToken(TokenType::OcraTime, 0), 1},
        {"CounterTime with timer 1", MakeToken(TokenType::CounterTime, 1), 1},
        {"ChallengeResponse without challenge", MakeToken(TokenType::ChallengeResponse), 1},
        {"unknown token type", unknownType, 1},
        // The computation itself refuses; the counter already moved, as for any failed value.
        {"13 digits", tooManyDigits, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int index = Add(c.record);
        // The stale text shows that a failure clears both outputs rather than leaving old values.
        user_ = "stale";
        host_ = "stale";
        EXPECT_FALSE(store_.GenerateValue(index, std::nullopt, user_, host_));
        EXPECT_EQ(store_.Status(), StoreStatus::UserValueFailed);
        EXPECT_EQ(user_, "");
        EXPECT_EQ(host_, "");
        EXPECT_EQ(Counter(index), c.counterAfter);
    }
}

TEST_F(GenerateValueTest, DamagedKeyLengthsStayInsideTheKeyFields) {
    TokenRecord record = MakeToken(TokenType::Counter);
    // Both lengths exceed the key fields; each expected value uses the full 128-byte field,
    // trailing zeros included.
    record.userKeyLength = 0xFFFF;
    record.hostKeyLength = 500;
    record.twoWay = 1;
    const int index = Add(record);
    ASSERT_TRUE(store_.GenerateValue(index, std::nullopt, user_, host_));
    // HMAC hashes a key longer than SHA-1's 64-byte block, so a 128-byte key gives a different
    // value than its first 20 bytes alone. A match therefore shows the length was cut to exactly
    // 128.
    EXPECT_EQ(user_,
              OracleOtp("SHA1", std::string(reinterpret_cast<const char*>(record.userKey), 128),
                        test::BigEndianBytes(1), 6));
    EXPECT_EQ(host_,
              OracleOtp("SHA1", std::string(reinterpret_cast<const char*>(record.hostKey), 128),
                        test::BigEndianBytes(1), 6));
}

// The last value is the one at 2^64 - 2: the counter then stands at its last value and every
// counter-based type refuses, rather than wrapping to 0 and giving old values again. Values that
// move nothing (a challenge) still work.
TEST_F(GenerateValueTest, CounterAtItsLastValueGivesNoMoreValues) {
    for (const TokenType type :
         {TokenType::Counter, TokenType::OcraCounter, TokenType::CounterTime}) {
        SCOPED_TRACE(static_cast<int>(type));
        TokenRecord record = MakeToken(type);
        // This is one step before the last value; the call succeeds and leaves the counter at
        // kLastCounter.
        record.counter = kLastCounter - 1;
        const int index = Add(record);
        ASSERT_TRUE(store_.GenerateValue(index, std::nullopt, user_, host_));
        // Only the Counter type is checked against the oracle, because the other types build other
        // data blocks.
        if (type == TokenType::Counter) {
            EXPECT_EQ(user_, OracleOtp("SHA1", kRfcKey, test::BigEndianBytes(kLastCounter - 1), 6));
        }
        EXPECT_EQ(Counter(index), kLastCounter);
        // The refusal repeats: two more calls both fail with CounterUsedUp and change nothing.
        for (int again = 0; again < 2; ++again) {
            EXPECT_FALSE(store_.GenerateValue(index, std::nullopt, user_, host_));
            EXPECT_EQ(store_.Status(), StoreStatus::CounterUsedUp);
            EXPECT_EQ(user_, "");
            EXPECT_EQ(Counter(index), kLastCounter);
        }
    }
    TokenRecord last = MakeToken(TokenType::Counter);
    last.counter = kLastCounter;
    const int lastIndex = Add(last);
    // A challenge does not use the counter, so it still gives a value at kLastCounter.
    EXPECT_TRUE(store_.GenerateValue(lastIndex, std::string_view("1234"), user_, host_));
}

TEST_F(GenerateValueTest, NoTokenAtTheIndex) {
    Add(MakeToken(TokenType::Counter));
    // -1, one past the only token, and a far index all give NoSuchToken; token 0 keeps counter 1.
    for (int32_t index : {-1, 1, 1000}) {
        EXPECT_FALSE(store_.GenerateValue(index, std::nullopt, user_, host_));
        EXPECT_EQ(store_.Status(), StoreStatus::NoSuchToken);
    }
    EXPECT_EQ(Counter(0), 1u);
}

}  // namespace
}  // namespace zentrova
