// Installing a token from a typed name, serial and 18-digit seed. Seeds are built here from their
// layout (family, serial check digit, five-digit F, ten secret characters, Luhn digit), with a
// Luhn helper of this test and OpenSSL for the expected keys.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "otp/secure_memory.h"
#include "store/token_record.h"
#include "store/token_store.h"
#include "support/fixed_device.h"
#include "support/oracle_arithmetic.h"
#include "support/temp_dir.h"

namespace zentrova {
namespace {

using test::TempDir;

// A seed from its parts; the serial check digit is given, the last digit is computed.
std::string SeedWithSerialDigit(char family, int serialDigit, unsigned f, std::string_view secret) {
    // Six bytes hold five digits and the terminating null; %05u pads F with leading zeros, so 29
    // becomes 00029.
    char parameters[6];
    std::snprintf(parameters, sizeof parameters, "%05u", f);
    // The family, serial check digit, F and a ten-character secret make 17 characters; the Luhn
    // digit over them makes the 18th.
    std::string seed =
        std::string(1, family) + char('0' + serialDigit) + parameters + std::string(secret);
    return seed + char('0' + test::LuhnCheckDigit(seed));
}

// The leading decimal digits of a serial: its numeric value as text.
std::string_view LeadingDigits(std::string_view serial) {
    // Counts digits up to the first non-digit: "12AB" gives "12", and "AB12" gives empty.
    std::size_t n = 0;
    while (n < serial.size() && serial[n] >= '0' && serial[n] <= '9') {
        ++n;
    }
    return serial.substr(0, n);
}

std::string Seed(char family, std::string_view serial, unsigned f,
                 std::string_view secret = "4711080815") {
    return SeedWithSerialDigit(family, test::LuhnCheckDigit(LeadingDigits(serial)), f, secret);
}

void Digest(const EVP_MD* md, std::string_view text, uint8_t* out) {
    // EVP_Digest returns 1 on success, and the size output is not wanted. An ASSERT here ends only
    // this helper, not the test.
    ASSERT_EQ(EVP_Digest(text.data(), text.size(), out, nullptr, md, nullptr), 1);
}

// Seeds decoded the way every install does (DecodeInstallSeed); the records of accepted ones are
// kept in order.
class InstallSeedTest : public ::testing::Test {
protected:
    // A named temporary folder; the last test checks that no data file appears in it.
    TempDir dir_{"install-seed"};
    std::vector<TokenRecord> installed_;

    // The installed records hold key bytes, and Wipe is given them when the fixture ends.
    ~InstallSeedTest() override { Wipe(installed_); }

    // Only decodes the seed: a record is kept when no SeedProblem is reported, and nothing reaches
    // a store.
    bool Install(std::string_view name, std::string_view serial, std::string_view seed) {
        const SeedDecodeResult decoded = DecodeInstallSeed(name, serial, seed);
        if (decoded.problem != SeedProblem::None) {
            return false;
        }
        installed_.push_back(decoded.record);
        return true;
    }
    int32_t Count() const { return static_cast<int32_t>(installed_.size()); }

    TokenRecord Installed(int32_t index = 0) {
        EXPECT_LT(index, Count());
        // A bad index records a failure and returns a zeroed record rather than reading outside
        // the vector.
        return index < Count() ? installed_[static_cast<std::size_t>(index)] : ZeroedTokenRecord();
    }
};

TEST(LuhnHelper, MatchesPublishedExample) {
    EXPECT_EQ(test::LuhnCheckDigit("7992739871"),
              3);  // the classic worked example of the Luhn algorithm
}

TEST_F(InstallSeedTest, RecordHoldsEverythingTheSeedCarries) {
    const std::string secret = "0123456789";
    // F = 29 = 0b11101: a Time token with checksum, twoWay and lockToDevice.
    ASSERT_TRUE(Install("Office VPN", "12345", Seed('0', "12345", 29, secret)));
    ASSERT_EQ(Count(), 1);

    // Starting from a zeroed record makes unused and padding bytes zero, so the whole-record
    // memcmp below can pass.
    TokenRecord expected = ZeroedTokenRecord();
    std::strcpy(expected.label, "Office VPN");
    std::strcpy(expected.tokenName, "Office VPN");
    std::strcpy(expected.serialNumber, "12345");
    expected.status = 1;
    expected.tokenType = 1;
    expected.checksum = 1;
    expected.twoWay = 1;
    expected.lockToDevice = 1;
    // Zero in every other field of F gives the base values: 5 digits, sync size 2, timer 60 and
    // sleep 5.
    expected.digits = 5;
    expected.syncSize = 2;
    expected.counter = 1;
    expected.timer = 60;
    expected.sleep = 5;
    expected.expiryDate = 0xFFFFFFFF;
    expected.userKeyLength = 20;
    expected.hostKeyLength = 20;
    // The user key is the SHA-1 of the secret text (20 bytes) and the host key its MD5 (16 bytes),
    // though both lengths read 20.
    Digest(EVP_sha1(), secret, expected.userKey);
    Digest(EVP_md5(), secret, expected.hostKey);  // bytes 16 to 19 stay zero

    const TokenRecord actual = Installed();
    EXPECT_EQ(0, std::memcmp(actual.userKey, expected.userKey, sizeof expected.userKey));
    EXPECT_EQ(0, std::memcmp(actual.hostKey, expected.hostKey, sizeof expected.hostKey));
    EXPECT_STREQ(actual.ocraSuite, "");
    // Compares every byte, catching fields the checks above do not name.
    EXPECT_EQ(0, std::memcmp(&actual, &expected, sizeof expected)) << "some other byte differs";
}

TEST_F(InstallSeedTest, SerialCheckDigitIsTheLuhnDigitOfTheSerialValue) {
    struct Case {
        std::string serial;
        int digit;
    };
    // The expected digit is the Luhn digit of the serial's leading digits; for example, 12345 and
    // 0012345 both give 5.
    const Case cases[] = {
        {"0", 0},
        {"12345", 5},
        {"0012345", 5},  // leading zeros add nothing
        {"", 0},         // no digits: the value 0
        {"AB12", 0},     // no leading digits: the value 0
        {"12AB", 5},     // the value 12
        // Values beyond 32 bits: the digit of the digit text itself.
        {"4294967296", test::LuhnCheckDigit("4294967296")},
        {"98765432109876543210987", test::LuhnCheckDigit("98765432109876543210987")},
        {"1234567890123456789012345678901",
         test::LuhnCheckDigit("1234567890123456789012345678901")},
    };
    for (const Case& c : cases) {
        for (int digit = 0; digit <= 9; ++digit) {
            // All ten digits are tried for each serial, and only the expected one may be accepted.
            const bool accepted =
                Install("t", c.serial, SeedWithSerialDigit('1', digit, 0, "5550001112"));
            EXPECT_EQ(accepted, digit == c.digit) << "serial '" << c.serial << "', digit " << digit;
        }
    }
    EXPECT_EQ(Count(), static_cast<int32_t>(std::size(cases)));
    // The stored serial is the typed text, leading zeros kept, not its numeric value.
    EXPECT_STREQ(Installed(1).serialNumber, "12345");
    EXPECT_STREQ(Installed(2).serialNumber, "0012345");
}

TEST_F(InstallSeedTest, ParameterNumberFillsTheBitFields) {
    struct Case {
        char family;
        unsigned f;
        TokenType type;
        uint8_t checksum, twoWay, lockToDevice, digits;
        uint32_t sleep, timer;
        uint8_t syncSize;
        const char* suite;
    };
    const char* C = "OCRA-1:HOTP-SHA1-6:C-QN08";
    const char* T = "OCRA-1:HOTP-SHA1-6:QN08-T1M";
    // F bits: 0-1 type, 2 checksum, 3 twoWay, 4 lockToDevice, 5-7 digits minus 5, 8-9 sleep (5,
    // 10, 15, 30), 10-11 timer in 60-second units minus one, 12-13 sync size minus 2. For example,
    // 16381 = 0b11111111111101 gives type 1 (OcraTime in family '1'), all three flags, 12 digits,
    // sleep 30, timer 240 and sync size 5.
    const Case cases[] = {
        {'0', 0, TokenType::Counter, 0, 0, 0, 5, 5, 60, 2, C},
        {'0', 1, TokenType::Time, 0, 0, 0, 5, 5, 60, 2, ""},
        {'0', 2, TokenType::ChallengeResponse, 0, 0, 0, 5, 5, 60, 2, ""},
        {'0', 3, TokenType::CounterTime, 0, 0, 0, 5, 5, 60, 2, ""},
        {'1', 0, TokenType::OcraCounter, 0, 0, 0, 5, 5, 60, 2, C},
        {'1', 1, TokenType::OcraTime, 0, 0, 0, 5, 5, 60, 2, T},
        {'1', 2, TokenType::ChallengeResponse, 0, 0, 0, 5, 5, 60, 2, ""},
        {'1', 3, TokenType::CounterTime, 0, 0, 0, 5, 5, 60, 2, ""},
        {'0', 4, TokenType::Counter, 1, 0, 0, 5, 5, 60, 2, C},
        {'0', 8, TokenType::Counter, 0, 1, 0, 5, 5, 60, 2, C},
        {'0', 16, TokenType::Counter, 0, 0, 1, 5, 5, 60, 2, C},
        {'0', 32, TokenType::Counter, 0, 0, 0, 6, 5, 60, 2, C},
        {'0', 224, TokenType::Counter, 0, 0, 0, 12, 5, 60, 2, C},
        {'0', 256, TokenType::Counter, 0, 0, 0, 5, 10, 60, 2, C},
        {'0', 512, TokenType::Counter, 0, 0, 0, 5, 15, 60, 2, C},
        {'0', 768, TokenType::Counter, 0, 0, 0, 5, 30, 60, 2, C},
        {'0', 1024, TokenType::Counter, 0, 0, 0, 5, 5, 120, 2, C},
        {'0', 2048, TokenType::Counter, 0, 0, 0, 5, 5, 180, 2, C},
        {'0', 3072, TokenType::Counter, 0, 0, 0, 5, 5, 240, 2, C},
        {'0', 4096, TokenType::Counter, 0, 0, 0, 5, 5, 60, 3, C},
        {'0', 8192, TokenType::Counter, 0, 0, 0, 5, 5, 60, 4, C},
        {'0', 12288, TokenType::Counter, 0, 0, 0, 5, 5, 60, 5, C},
        {'1', 16381, TokenType::OcraTime, 1, 1, 1, 12, 30, 240, 5, T},
        // 99999 = 6 * 16384 + 1695; the bits above 13 are ignored.
        {'0', 99999, TokenType::CounterTime, 1, 1, 1, 9, 15, 120, 2, ""},
    };
    // Family '1' turns types 0 and 1 into OcraCounter and OcraTime; both families give
    // ChallengeResponse for 2 and CounterTime for 3. Counter and OcraCounter get suite C, OcraTime
    // gets suite T, and the rest get none.
    int32_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << c.family << ", F " << c.f);
        // Seed keeps the serial check digit of "77" valid, so only F varies.
        ASSERT_TRUE(Install("t", "77", Seed(c.family, "77", c.f)));
        const TokenRecord r = Installed(index++);
        EXPECT_EQ(r.tokenType, static_cast<uint8_t>(c.type));
        EXPECT_EQ(r.checksum, c.checksum);
        EXPECT_EQ(r.twoWay, c.twoWay);
        EXPECT_EQ(r.lockToDevice, c.lockToDevice);
        EXPECT_EQ(r.digits, c.digits);
        EXPECT_EQ(r.sleep, c.sleep);
        EXPECT_EQ(r.timer, c.timer);
        EXPECT_EQ(r.syncSize, c.syncSize);
        EXPECT_STREQ(r.ocraSuite, c.suite);
        EXPECT_EQ(r.counter, 1u);
        EXPECT_EQ(r.expiryDate, 0xFFFFFFFFu);
        EXPECT_EQ(r.status, 1);
    }
}

TEST_F(InstallSeedTest, MalformedSeedsAddNothing) {
    const std::string good = Seed('0', "12345", 0);
    ASSERT_EQ(good.size(), 18u);
    // Refused: empty text, 17 and 19 characters, family '2', and a space or a letter in the
    // secret.
    std::vector<std::string> bad = {
        "",
        good.substr(0, 17),  // 17 characters
        good + "0",          // 19 characters
        Seed('2', "12345", 0),
        Seed('0', "12345", 0, "47110808 5"),  // a space in the secret
        Seed('0', "12345", 0, "471108081A"),
    };
    // Every wrong seed check digit.
    for (char last = '0'; last <= '9'; ++last) {
        // Nine wrong final digits, each of which breaks the seed's own Luhn check.
        if (last != good[17]) {
            bad.push_back(good.substr(0, 17) + last);
        }
    }
    // Letters have no Luhn value: no final digit makes them pass.
    for (char last = '0'; last <= '9'; ++last) {
        // A letter in F, then in the serial-digit position, each tried with all ten final digits.
        bad.push_back(std::string("01") + "0000A" + "4711080815" + last);
        bad.push_back(std::string("0") + "A" + "00000" + "4711080815" + last);
    }
    for (const std::string& seed : bad) {
        EXPECT_FALSE(Install("t", "12345", seed)) << "seed '" << seed << "'";
    }
    EXPECT_EQ(Count(), 0);
    // The good seed still installs, so each refusal came from its own change.
    EXPECT_TRUE(Install("t", "12345", good));
}

TEST_F(InstallSeedTest, SerialThatDoesNotFitItsFieldIsRefused) {
    // 31 characters are accepted and 32 are refused.
    const std::string fits(31, '1');
    const std::string tooLong(32, '1');
    EXPECT_FALSE(Install("t", tooLong, Seed('0', tooLong, 0)));
    using namespace std::string_literals;
    // An embedded null byte is refused rather than stored as a shorter serial.
    const std::string withZero = "12\0003"s;  // would end early in the record
    EXPECT_FALSE(Install("t", withZero, Seed('0', withZero, 0)));
    EXPECT_EQ(Count(), 0);
    ASSERT_TRUE(Install("t", fits, Seed('0', fits, 0)));
    EXPECT_EQ(TextField(Installed().serialNumber), fits);
}

TEST_F(InstallSeedTest, LongNameIsCutAtACharacterBoundary) {
    std::string name;
    // 40 two-byte characters make 80 bytes, longer than either name field.
    for (int i = 0; i < 40; ++i) {
        name += "\xC3\xA9";  // é, two bytes
    }
    ASSERT_TRUE(Install(name, "1", Seed('0', "1", 0)));
    const TokenRecord r = Installed();
    EXPECT_EQ(TextField(r.tokenName), name.substr(0, 30));  // 31 bytes would split a character
    // 63 bytes would also split a character, so the label keeps 62.
    EXPECT_EQ(TextField(r.label), name.substr(0, 62));
}

TEST_F(InstallSeedTest, SameSeedTwiceDecodesToIdenticalRecordsAndWritesNothing) {
    // Family '1' with F = 1 decodes to an OcraTime token.
    const std::string seed = Seed('1', "900100", 1);
    ASSERT_TRUE(Install("Bank", "900100", seed));
    ASSERT_TRUE(Install("Bank", "900100", seed));
    ASSERT_EQ(Count(), 2);
    const TokenRecord first = Installed(0);
    const TokenRecord second = Installed(1);
    // Decoding gives the same result each time: both records match byte for byte.
    EXPECT_EQ(0, std::memcmp(&first, &second, sizeof first));
    EXPECT_EQ(first.tokenType, static_cast<uint8_t>(TokenType::OcraTime));
    // Decoding alone writes no data file.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "zentrova5.dat"));
}

}  // namespace
}  // namespace zentrova
