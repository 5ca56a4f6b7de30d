/*
 * Tests ComputeOcra and the helpers it exposes (FormatQuestion, HashPin, FormatTimeStep and
 * HexToField) against the RFC 6287 appendix vectors and against a hand-built oracle. For the
 * oracle, each message is assembled with MessageStart and AppendField in a fixed order: suite,
 * zero byte, 8-byte counter, 128-byte question, pin hash, 64-byte session, 8-byte time. It is then
 * passed to OracleOtp with the hash name and digit count. The remaining tests pin down edge
 * behaviour: refused suites give an empty string, some searches are case-sensitive and others are
 * not, and fields keep their order whatever the suite text says.
 */
#include "otp/ocra.h"
#include "support/openssl_oracle.h"
#include "support/oracle_arithmetic.h"
#include "support/otp_oracle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova {
namespace {

// ---- Independent oracle: the message built here by hand, OpenSSL's HMAC, RFC 4226 truncation.

std::vector<uint8_t> Bytes(std::string_view text) {
    // Copies the characters as raw bytes with no terminator, so "SIG" becomes three bytes.
    return {text.begin(), text.end()};
}

// The suite's bytes and the 0x00 separator.
std::vector<uint8_t> MessageStart(std::string_view suite) {
    // Every hand-built message begins with the suite text exactly as passed, case included,
    // followed by a single zero byte.
    std::vector<uint8_t> message = Bytes(suite);
    message.push_back(0x00);
    return message;
}

// `content` left-aligned in a zero field of `size` bytes.
void AppendField(std::vector<uint8_t>& message, const std::vector<uint8_t>& content,
                 std::size_t size) {
    // An ASSERT inside a helper returns only from the helper, which is why this helper returns
    // void; the calling test keeps running after the failure is recorded.
    ASSERT_LE(content.size(), size);
    message.insert(message.end(), content.begin(), content.end());
    // Zeros follow the content, so "SIG" in a 128-byte field is 3 bytes and then 125 zeros.
    message.insert(message.end(), size - content.size(), 0);
}

std::vector<uint8_t> Digest(std::string_view name, std::string_view text) {
    return test::OracleDigest(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Passes the key length as int32_t and puts session before time, in the order ComputeOcra takes
// them; session defaults to empty for suites without an S component.
std::string Ocra(const std::vector<uint8_t>& key, std::string_view suite, uint64_t counter,
                 std::string_view question, std::string_view pin, int64_t time,
                 std::string_view session = {}) {
    return ComputeOcra(key.data(), static_cast<int32_t>(key.size()), suite, counter, question, pin,
                       session, time);
}

// The keys of RFC 6287 Appendix C.
const std::vector<uint8_t> kKey20 = test::OracleFromHex("3132333435363738393031323334353637383930");
const std::vector<uint8_t> kKey32 =
    test::OracleFromHex("3132333435363738393031323334353637383930313233343536373839303132");
const std::vector<uint8_t> kKey64 = test::OracleFromHex(
    "31323334353637383930313233343536373839303132333435363738393031323334353637383930313233343536"
    "373839303132333435363738393031323334");

// ---- RFC 6287 Appendix C, every vector -------------------------------------------------------

struct RfcVector {
    const char* suite;
    // Points at one of the shared keys above, which outlive the vector table.
    const std::vector<uint8_t>* key;
    uint64_t counter;
    const char* question;
    // Empty where the suite has no P component; it is still passed through.
    const char* pin;
    int64_t time;  // seconds since 1970
    const char* expected;
};

// The appendix's timestamp 0x132d0b6 counts minutes (2008-03-25 12:06 UTC).
constexpr int64_t kRfcTime = int64_t{0x132d0b6} * 60 + 30;

// kRfcTime adds 30 seconds to the minute count times 60, so dividing by 60 for T1M returns the
// appendix's minute value exactly.
TEST(OcraTest, ReproducesEveryVectorOfRfc6287AppendixC) {
    // Vectors without a T component pass time 0, and those without C pass counter 0; expected
    // values keep their leading zeros, as in 08522129.
    const RfcVector vectors[] = {
        // One-way challenge-response.
        {"OCRA-1:HOTP-SHA1-6:QN08", &kKey20, 0, "00000000", "", 0, "237653"},
        {"OCRA-1:HOTP-SHA1-6:QN08", &kKey20, 0, "11111111", "", 0, "243178"},
        {"OCRA-1:HOTP-SHA1-6:QN08", &kKey20, 0, "22222222", "", 0, "653583"},
        {"OCRA-1:HOTP-SHA1-6:QN08", &kKey20, 0, "33333333", "", 0, "740991"},
        {"OCRA-1:HOTP-SHA1-6:QN08", &kKey20, 0, "44444444", "", 0, "608993"},
        {"OCRA-1:HOTP-SHA1-6:QN08", &kKey20, 0, "55555555", "", 0, "388898"},
        {"OCRA-1:HOTP-SHA1-6:QN08", &kKey20, 0, "66666666", "", 0, "816933"},
        {"OCRA-1:HOTP-SHA1-6:QN08", &kKey20, 0, "77777777", "", 0, "224598"},
        {"OCRA-1:HOTP-SHA1-6:QN08", &kKey20, 0, "88888888", "", 0, "750600"},
        {"OCRA-1:HOTP-SHA1-6:QN08", &kKey20, 0, "99999999", "", 0, "294470"},
        {"OCRA-1:HOTP-SHA256-8:C-QN08-PSHA1", &kKey32, 0, "12345678", "1234", 0, "65347737"},
        {"OCRA-1:HOTP-SHA256-8:C-QN08-PSHA1", &kKey32, 1, "12345678", "1234", 0, "86775851"},
        {"OCRA-1:HOTP-SHA256-8:C-QN08-PSHA1", &kKey32, 2, "12345678", "1234", 0, "78192410"},
        {"OCRA-1:HOTP-SHA256-8:C-QN08-PSHA1", &kKey32, 3, "12345678", "1234", 0, "71565254"},
        {"OCRA-1:HOTP-SHA256-8:C-QN08-PSHA1", &kKey32, 4, "12345678", "1234", 0, "10104329"},
        {"OCRA-1:HOTP-SHA256-8:C-QN08-PSHA1", &kKey32, 5, "12345678", "1234", 0, "65983500"},
        {"OCRA-1:HOTP-SHA256-8:C-QN08-PSHA1", &kKey32, 6, "12345678", "1234", 0, "70069104"},
        {"OCRA-1:HOTP-SHA256-8:C-QN08-PSHA1", &kKey32, 7, "12345678", "1234", 0, "91771096"},
        {"OCRA-1:HOTP-SHA256-8:C-QN08-PSHA1", &kKey32, 8, "12345678", "1234", 0, "75011558"},
        {"OCRA-1:HOTP-SHA256-8:C-QN08-PSHA1", &kKey32, 9, "12345678", "1234", 0, "08522129"},
        {"OCRA-1:HOTP-SHA256-8:QN08-PSHA1", &kKey32, 0, "00000000", "1234", 0, "83238735"},
        {"OCRA-1:HOTP-SHA256-8:QN08-PSHA1", &kKey32, 0, "11111111", "1234", 0, "01501458"},
        {"OCRA-1:HOTP-SHA256-8:QN08-PSHA1", &kKey32, 0, "22222222", "1234", 0, "17957585"},
        {"OCRA-1:HOTP-SHA256-8:QN08-PSHA1", &kKey32, 0, "33333333", "1234", 0, "86776967"},
        {"OCRA-1:HOTP-SHA256-8:QN08-PSHA1", &kKey32, 0, "44444444", "1234", 0, "86807031"},
        {"OCRA-1:HOTP-SHA512-8:C-QN08", &kKey64, 0, "00000000", "", 0, "07016083"},
        {"OCRA-1:HOTP-SHA512-8:C-QN08", &kKey64, 1, "11111111", "", 0, "63947962"},
        {"OCRA-1:HOTP-SHA512-8:C-QN08", &kKey64, 2, "22222222", "", 0, "70123924"},
        {"OCRA-1:HOTP-SHA512-8:C-QN08", &kKey64, 3, "33333333", "", 0, "25341727"},
        {"OCRA-1:HOTP-SHA512-8:C-QN08", &kKey64, 4, "44444444", "", 0, "33203315"},
        {"OCRA-1:HOTP-SHA512-8:C-QN08", &kKey64, 5, "55555555", "", 0, "34205738"},
        {"OCRA-1:HOTP-SHA512-8:C-QN08", &kKey64, 6, "66666666", "", 0, "44343969"},
        {"OCRA-1:HOTP-SHA512-8:C-QN08", &kKey64, 7, "77777777", "", 0, "51946085"},
        {"OCRA-1:HOTP-SHA512-8:C-QN08", &kKey64, 8, "88888888", "", 0, "20403879"},
        {"OCRA-1:HOTP-SHA512-8:C-QN08", &kKey64, 9, "99999999", "", 0, "31409299"},
        {"OCRA-1:HOTP-SHA512-8:QN08-T1M", &kKey64, 0, "00000000", "", kRfcTime, "95209754"},
        {"OCRA-1:HOTP-SHA512-8:QN08-T1M", &kKey64, 0, "11111111", "", kRfcTime, "55907591"},
        {"OCRA-1:HOTP-SHA512-8:QN08-T1M", &kKey64, 0, "22222222", "", kRfcTime, "22048402"},
        {"OCRA-1:HOTP-SHA512-8:QN08-T1M", &kKey64, 0, "33333333", "", kRfcTime, "24218844"},
        {"OCRA-1:HOTP-SHA512-8:QN08-T1M", &kKey64, 0, "44444444", "", kRfcTime, "36209546"},
        // Mutual challenge-response, server side then client side.
        {"OCRA-1:HOTP-SHA256-8:QA08", &kKey32, 0, "CLI22220SRV11110", "", 0, "28247970"},
        {"OCRA-1:HOTP-SHA256-8:QA08", &kKey32, 0, "CLI22221SRV11111", "", 0, "01984843"},
        {"OCRA-1:HOTP-SHA256-8:QA08", &kKey32, 0, "CLI22222SRV11112", "", 0, "65387857"},
        {"OCRA-1:HOTP-SHA256-8:QA08", &kKey32, 0, "CLI22223SRV11113", "", 0, "03351211"},
        {"OCRA-1:HOTP-SHA256-8:QA08", &kKey32, 0, "CLI22224SRV11114", "", 0, "83412541"},
        {"OCRA-1:HOTP-SHA256-8:QA08", &kKey32, 0, "SRV11110CLI22220", "", 0, "15510767"},
        {"OCRA-1:HOTP-SHA256-8:QA08", &kKey32, 0, "SRV11111CLI22221", "", 0, "90175646"},
        {"OCRA-1:HOTP-SHA256-8:QA08", &kKey32, 0, "SRV11112CLI22222", "", 0, "33777207"},
        {"OCRA-1:HOTP-SHA256-8:QA08", &kKey32, 0, "SRV11113CLI22223", "", 0, "95285278"},
        {"OCRA-1:HOTP-SHA256-8:QA08", &kKey32, 0, "SRV11114CLI22224", "", 0, "28934924"},
        {"OCRA-1:HOTP-SHA512-8:QA08", &kKey64, 0, "CLI22220SRV11110", "", 0, "79496648"},
        {"OCRA-1:HOTP-SHA512-8:QA08", &kKey64, 0, "CLI22221SRV11111", "", 0, "76831980"},
        {"OCRA-1:HOTP-SHA512-8:QA08", &kKey64, 0, "CLI22222SRV11112", "", 0, "12250499"},
        {"OCRA-1:HOTP-SHA512-8:QA08", &kKey64, 0, "CLI22223SRV11113", "", 0, "90856481"},
        {"OCRA-1:HOTP-SHA512-8:QA08", &kKey64, 0, "CLI22224SRV11114", "", 0, "12761449"},
        {"OCRA-1:HOTP-SHA512-8:QA08-PSHA1", &kKey64, 0, "SRV11110CLI22220", "1234", 0, "18806276"},
        {"OCRA-1:HOTP-SHA512-8:QA08-PSHA1", &kKey64, 0, "SRV11111CLI22221", "1234", 0, "70020315"},
        {"OCRA-1:HOTP-SHA512-8:QA08-PSHA1", &kKey64, 0, "SRV11112CLI22222", "1234", 0, "01600026"},
        {"OCRA-1:HOTP-SHA512-8:QA08-PSHA1", &kKey64, 0, "SRV11113CLI22223", "1234", 0, "18951020"},
        {"OCRA-1:HOTP-SHA512-8:QA08-PSHA1", &kKey64, 0, "SRV11114CLI22224", "1234", 0, "32528969"},
        // Plain signature.
        {"OCRA-1:HOTP-SHA256-8:QA08", &kKey32, 0, "SIG10000", "", 0, "53095496"},
        {"OCRA-1:HOTP-SHA256-8:QA08", &kKey32, 0, "SIG11000", "", 0, "04110475"},
        {"OCRA-1:HOTP-SHA256-8:QA08", &kKey32, 0, "SIG12000", "", 0, "31331128"},
        {"OCRA-1:HOTP-SHA256-8:QA08", &kKey32, 0, "SIG13000", "", 0, "76028668"},
        {"OCRA-1:HOTP-SHA256-8:QA08", &kKey32, 0, "SIG14000", "", 0, "46554205"},
        {"OCRA-1:HOTP-SHA512-8:QA10-T1M", &kKey64, 0, "SIG1000000", "", kRfcTime, "77537423"},
        {"OCRA-1:HOTP-SHA512-8:QA10-T1M", &kKey64, 0, "SIG1100000", "", kRfcTime, "31970405"},
        {"OCRA-1:HOTP-SHA512-8:QA10-T1M", &kKey64, 0, "SIG1200000", "", kRfcTime, "10235557"},
        {"OCRA-1:HOTP-SHA512-8:QA10-T1M", &kKey64, 0, "SIG1300000", "", kRfcTime, "95213541"},
        {"OCRA-1:HOTP-SHA512-8:QA10-T1M", &kKey64, 0, "SIG1400000", "", kRfcTime, "65360607"},
    };
    for (const RfcVector& v : vectors) {
        // EXPECT_EQ lets every vector run after a mismatch, and the trace names the failing one by
        // suite, counter and question.
        SCOPED_TRACE(std::string(v.suite) + " C=" + std::to_string(v.counter) + " Q=" + v.question);
        EXPECT_EQ(Ocra(*v.key, v.suite, v.counter, v.question, v.pin, v.time), v.expected);
    }
}

// ---- Messages of the two default suites ------------------------------------------------------

TEST(OcraTest, CounterSuiteHashesA162ByteMessage) {
    // The suite is 25 characters, so 25 + 1 zero byte + 8 counter bytes + 128 question bytes gives
    // the asserted 162.
    const std::string suite = "OCRA-1:HOTP-SHA1-6:C-QN08";
    // Every byte of this counter differs, so a byte-order slip in the counter field changes the
    // message.
    const uint64_t counter = 0x0102030405060708;
    std::vector<uint8_t> message = MessageStart(suite);
    test::AppendBigEndianBytes(message, counter);
    AppendField(message, {}, 128);  // 00000000 is the number 0: an all-zero question
    ASSERT_EQ(message.size(), 162u);

    // The time 1234567890 has no effect because the suite has no T component.
    EXPECT_EQ(Ocra(kKey20, suite, counter, "00000000", "", 1234567890),
              test::OracleOtp("SHA1", kKey20, message, 6));
}

TEST(OcraTest, TimeSuiteHashesA164ByteMessage) {
    // 27 suite characters + 1 + 128 question bytes + 8 time bytes give 164; here the time comes
    // after the question.
    const std::string suite = "OCRA-1:HOTP-SHA1-6:QN08-T1M";
    // 1700000059 / 60 = 28333334 with 19 left over, so the time field holds the truncated minute
    // count.
    const int64_t time = 1700000059;
    std::vector<uint8_t> message = MessageStart(suite);
    AppendField(message, {0x15, 0x31, 0x58, 0xE0}, 128);  // 22222222 = 0x153158E0
    test::AppendBigEndianBytes(message, static_cast<uint64_t>(time) / 60);
    ASSERT_EQ(message.size(), 164u);

    // The counter is passed but no C component selects it.
    EXPECT_EQ(Ocra(kKey20, suite, 77, "22222222", "", time),
              test::OracleOtp("SHA1", kKey20, message, 6));
}

// ---- The formatting steps --------------------------------------------------------------------

TEST(OcraTest, FormatQuestion) {
    struct Case {
        const char* suite;
        const char* question;
        const char* hex;
    };
    // QN questions are read as a signed decimal, like strtoll: leading spaces and a sign are
    // accepted, reading stops at the first non-digit, and overflow clamps. The value is then
    // written as lower-case hex of its two's-complement bits. An odd digit count gets a trailing
    // "0": "4095" gives "fff" and then "fff0", and zero gives "0" and then "00". Other question
    // types, and suites where "QN" is not found, yield upper-case hex of the characters. An empty
    // question yields an empty string.
    const Case cases[] = {
        {"OCRA-1:HOTP-SHA1-6:QN08", "22222222", "153158e0"},
        {"OCRA-1:HOTP-SHA1-6:QN08", "00000000", "00"},
        {"OCRA-1:HOTP-SHA1-6:QN08", "1", "10"},  // odd digit count: "0" appended at the end
        {"OCRA-1:HOTP-SHA1-6:QN08", "4095", "fff0"},
        {"OCRA-1:HOTP-SHA1-6:QN08", "-1", "ffffffffffffffff"},
        {"OCRA-1:HOTP-SHA1-6:QN08", " \t+255xyz", "ff"},
        {"OCRA-1:HOTP-SHA1-6:QN08", "abc", "00"},
        {"OCRA-1:HOTP-SHA1-6:QN08", "99999999999999999999", "7fffffffffffffff"},
        {"OCRA-1:HOTP-SHA1-6:QN08", "-99999999999999999999", "8000000000000000"},
        {"OCRA-1:HOTP-SHA1-6:QN08", "", ""},
        {"OCRA-1:HOTP-SHA1-6:QA08", "Az 9", "417A2039"},
        {"OCRA-1:HOTP-SHA1-6:QA08", "", ""},
        {"OCRA-1:HOTP-SHA1-6:QH08", "0a", "3061"},  // a QH question is taken as its characters
        {"ocra-1:hotp-sha1-6:qn08", "12", "3132"},  // the search for "QN" is case-sensitive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.suite) + " / " + c.question);
        EXPECT_EQ(FormatQuestion(c.suite, c.question), c.hex);
    }
    // The explicit length keeps the embedded zero byte; the result shows that QA hex covers every
    // byte, with no stop at a NUL, and uses upper-case digits.
    EXPECT_EQ(FormatQuestion("OCRA-1:HOTP-SHA1-6:QA08", std::string_view("\xff\x00", 2)), "FF00");
}

// Writes two upper-case digits per byte, the form HashPin returns; pair holds two digits and the
// terminator.
std::string UpperHex(const std::vector<uint8_t>& bytes) {
    std::string hex;
    char pair[3];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        hex += pair;
    }
    return hex;
}

// HashPin looks for "PSHA256" or "PSHA512" case-sensitively and otherwise hashes with SHA-1, even
// when the suite has no P component or spells it in lower case. An empty pin yields an empty
// string, not a digest of nothing.
TEST(OcraTest, HashPinPicksTheDigestByCaseSensitiveSearch) {
    const std::string sha1 = UpperHex(Digest("SHA1", "1234"));
    EXPECT_EQ(sha1, "7110EDA4D09E062AA5E4A390B0A572AC0D2C0220");  // RFC 6287 Appendix C
    EXPECT_EQ(HashPin("OCRA-1:HOTP-SHA1-6:QN08-PSHA1", "1234"), sha1);
    EXPECT_EQ(HashPin("OCRA-1:HOTP-SHA1-6:QN08", "1234"), sha1);
    EXPECT_EQ(HashPin("OCRA-1:HOTP-SHA1-6:QN08-PSHA256", "1234"),
              UpperHex(Digest("SHA256", "1234")));
    EXPECT_EQ(HashPin("OCRA-1:HOTP-SHA1-6:QN08-PSHA512", "1234"),
              UpperHex(Digest("SHA512", "1234")));
    EXPECT_EQ(HashPin("ocra-1:hotp-sha1-6:qn08-psha256", "1234"), sha1);
    EXPECT_EQ(HashPin("OCRA-1:HOTP-SHA1-6:QN08-PSHA256", ""), "");
}

// Writes lower-case hex with no leading zeros, the form FormatTimeStep returns; 24 bytes hold 16
// digits and the terminator.
std::string LowerHexOf(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

TEST(OcraTest, FormatTimeStep) {
    struct Case {
        const char* suite;
        int64_t time;
        std::string hex;
    };
    // FormatTimeStep divides the time by the step in seconds, the number times S, M or H, and
    // writes lower-case hex with no padding; for example, 48H is 172800 seconds. Time 0 gives an
    // empty string while 59 gives "0", so a zero time counts as no time. The T is found after '-'
    // or ':' and only in upper case. In the last case, 6000000000000000 hours times 3600 is about
    // 2.16e19, above the 64-bit limit of about 1.84e19.
    const Case cases[] = {
        {"OCRA-1:HOTP-SHA1-6:QN08-T1M", kRfcTime, "132d0b6"},
        {"OCRA-1:HOTP-SHA1-6:QN08-T1M", 59, "0"},  // T = 0 still gives the digit 0
        {"OCRA-1:HOTP-SHA256-8:QN08-T30S", 1700000000, LowerHexOf(1700000000 / 30)},
        {"OCRA-1:HOTP-SHA256-8:QN08-T1H", 1700000000, LowerHexOf(1700000000 / 3600)},
        {"OCRA-1:HOTP-SHA256-8:QN08-T48H", 1700000000, LowerHexOf(1700000000 / (48 * 3600))},
        {"OCRA-1:HOTP-SHA1-6:T1M", 600, "a"},  // found as ":T"
        // The time is divided as an unsigned number.
        {"OCRA-1:HOTP-SHA1-6:QN08-T1M", -1, LowerHexOf(std::numeric_limits<uint64_t>::max() / 60)},
        {"OCRA-1:HOTP-SHA1-6:QN08-T1M", 0, ""},
        {"OCRA-1:HOTP-SHA1-6:QN08", 1700000000, ""},
        {"OCRA-1:HOTP-SHA1-6:QN08-t1m", 1700000000, ""},
        // Steps that cannot divide: zero, no number, beyond 64 bits.
        {"OCRA-1:HOTP-SHA1-6:QN08-T0M", 1700000000, ""},
        {"OCRA-1:HOTP-SHA1-6:QN08-T", 1700000000, ""},
        {"OCRA-1:HOTP-SHA1-6:QN08-TM", 1700000000, ""},
        {"OCRA-1:HOTP-SHA1-6:QN08-T99999999999999999999H", 1700000000, ""},
        {"OCRA-1:HOTP-SHA1-6:QN08-T6000000000000000H", 1700000000, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.suite) + " @" + std::to_string(c.time));
        EXPECT_EQ(FormatTimeStep(c.suite, c.time), c.hex);
    }
}

// HexToField right-aligns the decoded bytes in a zero field, so an odd digit count gains a leading
// zero nibble ("abc" becomes 0A BC), unlike FormatQuestion, which appends its "0"; both letter
// cases decode.
TEST(OcraTest, HexToFieldRightAligns) {
    using V = std::vector<uint8_t>;
    EXPECT_EQ(HexToField("1234", 2), (V{0x12, 0x34}));
    EXPECT_EQ(HexToField("abc", 4), (V{0x00, 0x00, 0x0A, 0xBC}));
    EXPECT_EQ(HexToField("aBcD", 3), (V{0x00, 0xAB, 0xCD}));
    EXPECT_EQ(HexToField("", 3), (V{0, 0, 0}));
    EXPECT_EQ(HexToField("12345", 2), (V{0, 0}));  // does not fit: not decoded at all
    EXPECT_EQ(HexToField("zz", 2), (V{0, 0}));     // not hex: not decoded at all
    EXPECT_EQ(HexToField("", 0), V{});
}

// ---- ComputeOcra -----------------------------------------------------------------------------

TEST(OcraTest, LowerCaseSuiteIsAcceptedAndItsQuestionTakenAsText) {
    // ComputeOcra accepts the lower-case suite and still fills the counter field for "c". The
    // case-sensitive "QN" search fails, however, so the question goes in as its eight ASCII
    // characters rather than as a number.
    const std::string suite = "ocra-1:hotp-sha1-6:c-qn08";
    std::vector<uint8_t> message = MessageStart(suite);  // the lower-case bytes
    test::AppendBigEndianBytes(message, 3);
    AppendField(message, Bytes("12345678"), 128);
    ASSERT_EQ(message.size(), 162u);
    EXPECT_EQ(Ocra(kKey20, suite, 3, "12345678", "", 0),
              test::OracleOtp("SHA1", kKey20, message, 6));
}

TEST(OcraTest, RefusedSuitesGiveAnEmptyValue) {
    // The cases require exactly three colon-separated parts, a version of exactly "OCRA-1", a
    // non-empty data input, a hash part of three '-' pieces and a usable time step. Digit counts
    // of zero and 13 are refused, while 4 to 12 pass in a test further down.
    const char* suites[] = {
        "OCRA-1:HOTP-SHA1-0:QN08",    // zero digits
        "OCRA-1:HOTP-SHA1:QN08",      // two sub-parts
        "OCRA-1:HOTP-SHA1-6-X:QN08",  // four sub-parts
        "OCRA-1:HOTP-SHA1-6:",        // empty data input
        "OCRA-1:HOTP-SHA1-6:QN08:",   // four parts
        ":OCRA-1:HOTP-SHA1-6:QN08",   // four parts, the first empty
        "OCRA-1:HOTP-SHA1-6",         // two parts
        "OCRA-2:HOTP-SHA1-6:QN08",    // wrong version
        "OCRA-1 :HOTP-SHA1-6:QN08",   // the version compared exactly
        "",                           // nothing at all
        "OCRA-1:HOTP-SHA1-X:QN08",    // no digits
        "OCRA-1:HOTP-SHA1-13:QN08",   // more digits than the engine serves
        "OCRA-1:HOTP-SHA1-262:QN08",  // would wrap to 6 in a byte
        "OCRA-1:HOTP-SHA1-99999999999999999999:QN08",
        "OCRA-1:HOTP-SHA1-6:QN08-T0M",  // a step of zero
        "OCRA-1:HOTP-SHA1-6:QN08-T0H",
        "OCRA-1:HOTP-SHA1-6:QN08-T",                       // a step without number or unit
        "OCRA-1:HOTP-SHA1-6:QN08-T99999999999999999999H",  // a step beyond 64 bits
    };
    for (const char* suite : suites) {
        SCOPED_TRACE(suite);
        // Each suite is tried with a real time and with time 0, so a bad step is refused whether
        // or not the time would be used.
        EXPECT_EQ(Ocra(kKey20, suite, 1, "12345678", "1234", 1700000000), "");
        EXPECT_EQ(Ocra(kKey20, suite, 1, "12345678", "1234", 0), "");
    }
}

TEST(OcraTest, StepsOfThirtySecondsAndOneHour) {
    const int64_t time = 1700000000;
    // step is the number of seconds the unit stands for: 1700000000 / 30 = 56666666 and 1700000000
    // / 3600 = 472222.
    for (const auto& [unit, step] : {std::pair{"T30S", 30}, std::pair{"T1H", 3600}}) {
        const std::string suite = std::string("OCRA-1:HOTP-SHA256-8:QN08-") + unit;
        SCOPED_TRACE(suite);
        std::vector<uint8_t> message = MessageStart(suite);
        // 123456 = 0x1E240: five hex digits, so a "0" goes at the end, as in RFC 6287.
        AppendField(message, {0x1E, 0x24, 0x00}, 128);
        test::AppendBigEndianBytes(message, static_cast<uint64_t>(time / step));
        EXPECT_EQ(Ocra(kKey32, suite, 0, "123456", "", time),
                  test::OracleOtp("SHA256", kKey32, message, 8));
    }
    // Within one hour the hourly value stays; the 30-second one moves.
    const std::string hourly = "OCRA-1:HOTP-SHA256-8:QN08-T1H";
    const std::string halfMinute = "OCRA-1:HOTP-SHA256-8:QN08-T30S";
    // 1700000000 is 800 seconds into its hour, so hourStart is 1699999200. hourStart + 3599 is
    // still the same hour, while hourStart + 30 falls in the next 30-second step.
    const int64_t hourStart = time - time % 3600;
    EXPECT_EQ(Ocra(kKey32, hourly, 0, "1", "", hourStart),
              Ocra(kKey32, hourly, 0, "1", "", hourStart + 3599));
    EXPECT_NE(Ocra(kKey32, halfMinute, 0, "1", "", hourStart),
              Ocra(kKey32, halfMinute, 0, "1", "", hourStart + 30));
}

TEST(OcraTest, PinHashFieldOfPsha256) {
    const std::string suite = "OCRA-1:HOTP-SHA1-6:QA08-PSHA256";
    // PSHA256 makes a 32-byte pin field holding the raw SHA-256 digest; an empty pin leaves it all
    // zero rather than hashing an empty string.
    std::vector<uint8_t> withPin = MessageStart(suite);
    AppendField(withPin, Bytes("SIG"), 128);
    // Copied before the pin field is added, so both messages share the suite and question prefix.
    std::vector<uint8_t> withoutPin = withPin;
    AppendField(withPin, Digest("SHA256", "5678"), 32);
    AppendField(withoutPin, {}, 32);
    EXPECT_EQ(Ocra(kKey20, suite, 0, "SIG", "5678", 0),
              test::OracleOtp("SHA1", kKey20, withPin, 6));
    EXPECT_EQ(Ocra(kKey20, suite, 0, "SIG", "", 0), test::OracleOtp("SHA1", kKey20, withoutPin, 6));

    // PSHA512 likewise gives a 64-byte field.
    const std::string suite512 = "OCRA-1:HOTP-SHA1-6:QA08-PSHA512";
    std::vector<uint8_t> message = MessageStart(suite512);
    AppendField(message, Bytes("SIG"), 128);
    AppendField(message, Digest("SHA512", "5678"), 64);
    EXPECT_EQ(Ocra(kKey20, suite512, 0, "SIG", "5678", 0),
              test::OracleOtp("SHA1", kKey20, message, 6));
}

TEST(OcraTest, FieldsFollowAFixedOrderWhateverTheSuiteSays) {
    // Components out of order, one twice, one with an unknown letter: C, Q, P, S, T in that order,
    // each once. The session field is 64 bytes whatever number follows the S.
    const std::string suite = "OCRA-1:HOTP-SHA512-10:S128-PSHA1-QA08-X1-C-QA08-T1M";
    const int64_t time = 1700000000;
    std::vector<uint8_t> message = MessageStart(suite);
    // The layout is counter 42 in 8 bytes, "question" in 128, the SHA-1 of "0000" in 20, "session"
    // in 64, then 1700000000 / 60 minutes in 8. QA08 appears twice but still gives one question
    // field, and X1 adds nothing.
    test::AppendBigEndianBytes(message, 42);
    AppendField(message, Bytes("question"), 128);
    AppendField(message, Digest("SHA1", "0000"), 20);
    AppendField(message, Bytes("session"), 64);
    test::AppendBigEndianBytes(message, static_cast<uint64_t>(time / 60));
    EXPECT_EQ(Ocra(kKey64, suite, 42, "question", "0000", time, "session"),
              test::OracleOtp("SHA512", kKey64, message, 10));

    // Session information beyond 64 bytes is cut to the field.
    const std::string sessionSuite = "OCRA-1:HOTP-SHA1-6:QA08-S064";
    const std::string longSession(100, 's');
    std::vector<uint8_t> cut = MessageStart(sessionSuite);
    AppendField(cut, Bytes("q"), 128);
    AppendField(cut, Bytes(std::string_view(longSession).substr(0, 64)), 64);
    EXPECT_EQ(Ocra(kKey20, sessionSuite, 0, "q", "", 0, longSession),
              test::OracleOtp("SHA1", kKey20, cut, 6));
}

TEST(OcraTest, QuestionsLongerThanTheFieldAreRefused) {
    const std::string suite = "OCRA-1:HOTP-SHA1-6:QA08";
    // Exactly 128 characters still fit the field; one more makes ComputeOcra return an empty
    // string.
    const std::string fits(128, 'x');
    std::vector<uint8_t> message = MessageStart(suite);
    AppendField(message, Bytes(fits), 128);
    EXPECT_EQ(Ocra(kKey20, suite, 0, fits, "", 0), test::OracleOtp("SHA1", kKey20, message, 6));
    EXPECT_EQ(Ocra(kKey20, suite, 0, fits + "x", "", 0), "");

    // Without a Q component the question is not used, so its length does not matter.
    const std::string counterOnly = "OCRA-1:HOTP-SHA1-6:C";
    // The message is only the 20-character suite, a zero byte and the 8-byte counter, 29 bytes
    // with no question field at all.
    std::vector<uint8_t> counterMessage = MessageStart(counterOnly);
    test::AppendBigEndianBytes(counterMessage, 9);
    EXPECT_EQ(Ocra(kKey20, counterOnly, 9, std::string(500, 'x'), "", 0),
              test::OracleOtp("SHA1", kKey20, counterMessage, 6));
}

TEST(OcraTest, HashNameDigitsAndCaseOfTheCryptoFunction) {
    struct Case {
        const char* suite;
        const char* hash;
        int digits;
    };
    // Every case uses the 64-byte key and the same 128-byte question field, so only the hash and
    // the digit count vary.
    const Case cases[] = {
        {"OCRA-1:HOTP-sha256-6:QA08", "SHA256", 6},  // upper-cased before comparing
        {"OCRA-1:HOTP-Sha512-7:QA08", "SHA512", 7},
        {"OCRA-1:HOTP-MD5-6:QA08", "SHA1", 6},  // anything else is SHA-1
        {"OCRA-1:HOTP-SHA1-4:QA08", "SHA1", 4},
        {"OCRA-1:HOTP-SHA1-9:QA08", "SHA1", 9},  // above 8 digits: 64-bit powers
        {"OCRA-1:HOTP-SHA256-10:QA08", "SHA256", 10},
        {"OCRA-1:HOTP-SHA1-12:QA08", "SHA1", 12},
        {"OCRA-1:HOTP-SHA1-8x:QA08", "SHA1", 8},  // leading digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suite);
        std::vector<uint8_t> message = MessageStart(c.suite);
        AppendField(message, Bytes("SIG12345"), 128);
        const std::string value = Ocra(kKey64, c.suite, 0, "SIG12345", "", 0);
        EXPECT_EQ(value, test::OracleOtp(c.hash, kKey64, message, c.digits));
        // The value has exactly digits characters, so short truncated numbers keep their leading
        // zeros.
        EXPECT_EQ(value.size(), static_cast<std::size_t>(c.digits));
    }
}

TEST(OcraTest, LowerCaseTimeComponentLeavesTheTimeFieldZero) {
    // ComputeOcra still reserves the 8-byte time field for the lower-case "t1m". FormatTimeStep's
    // case-sensitive search finds no step, though, so the field stays zero even at time
    // 1700000000.
    const std::string suite = "OCRA-1:HOTP-SHA1-6:QN08-t1m";
    std::vector<uint8_t> message = MessageStart(suite);
    AppendField(message, {0x12, 0x34}, 128);
    test::AppendBigEndianBytes(message, 0);
    // 4660 is 0x1234, an even four hex digits, so the question field starts with 12 34 and gets no
    // padding nibble.
    EXPECT_EQ(Ocra(kKey20, suite, 0, "4660", "", 1700000000),
              test::OracleOtp("SHA1", kKey20, message, 6));
}

}  // namespace
}  // namespace zentrova
