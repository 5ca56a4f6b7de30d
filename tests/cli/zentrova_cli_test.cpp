// zentrova-cli run as a user runs it: the built program in a temporary data directory and
// settings folder, secrets on standard input (or a pseudo-terminal), values checked against
// oathtool and against OCRA and HMAC values computed here with OpenSSL.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_process.h"
#include "store/token_store.h"
#include "support/blob_encoder.h"
#include "support/child_process.h"
#include "support/fixed_device.h"
#include "support/openssl_oracle.h"
#include "support/oracle_arithmetic.h"
#include "support/otp_oracle.h"
#include "support/store_samples.h"
#include "support/temp_dir.h"

namespace zentrova::test {
namespace {
namespace fs = std::filesystem;

// --- Seeds, built from their layout ------------------------------------------------------------

// Parameter bits of a seed.
constexpr unsigned kTime = 1;  // the two type bits: 0 counter, 1 time
// Bit 2 makes the token append a Luhn check digit to its value: the Check token below yields seven
// characters, oathtool's six digits followed by their Luhn digit.
constexpr unsigned kChecksum = 1u << 2;
// Bit 3 gives the token a second, host value: otp then prints two lines, while a token without it
// (Bravo) prints one line and an empty "host" in JSON.
constexpr unsigned kTwoWay = 1u << 3;
// The digit count minus five, from bit 5 upward: Digits(6) is 1 << 5 = 32 and Digits(8) is 3 << 5
// = 96.
constexpr unsigned Digits(unsigned digits) {
    return (digits - 5) << 5;
}
// Whole minutes minus one, from bit 10 upward: Timer(60) is 0, so it adds no bit, and Timer(120)
// is 1 << 10 = 1024.
constexpr unsigned Timer(unsigned seconds) {
    return (seconds / 60 - 1) << 10;
}

// A token described by the fields of its install seed; the keys the program should derive from the
// secret are recomputed here with OpenSSL, so values can be checked without the program's own
// code.
struct SeedToken {
    std::string name;
    std::string serial;
    char family;          // '0' plain, '1' OCRA
    unsigned parameters;  // F
    std::string secret;   // the ten characters S

    // Seed layout: the family character, the serial's Luhn digit, the parameters as five
    // zero-padded digits and the ten secret characters, then a Luhn digit over those seventeen, 18
    // characters in all. For Alpha the parameters 40 become "00040".
    std::string Seed() const {
        // Five digits and the terminator; every parameter set used here stays below 99999 (the
        // largest, Slow's, is 1121).
        char f[6];
        std::snprintf(f, sizeof f, "%05u", parameters);
        std::string seed =
            std::string(1, family) + std::to_string(test::LuhnCheckDigit(serial)) + f + secret;
        // The final digit covers every earlier character, so changing any single digit of the seed
        // makes it fail the check.
        return seed + std::to_string(test::LuhnCheckDigit(seed));
    }
    // userKey = SHA-1(S); hostKey = MD5(S) and four zero bytes.
    std::vector<uint8_t> UserKey() const {
        // Twenty bytes, the SHA-1 digest of the ten ASCII secret characters.
        return OracleDigest("SHA1", reinterpret_cast<const uint8_t*>(secret.data()), secret.size());
    }
    std::vector<uint8_t> HostKey() const {
        auto key =
            OracleDigest("MD5", reinterpret_cast<const uint8_t*>(secret.data()), secret.size());
        // MD5 gives 16 bytes; resizing to 20 appends the four zero bytes, matching the user key's
        // length.
        key.resize(20, 0);
        return key;
    }
};

// Parameters 8 | 32 = 40: a counter token with a host value, 6 digits.
const SeedToken kCounterTwoWay{"Alpha", "12345", '0', kTwoWay | Digits(6), "1234567890"};
// Parameters 96: a counter token without a host value, 8 digits.
const SeedToken kCounter8{"Bravo", "987654321", '0', Digits(8), "0000011111"};
// Parameters 4 | 32 = 36: 6 digits plus a Luhn digit.
const SeedToken kCounterChecksum{"Check", "2020", '0', kChecksum | Digits(6), "1122334455"};
// Parameters 1 | 8 | 32 = 41; the 60-second timer contributes no bit.
const SeedToken kTime60{"Clock", "55", '0', kTime | kTwoWay | Digits(6) | Timer(60), "2468013579"};
// Parameters 1 | 96 | 1024 = 1121: a 120-second timer, 8 digits, no host value.
const SeedToken kTime120{"Slow", "4", '0', kTime | Digits(8) | Timer(120), "1357924680"};
// Family '1' with the time bit; the challenge test expects the suite OCRA-1:HOTP-SHA1-6:QN08-T1M
// for it.
const SeedToken kOcraTime{"Minute", "31337", '1', kTime | Digits(6) | Timer(60), "9876543210"};
// Family '1' without the time bit; the tests expect the suite OCRA-1:HOTP-SHA1-6:C-QN08 for it.
const SeedToken kOcraCounter{"Ocra", "777", '1', kTwoWay | Digits(6), "5555555555"};

// --- Independent value oracles -----------------------------------------------------------------

// An RFC 6287 value for HMAC-SHA1 suites with a numeric question (QN08) and optional counter,
// SHA-1 PIN hash and minute time step, 6 digits.
std::string Ocra(const std::vector<uint8_t>& key, std::string_view suite,
                 std::optional<uint64_t> counter, uint64_t question, std::optional<std::string> pin,
                 std::optional<uint64_t> minutes) {
    // The OCRA data input starts with the suite text and a single zero separator byte.
    std::vector<uint8_t> message(suite.begin(), suite.end());
    message.push_back(0);
    // The counter, when the suite has one, follows the separator, big-endian.
    if (counter) {
        test::AppendBigEndianBytes(message, *counter);
    }
    // The question in hexadecimal, left-aligned in 128 bytes; an odd digit count gains a '0'.
    char hex[32];
    // For example, 12345678 becomes "bc614e" (six digits) and 22222222 becomes "153158e" (seven
    // digits).
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(question));
    std::string questionHex = hex;
    // A trailing '0' keeps the value left-aligned in nibbles, so "153158e" becomes "153158e0", the
    // four bytes 15 31 58 e0.
    if (questionHex.size() % 2 != 0) {
        questionHex += '0';
    }
    std::vector<uint8_t> field = OracleFromHex(questionHex);
    // The question field is always 128 bytes, zero-filled after the question's own bytes.
    field.resize(128, 0);
    message.insert(message.end(), field.begin(), field.end());
    // The PIN enters as its 20-byte SHA-1 digest, after the question field and before the time.
    if (pin) {
        const auto hash =
            OracleDigest("SHA1", reinterpret_cast<const uint8_t*>(pin->data()), pin->size());
        message.insert(message.end(), hash.begin(), hash.end());
    }
    if (minutes) {
        // Whole minutes since the epoch, big-endian, for T1M suites.
        test::AppendBigEndianBytes(message, *minutes);
    }
    // HMAC-SHA1 over the whole message, truncated to 6 digits.
    return OracleOtp("SHA1", key, message, 6);
}

// Splits on '\n' without yielding an empty last element: "a\nb\n" and "a\nb" both give {"a", "b"},
// and "" gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // When no newline is left, end is npos, so substr takes the rest of the text.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

class Cli : public CliFixture {
protected:
    Cli() : CliFixture("zentrova-cli-test") {}

    // Passes the seed on standard input through "--seed -". A failed ASSERT here ends only this
    // helper, not the calling test, though the failure is still recorded.
    void Install(const SeedToken& token) {
        const ProcessResult result =
            Run({"install", "--name", token.name, "--serial", token.serial, "--seed", "-"},
                token.Seed() + "\n");
        ASSERT_EQ(result.status, 0) << token.name << ": " << result.err;
    }

    // A member of the JSON object the program printed, read by Python's json module.
    std::string JsonMember(const std::string& json, const std::string& path) {
        // Python reads the JSON as UTF-8, indexes it with the subscripts appended as `path` (for
        // example "['tokens'][0]['counter']") and writes str() of the member, so strings come back
        // unquoted and exactly as decoded.
        const ProcessResult result =
            RunProcess("python3",
                       {"-c",
                        "import json,sys; d=json.loads(sys.stdin.buffer.read().decode('utf-8')); "
                        "sys.stdout.buffer.write(str(d" +
                            path + ").encode('utf-8'))"},
                       {.input = json});
        // EXPECT rather than ASSERT, so that the output is returned even on failure.
        EXPECT_EQ(result.status, 0) << json << "\n" << result.err;
        return result.out;
    }

    // Sorted, so that two listings compare equal regardless of the order in which the directory
    // yields its entries.
    std::vector<std::string> DataEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Data())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

// --- Values --------------------------------------------------------------------------------------

TEST_F(Cli, HotpValuesEqualOathtoolsAndTheCounterIsSavedAfterEachOtp) {
    // Three counter tokens, at indices 0, 1 and 2 in install order.
    Install(kCounterTwoWay);
    Install(kCounter8);
    Install(kCounterChecksum);
    // Each run uses the next counter, from 1 to 3, so after the loop token 0's saved counter is 4.
    for (uint64_t counter = 1; counter <= 3; ++counter) {
        // A new process every time: the counter it starts from was saved by the previous one.
        EXPECT_EQ(Ok({"otp", "0"}), OathtoolHotp(kCounterTwoWay.UserKey(), counter, 6) + "\n" +
                                        OathtoolHotp(kCounterTwoWay.HostKey(), counter, 6) + "\n");
    }
    // Bravo lacks the two-way bit: 8 digits at counter 1 and an empty host string.
    EXPECT_EQ(Ok({"otp", "1", "--json"}), "{\"index\":\"1\",\"user\":\"" +
                                              OathtoolHotp(kCounter8.UserKey(), 1, 8) +
                                              "\",\"host\":\"\"}\n");
    // With a check digit: oathtool's six digits and their Luhn digit.
    const std::string checked = Ok({"otp", "2"});
    // Check's 6-digit HOTP at counter 1, with its Luhn digit appended by the program.
    const std::string six = OathtoolHotp(kCounterChecksum.UserKey(), 1, 6);
    EXPECT_EQ(checked, six + std::to_string(test::LuhnCheckDigit(six)) + "\n");

    const std::string list = Ok({"list", "--json"});
    // The listed counter is the next one to be used: 4 after three otps on token 0, and 2 after
    // one otp each on tokens 1 and 2.
    EXPECT_EQ(JsonMember(list, "['tokens'][0]['counter']"), "4");
    EXPECT_EQ(JsonMember(list, "['tokens'][1]['counter']"), "2");
    EXPECT_EQ(JsonMember(list, "['tokens'][2]['counter']"), "2");
}

TEST_F(Cli, TimeBasedValuesEqualOathtoolsInTheSameTimeStep) {
    Install(kTime60);
    Install(kTime120);
    Install(kOcraTime);
    struct Case {
        const SeedToken& token;
        int64_t step;  // timer / 2 for Time tokens, timer for OcraTime
        int digits;
        bool host;
    };
    // Each case's index is also the token's index, because the three are installed in this order.
    const Case cases[] = {
        {kTime60, 30, 6, true}, {kTime120, 60, 8, false}, {kOcraTime, 60, 6, false}};
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const Case& c = cases[index];
        // Compared only when the run stayed inside one time step; at most one retry is needed.
        std::string out;
        // Returns the time the run fell in only when the whole run stayed within one step of
        // c.step seconds, trying at most twice.
        const auto time = RunInOneTimeStep(
            c.step,
            [&] {
                out = Ok({"otp", std::to_string(index)});
            },
            2);
        // Records the failure but goes on, so the other cases are still checked.
        if (!time) {
            ADD_FAILURE() << "no run inside one time step: " << c.token.name;
            continue;
        }
        std::string expected = OathtoolTotp(c.token.UserKey(), *time, c.step, c.digits) + "\n";
        if (c.host) {
            expected += OathtoolTotp(c.token.HostKey(), *time, c.step, c.digits) + "\n";
        }
        EXPECT_EQ(out, expected) << c.token.name;
    }
}

TEST_F(Cli, ChallengeAndSignOnOcraAndPlainTokens) {
    Install(kOcraCounter);
    Install(kCounterTwoWay);
    Install(kOcraTime);
    const std::string counterSuite = "OCRA-1:HOTP-SHA1-6:C-QN08";
    // Both values at one counter and question: the user key's, then the host key's.
    auto ocraPair = [&](uint64_t counter, uint64_t question) {
        return std::make_pair(
            Ocra(kOcraCounter.UserKey(), counterSuite, counter, question, {}, {}),
            Ocra(kOcraCounter.HostKey(), counterSuite, counter, question, {}, {}));
    };

    // OcraCounter: user and host response over the counter, which moves and is saved.
    auto [user1, host1] = ocraPair(1, 12345678);
    EXPECT_EQ(Ok({"challenge", "0", "12345678"}), user1 + "\n" + host1 + "\n");
    auto [user2, host2] = ocraPair(2, 12345678);
    // sign on an OCRA token gives the same pair as challenge and also moves the counter, here from
    // 2 to 3.
    EXPECT_EQ(Ok({"sign", "0", "12345678", "--json"}),
              "{\"index\":\"0\",\"user\":\"" + user2 + "\",\"host\":\"" + host2 + "\"}\n");
    // The token PIN is read from standard input (this suite does not use it).
    auto [user3, host3] = ocraPair(3, 87654321);
    EXPECT_EQ(Ok({"sign", "0", "87654321", "--token-pin"}, "0000\n"), user3 + "\n" + host3 + "\n");
    // No token PIN to read: the dialog is cancelled and the counter stays.
    EXPECT_EQ(Run({"challenge", "0", "1", "--token-pin"}).status, 1);
    // Counter 3 was used by the successful sign, which moved it to 4; the cancelled challenge left
    // it there.
    EXPECT_EQ(JsonMember(Ok({"list", "--json"}), "['tokens'][0]['counter']"), "4");

    // A plain token: the HMAC of the text; sign and challenge agree; the counter stays.
    const std::string plain = OracleOtp("SHA1", kCounterTwoWay.UserKey(), "hello", 6) + "\n" +
                              OracleOtp("SHA1", kCounterTwoWay.HostKey(), "hello", 6) + "\n";
    // For a plain token the value is an HMAC of the text bytes themselves, without any OCRA
    // message framing.
    EXPECT_EQ(Ok({"challenge", "1", "hello"}), plain);
    EXPECT_EQ(Ok({"sign", "1", "hello"}), plain);
    // Plain token 1 is still at its install counter of 1: neither challenge nor sign moves it.
    EXPECT_EQ(JsonMember(Ok({"list", "--json"}), "['tokens'][1]['counter']"), "1");

    // OcraTime: one-minute steps.
    const std::string timeSuite = "OCRA-1:HOTP-SHA1-6:QN08-T1M";
    std::string out;
    const auto time = RunInOneTimeStep(
        60,
        [&] {
            out = Ok({"challenge", "2", "22222222"});
        },
        2);
    EXPECT_TRUE(time) << "no run inside one time step";
    if (time) {
        // Whole minutes, the T1M time value that Ocra appends.
        const uint64_t minutes = static_cast<uint64_t>(*time / 60);
        EXPECT_EQ(out, Ocra(kOcraTime.UserKey(), timeSuite, {}, 22222222, {}, minutes) + "\n" +
                           Ocra(kOcraTime.HostKey(), timeSuite, {}, 22222222, {}, minutes) + "\n");
    }

    // A text longer than any dialog takes gives no value.
    const ProcessResult tooLong = Run({"challenge", "1", std::string(600, '7')});
    EXPECT_EQ(tooLong.status, 1);
    EXPECT_EQ(tooLong.out, "");
    EXPECT_EQ(tooLong.err, "User Response: N/A\n");
}

// --- Token management ---------------------------------------------------------------------------

TEST_F(Cli, ListShowAndLabel) {
    const ProcessResult empty = Run({"list"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.err, "No tokens.\n");
    EXPECT_EQ(Ok({"list", "--json"}), "{\"tokens\":[]}\n");

    Install(kCounterTwoWay);
    Install(kOcraCounter);
    // Tab-separated columns: index, label, serial, an empty column, type and the next counter.
    EXPECT_EQ(Ok({"list"}), "0\tAlpha\t12345\t\tCounter\t1\n1\tOcra\t777\t\tOcraCounter\t1\n");
    EXPECT_EQ(
        Ok({"show", "1"}),
        "Label\tOcra\nSerial Number\t777\nApp Name\t\nUser Name\t\nApp URL\t\n"
        "Service URL\t\nOCRA Suite\tOCRA-1:HOTP-SHA1-6:C-QN08\nCounter\t1\nType\tOcraCounter\n");
    EXPECT_EQ(
        Ok({"show", "0", "--json"}),
        "{\"index\":\"0\",\"label\":\"Alpha\",\"serialNumber\":\"12345\",\"appName\":\"\","
        "\"userName\":\"\",\"appUrl\":\"\",\"serviceUrl\":\"\","
        "\"ocraSuite\":\"OCRA-1:HOTP-SHA1-6:C-QN08\",\"counter\":\"1\",\"type\":\"Counter\"}\n");

    // Any text survives JSON; plain output shows control characters as '?'.
    const std::string label = "Tab\there \"quoted\" back\\slash Z\xC3\xBCrich \xE2\x82\xAC";
    Ok({"label", "0", label});
    EXPECT_EQ(JsonMember(Ok({"list", "--json"}), "['tokens'][0]['label']"), label);
    // Only the tab becomes '?'; quotes, the backslash and the UTF-8 bytes are printed as they are.
    EXPECT_EQ(Lines(Ok({"list"}))[0],
              "0\tTab?here \"quoted\" back\\slash Z\xC3\xBCrich \xE2\x82\xAC\t12345\t\tCounter\t1");
    // Bytes that are not UTF-8 still give valid JSON.
    Ok({"label", "1", "bad \xFF byte"});
    // The invalid byte comes back replaced, so Python's strict UTF-8 decoding of the JSON still
    // succeeds.
    EXPECT_EQ(JsonMember(Ok({"show", "1", "--json"}), "['label']"), "bad \xEF\xBF\xBD byte");
    // The label field keeps 63 bytes.
    Ok({"label", "1", std::string(70, 'x')});
    // A 70-byte label is cut to 63 bytes.
    EXPECT_EQ(JsonMember(Ok({"show", "1", "--json"}), "['label']"), std::string(63, 'x'));

    const ProcessResult missing = Run({"show", "2"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "There is no token number 2.\n");
    EXPECT_EQ(Run({"label", "7", "x"}).status, 1);
    // An index too large for any integer is refused with status 1, as a missing token is, not with
    // usage status 2.
    EXPECT_EQ(Run({"otp", "99999999999999999999"}).status, 1);
}

TEST_F(Cli, DeleteAsksForConfirmationUnlessYes) {
    for (const char* name : {"A", "B", "C"}) {
        // Three tokens share one serial and differ in the last secret character; Seed() recomputes
        // the final Luhn digit, so each seed stays valid.
        SeedToken token = kCounterTwoWay;
        token.name = name;
        token.secret.back() = name[0] == 'A' ? '1' : name[0] == 'B' ? '2' : '3';  // its own key
        Install(token);
    }
    const auto before = ReadFileBytes(StoreFile());
    // A "n" answer, ended input and an unrecognised answer all decline the deletion.
    for (const char* answer : {"n\n", "", "maybe\n"}) {
        const ProcessResult declined = Run({"delete", "1"}, answer);
        EXPECT_EQ(declined.status, 1) << answer;
        // The prompt goes to standard error, followed by a newline after the answer.
        EXPECT_EQ(declined.err,
                  "Are you sure you want to delete this token:\nLabel: B\nAppName: \nUserName: "
                  "\nTokenName:B [y/N] \n");
        EXPECT_EQ(ReadFileBytes(StoreFile()), before) << "nothing is written";
    }
    EXPECT_EQ(Ok({"delete", "1"}, "y\n"), "");
    // After B is deleted the later tokens move up: C becomes index 1.
    EXPECT_EQ(Ok({"list"}), "0\tA\t12345\t\tCounter\t1\n1\tC\t12345\t\tCounter\t1\n");
    EXPECT_EQ(Ok({"delete", "0", "--yes"}), "");
    EXPECT_EQ(Ok({"list"}), "0\tC\t12345\t\tCounter\t1\n");
}

TEST_F(Cli, InstallRefusesABadSeedAndReadsOneFromStandardInput) {
    SeedToken token = kCounterTwoWay;
    std::string seed = token.Seed();
    // Adds one, modulo 10, to the final Luhn digit (a '9' becomes '0'), so it always differs and
    // always fails the check.
    seed.back() = static_cast<char>('0' + (seed.back() - '0' + 1) % 10);  // wrong Luhn digit
    const ProcessResult bad =
        Run({"install", "--name", "X", "--serial", token.serial, "--seed", "-"}, seed + "\n");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err,
              "Failed to decode the token.\nThe seed's check digit does not match: check the seed "
              "for a typing error.\n");
    // A refused seed creates no store file at all.
    EXPECT_FALSE(fs::exists(StoreFile()));

    Ok({"install", "--name", "X", "--serial", token.serial, "--seed", "-"}, token.Seed() + "\n");
    EXPECT_EQ(Ok({"otp", "0"}), OathtoolHotp(token.UserKey(), 1, 6) + "\n" +
                                    OathtoolHotp(token.HostKey(), 1, 6) + "\n");
}

// --- PIN ----------------------------------------------------------------------------------------

TEST_F(Cli, PinProtectedStoreOpensWithTheRightPinOnlyAndStaysUnwrittenOtherwise) {
    Install(kCounterTwoWay);
    // On a store without a PIN, change-pin reads only the new PIN and its confirmation.
    EXPECT_EQ(Ok({"change-pin"}, "2468\n2468\n"), "");

    const auto before = ReadFileBytes(StoreFile());
    const auto entries = DataEntries();
    struct Refusal {
        std::string input;
        int incorrect;  // "Incorrect PIN." messages
        bool ended;     // the input ended before a PIN was accepted
    };
    // No input at all; one wrong PIN followed by the end of input; four wrong PINs, after which
    // the correct one comes too late to be read.
    for (const Refusal& refusal : {Refusal{"", 0, true}, Refusal{"1111\n", 1, true},
                                   Refusal{"1\n2\n3\n4\n2468\n", 4, false}}) {
        const ProcessResult locked = Run({"otp", "0"}, refusal.input);
        // Status 3 for a store that stays locked, unlike status 1 for a refused command.
        EXPECT_EQ(locked.status, 3) << refusal.input;
        EXPECT_EQ(locked.out, "");
        // Every way out says why: no PIN at all is said as such.
        std::string expected =
            refusal.incorrect == 0
                ? "The token store is protected by a PIN and no PIN was given, so it stays "
                  "locked.\n"
                : "";
        for (int i = 0; i < refusal.incorrect; ++i) {
            // The fourth wrong PIN says that the program ends.
            expected += i < 3 ? "Incorrect PIN. Attempts left: " + std::to_string(3 - i) + "\n"
                              : "The PIN was wrong four times. The program closes now.\n";
        }
        if (refusal.ended) {
            expected += "Nothing was given for \"PIN\": the input ended.\n";
        }
        EXPECT_EQ(locked.err, expected);
        EXPECT_EQ(ReadFileBytes(StoreFile()), before) << "nothing is written";
        // No lock, temporary or any other file appears either.
        EXPECT_EQ(DataEntries(), entries);
    }

    // Three wrong PINs and then the right one: the first OTP of the token.
    const ProcessResult opened = Run({"otp", "0"}, "1\n2\n3\n2468\n");
    EXPECT_EQ(opened.status, 0);
    EXPECT_EQ(opened.out, OathtoolHotp(kCounterTwoWay.UserKey(), 1, 6) + "\n" +
                              OathtoolHotp(kCounterTwoWay.HostKey(), 1, 6) + "\n");

    // Change PIN asks for the store PIN, then the old, the new and the confirmation.
    const ProcessResult mismatch = Run({"change-pin"}, "2468\n2468\n1357\n9999\n");
    EXPECT_EQ(mismatch.status, 1);
    EXPECT_EQ(mismatch.err, "The two new PINs differ. Type the same new PIN in both fields.\n");
    const ProcessResult wrongOld = Run({"change-pin"}, "2468\n0000\n1357\n1357\n");
    EXPECT_EQ(wrongOld.status, 1);
    EXPECT_EQ(wrongOld.err, "Incorrect PIN. Attempts left: 3\n");
    EXPECT_EQ(Ok({"change-pin"}, "2468\n2468\n1357\n1357\n"), "");
    // The old PIN now keeps the store locked, with status 3.
    EXPECT_EQ(Run({"list"}, "2468\n").status, 3);
    // Counter 2: the only value given so far used counter 1.
    EXPECT_EQ(Ok({"list"}, "1357\n"), "0\tAlpha\t12345\t\tCounter\t2\n");
}

TEST_F(Cli, PinIsReadFromTheTerminalWithoutEcho) {
    Install(kCounterTwoWay);
    Ok({"change-pin"}, "8642\n8642\n");
    // Types "8642\n" when the terminal shows "PIN: ". The captured output includes anything the
    // terminal echoes, so finding no "8642" shows that echo was off.
    const ProcessResult shown =
        RunOnTerminal(kCli, {"otp", "0"}, Environment(), {{"PIN: ", "8642\n"}});
    EXPECT_EQ(shown.status, 0) << shown.out;
    EXPECT_NE(shown.out.find("PIN: "), std::string::npos) << shown.out;
    EXPECT_EQ(shown.out.find("8642"), std::string::npos) << "the PIN was echoed: " << shown.out;
    EXPECT_NE(shown.out.find(OathtoolHotp(kCounterTwoWay.UserKey(), 1, 6)), std::string::npos)
        << shown.out;
    // This text is checked only here, on terminal output.
    EXPECT_NE(shown.out.find("valid for 60 s"), std::string::npos) << shown.out;
}

TEST_F(Cli, StoreOfAnotherDeviceIsRefusedWithoutAWrite) {
    {
        // Written on a device of its own, without a PIN.
        TokenStore foreign(TestStoreOptions(Data(), /*device=*/9));
        // Saved before the descriptor is written, so the store already exists when the program
        // starts.
        foreign.AddToken(SampleToken(1));
        ASSERT_TRUE(foreign.Save());
    }
    // A descriptor that carries its key would be imported (and saved) at start-up.
    WriteFileBytes(Data() / "TokenDescriptor.tok",
                   DescriptorWithKey({1, 2, 3}, EncodeTokenBlob(SampleBlobFields())));
    const auto before = ReadFileBytes(StoreFile());
    const auto entries = DataEntries();

    const ProcessResult refused = Run({"list"});
    // A store from another device is treated as locked, with status 3 as for a wrong PIN.
    EXPECT_EQ(refused.status, 3);
    EXPECT_NE(refused.err.find("it was written on another computer"), std::string::npos)
        << refused.err;
    EXPECT_EQ(ReadFileBytes(StoreFile()), before);
    // Neither the store nor the data directory changed, so the descriptor was not imported either.
    EXPECT_EQ(DataEntries(), entries);
}

// --- Descriptor files ---------------------------------------------------------------------------

TEST_F(Cli, ImportsDescriptorFilesWithAndWithoutAuthorizationCode) {
    BlobFields withKey = SampleBlobFields();
    const fs::path file = dir / "incoming.tok";
    WriteFileBytes(file, DescriptorWithKey({9, 8, 7, 6}, EncodeTokenBlob(withKey)));
    // A successful import prints nothing on standard output.
    EXPECT_EQ(Ok({"import", file.string()}), "");
    EXPECT_FALSE(fs::exists(file)) << "an imported descriptor goes";
    const std::string shown = Ok({"show", "0", "--json"});
    EXPECT_EQ(JsonMember(shown, "['label']"), "Payroll - mara.olsen");
    EXPECT_EQ(JsonMember(shown, "['serialNumber']"), withKey.serialNumber);
    EXPECT_EQ(JsonMember(shown, "['serviceUrl']"), withKey.serviceUrl);
    EXPECT_EQ(JsonMember(shown, "['ocraSuite']"), *withKey.ocraSuite);
    EXPECT_EQ(JsonMember(shown, "['counter']"), std::to_string(withKey.counter));

    // The same token again is not added; the file stays.
    WriteFileBytes(file, DescriptorWithKey({9, 8, 7, 6}, EncodeTokenBlob(withKey)));
    // A token already in the store makes import fail, with status 1, and keeps the file.
    const ProcessResult duplicate = Run({"import", file.string()});
    EXPECT_EQ(duplicate.status, 1);
    EXPECT_TRUE(fs::exists(file));
    // Removed, so the coded descriptor below is written into a fresh file.
    fs::remove(file);

    // With an authorisation code: a wrong code and a missing one keep the file.
    BlobFields withCode = SampleBlobFields();
    // A new serial avoids the duplicate refusal; its counter of 7 and its PIN-hashing suite feed
    // the challenge below.
    withCode.serialNumber = "ZT0000002";
    withCode.tokenType = static_cast<uint8_t>(TokenType::OcraCounter);
    withCode.counter = 7;
    withCode.ocraSuite = "OCRA-1:HOTP-SHA1-6:C-QN08-PSHA1";
    WriteFileBytes(file, DescriptorWithCode("9999", EncodeTokenBlob(withCode)));
    const ProcessResult wrongCode = Run({"import", file.string()}, "1111\n");
    EXPECT_EQ(wrongCode.status, 1);
    EXPECT_EQ(wrongCode.err, "Failed to decode the token.\n");
    // With no input the code prompt ends unanswered: status 1, no message, and the file is kept.
    const ProcessResult noCode = Run({"import", file.string()});
    EXPECT_EQ(noCode.status, 1);
    EXPECT_EQ(noCode.err, "");
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(Ok({"import", file.string()}, "9999\n"), "");
    EXPECT_FALSE(fs::exists(file));

    // Its suite hashes a token PIN, which --token-pin reads.
    const std::vector<uint8_t> userKey(withCode.userKey.begin(), withCode.userKey.end());
    const std::vector<uint8_t> hostKey(withCode.hostKey.begin(), withCode.hostKey.end());
    // Index 1 is the second import, still at counter 7. The suite adds the SHA-1 of the token PIN
    // "1234" after the question field.
    EXPECT_EQ(Ok({"challenge", "1", "12345678", "--token-pin"}, "1234\n"),
              Ocra(userKey, *withCode.ocraSuite, 7, 12345678, "1234", {}) + "\n" +
                  Ocra(hostKey, *withCode.ocraSuite, 7, 12345678, "1234", {}) + "\n");

    // The data directory's own descriptor is imported at start-up, by any command.
    BlobFields atStart = SampleBlobFields();
    atStart.serialNumber = "ZT0000003";
    WriteFileBytes(Data() / "TokenDescriptor.tok",
                   DescriptorWithCode("4242", EncodeTokenBlob(atStart)));
    // The start-up import added a third token before list ran, after the code 4242 was read from
    // input.
    EXPECT_EQ(Lines(Ok({"list"}, "4242\n")).size(), 3u);
    EXPECT_FALSE(fs::exists(Data() / "TokenDescriptor.tok"));
    // Without a file argument and with no descriptor present, import fails and names the
    // descriptor file it looked for.
    const ProcessResult none = Run({"import"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("TokenDescriptor.tok"), std::string::npos) << none.err;
    atStart.serialNumber = "ZT0000004";
    WriteFileBytes(Data() / "TokenDescriptor.tok",
                   DescriptorWithKey({5}, EncodeTokenBlob(atStart)));
    // A descriptor carrying its key needs no input; import without a file argument takes it from
    // the data directory.
    EXPECT_EQ(Ok({"import"}), "");
    EXPECT_FALSE(fs::exists(Data() / "TokenDescriptor.tok"));
    EXPECT_EQ(Lines(Ok({"list"})).size(), 4u);

    // A code prompt left unanswered at start-up belongs to start-up, not to the command.
    atStart.serialNumber = "ZT0000005";
    WriteFileBytes(Data() / "TokenDescriptor.tok",
                   DescriptorWithCode("1111", EncodeTokenBlob(atStart)));
    // Empty input leaves the start-up code prompt unanswered, yet label still runs and succeeds.
    EXPECT_EQ(Ok({"label", "0", "Renamed"}), "");
    EXPECT_EQ(JsonMember(Ok({"show", "0", "--json"}), "['label']"), "Renamed");
    const ProcessResult unanswered = Run({"import"});
    EXPECT_EQ(unanswered.status, 1);
    // The unanswered prompt belongs to start-up, so import has no message of its own and exits
    // with status 1.
    EXPECT_EQ(unanswered.err, "");
    const ProcessResult wrongAtStart = Run({"import"}, "2222\n");
    EXPECT_EQ(wrongAtStart.status, 1);
    EXPECT_EQ(wrongAtStart.err, "Failed to decode the token.\n");
    // Neither an unanswered nor a wrong code removes the descriptor.
    EXPECT_TRUE(fs::exists(Data() / "TokenDescriptor.tok"));
}

// --- Usage --------------------------------------------------------------------------------------

TEST_F(Cli, WrongUsageExitsWithTwoAndHelpDescribesEveryCommand) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{},
                                               {"frobnicate"},
                                               {"otp"},
                                               {"otp", "x"},
                                               {"otp", "-1"},
                                               {"otp", "0", "extra"},
                                               {"otp", "0", "--serial", "12345"},
                                               {"otp", "--serial", "1", "--label", "a"},
                                               {"otp", "--label", ""},
                                               {"label", "--label", "a"},
                                               {"label", "--label", "a", "0", "b"},
                                               {"label", "x", "b"},
                                               {"label", "b"},
                                               {"sign", "0", "1", "2"},
                                               {"challenge", "0"},
                                               {"install", "--name", "a", "--serial", "1"},
                                               {"--data-dir", "", "list"}}) {
        const ProcessResult result = Run(args);
        // Status 2 means wrong usage, unlike 1 for a refused command and 3 for a locked store.
        EXPECT_EQ(result.status, 2) << (args.empty() ? "" : args.front());
        EXPECT_FALSE(result.err.empty());
    }
    // Not even the data directory is created when a command's usage is wrong.
    EXPECT_FALSE(fs::exists(Data())) << "wrong usage touches nothing";

    const std::string help = Ok({"--help"});
    for (const char* command : {"list", "otp", "challenge", "sign", "install", "import", "show",
                                "label", "delete", "change-pin", "--data-dir"}) {
        EXPECT_NE(help.find(command), std::string::npos) << command;
    }
    const std::string otpHelp = Ok({"otp", "--help"});
    EXPECT_NE(otpHelp.find("INDEX"), std::string::npos);
    EXPECT_NE(otpHelp.find("--serial"), std::string::npos);
    EXPECT_NE(otpHelp.find("--label"), std::string::npos);
    EXPECT_NE(otpHelp.find("--json"), std::string::npos);
}

TEST_F(Cli, DataDirOptionOverridesTheEnvironment) {
    const fs::path other = dir / "other";
    const SeedToken& token = kCounter8;
    const ProcessResult installed = Run({"--data-dir", other.string(), "install", "--name",
                                         token.name, "--serial", token.serial, "--seed", "-"},
                                        token.Seed() + "\n");
    ASSERT_EQ(installed.status, 0) << installed.err;
    // The store file name used here.
    EXPECT_TRUE(fs::exists(other / "zentrova5.dat"));
    EXPECT_FALSE(fs::exists(StoreFile()));
    // The directory that --data-dir creates gets mode 0700, with no group or other permissions.
    EXPECT_EQ((fs::status(other).permissions() & fs::perms::all), fs::perms::owner_all);
    // After the command as well.
    EXPECT_EQ(Ok({"list", "--data-dir", other.string()}), "0\tBravo\t987654321\t\tCounter\t1\n");
    EXPECT_EQ(Run({"list"}).err, "No tokens.\n");
}

TEST_F(Cli, StartsWithoutLoadingLibcurl) {
    // libcurl and its libraries are opened only by the commands that reach a server.
    EnvironmentChanges environment = Environment();
    // LD_DEBUG=libs makes the glibc loader trace each library search on standard error. Finding
    // libc.so proves the trace ran, so the absence of libcurl means it was never loaded.
    environment["LD_DEBUG"] = "libs";
    const ProcessResult result = RunProcess(kCli, {"list"}, {.environment = environment});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.err.find("libc.so"), std::string::npos) << "no loader trace:\n" << result.err;
    EXPECT_EQ(result.err.find("libcurl"), std::string::npos) << result.err;
}

TEST_F(Cli, MessagesAndLabelsFollowTheDesktopProgramsLanguageSetting) {
    Install(kCounter8);
    // The settings file the desktop program writes; 10 is Spanish.
    WriteSettings("Language=10\n");
    // Messages are translated too, not only labels.
    const ProcessResult missing = Run({"show", "4"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "No existe el token n\xC3\xBAmero 4.\n");
    const std::vector<std::string> rows = Lines(Ok({"show", "0"}));
    // Nine rows, as in the English show output; row 1 is the serial, 7 the counter and 8 the type.
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[1], "N\xC3\xBAmero de serie\t987654321");
    EXPECT_EQ(rows[7], "Contador\t1");
    // Type names stay untranslated.
    EXPECT_EQ(rows[8], "Tipo\tCounter");
}

}  // namespace
}  // namespace zentrova::test
