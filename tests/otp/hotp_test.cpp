#include "otp/hotp.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "otp/clock.h"
#include "support/child_process.h"
#include "support/openssl_oracle.h"
#include "support/oracle_arithmetic.h"
#include "support/otp_oracle.h"

namespace zentrova {
namespace {

using test::OracleToHex;
using test::RandomMessage;

std::vector<uint8_t> Text(std::string_view text) {
    return {text.begin(), text.end()};
}

std::string Otp(std::string_view hashName, const std::vector<uint8_t>& key,
                const std::vector<uint8_t>& data, int digits, bool checkDigit) {
    std::string result = "untouched";
    EXPECT_TRUE(ComputeOtp(hashName, key.data(), static_cast<int32_t>(key.size()), data.data(),
                           static_cast<int32_t>(data.size()), static_cast<uint8_t>(digits),
                           checkDigit, result));
    return result;
}

std::string OtpSha1(const std::vector<uint8_t>& key, const std::vector<uint8_t>& data, int digits,
                    bool checkDigit = false) {
    std::string result = "untouched";
    EXPECT_TRUE(ComputeOtpSha1(key.data(), static_cast<int32_t>(key.size()), data.data(),
                               static_cast<int32_t>(data.size()), static_cast<uint8_t>(digits),
                               checkDigit, result));
    return result;
}

// ---- Independent oracle: OpenSSL's HMAC truncated as RFC 4226 says (support/otp_oracle.h),
// decimal text from the standard library and the textbook Luhn rule (double every second digit
// from the right, subtract 9 above 9) for the check digit.

std::string ZeroPadded(uint64_t value, int width) {
    std::string text = std::to_string(value);
    if (text.size() < static_cast<std::size_t>(width)) {
        text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
    }
    return text;
}

bool PassesLuhn(std::string_view text) {
    int sum = 0;
    bool doubled = false;
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        int d = *it - '0';
        if (doubled) {
            d = d * 2 > 9 ? d * 2 - 9 : d * 2;
        }
        sum += d;
        doubled = !doubled;
    }
    return sum % 10 == 0;
}

// The oracle's value with this function's extras: no digits leave only the check digit, and
// no digits without it the bare value 0.
std::string OracleValue(const char* oracleName, const std::vector<uint8_t>& key,
                        const std::vector<uint8_t>& data, int digits, bool checkDigit) {
    std::string text = digits > 0 ? test::OracleOtp(oracleName, key, data, digits) : "";
    if (checkDigit) {
        text.push_back(static_cast<char>('0' + test::LuhnCheckDigit(text)));
    }
    return text.empty() ? "0" : text;
}

// ---- Published vectors.

// RFC 4226 appendix D: key "12345678901234567890", counters 0 to 9; the 6-digit values and the
// full 31-bit truncated codes (asked for with 10 digits, which adds no leading zeros but one).
struct HotpVector {
    uint64_t counter;
    std::string_view sixDigits;
    std::string_view truncated;
};

const HotpVector kRfc4226[] = {
    {0, "755224", "1284755224"}, {1, "287082", "1094287082"}, {2, "359152", "137359152"},
    {3, "969429", "1726969429"}, {4, "338314", "1640338314"}, {5, "254676", "868254676"},
    {6, "287922", "1918287922"}, {7, "162583", "82162583"},   {8, "399871", "673399871"},
    {9, "520489", "645520489"},
};

TEST(HotpTest, Rfc4226AppendixD) {
    const auto key = Text("12345678901234567890");
    for (const auto& vector : kRfc4226) {
        const auto data = test::BigEndianBytes(vector.counter);
        EXPECT_EQ(OtpSha1(key, data, 6), vector.sixDigits) << "counter " << vector.counter;
        std::string padded(10 - vector.truncated.size(), '0');
        padded += vector.truncated;
        EXPECT_EQ(OtpSha1(key, data, 10), padded) << "counter " << vector.counter;
    }
}

// RFC 6238 appendix B, T0 = 0. A Time token with timer 60 steps every timer / 2 = 30 seconds;
// its step count travels as 8 bytes. The SHA-256 and SHA-512 columns use their own keys.
struct TotpVector {
    int64_t time;
    std::string_view sha1;
    std::string_view sha256;
    std::string_view sha512;
};

const TotpVector kRfc6238[] = {
    {59, "94287082", "46119246", "90693936"},
    {1111111109, "07081804", "68084774", "25091201"},
    {1111111111, "14050471", "67062674", "99943326"},
    {1234567890, "89005924", "91819424", "93441116"},
    {2000000000, "69279037", "90698825", "38618901"},
    {20000000000, "65353130", "77737706", "47863826"},
};

TEST(HotpTest, Rfc6238AppendixBWithTimer60) {
    const auto sha1Key = Text("12345678901234567890");
    const auto sha256Key = Text("12345678901234567890123456789012");
    const auto sha512Key = Text("1234567890123456789012345678901234567890123456789012345678901234");
    const int timer = 60;
    const int64_t step = timer / 2;
    for (const auto& vector : kRfc6238) {
        ScopedClock clock([&] { return vector.time; });
        const auto data = test::BigEndianBytes(static_cast<uint64_t>(CurrentTime() / step));
        EXPECT_EQ(OtpSha1(sha1Key, data, 8), vector.sha1) << "time " << vector.time;
        EXPECT_EQ(Otp("HMAC_SHA256", sha256Key, data, 8, false), vector.sha256)
            << "time " << vector.time;
        EXPECT_EQ(Otp("HMAC_SHA512", sha512Key, data, 8, false), vector.sha512)
            << "time " << vector.time;
    }
}

// ---- Formatting and the check digit, by the worked cases.

TEST(HotpTest, FormattingCases) {
    struct Case {
        uint32_t code;
        int digits;
        bool checkDigit;
        std::string_view text;
    };
    const Case cases[] = {
        {123456, 6, true, "1234566"},
        {12345, 6, false, "012345"},
        {12345, 6, true, "0123455"},
        {0, 6, false, "000000"},
        {0, 6, true, "0000000"},
        {99999999, 8, true, "999999998"},
        {99999999, 8, false, "99999999"},
        {1234567890, 6, false, "567890"},  // only the low digits survive the modulo
        {12345, 0, false, "0"},            // every value modulo 1 is 0
        {12345, 0, true, "0"},
        {2147483647, 10, false, "2147483647"},
        {2147483647, 12, false, "002147483647"},
        {2147483647, 12, true, "0021474836471"},
        {7, 9, false, "000000007"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatOtp(c.code, static_cast<uint8_t>(c.digits), c.checkDigit), c.text)
            << c.code << " with " << c.digits << " digits" << (c.checkDigit ? " and check" : "");
    }
    EXPECT_EQ(FormatOtp(12345, 13, false), "");
}

// Every length from 0 to 12 digits, with and without the check digit, for all three hashes,
// against the oracle; the result always has the promised width and passes the Luhn check.
TEST(HotpTest, MatchesOracleForEveryDigitCountAndHash) {
    std::mt19937_64 random(0x07B);
    struct Hash {
        const char* name;
        const char* oracleName;
    };
    const Hash hashes[] = {
        {"HMAC_SHA1", "SHA1"}, {"HMAC_SHA256", "SHA256"}, {"HMAC_SHA512", "SHA512"}};
    for (int round = 0; round < 40; ++round) {
        const auto key = RandomMessage(random, random() % 80);
        const auto data = RandomMessage(random, random() % 200);
        for (const auto& hash : hashes) {
            for (int digits = 0; digits <= kMaxOtpDigits; ++digits) {
                for (const bool check : {false, true}) {
                    const auto value = Otp(hash.name, key, data, digits, check);
                    ASSERT_EQ(value, OracleValue(hash.oracleName, key, data, digits, check))
                        << hash.name << ", " << digits << " digits, check " << check;
                    ASSERT_EQ(value.size(),
                              static_cast<std::size_t>(std::max(1, digits + (check ? 1 : 0))));
                    if (check) {
                        ASSERT_TRUE(PassesLuhn(value)) << value;
                    }
                }
            }
        }
    }
}

// Only the exact names choose SHA-256 or SHA-512; anything else is HMAC-SHA1.
TEST(HotpTest, HashNameIsComparedExactly) {
    const auto key = Text("12345678901234567890123456789012");
    const auto data = test::BigEndianBytes(37037036);
    const auto sha1 = OracleValue("SHA1", key, data, 8, false);
    for (const std::string_view name :
         {"HMAC_SHA1", "hmac_sha256", "HMAC_SHA256 ", "HMAC-SHA256", "", "SHA512", "hmac_sha512"}) {
        EXPECT_EQ(Otp(name, key, data, 8, false), sha1) << '"' << name << '"';
    }
    EXPECT_EQ(Otp("HMAC_SHA256", key, data, 8, false), "68084774");
    EXPECT_NE(Otp("HMAC_SHA256", key, data, 8, false), sha1);
}

// A challenge reaches the HMAC as its bytes alone: no terminator, nothing added.
TEST(HotpTest, ChallengeTextIsHashedAsItsBytes) {
    const auto key = Text("12345678901234567890");
    const std::vector<uint8_t> challenge = {0x31, 0x32, 0x33, 0x34};
    EXPECT_EQ(OtpSha1(key, Text("1234"), 6), OracleValue("SHA1", key, challenge, 6, false));
    EXPECT_NE(OtpSha1(key, Text(std::string_view("1234\0", 5)), 6),
              OracleValue("SHA1", key, challenge, 6, false));
}

// Digit counts above 12 and negative lengths are refused with an empty result; empty keys and
// data are processed like any other.
TEST(HotpTest, RefusesWhatItCannotServe) {
    const auto key = Text("12345678901234567890");
    const auto data = test::BigEndianBytes(1);
    for (const int digits : {13, 20, 255}) {
        std::string result = "stale";
        EXPECT_FALSE(ComputeOtpSha1(key.data(), 20, data.data(), 8, static_cast<uint8_t>(digits),
                                    false, result))
            << digits;
        EXPECT_EQ(result, "");
    }
    std::string result = "stale";
    EXPECT_FALSE(ComputeOtpSha1(key.data(), -1, data.data(), 8, 6, false, result));
    EXPECT_EQ(result, "");
    EXPECT_FALSE(ComputeOtp("HMAC_SHA256", key.data(), 20, data.data(), -8, 6, false, result));
    EXPECT_EQ(result, "");

    EXPECT_TRUE(ComputeOtpSha1(nullptr, 0, nullptr, 0, 6, true, result));
    EXPECT_EQ(result, OracleValue("SHA1", {}, {}, 6, true));
}

// ---- Constant tables and check digits.

TEST(HotpTest, ConstantTables) {
    uint64_t power = 1;
    for (int digits = 0; digits <= kMaxOtpDigits; ++digits) {
        EXPECT_EQ(PowersOfTen[static_cast<std::size_t>(digits)], power) << digits;
        power *= 10;
    }
    for (int d = 0; d < 10; ++d) {
        EXPECT_EQ(DoubledDigits[static_cast<std::size_t>(d)], (2 * d) / 10 + (2 * d) % 10) << d;
    }
}

TEST(HotpTest, CheckDigitCases) {
    EXPECT_EQ(CheckDigit(123456, 6), 6);
    EXPECT_EQ(CheckDigit(12345, 6), 5);
    EXPECT_EQ(CheckDigit(0, 6), 0);
    EXPECT_EQ(CheckDigit(99999999, 8), 8);
    EXPECT_EQ(CheckDigit(7992739871ULL, 10), 3);  // the common textbook number
    EXPECT_EQ(CheckDigit(123456, 0), 0);          // no digits, nothing to check
    // Only the `count` lowest digits take part.
    EXPECT_EQ(CheckDigit(9123456, 6), CheckDigit(123456, 6));

    EXPECT_EQ(CheckDigitOfText("123456", 6), 6);
    EXPECT_EQ(CheckDigitOfText("012345", 6), 5);
    EXPECT_EQ(CheckDigitOfText("7992739871", 10), 3);
    EXPECT_EQ(CheckDigitOfText("", 0), 0);
    // Characters past `count` are not looked at, not even to validate them.
    EXPECT_EQ(CheckDigitOfText("123456-serial", 6), 6);
}

// Text that is not made of decimal digits, or shorter than asked, is refused.
TEST(HotpTest, CheckDigitOfTextRefusesNonDigits) {
    for (const std::string_view text : {"12a456", " 23456", "12345/", "12345:", "-12345", "١٢٣"}) {
        EXPECT_EQ(CheckDigitOfText(text, static_cast<int>(text.size())), std::nullopt)
            << '"' << text << '"';
    }
    EXPECT_EQ(CheckDigitOfText("12345", 6), std::nullopt);
    EXPECT_EQ(CheckDigitOfText("12345", -1), std::nullopt);
}

// The text form agrees with the numeric one on zero-padded texts, and both follow the
// textbook rule.
TEST(HotpTest, CheckDigitFormsAgree) {
    std::mt19937_64 random(0x1A4);
    for (int round = 0; round < 2000; ++round) {
        const int count = static_cast<int>(random() % 13);
        const uint64_t value = random() % PowersOfTen[static_cast<std::size_t>(count)];
        const std::string text = ZeroPadded(value, count);
        const std::string_view digits = count == 0 ? std::string_view() : std::string_view(text);
        ASSERT_EQ(CheckDigit(value, count), test::LuhnCheckDigit(digits)) << digits;
        ASSERT_EQ(CheckDigitOfText(digits, count), test::LuhnCheckDigit(digits)) << digits;
    }
}

// ---- oathtool as a second, independent implementation.

// A hundred random keys, each with a random counter and the nine counters after it.
TEST(HotpTest, EventValuesMatchOathtool) {
    std::mt19937_64 random(0x0A7);
    constexpr int kWindow = 9;
    for (int round = 0; round < 100; ++round) {
        const auto key = RandomMessage(random, 1 + random() % 64);
        // Counters of every magnitude, kept clear of the top so that the window does not wrap.
        const uint64_t counter = (random() >> (random() % 64)) % (UINT64_MAX - 100);
        const int digits = 6 + static_cast<int>(random() % 3);
        const auto lines = test::OathtoolLines(
            {"--hotp", "--digits=" + std::to_string(digits), "--counter=" + std::to_string(counter),
             "--window=" + std::to_string(kWindow), OracleToHex(key)});
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(kWindow + 1));
        for (int i = 0; i <= kWindow; ++i) {
            EXPECT_EQ(
                OtpSha1(key, test::BigEndianBytes(counter + static_cast<uint64_t>(i)), digits),
                lines[static_cast<std::size_t>(i)])
                << "key " << OracleToHex(key) << ", counter " << counter + i;
        }
    }
}

// A hundred random keys and times up to the year-3001 cut, with the steps of several timers;
// the step count comes from CurrentTime() / (timer / 2), as a Time token computes it.
TEST(HotpTest, TimeValuesMatchOathtool) {
    std::mt19937_64 random(0x70F);
    constexpr int kWindow = 4;
    const int timers[] = {60, 30, 2, 120, 91};
    for (int round = 0; round < 100; ++round) {
        const auto key = RandomMessage(random, 1 + random() % 64);
        const int64_t time = static_cast<int64_t>(random() % 32535244000ULL);
        const int timer = timers[random() % std::size(timers)];
        const int64_t step = timer / 2;
        const int digits = 6 + static_cast<int>(random() % 3);
        const auto lines = test::OathtoolLines(
            {"--totp", "--digits=" + std::to_string(digits),
             "--time-step-size=" + std::to_string(step) + "s", "--now=@" + std::to_string(time),
             "--window=" + std::to_string(kWindow), OracleToHex(key)});
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(kWindow + 1));
        for (int i = 0; i <= kWindow; ++i) {
            ScopedClock clock([&] { return time + i * step; });
            const int64_t steps = CurrentTime() / step;
            EXPECT_EQ(OtpSha1(key, test::BigEndianBytes(static_cast<uint64_t>(steps)), digits),
                      lines[static_cast<std::size_t>(i)])
                << "key " << OracleToHex(key) << ", time " << time + i * step << ", step " << step;
        }
    }
}

// SHA-256 and SHA-512 time-based values by oathtool's --totp=sha256/sha512: random keys, times,
// steps and 6 to 8 digits (oathtool's range; 9 and 10 digits are the same code with more of it,
// checked against RFC 6238's vectors above).
TEST(HotpTest, Sha256AndSha512TimeValuesMatchOathtool) {
    std::mt19937_64 random(0x256);
    for (int round = 0; round < 40; ++round) {
        const bool sha512 = round % 2 == 1;
        const auto key = RandomMessage(random, 1 + random() % 64);
        const int64_t time = static_cast<int64_t>(random() % 32535244000ULL);
        const int64_t step = 1 + static_cast<int64_t>(random() % 120);
        const int digits = 6 + static_cast<int>(random() % 3);
        const auto lines = test::OathtoolLines(
            {sha512 ? "--totp=sha512" : "--totp=sha256", "--digits=" + std::to_string(digits),
             "--time-step-size=" + std::to_string(step) + "s", "--now=@" + std::to_string(time),
             OracleToHex(key)});
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(Otp(sha512 ? "HMAC_SHA512" : "HMAC_SHA256", key,
                      test::BigEndianBytes(static_cast<uint64_t>(time / step)), digits, false),
                  lines[0])
            << "key " << OracleToHex(key) << ", time " << time << ", step " << step;
    }
}

// Steam Guard's five characters against a few lines of Python written from the public
// algorithm (HMAC-SHA1 over the 30-second step count, dynamic truncation, then the code's base-26
// digits in Steam's alphabet, lowest first).
TEST(HotpTest, SteamCodesMatchAnIndependentImplementation) {
    std::mt19937_64 random(0x57EA);
    std::vector<std::string> args = {
        "-c",
        "import hmac,struct,sys\n"
        "for arg in sys.argv[1:]:\n"
        "    key, t = arg.split(':')\n"
        "    mac = hmac.new(bytes.fromhex(key), struct.pack('>Q', int(t) // 30), 'sha1').digest()\n"
        "    o = mac[-1] & 15\n"
        "    code = struct.unpack('>I', mac[o:o + 4])[0] & 0x7fffffff\n"
        "    out = ''\n"
        "    for _ in range(5):\n"
        "        out += '23456789BCDFGHJKMNPQRTVWXY'[code % 26]\n"
        "        code //= 26\n"
        "    print(out)\n"};
    std::vector<std::string> expected;
    std::vector<std::string> ours;
    for (int round = 0; round < 50; ++round) {
        const auto key = RandomMessage(random, 1 + random() % 40);
        const int64_t time = static_cast<int64_t>(random() % 4102444800ULL);
        args.push_back(OracleToHex(key) + ":" + std::to_string(time));
        const auto data = test::BigEndianBytes(static_cast<uint64_t>(time / 30));
        std::string code;
        ASSERT_TRUE(ComputeSteam(key.data(), static_cast<int32_t>(key.size()), data.data(),
                                 static_cast<int32_t>(data.size()), code));
        ASSERT_EQ(code.size(), 5u);
        ASSERT_EQ(code.find_first_not_of(kSteamAlphabet), std::string::npos) << code;
        ours.push_back(code);
    }
    const test::ProcessResult python = test::RunProcess("/usr/bin/python3", args);
    ASSERT_EQ(python.status, 0) << python.err;
    std::istringstream lines(python.out);
    for (std::string line; std::getline(lines, line);) {
        expected.push_back(line);
    }
    EXPECT_EQ(ours, expected);
    std::string refused = "x";
    EXPECT_FALSE(ComputeSteam(nullptr, -1, nullptr, 0, refused));
    EXPECT_TRUE(refused.empty());
}

}  // namespace
}  // namespace zentrova
