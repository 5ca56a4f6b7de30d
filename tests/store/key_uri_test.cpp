// otpauth:// links to records and back. The values these tokens compute are checked against
// oathtool in the zentrova-cli tests; here the record fields and the edges of each field.
#include "store/key_uri.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/store_samples.h"

namespace zentrova {
namespace {

// Copies only the first userKeyLength bytes of the fixed key array, so two records compare by
// their key and not by whatever lies past its end.
std::vector<uint8_t> KeyOf(const TokenRecord& record) {
    return {record.userKey, record.userKey + record.userKeyLength};
}

// The leading spaces and trailing CR LF around the link still parse, so surrounding whitespace is
// dropped before the scheme is read.
TEST(KeyUri, CommonTotpLinkFillsTheRecord) {
    const KeyUriParse parse = ParseKeyUri(
        "  otpauth://totp/ACME%20Co:john.doe@email.com?secret=HXDMVJECJJWSRB3HWIZR4IFUGFTMXBOZ&"
        "issuer=ACME%20Co&algorithm=SHA1&digits=6&period=30\r\n");
    ASSERT_TRUE(parse.Ok()) << parse.detail;
    const TokenRecord& r = parse.record;
    // The label is rebuilt as issuer, a colon and a space, then the account, whatever spacing the
    // link used.
    EXPECT_EQ(TextField(r.label), "ACME Co: john.doe@email.com");
    EXPECT_EQ(TextField(r.appName), "ACME Co");
    EXPECT_EQ(TextField(r.userName), "john.doe@email.com");
    EXPECT_EQ(r.tokenType, static_cast<uint8_t>(TokenType::Time));
    // The record keeps twice the period: period=30 is stored as timer 60, and period=60 further
    // down is stored as 120.
    EXPECT_EQ(r.timer, 60u);
    EXPECT_EQ(r.digits, 6);
    EXPECT_EQ(r.counter, 0u);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.checksum | r.twoWay | r.lockToDevice | r.hostKeyLength, 0);
    // 32 base32 characters carry 32 × 5 = 160 bits, which is exactly 20 bytes.
    EXPECT_EQ(r.userKeyLength, 20);
    // Python's base64 module decodes the same secret.
    const test::ProcessResult python =
        test::RunProcess("python3", {"-c",
                                     "import base64,sys; sys.stdout.write(base64.b32decode("
                                     "'HXDMVJECJJWSRB3HWIZR4IFUGFTMXBOZ').hex())"});
    // If python3 is missing or fails, the test stops here and shows its error output instead of
    // comparing against nothing.
    ASSERT_EQ(python.status, 0) << python.err;
    std::string hex;
    // Writes each key byte as two lowercase hex digits, high nibble first, which is the form
    // Python's bytes.hex() prints.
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
    // Percent-decoding comes before the label is split, so %3A splits like a bare colon. Spaces
    // after the colon are trimmed, and the issuer parameter replaces the label's prefix. In the
    // query '+' becomes a space while %2B stays '+'. The fragment is dropped, and a label that
    // opens with a colon has an empty issuer and no "issuer: " prefix.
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

// 204 × 5 + 5 = 1025 bits give 128 whole bytes. Because '7' is all ones in base32, the first byte
// is 0xFF. 208 characters give 1040 bits, or 130 bytes, and that decoded length is what the error
// detail reports.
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
    // Digits run from 6 to 10, and a leading zero is allowed. 4294967302 is 2^32 + 6: if it
    // wrapped in 32 bits it would become a valid 6, and being refused shows it does not wrap.
    // Period 32767 is the largest whose doubled timer, 65534, export still accepts. A space before
    // the number is refused. Parameter names and algorithm values ignore case, and unknown
    // parameters are skipped even when their value has a broken percent escape.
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
        {"algorithm=Sha256", KeyUriError::None},
        {"ALGORITHM=SHA512", KeyUriError::None},
        {"unknown=1&image=x%", KeyUriError::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseKeyUri("otpauth://totp/a?secret=GEZDGNBV&" + c.query).error, c.error)
            << c.query;
    }
    // The last counter has no value left; the one before it has one.
    const KeyUriParse counter =
        ParseKeyUri("otpauth://hotp/a?secret=GEZDGNBV&counter=18446744073709551614");
    ASSERT_TRUE(counter.Ok());
    EXPECT_EQ(counter.record.counter, kLastCounter - 1);
    // A counter token keeps timer 0 whatever the link says.
    EXPECT_EQ(counter.record.timer, 0u);
    EXPECT_EQ(ParseKeyUri("otpauth://hotp/a?secret=GEZDGNBV&counter=18446744073709551615").error,
              KeyUriError::CounterUsedUp);
    EXPECT_EQ(ParseKeyUri("otpauth://hotp/a?secret=GEZDGNBV&counter=18446744073709551616").error,
              KeyUriError::BadCounter);
    // A period on an hotp link means nothing and is not read.
    EXPECT_TRUE(ParseKeyUri("otpauth://hotp/a?secret=GEZDGNBV&counter=1&period=0").Ok());
}

// This token can be expressed in a link: time-based, 6 digits, timer 60 (period 30) and a 10-byte
// key. It is the baseline that each export case changes in one field.
TokenRecord LinkableToken() {
    return test::MakeRecord({.label = "My label",
                             .type = TokenType::Time,
                             .digits = 6,
                             .timer = 60,
                             .userKey = std::string(10, '\x5A')});
}

TEST(KeyUri, ExportRefusesWhatALinkCannotExpress) {
    struct Case {
        void (*change)(TokenRecord&);
        KeyUriExportError error;
    };
    // Type 9 is not a known type. Key lengths 0 and 129 fall outside 1..128. Digits must be 6 to
    // 10. The timer must be even, nonzero and below 65536, so 61, 0 and 65536 are refused while
    // 65534 exports as period 32767.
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
    // Each case starts from a fresh token, so one case's change never carries into the next.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        TokenRecord token = LinkableToken();
        cases[i].change(token);
        const KeyUriBuild build = BuildKeyUri(token);
        EXPECT_EQ(build.error, cases[i].error) << "case " << i;
        // A link is produced exactly when there is no error, and never a partial link next to an
        // error.
        EXPECT_EQ(build.link.empty(), cases[i].error != KeyUriExportError::None) << "case " << i;
    }
}

TEST(KeyUri, AccountWithAColonAndNoIssuerKeepsItsColon) {
    TokenRecord token = LinkableToken();
    SetTextField(token.userName, "host:port");
    const KeyUriBuild build = BuildKeyUri(token);
    ASSERT_TRUE(build.Ok());
    // With no issuer, the export writes a leading colon and encodes the account's colon as %3A. On
    // reading back, the first-colon split then gives an empty issuer and the whole "host:port"
    // account.
    EXPECT_EQ(build.link.substr(0, 32), "otpauth://totp/:host%3Aport?secr");
    const KeyUriParse parse = ParseKeyUri(build.link);
    ASSERT_TRUE(parse.Ok());
    EXPECT_EQ(TextField(parse.record.userName), "host:port");
    EXPECT_EQ(TextField(parse.record.appName), "");
}

TEST(KeyUri, ExportedLinkParsesToTheSameToken) {
    TokenRecord token = LinkableToken();
    // The issuer holds every character that has a role in a URI (/, ?, #, :, &) plus non-ASCII
    // text, and all of it must come back unchanged.
    SetTextField(token.appName, "Ünï & Co/?#:x");
    SetTextField(token.userName, "user:name@x");
    // Key lengths of 1 and 19 bytes are not multiples of 5, so their last base32 group is partial.
    // 128 is the largest key a link accepts.
    for (uint16_t length : {1, 19, 20, 64, 128}) {
        for (uint16_t i = 0; i < length; ++i) {
            // The byte values differ from one length to the next, so a key left over from the
            // previous length cannot pass by accident.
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

// Parameters that change how values are made are refused when this program cannot make them so;
// a repeated parameter is one parameter when its values agree (some exports repeat issuer=).
TEST(KeyUri, ParametersThatChangeValuesAndRepeatedParameters) {
    struct Case {
        std::string query;
        KeyUriError error;
        std::string detail;
    };
    // The base link already carries secret=GEZDGNBV, so the secret cases add a second one. Repeats
    // are compared as text after decoding: names ignore case, but values must match exactly, so
    // "8" against "08" and "Site" against "site" are refused. Under encoder=steam the algorithm,
    // digits and period must match Steam's, and the detail echoes the value that was refused. An
    // empty encoder is refused, not ignored.
    const std::vector<Case> cases = {
        {"encoder=steam", KeyUriError::None, ""},
        {"ENCODER=Steam", KeyUriError::None, ""},
        {"encoder=base26", KeyUriError::UnsupportedEncoder, "base26"},
        {"encoder=", KeyUriError::UnsupportedEncoder, ""},
        {"encoder=steam&algorithm=SHA256", KeyUriError::UnsupportedAlgorithm, "SHA256"},
        {"encoder=steam&digits=6", KeyUriError::BadDigits, "6"},
        {"encoder=steam&period=60", KeyUriError::BadPeriod, "60"},
        {"algorithm=SHA256", KeyUriError::None, ""},
        {"algorithm=MD5", KeyUriError::UnknownAlgorithm, "MD5"},
        {"algorithm=sha1", KeyUriError::None, ""},
        {"issuer=Site&issuer=Site", KeyUriError::None, ""},
        {"issuer=Site&ISSUER=Site", KeyUriError::None, ""},
        {"issuer=Site&issuer=Other", KeyUriError::DuplicateParameter, "issuer"},
        {"issuer=Site&issuer=site", KeyUriError::DuplicateParameter, "issuer"},
        {"digits=8&digits=8", KeyUriError::None, ""},
        {"digits=8&digits=08", KeyUriError::DuplicateParameter, "digits"},
        {"secret=GEZDGNBV", KeyUriError::None, ""},  // the same secret again
        {"secret=GEZDGNBW", KeyUriError::DuplicateParameter, "secret"},
        {"period=30&period=60", KeyUriError::DuplicateParameter, "period"},
        {"image=a&image=b", KeyUriError::None, ""},  // ignored, repeated or not
    };
    for (const Case& c : cases) {
        const KeyUriParse parse = ParseKeyUri("otpauth://totp/a?secret=GEZDGNBV&" + c.query);
        EXPECT_EQ(parse.error, c.error) << c.query;
        // On success the detail is always empty, even if the case table gives one.
        EXPECT_EQ(parse.detail, c.error == KeyUriError::None ? "" : c.detail) << c.query;
    }
    const KeyUriParse repeated =
        ParseKeyUri("otpauth://totp/Site:ann?secret=GEZDGNBV&issuer=Site&issuer=Site");
    ASSERT_TRUE(repeated.Ok());
    EXPECT_EQ(TextField(repeated.record.appName), "Site");
}

// A name longer than its field is cut at a character boundary and reported as cut; the export
// takes the whole account from the label where the label kept it.
TEST(KeyUri, NamesThatDoNotFitAreReportedAndExportedWhole) {
    // Six cases: a short account is kept whole; a 35-byte account is cut to the 31 bytes the field
    // keeps, with or without an issuer; an accented account is cut before a two-byte é; a 40-byte
    // issuer pushes the label past its field while the issuer field still holds it; a 70-byte
    // issuer parameter is itself cut.
    const std::string account36 = "firstname.lastname@cloud-example.io";    // 35 bytes
    const std::string accents = std::string(29, 'a') + "\xC3\xA9\xC3\xA9";  // 33 bytes
    struct Case {
        std::string label;  // percent-encoded label of the link
        std::string issuerParameter;
        bool issuerCut, accountCut, labelCut;
        std::string userName;  // what the field keeps
        std::string exportedAccount;
    };
    const std::vector<Case> cases = {
        {"alice", "", false, false, false, "alice", "alice"},
        {account36, "", false, true, false, account36.substr(0, 31), account36},
        {"Cloud:" + account36, "", false, true, false, account36.substr(0, 31), account36},
        // The cut never splits a character: 29 + 2 bytes fit, the second é does not.
        {accents, "", false, true, false, std::string(29, 'a') + "\xC3\xA9", accents},
        // Issuer and account together beyond the label: the export keeps the field's form.
        {std::string(40, 'I') + ":" + account36, "", false, true, true, account36.substr(0, 31),
         account36.substr(0, 31)},
        {"x", std::string(70, 'J'), true, false, true, "x", "x"},
    };
    for (const Case& c : cases) {
        // The issuer and account are encoded separately with a bare colon between them, so the
        // link has the same split as the label in the table.
        std::string link = "otpauth://totp/" + PercentEncode(c.label);
        const std::size_t colon = c.label.find(':');
        if (colon != std::string::npos) {
            link = "otpauth://totp/" + PercentEncode(c.label.substr(0, colon)) + ":" +
                   PercentEncode(c.label.substr(colon + 1));
        }
        link += "?secret=GEZDGNBV";
        if (!c.issuerParameter.empty()) {
            link += "&issuer=" + c.issuerParameter;
        }
        const KeyUriParse parse = ParseKeyUri(link);
        ASSERT_TRUE(parse.Ok()) << link;
        EXPECT_EQ(parse.issuerShortened, c.issuerCut) << link;
        EXPECT_EQ(parse.accountShortened, c.accountCut) << link;
        EXPECT_EQ(parse.labelShortened, c.labelCut) << link;
        EXPECT_EQ(TextField(parse.record.userName), c.userName) << link;

        // Export rebuilds the account from the record alone. The full account survives only where
        // the label field still holds it; the 40-byte-issuer case loses it, so export falls back
        // to the cut field.
        const KeyUriBuild build = BuildKeyUri(parse.record);
        ASSERT_TRUE(build.Ok());
        const KeyUriParse again = ParseKeyUri(build.link);
        ASSERT_TRUE(again.Ok()) << build.link;
        // The parse result carries the decoded account text as well as the fixed-size record
        // field, so the full length can be checked here.
        EXPECT_EQ(again.account, c.exportedAccount) << build.link;
    }
    // A relabelled token whose account is short keeps its account, whatever the label says.
    TokenRecord token = LinkableToken();
    SetTextField(token.userName, "ann");
    SetTextField(token.label, "ann at work");
    // "ann at work" does not hold the account in issuer-colon form, so export uses the userName
    // field.
    const KeyUriParse exported = ParseKeyUri(BuildKeyUri(token).link);
    EXPECT_EQ(exported.account, "ann");
}

// SHA-256/512 and Steam links as the peers write them: the record names the hash in reserved1 or
// is a Steam token, and the link built from it reads back to the same record.
TEST(KeyUri, Sha2AndSteamLinksBothWays) {
    struct Case {
        std::string link;
        uint8_t type;
        TokenHash hash;
        uint8_t digits;
        uint32_t timer;
    };
    const uint8_t time = static_cast<uint8_t>(TokenType::Time);
    // The hash goes into reserved1 and the timer is twice the period. An hotp link gives type 0
    // and timer 0. All three Steam forms read to the same record: Steam type, SHA-1, 5 digits,
    // timer 60.
    const std::vector<Case> cases = {
        {"otpauth://totp/Site:ann?secret=GEZDGNBV&algorithm=SHA256&digits=8", time,
         TokenHash::Sha256, 8, 60},
        {"otpauth://totp/Site:ann?secret=GEZDGNBV&algorithm=sha512&period=60", time,
         TokenHash::Sha512, 6, 120},
        {"otpauth://hotp/Site:ann?secret=GEZDGNBV&algorithm=SHA256&counter=7", 0, TokenHash::Sha256,
         6, 0},
        // Steam: encoder=steam (KeePassXC), Aegis's steam type, 5 digits under the issuer Steam.
        {"otpauth://totp/Steam:ann?secret=GEZDGNBV&issuer=Steam&encoder=steam", kSteamTokenType,
         TokenHash::Sha1, 5, 60},
        {"otpauth://steam/Steam:ann?secret=GEZDGNBV&issuer=Steam&algorithm=SHA1&digits=5&period=30",
         kSteamTokenType, TokenHash::Sha1, 5, 60},
        {"otpauth://totp/Steam:ann?secret=GEZDGNBV&issuer=Steam&digits=5&period=30",
         kSteamTokenType, TokenHash::Sha1, 5, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const KeyUriParse parse = ParseKeyUri(c.link);
        ASSERT_TRUE(parse.Ok()) << static_cast<int>(parse.error) << " " << parse.detail;
        EXPECT_EQ(parse.record.tokenType, c.type);
        EXPECT_EQ(parse.record.reserved1, static_cast<uint8_t>(c.hash));
        EXPECT_EQ(parse.record.digits, c.digits);
        EXPECT_EQ(parse.record.timer, c.timer);
        const KeyUriBuild build = BuildKeyUri(parse.record);
        ASSERT_TRUE(build.Ok());
        // Whichever Steam form was read, export writes one form: a totp link with encoder=steam, 5
        // digits and period 30.
        if (c.type == kSteamTokenType) {
            EXPECT_NE(build.link.find("otpauth://totp/Steam:ann?"), std::string::npos);
            EXPECT_NE(build.link.find("&encoder=steam"), std::string::npos);
            EXPECT_NE(build.link.find("&digits=5&period=30"), std::string::npos);
        }
        const KeyUriParse again = ParseKeyUri(build.link);
        ASSERT_TRUE(again.Ok());
        // The whole record must come back byte for byte, reserved fields included, not just the
        // fields checked above.
        EXPECT_EQ(test::RecordBytes(again.record), test::RecordBytes(parse.record)) << build.link;
    }
    // Five digits elsewhere are not Steam's; a Steam hotp link has no meaning.
    EXPECT_EQ(ParseKeyUri("otpauth://totp/Site:ann?secret=GEZDGNBV&digits=5").error,
              KeyUriError::BadDigits);
    // A counter-based Steam link is refused at the encoder and not read as an hotp token.
    EXPECT_EQ(ParseKeyUri("otpauth://hotp/Steam:a?secret=GEZDGNBV&counter=1&encoder=steam").error,
              KeyUriError::UnsupportedEncoder);
}

}  // namespace
}  // namespace zentrova
