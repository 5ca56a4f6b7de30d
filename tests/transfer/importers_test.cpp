// The entry judge's refusal table, and the transfer code reader on malformed and split payloads
// (protocol buffers written byte by byte here, from the wire format's description).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transfer/importers.h"
#include "transfer/readers.h"

namespace zentrova::test {
namespace {

// One row of the table: the raw fields given to JudgeEntry and the refusal expected. secretBytes
// is the length of a filler secret, not its content.
struct JudgeCase {
    const char* what;
    std::string type;
    std::string algorithm;
    int64_t digits;
    int64_t period;
    int64_t counter;
    std::size_t secretBytes;
    std::string issuer;
    std::string account;
    EntryRefusal expected;
};

TEST(JudgeEntry, RefusesWhatTheStoreCannotExpressAndKeepsTheRest) {
    // Rows pin the limits from both sides: 6 to 10 digits accepted and 5 or 11 refused, period
    // 32767 accepted and 0 or 32768 refused, a 128-byte secret accepted and 129 refused. The type
    // and algorithm are matched without regard to case or hyphen.
    const std::vector<JudgeCase> cases = {
        {"plain totp", "totp", "SHA1", 6, 30, 0, 20, "Mail", "ann", EntryRefusal::None},
        {"hotp, 10 digits", "HOTP", "sha-1", 10, 0, 5, 20, "", "ann", EntryRefusal::None},
        {"issuer only", "totp", "SHA1", 8, 32767, 0, 128, "Mail", "", EntryRefusal::None},
        {"no name", "totp", "SHA1", 6, 30, 0, 20, " ", "", EntryRefusal::MissingName},
        {"steam", "steam", "SHA1", 5, 30, 0, 20, "Steam", "x", EntryRefusal::None},
        {"steam, period 60", "steam", "SHA1", 5, 60, 0, 20, "Steam", "x", EntryRefusal::BadPeriod},
        {"steam, sha256", "STEAM", "SHA256", 5, 30, 0, 20, "Steam", "x",
         EntryRefusal::UnsupportedAlgorithm},
        {"motp", "motp", "MD5", 6, 10, 0, 20, "a", "b", EntryRefusal::UnsupportedType},
        {"sha256", "totp", "SHA256", 6, 30, 0, 20, "a", "b", EntryRefusal::None},
        {"sha512", "hotp", "SHA-512", 8, 30, 3, 20, "a", "b", EntryRefusal::None},
        {"md5", "totp", "MD5", 6, 30, 0, 20, "a", "b", EntryRefusal::UnknownAlgorithm},
        // SHA-2 and Steam tokens are judged like the others.
        {"sha256, 4 digits", "totp", "SHA256", 4, 30, 0, 20, "a", "b", EntryRefusal::BadDigits},
        {"sha512, period 0", "totp", "SHA512", 6, 0, 0, 20, "a", "b", EntryRefusal::BadPeriod},
        {"steam, no secret", "steam", "SHA1", 5, 30, 0, 0, "a", "b", EntryRefusal::MissingSecret},
        {"5 digits", "totp", "SHA1", 5, 30, 0, 20, "a", "b", EntryRefusal::BadDigits},
        {"11 digits", "hotp", "SHA1", 11, 0, 0, 20, "a", "b", EntryRefusal::BadDigits},
        {"period 0", "totp", "SHA1", 6, 0, 0, 20, "a", "b", EntryRefusal::BadPeriod},
        {"period 32768", "totp", "SHA1", 6, 32768, 0, 20, "a", "b", EntryRefusal::BadPeriod},
        {"negative counter", "hotp", "SHA1", 6, 0, -1, 20, "a", "b", EntryRefusal::BadCounter},
        {"no secret", "totp", "SHA1", 6, 30, 0, 0, "a", "b", EntryRefusal::MissingSecret},
        {"129 bytes", "totp", "SHA1", 6, 30, 0, 129, "a", "b", EntryRefusal::KeyTooLong},
        {"control character", "totp", "SHA1", 6, 30, 0, 20, "a\x1b[2J", "b", EntryRefusal::Link},
        {"not UTF-8", "totp", "SHA1", 6, 30, 0, 20, "a", "\xC3", EntryRefusal::Link},
    };
    for (const JudgeCase& c : cases) {
        EntryFields fields;
        fields.type = c.type;
        fields.algorithm = c.algorithm;
        fields.digits = c.digits;
        fields.period = c.period;
        fields.counter = c.counter;
        // Filled with a nonzero byte so that the check below can tell a wiped secret from one that
        // was merely left alone.
        fields.secret.assign(c.secretBytes, 0x5A);
        fields.issuer = c.issuer;
        fields.account = c.account;
        const ImportEntry entry = JudgeEntry(fields);
        EXPECT_EQ(entry.refusal, c.expected) << c.what;
        // JudgeEntry must empty the caller's secret whether it accepts or refuses the entry.
        EXPECT_TRUE(fields.secret.empty()) << c.what << ": the secret is wiped";
        if (entry.Ok()) {
            const TokenRecord& r = entry.record;
            EXPECT_EQ(r.digits, c.digits) << c.what;
            EXPECT_EQ(r.userKeyLength, c.secretBytes) << c.what;
            // Only the spellings "hotp" and "HOTP" appear in the table, so these two comparisons
            // cover every counter-based row.
            const bool counted = c.type == "hotp" || c.type == "HOTP";
            // The record holds twice the period: period 30 gives timer 60; counter-based tokens
            // store 0.
            EXPECT_EQ(r.timer, counted ? 0 : 2 * c.period) << c.what;
            EXPECT_EQ(r.counter, static_cast<uint64_t>(counted ? c.counter : 0)) << c.what;
            EXPECT_EQ(r.tokenType, c.type == "steam" ? kSteamTokenType
                                   : counted         ? uint8_t{0}
                                                     : uint8_t{1})
                << c.what;
            // The expected hash code is computed only for the spellings used in accepted rows:
            // "SHA256" gives 1, "SHA-512" gives 2, and "SHA1" or "sha-1" gives 0.
            const uint8_t hash = c.algorithm == "SHA256" ? 1 : c.algorithm == "SHA-512" ? 2 : 0;
            EXPECT_EQ(r.reserved1, hash) << c.what;
            // The label written to the record must equal the entry's display name.
            EXPECT_EQ(TextField(r.label), entry.Name()) << c.what;
        }
    }
}

// --- Transfer codes
// -------------------------------------------------------------------------------

std::string Varint(uint64_t value) {
    // Protocol-buffer varint: seven bits at a time, lowest first, with the high bit set on every
    // byte but the last. For example, 300 becomes 0xAC 0x02.
    std::string out;
    do {
        uint8_t byte = value & 0x7F;
        value >>= 7;
        out.push_back(static_cast<char>(value ? byte | 0x80 : byte));
    } while (value);
    return out;
}
std::string Bytes(int field, const std::string& payload) {
    // The key is the field number shifted left by 3, with wire type 2 (length-delimited) in the
    // low bits, followed by the length as a varint.
    return Varint(static_cast<uint64_t>(field) << 3 | 2) + Varint(payload.size()) + payload;
}
std::string Number(int field, uint64_t value) {
    // Wire type 0: the key's low three bits are zero, and the value follows as a varint.
    return Varint(static_cast<uint64_t>(field) << 3) + Varint(value);
}
std::string Otp(const std::string& secret, const std::string& name) {
    // A minimal entry: the secret and the name as bytes fields 1 and 2, and numeric fields 4, 5
    // and 6.
    return Bytes(1, secret) + Bytes(2, name) + Number(4, 1) + Number(5, 1) + Number(6, 2);
}
std::string Link(const std::string& payload) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out = "otpauth-migration://offline?data=";
    for (std::size_t i = 0; i < payload.size(); i += 3) {
        // Base64 takes three bytes at a time as one 24-bit chunk, read as four 6-bit indices into
        // the alphabet.
        uint32_t chunk = static_cast<uint8_t>(payload[i]) << 16;
        if (i + 1 < payload.size())
            chunk |= static_cast<uint8_t>(payload[i + 1]) << 8;
        if (i + 2 < payload.size())
            chunk |= static_cast<uint8_t>(payload[i + 2]);
        out += kAlphabet[chunk >> 18 & 63];
        out += kAlphabet[chunk >> 12 & 63];
        // A missing second or third byte becomes '=' padding, written URL-escaped as %3D. A
        // one-byte payload ends in two such escapes, a two-byte payload in one.
        out += i + 1 < payload.size() ? std::string(1, kAlphabet[chunk >> 6 & 63]) : "%3D";
        out += i + 2 < payload.size() ? std::string(1, kAlphabet[chunk & 63]) : "%3D";
    }
    return out;
}
std::string Batch(int size, int index, int id) {
    // size, index and id go into fields 3, 4 and 5, after field 2 set to 1.
    return Number(2, 1) + Number(3, size) + Number(4, index) + Number(5, id);
}

TEST(TransferCodes, MalformedPayloadsAreRefusedWhole) {
    // The entry is wrapped as bytes field 1, so good is a well-formed payload that each case below
    // extends or replaces.
    const std::string good = Bytes(1, Otp("12345678901234567890", "Mail:ann"));
    // 0x0A is field 1 with wire type 2, so "\x0A\x05ab" announces five bytes and provides only
    // two. Wire type 3 is the obsolete group start. In a batch of size 2, index 2 is past the last
    // index, 1. -1 cast to uint64 becomes a ten-byte varint that must be refused as a size.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"a varint cut short", good + "\x80"},
        {"a length past the end", good + "\x0A\x05"
                                         "ab"},
        {"an obsolete group", good + Varint(6 << 3 | 3)},
        {"field number 0", Varint(0 << 3 | 0) + "\x01"},
        {"an index beyond the batch", good + Batch(2, 2, 7)},
        {"a negative batch size", good + Number(3, static_cast<uint64_t>(-1))},
        {"an entry whose own fields are cut", Bytes(1,
                                                    "\x0A\x05"
                                                    "ab")},
    };
    for (const auto& [what, payload] : cases) {
        const ImportReading reading = ReadMigrationLinks({Link(payload)});
        EXPECT_EQ(reading.problem, ImportProblem::Malformed) << what;
        EXPECT_TRUE(reading.entries.empty()) << what;
    }
    // %ZZ is not a valid percent escape.
    EXPECT_EQ(ReadMigrationLinks({"otpauth-migration://offline?data=%ZZ"}).problem,
              ImportProblem::Malformed);
    // One base64 character holds only 6 bits, too few for a byte.
    EXPECT_EQ(ReadMigrationLinks({"otpauth-migration://offline?data=A"}).problem,
              ImportProblem::Malformed);

    // Unknown fields of every wire type are skipped.
    const ImportReading extended =
        ReadMigrationLinks({Link(good + Number(9, 300) + Varint(10 << 3 | 1) + "12345678" +
                                 Varint(11 << 3 | 5) + "1234" + Bytes(12, "future"))});
    // The unknown fields use wire types 0, 1 (8 bytes), 5 (4 bytes) and 2, so skipping is tested
    // for every wire type still in use.
    ASSERT_TRUE(extended.Ok());
    ASSERT_EQ(extended.entries.size(), 1u);
    EXPECT_EQ(extended.entries[0].issuer, "Mail");
    EXPECT_EQ(extended.entries[0].account, "ann");
}

TEST(TransferCodes, ABatchIsTakenWholeInAnyOrderAndACodeScannedTwiceCountsOnce) {
    // All three codes share batch id 9 and size 3, with indices 0 to 2.
    const std::string first = Link(Bytes(1, Otp("AAAAAAAAAAAAAAAAAAAA", "a")) + Batch(3, 0, 9));
    const std::string second = Link(Bytes(1, Otp("BBBBBBBBBBBBBBBBBBBB", "b")) + Batch(3, 1, 9));
    const std::string third = Link(Bytes(1, Otp("CCCCCCCCCCCCCCCCCCCC", "c")) + Batch(3, 2, 9));

    // The codes are given out of order and first appears twice; the duplicate must be dropped, not
    // counted as a fourth entry.
    const ImportReading whole = ReadMigrationLinks({third, first, second, first});
    ASSERT_TRUE(whole.Ok()) << whole.detail;
    ASSERT_EQ(whole.entries.size(), 3u);
    // In the phone's order, by the codes' index in the batch, as scanned in any order.
    EXPECT_EQ(whole.entries[0].account, "a");
    EXPECT_EQ(whole.entries[1].account, "b");
    EXPECT_EQ(whole.entries[2].account, "c");

    const ImportReading missing = ReadMigrationLinks({first, third});
    EXPECT_EQ(missing.problem, ImportProblem::IncompleteBatch);
    // The detail counts the distinct codes read against the batch size: two of three.
    EXPECT_EQ(missing.detail, "2 of 3");
    EXPECT_TRUE(missing.entries.empty());
}

TEST(Detection, TellsEachFormatByItsContent) {
    // Leading whitespace and a byte-order mark are accepted before the content. The scheme is
    // recognised without regard to case. Content that only resembles a format, such as a truncated
    // list or another JSON shape, is expected to be Unknown.
    const std::vector<std::pair<std::string, ImportFormat>> cases = {
        {"[{\"secret\":\"JBFHX9CSUMMI2IFV\"}]", ImportFormat::AndOtp},
        {"{\"version\":1,\"header\":{},\"db\":{}}", ImportFormat::Aegis},
        {"\xEF\xBB\xBF {\"services\":[],\"schemaVersion\":4}", ImportFormat::TwoFas},
        {"{\"encrypted\":false,\"items\":[]}", ImportFormat::Bitwarden},
        {"<?xml version=\"1.0\"?>\n<KeePassFile/>", ImportFormat::KeePassXml},
        {"<pskc:KeyContainer xmlns:pskc=\"urn:ietf:params:xml:ns:keyprov:pskc\"/>",
         ImportFormat::Pskc},
        {"\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\"\n",
         ImportFormat::KeePassCsv},
        {"\n  otpauth://totp/a?secret=JBFHX9CSUMMI2IFV\n", ImportFormat::Links},
        {"OTPAUTH-MIGRATION://offline?data=", ImportFormat::Links},
        {"{\"tokenOrder\":[],\"tokens\":[]}", ImportFormat::FreeOtpPlus},
        {"{\"Authenticators\":[],\"Categories\":[]}", ImportFormat::AuthenticatorPro},
        {"{\"version\":1,\"entries\":[{\"id\":\"a\",\"content\":{\"uri\":\"\"}}]}",
         ImportFormat::Proton},
        {"folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,"
         "login_password,login_totp\n",
         ImportFormat::BitwardenCsv},
        {"AUTHENTICATORPRO" + std::string(60, '\x7f'), ImportFormat::AuthenticatorPro},
        // andOTP's iteration count (150,000) first: a descriptor cannot start so.
        {std::string("\x00\x02\x49\xf0", 4) + std::string(60, '\x80'), ImportFormat::AndOtp},
        // A descriptor of key mode 0 (key length 0) is not taken for it.
        {std::string("\x00\x00\x49\xf0", 4) + std::string(60, '\x80'), ImportFormat::Unknown},
        // Duo's export is a list too, of otpGenerator objects.
        {"[{\"otpGenerator\":{\"otpSecret\":\"JBFHX9CSUMMI2IFV\"},\"name\":\"Duo\"}]",
         ImportFormat::Unknown},
        {"{\"something\":\"else\"}", ImportFormat::Unknown},
        {"[1, 2", ImportFormat::Unknown},
        {"<html/>", ImportFormat::Unknown},
        {std::string("\x01\x10", 2), ImportFormat::Unknown},
        // Nested far too deep for the readers: still told by the root, so that the reader
        // names the nesting as the reason.
        {"{\"version\":1,\"header\":{},\"db\":" + std::string(100000, '['), ImportFormat::Aegis},
        {std::string(100000, '[') + std::string(100000, ']'), ImportFormat::AndOtp},
    };
    for (const auto& [content, format] : cases) {
        // The name "file" has no telling extension, so only the content can decide; the ciphertext
        // cases below show that the name matters once the content gives nothing away.
        EXPECT_EQ(DetectImportFormat(content, "file"), format) << content.substr(0, 80);
    }
}

// The nesting is counted on the text before parsing: brackets inside strings (escaped quotes
// included) do not count, closing brackets never make it negative.
TEST(JsonNesting, CountsOnlyTheBracketsOutsideStrings) {
    struct Case {
        std::string text;
        std::size_t limit;
        bool within;
    };
    // 64 opening brackets are within kMaxJsonNesting and 65 are not, so these two rows pin the
    // limit at 64. "]]]][" stays within 1 because the depth never drops below zero before the
    // final bracket.
    const std::vector<Case> cases = {
        {"[[[]]]", 3, true},
        {"[[[]]]", 2, false},
        {"{\"a\":[{\"b\":[]}]}", 4, true},
        {"{\"a\":[{\"b\":[]}]}", 3, false},
        {"[\"[[[[\"]", 1, true},
        {"[\"\\\"[[[[\"]", 1, true},        // an escaped quote does not end the string
        {"[\"\\\\\",[[[[]]]]]", 1, false},  // an escaped backslash does
        {"]]]][", 1, true},
        {std::string(65, '['), transfer::kMaxJsonNesting, false},
        {std::string(64, '['), transfer::kMaxJsonNesting, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(transfer::JsonNestingWithin(c.text, c.limit), c.within) << c.text;
    }
    // Bare ciphertext is andOTP's old form only by its name.
    const std::string ciphertext(40, '\x9c');
    // Bytes that match no format's content are taken as andOTP only under the .json.aes name.
    EXPECT_EQ(DetectImportFormat(ciphertext, "backup.json.aes"), ImportFormat::AndOtp);
    EXPECT_EQ(DetectImportFormat(ciphertext, "backup.bin"), ImportFormat::Unknown);
}

// KeePassXC's other forms of a token: KeeOtp's in the otp attribute, and the legacy attributes.
TEST(KeePass, KeeOtpAndLegacyAttributesGiveTheirTokens) {
    struct Case {
        const char* otp;       // the otp attribute, or nullptr
        const char* seed;      // else TOTP Seed
        const char* settings;  // and TOTP Settings
        EntryRefusal refusal;
        int digits;
        uint32_t timer;  // twice the time step
    };
    // KeeOtp values are percent-decoded, so %3D%3D padding is read as "==". Empty legacy settings
    // fall back to 6 digits and a 30-second step (timer 60); a settings value of "30;S" is
    // expected to give 5 digits.
    const Case cases[] = {
        {"key=JBFHX9CSUMMI2IFV&size=8&step=45", nullptr, nullptr, EntryRefusal::None, 8, 90},
        {"key=JBFHX9CSUMMI2IFV%3D%3D&step=60", nullptr, nullptr, EntryRefusal::None, 6, 120},
        {"key=JBFHX9CSUMMI2IFV&otpHashMode=Sha256", nullptr, nullptr, EntryRefusal::None, 6, 60},
        {"key=JBFHX9CSUMMI2IFV&size=4", nullptr, nullptr, EntryRefusal::BadDigits, 0, 0},
        {"key=JBFHX9CSUMMI2IFV&step=0", nullptr, nullptr, EntryRefusal::BadPeriod, 0, 0},
        {"key=not+base32!", nullptr, nullptr, EntryRefusal::BadSecret, 0, 0},
        {"size=8", nullptr, nullptr, EntryRefusal::Link, 0, 0},  // neither form
        {nullptr, "JBFHX9CSUMMI2IFV", "60;8", EntryRefusal::None, 8, 120},
        {nullptr, "JBFHX9CSUMMI2IFV", "", EntryRefusal::None, 6, 60},
        {nullptr, "JBFHX9CSUMMI2IFV", "30;S", EntryRefusal::None, 5, 60},
        {nullptr, "JBFHX9CSUMMI2IFV", "x;6", EntryRefusal::BadPeriod, 0, 0},
    };
    for (const Case& c : cases) {
        // Each case is labelled by its otp value, or by its settings for the legacy form.
        SCOPED_TRACE(c.otp ? c.otp : c.settings);
        const ImportEntry entry =
            c.otp ? transfer::EntryFromKeePassOtp(c.otp, "Title", "user")
                  : transfer::EntryFromKeePassLegacy(c.seed, c.settings, "Title", "user");
        EXPECT_EQ(entry.refusal, c.refusal);
        EXPECT_EQ(entry.Name(), "Title: user");
        if (c.refusal == EntryRefusal::None) {
            EXPECT_EQ(entry.record.digits, c.digits);
            EXPECT_EQ(entry.record.timer, c.timer);
            // The secret's 16 base32 characters carry 80 bits, which is 10 bytes; every accepted
            // row uses this secret.
            EXPECT_EQ(entry.record.userKeyLength, 10);
        }
    }
    // A CSV export that kept KeeOtp's form (as KeePass 2 plug-ins write it).
    const ImportReading csv = ReadImport(
        "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\"\n"
        "\"Root\",\"Kee\",\"ku\",\"\",\"\",\"\",\"key=JBFHX9CSUMMI2IFV&size=8&step=45\"\n",
        ImportFormat::Unknown, nullptr);
    ASSERT_TRUE(csv.Ok());
    ASSERT_EQ(csv.entries.size(), 1u);
    EXPECT_TRUE(csv.entries[0].Ok());
    EXPECT_EQ(csv.entries[0].Name(), "Kee: ku");
    EXPECT_EQ(csv.entries[0].record.timer, 90u);
}

TEST(Xml, ADocumentTypeIsRefusedSoNoEntityIsExpanded) {
    const std::string withEntity =
        "<?xml version=\"1.0\"?><!DOCTYPE KeePassFile [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<KeePassFile><Root><Group><Entry><String><Key>otp</Key><Value>&x;</Value></String>"
        "</Entry></Group></Root></KeePassFile>";
    // The document type is refused outright, so &x; is never resolved and the result is Malformed
    // with no entries.
    const ImportReading reading = ReadImport(withEntity, ImportFormat::KeePassXml, nullptr);
    EXPECT_EQ(reading.problem, ImportProblem::Malformed);
    EXPECT_TRUE(reading.entries.empty());
}

}  // namespace
}  // namespace zentrova::test
