// Decoding the token blob. Blobs come from the test encoder, which is written from the layout and
// shares no code with the decoder.
#include "store/token_blob.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include "support/blob_encoder.h"
#include "support/temp_dir.h"

namespace zentrova {
namespace {

namespace fs = std::filesystem;
using test::BlobFields;
using test::Bytes;
using test::EncodeTokenBlob;
using test::SampleBlobFields;
using test::TempDir;

class TokenBlobTest : public ::testing::Test {
protected:
    TempDir dir_{"token-blob"};
    fs::path data_ = dir_ / "data";  // made by the decoder when it writes the first icon

    bool Parse(const Bytes& blob, TokenRecord& record) {
        // An exact-size copy, so that a read past the end is a heap overflow under ASan.
        std::unique_ptr<uint8_t[]> copy(new uint8_t[blob.size()]);
        if (!blob.empty()) {
            std::memcpy(copy.get(), blob.data(), blob.size());
        }
        return DecodeTokenBlobAndWriteIcon(blob.empty() ? nullptr : copy.get(), blob.size(), record,
                                           data_);
    }

    TokenRecord MustParse(const BlobFields& fields) {
        TokenRecord record = ZeroedTokenRecord();
        EXPECT_TRUE(Parse(EncodeTokenBlob(fields), record));
        return record;
    }

    std::set<fs::path> IconFiles() const {
        std::set<fs::path> files;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(data_ / "icons", error)) {
            files.insert(entry.path());
        }
        return files;
    }
};

// The record that a blob of these fields should give, apart from iconPath.
TokenRecord ExpectedRecord(const BlobFields& f) {
    TokenRecord r = ZeroedTokenRecord();
    r.tokenType = f.tokenType;
    r.counter = f.counter;
    r.timer = f.timer;
    r.sleep = f.sleep;
    r.digits = f.digits;
    r.checksum = f.flags & 1;
    r.twoWay = f.flags & 2;
    r.lockToDevice = f.flags & 4;
    r.syncSize = f.syncSize;
    r.expiryDate = f.expiryDate;
    r.userKeyLength = 20;
    r.hostKeyLength = 20;
    std::memcpy(r.userKey, f.userKey.data(), 20);
    std::memcpy(r.hostKey, f.hostKey.data(), 20);
    std::strcpy(r.serialNumber, f.serialNumber.c_str());
    std::strcpy(r.serviceUrl, f.serviceUrl.c_str());
    std::strcpy(r.tokenName, f.tokenName.c_str());
    std::strcpy(r.userName, f.userName.c_str());
    std::strcpy(r.appName, f.appName.c_str());
    std::strcpy(r.appId, f.appId.c_str());
    std::strcpy(r.appUrl, f.appUrl.c_str());
    std::strcpy(r.ocraSuite, f.ocraSuite.value_or("").c_str());
    std::strcpy(r.label, (f.appName + " - " + f.userName).c_str());
    return r;
}

void ExpectIconPathShape(const TokenRecord& record) {
    const std::string path(TextField(record.iconPath));
    EXPECT_TRUE(std::regex_match(path, std::regex("icons/ICON[A-Za-z0-9]{6}\\.bmp"))) << path;
    EXPECT_LE(path.size(), 31u);
}

TEST_F(TokenBlobTest, DecodesEveryFieldOfASampleBlob) {
    const BlobFields fields = SampleBlobFields();
    TokenRecord record = MustParse(fields);
    ExpectIconPathShape(record);

    TokenRecord expected = ExpectedRecord(fields);
    std::memcpy(expected.iconPath, record.iconPath, sizeof expected.iconPath);
    EXPECT_EQ(record.counter, 0x01020304u);  // big-endian, upper half zero
    EXPECT_EQ(record.timer, 0xB4u);
    EXPECT_EQ(record.sleep, 0x0A0Bu);
    EXPECT_EQ(record.expiryDate, 0xA1B2C3D4u);
    EXPECT_STREQ(record.label, "Payroll - mara.olsen");
    EXPECT_STREQ(record.ocraSuite, "OCRA-1:HOTP-SHA256-8:QN08-T1M");
    EXPECT_EQ(0, std::memcmp(&record, &expected, sizeof expected)) << "some other byte differs";
}

TEST_F(TokenBlobTest, IconIsWrittenToANewBitmapFileInTheIconFolder) {
    const BlobFields fields = SampleBlobFields();
    const TokenRecord first = MustParse(fields);
    const TokenRecord second = MustParse(fields);
    ExpectIconPathShape(first);
    EXPECT_STRNE(first.iconPath, second.iconPath);

    const fs::path file = data_ / TextField(first.iconPath);
    EXPECT_EQ(test::ReadFileBytes(file), fields.icon);
    EXPECT_EQ(IconFiles(), (std::set<fs::path>{file, data_ / TextField(second.iconPath)}));
    struct stat info {};
    ASSERT_EQ(::stat((data_ / "icons").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(TokenBlobTest, IconOfLengthZeroStillMakesAnEmptyFile) {
    BlobFields fields = SampleBlobFields();
    fields.icon.clear();
    const TokenRecord record = MustParse(fields);
    ExpectIconPathShape(record);
    const fs::path file = data_ / TextField(record.iconPath);
    ASSERT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(fs::file_size(file), 0u);
}

TEST_F(TokenBlobTest, UnusableIconFolderLeavesTheTokenWithoutIcon) {
    fs::create_directories(data_);
    const fs::path elsewhere = dir_ / "elsewhere";
    fs::create_directories(elsewhere);
    // A file where the folder should be, then a link to another directory.
    test::WriteFileText(data_ / "icons", "not a folder");
    TokenRecord record = MustParse(SampleBlobFields());
    EXPECT_STREQ(record.iconPath, "");
    EXPECT_EQ(TextField(record.appId), "PAY-01");

    fs::remove(data_ / "icons");
    fs::create_directory_symlink(elsewhere, data_ / "icons");
    record = MustParse(SampleBlobFields());
    EXPECT_STREQ(record.iconPath, "");
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(TokenBlobTest, FlagBytesKeepTheirMaskedBitValues) {
    struct Case {
        uint8_t flags, checksum, twoWay, lockToDevice;
    };
    for (const Case& c : {Case{0x00, 0, 0, 0}, Case{0x01, 1, 0, 0}, Case{0x02, 0, 2, 0},
                          Case{0x04, 0, 0, 4}, Case{0xFF, 1, 2, 4}, Case{0xF8, 0, 0, 0}}) {
        BlobFields fields = SampleBlobFields();
        fields.flags = c.flags;
        const TokenRecord record = MustParse(fields);
        EXPECT_EQ(record.checksum, c.checksum) << int(c.flags);
        EXPECT_EQ(record.twoWay, c.twoWay) << int(c.flags);
        EXPECT_EQ(record.lockToDevice, c.lockToDevice) << int(c.flags);
    }
}

TEST_F(TokenBlobTest, ClosingBraceRightAfterAppUrlMeansNoSuite) {
    BlobFields fields = SampleBlobFields();
    fields.ocraSuite.reset();
    const Bytes blob = EncodeTokenBlob(fields);
    ASSERT_EQ(blob.size(), test::AppUrlEndOffset(fields) + 1);
    TokenRecord record = ZeroedTokenRecord();
    ASSERT_TRUE(Parse(blob, record));
    EXPECT_STREQ(record.ocraSuite, "");
    EXPECT_STREQ(record.appUrl, "https://payroll.example.test/login?");

    // A "}" after the App URL that is not the last byte: still no suite, the rest is ignored.
    fields.ignoredTail = {'}', 'O', 'C', 'R', 'A'};
    record = MustParse(fields);
    EXPECT_STREQ(record.ocraSuite, "");
}

TEST_F(TokenBlobTest, BytesBeforeTheClosingBraceAreIgnored) {
    BlobFields fields = SampleBlobFields();
    fields.ignoredTail = {'x', 0, 0xFF, '{', '}'};
    const TokenRecord record = MustParse(fields);
    EXPECT_STREQ(record.ocraSuite, "OCRA-1:HOTP-SHA256-8:QN08-T1M");
    fields.leadingByte = 0xEE;  // not interpreted either
    TokenRecord again = MustParse(fields);
    std::memcpy(again.iconPath, record.iconPath, sizeof record.iconPath);
    EXPECT_EQ(0, std::memcmp(&again, &record, sizeof record));
}

TEST_F(TokenBlobTest, StatusIsLeftAlone) {
    const Bytes blob = EncodeTokenBlob(SampleBlobFields());
    for (uint8_t status : {0, 1}) {
        TokenRecord record = ZeroedTokenRecord();
        record.status = status;
        ASSERT_TRUE(Parse(blob, record));
        EXPECT_EQ(record.status, status);
    }
}

TEST_F(TokenBlobTest, DisplayTextsTooLongForTheirFieldAreCutAtACharacterBoundary) {
    BlobFields fields = SampleBlobFields();
    const std::string e = "\xC3\xA9";                // é, two bytes
    const std::string euro = "\xE2\x82\xAC";         // €, three bytes
    fields.appName = std::string(62, 'A') + e;       // 64 bytes for 63
    fields.tokenName = std::string(30, 'T') + euro;  // 33 bytes for 31
    fields.userName = "u";
    const TokenRecord record = MustParse(fields);
    EXPECT_EQ(TextField(record.appName), std::string(62, 'A'));
    EXPECT_EQ(TextField(record.tokenName), std::string(30, 'T'));
    // "AAA...A - u" cut to 63 bytes.
    EXPECT_EQ(TextField(record.label), std::string(62, 'A') + " ");
}

// A serial, address, App Id or suite that does not fit would name another token, server or
// computation when cut: the token is refused, the field named, and no icon file is left behind.
// One byte less fits exactly.
TEST_F(TokenBlobTest, FieldsThatMustStayWholeRefuseTheTokenWhenTooLong) {
    struct Case {
        BlobField field;
        std::size_t capacity;
        std::function<void(BlobFields&, std::string)> set;
    };
    const std::vector<Case> cases = {
        {BlobField::SerialNumber, 31, [](BlobFields& f, std::string t) { f.serialNumber = t; }},
        {BlobField::ServiceUrl, 127, [](BlobFields& f, std::string t) { f.serviceUrl = t; }},
        {BlobField::AppId, 31, [](BlobFields& f, std::string t) { f.appId = t; }},
        {BlobField::AppUrl, 127, [](BlobFields& f, std::string t) { f.appUrl = t; }},
        {BlobField::OcraSuite, 131, [](BlobFields& f, std::string t) { f.ocraSuite = t; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.field));
        EXPECT_EQ(BlobFieldCapacity(c.field), c.capacity);
        BlobFields fields = SampleBlobFields();
        c.set(fields, std::string(c.capacity + 1, 'x'));
        TokenRecord record = ZeroedTokenRecord();
        SetTextField(record.label, "untouched");
        BlobField tooLong = BlobField::None;
        const Bytes blob = EncodeTokenBlob(fields);
        const std::set<fs::path> iconsBefore = IconFiles();
        EXPECT_FALSE(
            DecodeTokenBlobAndWriteIcon(blob.data(), blob.size(), record, data_, &tooLong));
        EXPECT_EQ(tooLong, c.field);
        EXPECT_STREQ(record.label, "untouched");
        EXPECT_EQ(IconFiles(), iconsBefore);

        c.set(fields, std::string(c.capacity, 'x'));
        const Bytes fitting = EncodeTokenBlob(fields);
        EXPECT_TRUE(
            DecodeTokenBlobAndWriteIcon(fitting.data(), fitting.size(), record, data_, &tooLong));
        EXPECT_EQ(tooLong, BlobField::None);
    }
}

TEST_F(TokenBlobTest, TextEndsAtAZeroByteInside) {
    BlobFields fields = SampleBlobFields();
    fields.userName = std::string("mara\0olsen", 10);
    EXPECT_STREQ(MustParse(fields).userName, "mara");
}

TEST_F(TokenBlobTest, BadFramingFails) {
    const Bytes blob = EncodeTokenBlob(SampleBlobFields());
    Bytes noOpen = blob;
    noOpen[0] = '[';
    Bytes noClose(blob.begin(), blob.end() - 1);
    noClose.push_back(']');
    Bytes extraByte = blob;
    extraByte.push_back(0);
    for (const Bytes& bad :
         {Bytes{}, Bytes{'{'}, Bytes{'}'}, Bytes{'{', '}'}, noOpen, noClose, extraByte}) {
        TokenRecord record = ZeroedTokenRecord();
        EXPECT_FALSE(Parse(bad, record)) << bad.size() << " bytes";
    }
    EXPECT_TRUE(IconFiles().empty());
}

// Every cut of a valid blob fails, with and without a "}" put back at the end, and leaves neither
// a changed record nor an icon file behind. Closed again, only the cut right after the App URL
// and the cut of the closing brace itself are valid blobs.
TEST_F(TokenBlobTest, EveryTruncationFailsCleanly) {
    const BlobFields fields = SampleBlobFields();
    const Bytes blob = EncodeTokenBlob(fields);
    const std::size_t appUrlEnd = test::AppUrlEndOffset(fields);
    TokenRecord untouched;
    std::memset(&untouched, 0xAB, sizeof untouched);
    for (std::size_t size = 0; size < blob.size(); ++size) {
        Bytes cut(blob.begin(), blob.begin() + static_cast<std::ptrdiff_t>(size));
        TokenRecord record = untouched;
        EXPECT_FALSE(Parse(cut, record)) << size;
        EXPECT_EQ(0, std::memcmp(&record, &untouched, sizeof record)) << size;

        cut.push_back('}');
        record = untouched;
        const bool parsed = Parse(cut, record);
        EXPECT_EQ(parsed, size == appUrlEnd || size == blob.size() - 1) << size;
        if (!parsed) {
            EXPECT_EQ(0, std::memcmp(&record, &untouched, sizeof record)) << size;
        }
    }
    EXPECT_EQ(IconFiles().size(), 2u);  // from the two valid ones
}

TEST_F(TokenBlobTest, LyingLengthsFailCleanly) {
    const BlobFields fields = SampleBlobFields();
    const Bytes blob = EncodeTokenBlob(fields);
    const std::vector<std::size_t> offsets = test::LengthFieldOffsets(fields);
    ASSERT_EQ(offsets.size(), 9u);  // six strings, icon, App URL, suite
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        Bytes lying = blob;
        const bool isIcon = i == 6;
        if (isIcon) {
            lying[offsets[i]] = 0xFF;
            lying[offsets[i] + 1] = 0xFF;
        } else {
            // One more than there is before the closing brace: the last one claims the brace.
            const std::size_t available = blob.size() - 1 - (offsets[i] + 1);
            lying[offsets[i]] = static_cast<uint8_t>(std::min<std::size_t>(available + 1, 255));
            ASSERT_GT(offsets[i] + 1 + lying[offsets[i]], blob.size() - 1) << i;
        }
        TokenRecord record = ZeroedTokenRecord();
        EXPECT_FALSE(Parse(lying, record)) << "length field " << i;
    }
    EXPECT_TRUE(IconFiles().empty());
}

TEST_F(TokenBlobTest, DecryptUndoesTheEncryptionUnderTheCode) {
    const Bytes plain = EncodeTokenBlob(SampleBlobFields());
    Bytes bytes = test::EncryptBlobWithCode("K7Q2-88ZD", plain);
    ASSERT_NE(bytes, plain);
    DecryptTokenBlob("K7Q2-88ZD", bytes.data(), bytes.size());
    EXPECT_EQ(bytes, plain);

    Bytes wrong = test::EncryptBlobWithCode("K7Q2-88ZD", plain);
    DecryptTokenBlob("K7Q2-88ZE", wrong.data(), wrong.size());
    TokenRecord record = ZeroedTokenRecord();
    EXPECT_FALSE(Parse(wrong, record));
}

// The encoder's own RC4 against RFC 6229 (40-bit key 0102030405, key stream from offset 0).
TEST(BlobEncoder, Rc4MatchesPublishedKeyStream) {
    const Bytes stream = test::Rc4Transform({1, 2, 3, 4, 5}, Bytes(16, 0));
    EXPECT_EQ(stream, (Bytes{0xb2, 0x39, 0x63, 0x05, 0xf0, 0x3d, 0xc0, 0x27, 0xcc, 0xc3, 0x52, 0x4a,
                             0x0a, 0x11, 0x18, 0xa8}));
}

// The committed seed corpus of the blob fuzz target is what the encoder makes; with
// ZENTROVA_WRITE_CORPUS=1 this test writes it instead.
TEST(TokenBlobCorpus, CommittedSeedsMatchTheEncoder) {
    const fs::path folder = fs::path(ZENTROVA_SOURCE_DIR) / "fuzz/corpus/token_blob";
    const auto seeds = test::TokenBlobSeedCorpus();
    test::ExpectCommittedCorpus("token_blob", seeds);

    // All but the truncated and the over-long seed decode, so fuzzing starts from complete
    // tokens and from the one refusal.
    TempDir dir("token-blob-corpus");
    for (const auto& [name, bytes] : seeds) {
        TokenRecord record = ZeroedTokenRecord();
        EXPECT_EQ(DecodeTokenBlobAndWriteIcon(bytes.data(), bytes.size(), record, dir.Path()),
                  name != "truncated.bin" && name != "overlong_serial.bin")
            << name;
    }
}

}  // namespace
}  // namespace zentrova
