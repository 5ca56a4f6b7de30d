/*
 * Tests TokenStore::GenerateChallengeValue against RFC 6287 answers and the store's own rules: an
 * OcraCounter token answers and then moves its counter in memory only, an OcraTime token reads the
 * clock once and changes nothing, and other token types HMAC-SHA1 the text and ignore the PIN.
 * Each test builds its records with MakeRecord and gets a store through the fixture, which opens a
 * store in a temporary directory, adds the records and saves once. The file's bytes, read before
 * and after a challenge, show whether a challenge saved anything. User values come from userKey
 * and host values from hostKey.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "otp/clock.h"
#include "store/save_fault.h"
#include "store/token_record.h"
#include "store/token_store.h"
#include "support/fixed_device.h"
#include "support/otp_oracle.h"
#include "support/store_samples.h"
#include "support/temp_dir.h"

namespace zentrova {
namespace {

// Cycles through the pattern until the vector holds length bytes, so Repeated("abc", 5) gives the
// bytes of "abcab".
std::vector<uint8_t> Repeated(std::string_view pattern, std::size_t length) {
    std::vector<uint8_t> bytes;
    while (bytes.size() < length)
        bytes.push_back(static_cast<uint8_t>(pattern[bytes.size() % pattern.size()]));
    return bytes;
}

// The keys of RFC 6287 Appendix C: "1234567890" repeated to 20, 32 and 64 bytes.
const std::vector<uint8_t> kKey20 = Repeated("1234567890", 20);
const std::vector<uint8_t> kKey32 = Repeated("1234567890", 32);
const std::vector<uint8_t> kKey64 = Repeated("1234567890", 64);
// A second 20-byte key, so that a token's user and host values can differ.
const std::vector<uint8_t> kOtherKey = Repeated("host-side key", 20);

// The appendix's timestamp 0x132d0b6 counts minutes.
constexpr int64_t kRfcTime = int64_t{0x132d0b6} * 60;

// Fills the fields that the challenge reads: six digits, a 60-second timer, the given counter and
// suite, and both keys copied byte for byte into strings.
TokenRecord MakeRecord(TokenType type, std::string_view suite, const std::vector<uint8_t>& userKey,
                       const std::vector<uint8_t>& hostKey, uint64_t counter) {
    return test::MakeRecord({.label = "test token",
                             .type = type,
                             .digits = 6,
                             .counter = counter,
                             .timer = 60,
                             .userKey = std::string(userKey.begin(), userKey.end()),
                             .hostKey = std::string(hostKey.begin(), hostKey.end()),
                             .ocraSuite = std::string(suite)});
}

// Gives each test its own store directory; every store a test opens with OpenStore reads the same
// file.
class ChallengeTest : public ::testing::Test {
protected:
    // A store in the temporary directory as the program opens it at start-up without a PIN.
    std::unique_ptr<TokenStore> OpenStore() {
        auto store = std::make_unique<TokenStore>(test::TestStoreOptions(dir_.Path()));
        store->LoadHeader();
        store->LoadRecords();
        return store;
    }

    // A store holding the given records, already saved once.
    std::unique_ptr<TokenStore> StoreWith(const std::vector<TokenRecord>& records) {
        auto store = OpenStore();
        for (const TokenRecord& record : records)
            store->AddToken(record);
        // Uses EXPECT rather than ASSERT, so a failed first save is reported and the store is
        // still returned.
        EXPECT_TRUE(store->Save());
        return store;
    }

    // Tests read the store file's raw bytes before and after a challenge; equal bytes show that
    // nothing was written.
    std::vector<uint8_t> StoreFileBytes() { return test::ReadFileBytes(dir_ / "zentrova5.dat"); }

    test::TempDir dir_{"zentrova-challenge"};
};

TEST_F(ChallengeTest, OcraCounterAnswersWithBothKeysThenMovesTheCounter) {
    TokenRecord record =
        MakeRecord(TokenType::OcraCounter, "OCRA-1:HOTP-SHA512-8:C-QN08", kKey64, kKey64, 3);
    record.twoWay = 0;    // the host value is computed all the same
    record.checksum = 1;  // plays no part in OCRA
    auto store = StoreWith({record});
    const std::vector<uint8_t> before = StoreFileBytes();

    std::string user = "stale", host = "stale";
    ASSERT_TRUE(store->GenerateChallengeValue(0, "33333333", "", user, host));
    EXPECT_EQ(user, "25341727");  // RFC 6287, OCRA-1:HOTP-SHA512-8:C-QN08, C = 3
    EXPECT_EQ(host, "25341727");
    EXPECT_EQ(store->GetToken(0)->counter, 4u);
    // The caller's transaction saves the moved counter.
    EXPECT_TRUE(store->HasUnsavedChanges());
    // The counter has moved in memory, yet the file still holds counter 3 until Save runs.
    EXPECT_EQ(StoreFileBytes(), before);

    ASSERT_TRUE(store->GenerateChallengeValue(0, "44444444", "", user, host));
    EXPECT_EQ(user, "33203315");  // C = 4
    EXPECT_EQ(store->GetToken(0)->counter, 5u);

    // The file, read by a second store, holds the counter after both challenges.
    ASSERT_TRUE(store->Save());
    // Only this second store, which reads from disk, shows what the first store's Save wrote.
    auto reopened = OpenStore();
    ASSERT_EQ(reopened->GetTokenCount(), 1);
    EXPECT_EQ(reopened->GetToken(0)->counter, 5u);
}

TEST_F(ChallengeTest, OcraTimeReadsTheClockOnceLeavesTheRecordAndDoesNotSave) {
    TokenRecord record =
        MakeRecord(TokenType::OcraTime, "OCRA-1:HOTP-SHA512-8:QN08-T1M", kKey64, kKey64, 7);
    record.timer = 0;  // the step comes from the suite, not from timer
    auto store = StoreWith({record});
    const std::vector<uint8_t> before = StoreFileBytes();

    // Every reading of this clock is an hour later than the one before.
    int readings = 0;
    // Each call returns a time an hour after the one before. With a one-minute step, a second
    // reading would land in another time step and change the answer, so readings == 1 also pins
    // down which time was used.
    ScopedClock clock([&readings] { return kRfcTime + 3600 * readings++; });
    std::string user, host;
    ASSERT_TRUE(store->GenerateChallengeValue(0, "00000000", "1234", user, host));
    EXPECT_EQ(readings, 1);
    EXPECT_EQ(user, "95209754");  // RFC 6287, OCRA-1:HOTP-SHA512-8:QN08-T1M
    EXPECT_EQ(host, "95209754");

    const std::optional<TokenRecord> after = store->GetToken(0);
    ASSERT_TRUE(after);
    // Compares the whole record byte for byte, so a change to any field fails, not just a change
    // to the counter.
    EXPECT_EQ(std::memcmp(&*after, &record, sizeof record), 0);
    EXPECT_EQ(StoreFileBytes(), before);  // not saved: every save draws a fresh record key
}

TEST_F(ChallengeTest, SameTextAndPinGiveTheSameValuesAgain) {
    // Sign and Challenge run the same computation; an OcraTime token has no state to move.
    auto store = StoreWith({MakeRecord(TokenType::OcraTime, "OCRA-1:HOTP-SHA1-6:QA08-PSHA1-T1M",
                                       kKey20, kOtherKey, 0)});
    // A fixed time keeps both calls in the same time step, so any difference could only come from
    // the inputs.
    ScopedClock clock([] { return int64_t{1700000000}; });
    std::string signUser, signHost, challengeUser, challengeHost;
    ASSERT_TRUE(store->GenerateChallengeValue(0, "pay 100", "4321", signUser, signHost));
    ASSERT_TRUE(store->GenerateChallengeValue(0, "pay 100", "4321", challengeUser, challengeHost));
    EXPECT_EQ(signUser, challengeUser);
    EXPECT_EQ(signHost, challengeHost);
    EXPECT_EQ(signUser.size(), 6u);

    // The PIN reaches the message of an OCRA token.
    std::string otherPinUser, otherPinHost;
    ASSERT_TRUE(store->GenerateChallengeValue(0, "pay 100", "4322", otherPinUser, otherPinHost));
    // A PIN that differs by one digit must change the value; if the PIN were left out of the
    // message, both values would match.
    EXPECT_NE(otherPinUser, signUser);
}

TEST_F(ChallengeTest, UserAndHostValuesDifferOnlyByTheKey) {
    // Two tokens with the keys swapped: each one's host value is the other's user value.
    const std::string suite = "OCRA-1:HOTP-SHA256-8:QA08";
    // Token 1 uses token 0's host key as its user key and token 0's user key as its host key.
    auto store = StoreWith({MakeRecord(TokenType::OcraTime, suite, kKey32, kOtherKey, 0),
                            MakeRecord(TokenType::OcraTime, suite, kOtherKey, kKey32, 0)});
    std::string user0, host0, user1, host1;
    ASSERT_TRUE(store->GenerateChallengeValue(0, "SIG10000", "", user0, host0));
    ASSERT_TRUE(store->GenerateChallengeValue(1, "SIG10000", "", user1, host1));
    EXPECT_EQ(user0, "53095496");  // RFC 6287 plain signature, OCRA-1:HOTP-SHA256-8:QA08
    EXPECT_EQ(host1, "53095496");
    EXPECT_EQ(host0, user1);
    // The same suite, text and time with another key gives another value.
    EXPECT_NE(host0, user0);
    EXPECT_EQ(host0.size(), 8u);
}

// Both suites are refused. The call still returns true but gives empty values, and the OcraCounter
// token still moves from 9 to 10, while the OcraTime token keeps 9.
TEST_F(ChallengeTest, RefusedSuiteGivesEmptyValuesAndTheCounterStillMoves) {
    auto store = StoreWith(
        {MakeRecord(TokenType::OcraCounter, "OCRA-1:HOTP-SHA1-6:QN08-T0M", kKey20, kKey20, 9),
         MakeRecord(TokenType::OcraTime, "OCRA-2:HOTP-SHA1-6:QN08", kKey20, kKey20, 9)});
    ScopedClock clock([] { return int64_t{1700000000}; });
    for (int32_t index : {0, 1}) {
        SCOPED_TRACE(index);
        std::string user = "stale", host = "stale";
        EXPECT_TRUE(store->GenerateChallengeValue(index, "12345678", "", user, host));
        EXPECT_EQ(user, "");
        EXPECT_EQ(host, "");
    }
    EXPECT_EQ(store->GetToken(0)->counter, 10u);
    EXPECT_EQ(store->GetToken(1)->counter, 9u);
}

// Token 0 is a Counter token with an OCRA suite that names SHA256. The results must ignore it and
// match plain HMAC-SHA1 over the text, whether the PIN is "9999" or empty.
TEST_F(ChallengeTest, OtherTypesHashTheTextAndIgnoreThePin) {
    TokenRecord counter =
        MakeRecord(TokenType::Counter, "OCRA-1:HOTP-SHA256-8:QN08", kKey20, kOtherKey, 10);
    counter.twoWay = 1;
    TokenRecord challengeResponse =
        MakeRecord(TokenType::ChallengeResponse, "", kOtherKey, kKey20, 0);
    challengeResponse.digits = 8;
    auto store = StoreWith({counter, challengeResponse});

    std::string user, host, userOtherPin, hostOtherPin;
    ASSERT_TRUE(store->GenerateChallengeValue(0, "1234", "9999", user, host));
    ASSERT_TRUE(store->GenerateChallengeValue(0, "1234", "", userOtherPin, hostOtherPin));
    EXPECT_EQ(user,
              test::OracleOtp("SHA1", kKey20, "1234", 6));  // HMAC-SHA1 whatever the suite says
    EXPECT_EQ(host, test::OracleOtp("SHA1", kOtherKey, "1234", 6));
    EXPECT_EQ(userOtherPin, user);
    EXPECT_EQ(hostOtherPin, host);
    EXPECT_EQ(store->GetToken(0)->counter, 10u);  // a challenge leaves the counter alone

    ASSERT_TRUE(store->GenerateChallengeValue(1, "SIG10000", "1234", user, host));
    EXPECT_EQ(user, test::OracleOtp("SHA1", kOtherKey, "SIG10000", 8));
    EXPECT_EQ(host, "");  // not twoWay
}

// Index 1 is one past the only token and -1 is negative. Both return false with NoSuchToken, and
// both output strings are cleared.
TEST_F(ChallengeTest, NoTokenAtTheIndex) {
    auto store = StoreWith(
        {MakeRecord(TokenType::OcraCounter, "OCRA-1:HOTP-SHA1-6:QN08", kKey20, kKey20, 0)});
    for (int32_t index : {1, -1}) {
        SCOPED_TRACE(index);
        std::string user = "stale", host = "stale";
        EXPECT_FALSE(store->GenerateChallengeValue(index, "1", "", user, host));
        EXPECT_EQ(store->Status(), StoreStatus::NoSuchToken);
        EXPECT_EQ(user, "");
        EXPECT_EQ(host, "");
    }
    EXPECT_EQ(store->GetToken(0)->counter, 0u);
}

// Any save step reached inside this scope fails the test. Returning true would also make that step
// fail, so a hidden save could not succeed quietly.
TEST_F(ChallengeTest, AnOcraCounterChallengeLeavesTheSaveToTheTransaction) {
    auto store = StoreWith(
        {MakeRecord(TokenType::OcraCounter, "OCRA-1:HOTP-SHA512-8:C-QN08", kKey64, kKey64, 1)});
    const std::vector<uint8_t> before = StoreFileBytes();
    std::string user, host;
    {
        // No save is tried here: a failing one would go unnoticed.
        ScopedSaveFault fault([](SaveStep) {
            ADD_FAILURE() << "GenerateChallengeValue saved";
            return true;
        });
        EXPECT_TRUE(store->GenerateChallengeValue(0, "11111111", "", user, host));
    }
    EXPECT_EQ(user, "63947962");  // RFC 6287, C = 1
    EXPECT_EQ(host, "63947962");
    EXPECT_EQ(store->GetToken(0)->counter, 2u);
    EXPECT_TRUE(store->HasUnsavedChanges());
    // Counter 2 and the unsaved flag sit in memory only; the file still holds counter 1.
    EXPECT_EQ(StoreFileBytes(), before);
}

// Both records hold the same 128-byte keys, but the damaged one claims lengths beyond them. Equal
// answers show that the overlong lengths are cut back to the key field, not read past it.
TEST_F(ChallengeTest, DamagedKeyLengthReadsNoFurtherThanTheKeyField) {
    TokenRecord damaged = MakeRecord(TokenType::OcraTime, "OCRA-1:HOTP-SHA1-6:QA08",
                                     Repeated("k", 128), Repeated("k", 128), 0);
    TokenRecord whole = damaged;
    damaged.userKeyLength = 0xFFFF;
    damaged.hostKeyLength = 200;
    auto store = StoreWith({damaged, whole});
    std::string damagedUser, damagedHost, wholeUser, wholeHost;
    ASSERT_TRUE(store->GenerateChallengeValue(0, "q", "", damagedUser, damagedHost));
    ASSERT_TRUE(store->GenerateChallengeValue(1, "q", "", wholeUser, wholeHost));
    EXPECT_EQ(damagedUser, wholeUser);
    EXPECT_EQ(damagedHost, wholeHost);
}

}  // namespace
}  // namespace zentrova
