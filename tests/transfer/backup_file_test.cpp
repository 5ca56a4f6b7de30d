// The backup file on its own: every field of every record comes back byte for byte, and a file
// that is cut, extended, changed anywhere or opened with the wrong password gives no token and
// says which of these it is. Derivations run at a low cost here; the program's cost is checked
// where the program writes a file (tests/cli).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/store_samples.h"
#include "support/temp_dir.h"
#include "transfer/backup_file.h"

namespace zentrova::test {
namespace {

// The three values fill the logN, r and p fields of the header, which the flipped-byte cases below
// alter at offsets 11, 15 and 19.
constexpr transfer::ScryptCost kCheap{10, 8, 1};
constexpr const char* kPassword = "correct horse";

std::vector<BackupToken> SampleTokens() {
    std::vector<BackupToken> tokens;
    for (int n = 1; n <= 4; ++n) {
        BackupToken token;
        token.record = SampleToken(n);
        // reserved1 and reserved2 get values that differ per token, so a codec that dropped or
        // zeroed them would fail the byte-for-byte comparison.
        token.record.lockToDevice = 0;  // a locked token never reaches a backup
        token.record.reserved1 = static_cast<uint8_t>(n);
        token.record.reserved2 = 0xA5A50000u + static_cast<uint32_t>(n);
        tokens.push_back(token);
    }
    // A stored text that is not UTF-8, a key of the full 128 bytes, no host key, and an icon.
    const char latin1[] = "Caf\xE9";
    // sizeof latin1 includes the terminating NUL, so the field is terminated right after the text.
    std::memcpy(tokens[1].record.userName, latin1, sizeof latin1);
    // 128 bytes, each set to 255 - i, makes every key byte distinct and fills the key field to its
    // limit.
    tokens[2].record.userKeyLength = 128;
    for (std::size_t i = 0; i < 128; ++i) {
        tokens[2].record.userKey[i] = static_cast<uint8_t>(255 - i);
    }
    tokens[3].record.hostKeyLength = 0;
    // The buffer is zeroed as well as the length, so the comparison of raw record bytes agrees
    // with whatever the decoder leaves there.
    std::memset(tokens[3].record.hostKey, 0, sizeof tokens[3].record.hostKey);
    SetTextField(tokens[0].record.iconPath, "icons/ICONabc123.bmp");
    tokens[0].icon = {'B', 'M', 0, 1, 2, 3, 0xFF};
    // UINT64_MAX checks that the counter survives encoding at the top of its range.
    tokens[3].record.counter = UINT64_MAX;
    return tokens;
}

std::vector<uint8_t> SealedSample() {
    const auto file = SealBackup(SampleTokens(), kPassword, kCheap);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
    // on failure an empty file is returned and the caller's checks fail instead.
    EXPECT_TRUE(file);
    return file.value_or(std::vector<uint8_t>{});
}

TEST(BackupFile, EveryFieldComesBackExactly) {
    const std::vector<BackupToken> tokens = SampleTokens();
    const auto file = SealBackup(tokens, kPassword, kCheap);
    ASSERT_TRUE(file);
    const BackupOpening opened = OpenBackup(*file, kPassword);
    ASSERT_EQ(opened.problem, BackupProblem::None);
    EXPECT_EQ(opened.cost, kCheap);
    ASSERT_EQ(opened.tokens.size(), tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // RecordBytes compares the whole record, reserved fields and padding included, not just
        // the named fields.
        EXPECT_EQ(RecordBytes(opened.tokens[i].record), RecordBytes(tokens[i].record)) << i;
        EXPECT_EQ(opened.tokens[i].icon, tokens[i].icon) << i;
    }
}

TEST(BackupFile, HeaderRecordsTheCostAndEachFileItsOwnSaltAndNonce) {
    const std::vector<uint8_t> a = SealedSample();
    // Two sealings of the same tokens with the same password must still differ in salt and nonce,
    // which shows they are drawn fresh for each file.
    const std::vector<uint8_t> b = SealedSample();
    BackupProblem problem = BackupProblem::None;
    const auto header = ParseBackupHeader(a, &problem);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->version, kBackupVersion);
    EXPECT_EQ(header->cost, kCheap);
    EXPECT_EQ(std::string(a.begin(), a.begin() + 8), "ZNTRVBAK");
    const auto other = ParseBackupHeader(b, &problem);
    ASSERT_TRUE(other);
    EXPECT_NE(header->salt, other->salt);
    EXPECT_NE(header->nonce, other->nonce);
    // The file is exactly the header, the content and the GCM tag, with nothing in between or
    // after.
    EXPECT_EQ(a.size(), kBackupHeaderBytes + header->contentLength + transfer::kGcmTagBytes);
}

TEST(BackupFile, WrongPasswordIsToldApart) {
    // Only the last letter's case differs from kPassword.
    const BackupOpening opened = OpenBackup(SealedSample(), "correct horsE");
    EXPECT_EQ(opened.problem, BackupProblem::WrongPassword);
    EXPECT_TRUE(opened.tokens.empty());
}

TEST(BackupFile, CutOrExtendedFileIsRefused) {
    const std::vector<uint8_t> file = SealedSample();
    struct Case {
        std::size_t length;
        BackupProblem expected;
    };
    // Lengths 0 and 5 are shorter than the 8-byte magic, so the data is not recognised as a backup
    // at all. From 9 bytes on, the magic is intact and the file counts as cut, even at exactly
    // kBackupHeaderBytes, where only the content and tag are missing.
    const Case cases[] = {
        {0, BackupProblem::NotBackup},
        {5, BackupProblem::NotBackup},
        {9, BackupProblem::Cut},
        {kBackupHeaderBytes - 1, BackupProblem::Cut},
        {kBackupHeaderBytes, BackupProblem::Cut},
        {file.size() / 2, BackupProblem::Cut},
        {file.size() - 1, BackupProblem::Cut},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> cut(file.begin(), file.begin() + c.length);
        const BackupOpening opened = OpenBackup(cut, kPassword);
        EXPECT_EQ(opened.problem, c.expected) << c.length;
        EXPECT_TRUE(opened.tokens.empty());
    }
    std::vector<uint8_t> longer = file;
    longer.push_back(0);
    // A single trailing byte past the recorded length is reported separately from damage.
    EXPECT_EQ(OpenBackup(longer, kPassword).problem, BackupProblem::ExtraBytes);
}

// One flipped bit in each region of the file: never a token, and the reason of that region.
TEST(BackupFile, FlippedByteInEveryRegionIsRefused) {
    const std::vector<uint8_t> file = SealedSample();
    struct Case {
        const char* region;
        std::size_t offset;
        uint8_t mask;
        std::vector<BackupProblem> expected;
    };
    // Content starts immediately after the fixed-size header.
    const std::size_t content = kBackupHeaderBytes;
    const Case cases[] = {
        {"magic", 0, 0x01, {BackupProblem::NotBackup}},
        {"version", 9, 0x02, {BackupProblem::NewerVersion}},
        {"version to zero", 9, 0x01, {BackupProblem::NotBackup}},
        {"kdf", 10, 0x04, {BackupProblem::CostRefused}},
        {"logN up", 11, 0x01, {BackupProblem::WrongPassword}},
        {"logN far up", 11, 0x40, {BackupProblem::CostRefused}},
        {"r", 15, 0x01, {BackupProblem::WrongPassword}},
        {"p", 19, 0x02, {BackupProblem::WrongPassword}},
        {"salt", 20, 0x80, {BackupProblem::WrongPassword}},
        {"nonce", 52, 0x01, {BackupProblem::Damaged}},
        {"check", 64, 0x01, {BackupProblem::WrongPassword}},
        {"length", 83, 0x01, {BackupProblem::Cut, BackupProblem::ExtraBytes}},
        {"content start", content, 0x01, {BackupProblem::Damaged}},
        {"content end", file.size() - transfer::kGcmTagBytes - 1, 0x80, {BackupProblem::Damaged}},
        {"tag", file.size() - 1, 0x01, {BackupProblem::Damaged}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> changed = file;
        changed[c.offset] ^= c.mask;
        const BackupOpening opened = OpenBackup(changed, kPassword);
        // Each case lists the problems it accepts; on failure the message prints the region and
        // the numeric problem code.
        EXPECT_NE(std::find(c.expected.begin(), c.expected.end(), opened.problem), c.expected.end())
            << c.region << ": " << static_cast<int>(opened.problem);
        EXPECT_TRUE(opened.tokens.empty()) << c.region;
    }
}

// The content decoder refuses every document whose fields do not fit the record, whole.
TEST(BackupFile, ContentThatDoesNotFitTheRecordIsRefusedWhole) {
    const std::vector<uint8_t> good = EncodeBackupContent(SampleTokens());
    const std::string text(good.begin(), good.end());
    std::vector<BackupToken> tokens;
    ASSERT_EQ(DecodeBackupContent(good, tokens), BackupProblem::None);
    ASSERT_EQ(tokens.size(), 4u);

    // The patch helper fails the test when the pattern is missing, so no case can silently test
    // the unchanged good document.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string changed = text;
        const std::size_t at = changed.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) {
            changed.replace(at, from.size(), to);
        }
        return changed;
    };
    const std::string longLabel(64, 'x');
    // 258 hex characters put in front of the existing key alone decode to 129 bytes, more than the
    // 128-byte key field holds.
    const std::string longKey(258, 'a');
    // The first five cases break the document's outer shape; the rest change one field of an
    // otherwise valid document. The changes are a label too long or containing NUL, a wrong JSON
    // type, a missing field, numbers out of range or not whole, 2^32 for the timer, odd-length or
    // non-hex hex, and base64 with a bad character or starting with padding.
    const std::string cases[] = {
        "",
        "[]",
        "{\"format\":\"zentrova-backup\"}",
        "{\"format\":\"other\",\"tokens\":[]}",
        "{\"format\":\"zentrova-backup\",\"tokens\":[1]}",
        replaced("\"label\":\"Token 1\"", "\"label\":\"" + longLabel + "\""),
        replaced("\"label\":\"Token 1\"", "\"label\":\"a\\u0000b\""),
        replaced("\"label\":\"Token 1\"", "\"label\":7"),
        replaced("\"label\":\"Token 1\",", ""),
        replaced("\"digits\":6", "\"digits\":256"),
        replaced("\"digits\":6", "\"digits\":-1"),
        replaced("\"digits\":6", "\"digits\":6.5"),
        replaced("\"digits\":6", "\"digits\":\"6\""),
        replaced("\"timer\":60", "\"timer\":4294967296"),
        replaced("\"userKey\":\"", "\"userKey\":\"" + longKey),
        replaced("\"userKey\":\"", "\"userKey\":\"0"),
        replaced("\"userKey\":\"", "\"userKey\":\"zz"),
        replaced("\"icon\":\"", "\"icon\":\"*"),
        replaced("\"icon\":\"", "\"icon\":\"="),
        replaced("{\"hex\":\"", "{\"hex\":\"0"),
    };
    for (const std::string& document : cases) {
        // The vector is cleared before each case so that the emptiness check sees only what this
        // decode left behind.
        tokens.clear();
        const std::vector<uint8_t> bytes(document.begin(), document.end());
        EXPECT_EQ(DecodeBackupContent(bytes, tokens), BackupProblem::BadContent)
            << document.substr(0, 200);
        EXPECT_TRUE(tokens.empty());
    }
}

TEST(BackupFile, HostileCostIsRefusedBeforeAnyDerivation) {
    std::vector<uint8_t> file = SealedSample();
    const struct {
        std::size_t offset;
        uint8_t value;
    } cases[] = {{11, 0}, {11, 40}, {15, 0}, {15, 200}, {19, 0}, {19, 100}};
    for (const auto& c : cases) {
        std::vector<uint8_t> changed = file;
        changed[c.offset] = c.value;
        EXPECT_EQ(OpenBackup(changed, kPassword).problem, BackupProblem::CostRefused)
            << c.offset << "=" << int(c.value);
    }
}

// A file another encoder wrote from docs/backup-format.md alone (Python's hashlib and
// cryptography; the fuzz target's seed) opens, and its content reaches every field.
TEST(BackupFile, FileWrittenFromTheFormatDescriptionOpens) {
    // The file is read from the source tree, so this test depends on the fuzz corpus file at that
    // path.
    const std::vector<uint8_t> file =
        ReadFileBytes(ZENTROVA_SOURCE_DIR "/fuzz/corpus/backup_reader/sealed.zbak");
    // Opening with a one-letter change to the password first proves that the password really
    // guards this file.
    EXPECT_EQ(OpenBackup(file, "fuzzing passworD").problem, BackupProblem::WrongPassword);
    const BackupOpening opened = OpenBackup(file, "fuzzing password");
    ASSERT_EQ(opened.problem, BackupProblem::None);
    ASSERT_EQ(opened.tokens.size(), 3u);
    const TokenRecord& ocra = opened.tokens[2].record;
    EXPECT_EQ(TextField(ocra.ocraSuite), "OCRA-1:HOTP-SHA1-6:C-QN08");
    EXPECT_EQ(TextField(ocra.userName), "Caf\xE9");
    EXPECT_EQ(ocra.tokenType, static_cast<uint8_t>(TokenType::OcraCounter));
    EXPECT_EQ(ocra.counter, UINT64_MAX);
    // ASSERT on the length before indexing hostKey, so a short key fails here instead of reading a
    // meaningless byte.
    ASSERT_EQ(ocra.hostKeyLength, 20);
    EXPECT_EQ(ocra.hostKey[1], 0x11);
    EXPECT_EQ(opened.tokens[2].icon.size(), 14u);
    EXPECT_EQ(opened.tokens[1].record.counter, 5u);
    EXPECT_EQ(opened.tokens[1].record.digits, 8);
}

}  // namespace
}  // namespace zentrova::test
