// otpauth:// links to records and back. The values these tokens compute are checked against
// oathtool in the zentrova-cli tests; here the record fields and the edges of each field.
#include "store/key_uri.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace zentrova {
namespace {

std::vector<uint8_t> KeyOf(const TokenRecord& record) {
    return {record.userKey, record.userKey + record.userKeyLength};
}

TEST(KeyUri, CommonTotpLinkFillsTheRecord) {
    const KeyUriParse parse = ParseKeyUri(
        "  otpauth://totp/ACME%20Co:john.doe@email.com?secret=HXDMVJECJJWSRB3HWIZR4IFUGFTMXBOZ&"
        "issuer=ACME%20Co&algorithm=SHA1&digits=6&period=30\r\n");
    ASSERT_TRUE(parse.Ok()) << parse.detail;
    const TokenRecord& r = parse.record;
    EXPECT_EQ(TextField(r.label), "ACME Co: john.doe@email.com");
    EXPECT_EQ(TextField(r.appName), "ACME Co");
    EXPECT_EQ(TextField(r.userName), "john.doe@email.com");
    EXPECT_EQ(r.tokenType, static_cast<uint8_t>(TokenType::Time));
    EXPECT_EQ(r.timer, 60u);
    EXPECT_EQ(r.digits, 6);
    EXPECT_EQ(r.counter, 0u);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.checksum | r.twoWay | r.lockToDevice | r.hostKeyLength, 0);
    EXPECT_EQ(r.userKeyLength, 20);
    // Python's base64 module decodes the same secret.
    const test::ProcessResult python =
        test::RunProcess("python3", {"-c",
                                     "import base64,sys; sys.stdout.write(base64.b32decode("
                                     "'HXDMVJECJJWSRB3HWIZR4IFUGFTMXBOZ').hex())"});
    ASSERT_EQ(python.status, 0) << python.err;
    std::string hex;
    for (uint8_t byte : KeyOf(r)) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    EXPECT_EQ(hex, python.out);
}

TEST(KeyUri, LabelFormsAndIssuerPrecedence) {
    struct Case {
        std::string link;
        std::string label, issuer, account;
    };
    const std::vector<Case> cases = {
        {"otpauth://totp/alice?secret=GEZDGNBV", "alice", "", "alice"},
        {"otpauth://totp/Site%3Aalice?secret=GEZDGNBV", "Site: alice", "Site", "alice"},
        {"otpauth://totp/Site:%20%20alice?secret=GEZDGNBV", "Site: alice", "Site", "alice"},
        {"otpauth://totp/Old:alice?issuer=New&secret=GEZDGNBV", "New: alice", "New", "alice"},
        {"otpauth://totp/alice?issuer=A+B%2BC&secret=GEZDGNBV", "A B+C: alice", "A B+C", "alice"},
        // Only the first colon splits; a '+' in the label is itself.
        {"otpauth://totp/S:a:b+c?secret=GEZDGNBV", "S: a:b+c", "S", "a:b+c"},
        {"otpauth://totp/%E4%B8%AD:%E6%96%87?secret=GEZDGNBV#frag", "中: 文", "中", "文"},
        // An empty issuer parameter names none: the label's stays.
        {"otpauth://totp/Site:bo?issuer=&secret=GEZDGNBV", "Site: bo", "Site", "bo"},
        {"otpauth://totp/:a:b?secret=GEZDGNBV", "a:b", "", "a:b"},
    };
    for (const Case& c : cases) {
        const KeyUriParse parse = ParseKeyUri(c.link);
        ASSERT_TRUE(parse.Ok()) << c.link;
        EXPECT_EQ(TextField(parse.record.label), c.label) << c.link;
        EXPECT_EQ(TextField(parse.record.appName), c.issuer) << c.link;
        EXPECT_EQ(TextField(parse.record.userName), c.account) << c.link;
    }
}

TEST(KeyUri, KeyOf128BytesIsTheLongestAccepted) {
    // 205 base32 characters carry 128 bytes; 208 carry 130.
    const KeyUriParse longest =
        ParseKeyUri("otpauth://hotp/a?counter=0&secret=" + std::string(204, '7') + "Q");
    ASSERT_TRUE(longest.Ok()) << longest.detail;
    EXPECT_EQ(longest.record.userKeyLength, 128);
    EXPECT_EQ(longest.record.userKey[0], 0xFF);
    const KeyUriParse over =
        ParseKeyUri("otpauth://hotp/a?counter=0&secret=" + std::string(208, 'A'));
    EXPECT_EQ(over.error, KeyUriError::KeyTooLong);
    EXPECT_EQ(over.detail, "130");
}

TEST(KeyUri, RangesAtTheirEdges) {
    struct Case {
        std::string query;
        KeyUriError error;
    };
    const std::vector<Case> cases = {
        {"digits=6", KeyUriError::None},
        {"digits=10", KeyUriError::None},
        {"digits=06", KeyUriError::None},
        {"digits=5", KeyUriError::BadDigits},
        {"digits=4294967302", KeyUriError::BadDigits},
        {"period=1", KeyUriError::None},
        {"period=32767", KeyUriError::None},
        {"period=32768", KeyUriError::BadPeriod},
        {"period=%201", KeyUriError::BadPeriod},
        {"algorithm=SHA1", KeyUriError::None},
        {"algorithm=Sha256", KeyUriError::UnsupportedAlgorithm},
        {"ALGORITHM=SHA512", KeyUriError::UnsupportedAlgorithm},
        {"unknown=1&image=x%", KeyUriError::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseKeyUri("otpauth://totp/a?secret=GEZDGNBV&" + c.query).error, c.error)
            << c.query;
    }
    const KeyUriParse counter =
        ParseKeyUri("otpauth://hotp/a?secret=GEZDGNBV&counter=18446744073709551615");
    ASSERT_TRUE(counter.Ok());
    EXPECT_EQ(counter.record.counter, UINT64_MAX);
    EXPECT_EQ(counter.record.timer, 0u);
    // A period on an hotp link means nothing and is not read.
    EXPECT_TRUE(ParseKeyUri("otpauth://hotp/a?secret=GEZDGNBV&counter=1&period=0").Ok());
}

TokenRecord LinkableToken() {
    TokenRecord token = ZeroedTokenRecord();
    token.tokenType = static_cast<uint8_t>(TokenType::Time);
    token.digits = 6;
    token.timer = 60;
    token.userKeyLength = 10;
    std::memset(token.userKey, 0x5A, 10);
    SetTextField(token.label, "My label");
    return token;
}

TEST(KeyUri, ExportRefusesWhatALinkCannotExpress) {
    struct Case {
        void (*change)(TokenRecord&);
        KeyUriExportError error;
    };
    const std::vector<Case> cases = {
        {[](TokenRecord&) {}, KeyUriExportError::None},
        {[](TokenRecord& t) { t.tokenType = static_cast<uint8_t>(TokenType::OcraTime); },
         KeyUriExportError::UnsupportedType},
        {[](TokenRecord& t) { t.tokenType = static_cast<uint8_t>(TokenType::CounterTime); },
         KeyUriExportError::UnsupportedType},
        {[](TokenRecord& t) { t.tokenType = 9; }, KeyUriExportError::UnsupportedType},
        {[](TokenRecord& t) { t.checksum = 1; }, KeyUriExportError::CheckDigit},
        {[](TokenRecord& t) { t.twoWay = 1; }, KeyUriExportError::HostKey},
        {[](TokenRecord& t) { t.hostKeyLength = 20; }, KeyUriExportError::HostKey},
        {[](TokenRecord& t) { t.lockToDevice = 1; }, KeyUriExportError::LockedToDevice},
        {[](TokenRecord& t) { t.userKeyLength = 0; }, KeyUriExportError::NoKey},
        {[](TokenRecord& t) { t.userKeyLength = 129; }, KeyUriExportError::NoKey},
        {[](TokenRecord& t) { t.digits = 5; }, KeyUriExportError::BadDigits},
        {[](TokenRecord& t) { t.digits = 11; }, KeyUriExportError::BadDigits},
        {[](TokenRecord& t) { t.timer = 61; }, KeyUriExportError::BadTimer},
        {[](TokenRecord& t) { t.timer = 0; }, KeyUriExportError::BadTimer},
        {[](TokenRecord& t) { t.timer = 65536; }, KeyUriExportError::BadTimer},
        {[](TokenRecord& t) { t.timer = 65534; }, KeyUriExportError::None},
        // A counter token's timer means nothing.
        {[](TokenRecord& t) {
             t.tokenType = static_cast<uint8_t>(TokenType::Counter);
             t.timer = 7;
         },
         KeyUriExportError::None},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        TokenRecord token = LinkableToken();
        cases[i].change(token);
        const KeyUriBuild build = BuildKeyUri(token);
        EXPECT_EQ(build.error, cases[i].error) << "case " << i;
        EXPECT_EQ(build.link.empty(), cases[i].error != KeyUriExportError::None) << "case " << i;
    }
}

TEST(KeyUri, AccountWithAColonAndNoIssuerKeepsItsColon) {
    TokenRecord token = LinkableToken();
    SetTextField(token.userName, "host:port");
    const KeyUriBuild build = BuildKeyUri(token);
    ASSERT_TRUE(build.Ok());
    EXPECT_EQ(build.link.substr(0, 32), "otpauth://totp/:host%3Aport?secr");
    const KeyUriParse parse = ParseKeyUri(build.link);
    ASSERT_TRUE(parse.Ok());
    EXPECT_EQ(TextField(parse.record.userName), "host:port");
    EXPECT_EQ(TextField(parse.record.appName), "");
}

TEST(KeyUri, ExportedLinkParsesToTheSameToken) {
    TokenRecord token = LinkableToken();
    SetTextField(token.appName, "Ünï & Co/?#:x");
    SetTextField(token.userName, "user:name@x");
    for (uint16_t length : {1, 19, 20, 64, 128}) {
        for (uint16_t i = 0; i < length; ++i) {
            token.userKey[i] = static_cast<uint8_t>(i * 37 + length);
        }
        token.userKeyLength = length;
        const KeyUriBuild build = BuildKeyUri(token);
        ASSERT_TRUE(build.Ok());
        const KeyUriParse parse = ParseKeyUri(build.link);
        ASSERT_TRUE(parse.Ok()) << build.link;
        EXPECT_EQ(KeyOf(parse.record), KeyOf(token)) << build.link;
        EXPECT_EQ(TextField(parse.record.appName), "Ünï & Co/?#:x");
        EXPECT_EQ(TextField(parse.record.userName), "user:name@x");
        EXPECT_EQ(parse.record.timer, token.timer);
        EXPECT_EQ(parse.record.digits, token.digits);
    }
}

}  // namespace
}  // namespace zentrova
