// The store file: its layout, checked against an independent writer and reader built on OpenSSL,
// and the handling of files that cannot be read correctly.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "store/data_directory.h"
#include "store/token_store.h"
#include "support/fixed_device.h"
#include "support/store_oracle.h"
#include "support/store_samples.h"
#include "support/temp_dir.h"

namespace zentrova {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::RecordBytes;
using test::SampleToken;
using test::WriteFileBytes;

constexpr std::size_t kHeader = 188;
constexpr std::size_t kFrame = 980;

class StoreFileTest : public ::testing::Test {
protected:
    TokenStore::Options Options(int device = 1) const {
        return test::TestStoreOptions(dir_.Path(), device);
    }
    fs::path StoreFile() const { return dir_ / kStoreFileName; }

    // Saves n sample tokens with the default PIN on device 1.
    void SaveSamples(int n) {
        TokenStore store(Options());
        for (int i = 0; i < n; ++i) {
            store.AddToken(SampleToken(i));
        }
        ASSERT_TRUE(store.Save());
    }

    // A store opened as at start-up without a PIN: header, then records.
    struct Opened {
        bool header;
        bool records;
    };
    Opened Open(TokenStore& store) {
        const bool header = store.LoadHeader();
        const bool records = store.LoadRecords();
        return {header, records};
    }

    test::TempDir dir_;
};

// Three tokens make 188 + 3 x 980 bytes; every frame begins with its length 976 (D0 03 00 00).
TEST_F(StoreFileTest, ThreeTokensMake3128Bytes) {
    SaveSamples(3);
    const std::vector<uint8_t> file = ReadFileBytes(StoreFile());
    ASSERT_EQ(file.size(), 3128u);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t at = kHeader + i * kFrame;
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + at, file.begin() + at + 4),
                  (std::vector<uint8_t>{0xD0, 0x03, 0x00, 0x00}));
    }
    struct stat info {};
    ASSERT_EQ(::stat(StoreFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(StoreFileTest, EmptyStoreIsTheHeaderAlone) {
    SaveSamples(0);
    EXPECT_EQ(ReadFileBytes(StoreFile()).size(), kHeader);
    TokenStore store(Options());
    const Opened opened = Open(store);
    EXPECT_TRUE(opened.header && opened.records);
    EXPECT_EQ(store.GetTokenCount(), 0);
}

// The first save creates the data directory, private to the user.
TEST_F(StoreFileTest, FirstSaveCreatesTheDataDirectory) {
    TokenStore::Options options = Options();
    options.dataDirectory = dir_ / "a" / "zentrova";
    TokenStore store(options);
    EXPECT_FALSE(store.LoadHeader());
    EXPECT_EQ(store.Status(), StoreStatus::OpenForReadingFailed);
    EXPECT_FALSE(store.LoadRecords());
    EXPECT_EQ(store.Status(), StoreStatus::OpenForReadingFailed);
    EXPECT_FALSE(store.IsPinEnabled());
    EXPECT_EQ(store.Damage(), StoreDamage::None);

    store.AddToken(SampleToken(1));
    ASSERT_TRUE(store.Save());
    struct stat info {};
    ASSERT_EQ(::stat(options.dataDirectory.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::exists(options.dataDirectory / kStoreFileName));
}

// A store written from the layout alone, with OpenSSL doing the cryptography, loads.
TEST_F(StoreFileTest, LoadsAStoreWrittenByHand) {
    test::HandMadeStore hand;
    hand.device = test::TestDeviceIdBytes(1);
    hand.records = {SampleToken(7), SampleToken(8)};
    hand.storeId = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    hand.reservedFill = 0xEE;
    WriteFileBytes(StoreFile(), test::WriteStoreByHand(hand));

    TokenStore store(Options());
    ASSERT_TRUE(store.LoadHeader());
    EXPECT_EQ(store.Damage(), StoreDamage::None);
    EXPECT_FALSE(store.IsPinEnabled());
    ASSERT_TRUE(store.LoadRecords());
    ASSERT_EQ(store.GetTokenCount(), 2);
    EXPECT_EQ(RecordBytes(*store.GetToken(0)), RecordBytes(SampleToken(7)));
    EXPECT_EQ(RecordBytes(*store.GetToken(1)), RecordBytes(SampleToken(8)));
    EXPECT_EQ(store.Status(), StoreStatus::None);

    // Saving carries the storeId and reserved1 as loaded; reserved2 now holds the integrity tag
    // (its own test checks it against OpenSSL), which the next reader accepts.
    store.AddToken(SampleToken(9));
    ASSERT_TRUE(store.Save());
    const std::vector<uint8_t> file = ReadFileBytes(StoreFile());
    ASSERT_EQ(file.size(), kHeader + 3 * kFrame);
    EXPECT_TRUE(std::equal(hand.storeId.begin(), hand.storeId.end(), file.begin() + 44));
    EXPECT_EQ(file[39], 0xEE);
    EXPECT_FALSE(
        std::all_of(file.begin() + 60, file.begin() + 188, [](uint8_t b) { return b == 0xEE; }));
    TokenStore reread(Options());
    const Opened opened = Open(reread);
    EXPECT_TRUE(opened.header && opened.records);
    EXPECT_EQ(reread.GetTokenCount(), 3);
}

// Frames may be longer than 976 bytes (up to 2048); the record is the first 968 decrypted bytes.
TEST_F(StoreFileTest, LoadsLongerFramesByHand) {
    const std::vector<uint8_t> recordKey(15, 0x42);
    test::HandMadeStore hand;
    hand.device = test::TestDeviceIdBytes(1);
    hand.recordKey = recordKey;
    std::vector<uint8_t> file = test::WriteStoreByHand(hand);
    // One frame of 1024 bytes: the record, 48 more bytes, then the padding.
    const TokenRecord record = SampleToken(3);
    std::vector<uint8_t> plaintext(reinterpret_cast<const uint8_t*>(&record),
                                   reinterpret_cast<const uint8_t*>(&record) + sizeof record);
    plaintext.resize(1016, 0x77);
    const std::vector<uint8_t> frame = test::OpenSslBlowfishCbc(recordKey, plaintext, true, true);
    ASSERT_EQ(frame.size(), 1024u);
    file[40] = 1;
    file.insert(file.end(), {0x00, 0x04, 0x00, 0x00});
    file.insert(file.end(), frame.begin(), frame.end());
    WriteFileBytes(StoreFile(), file);

    TokenStore store(Options());
    const Opened opened = Open(store);
    EXPECT_TRUE(opened.header && opened.records);
    ASSERT_EQ(store.GetTokenCount(), 1);
    EXPECT_EQ(RecordBytes(*store.GetToken(0)), RecordBytes(record));
}

// A list reads only a frame's leading blocks; what it shows equals the fully decrypted records,
// on a healthy store and on one whose middle frame does not decrypt (still found at load).
TEST_F(StoreFileTest, SummariesEqualTheFullyDecryptedRecords) {
    SaveSamples(3);
    const std::vector<uint8_t> good = ReadFileBytes(StoreFile());
    std::vector<uint8_t> badPadding = good;
    // The padding byte of frame 1 is 8 xor the byte one block before it: 0x52 here, never valid.
    badPadding[kHeader + kFrame + 4 + 967] ^= 0x5A;
    for (const auto& file : {good, badPadding}) {
        WriteFileBytes(StoreFile(), file);
        TokenStore listed(Options());
        TokenStore full(Options());
        const Opened listedOpened = Open(listed);
        Open(full);
        const bool damaged = file != good;
        EXPECT_EQ(listedOpened.records, !damaged);
        EXPECT_EQ(listed.Damage(), damaged ? StoreDamage::BadFrameContent : StoreDamage::None);
        ASSERT_EQ(listed.GetTokenCount(), damaged ? 2 : 3);
        ASSERT_EQ(full.GetTokenCount(), listed.GetTokenCount());
        EXPECT_FALSE(listed.GetSummary(listed.GetTokenCount()));
        for (int32_t i = 0; i < listed.GetTokenCount(); ++i) {
            const auto summary = listed.GetSummary(i);
            const auto record = full.GetToken(i);
            ASSERT_TRUE(summary && record);
            EXPECT_EQ(summary->label, TextField(record->label));
            EXPECT_EQ(summary->appName, TextField(record->appName));
            EXPECT_EQ(summary->serialNumber, TextField(record->serialNumber));
            EXPECT_EQ(summary->tokenName, TextField(record->tokenName));
            EXPECT_EQ(summary->userName, TextField(record->userName));
            EXPECT_EQ(summary->iconPath, TextField(record->iconPath));
            EXPECT_EQ(summary->tokenType, record->tokenType);
            EXPECT_EQ(summary->counter, record->counter);
            // The plain list's fields, deciphered apart, equal the same; the others stay empty.
            const auto listedOnly = listed.GetSummary(i, SummaryFields::LabelSerialUserTypeCounter);
            ASSERT_TRUE(listedOnly);
            EXPECT_EQ(listedOnly->label, summary->label);
            EXPECT_EQ(listedOnly->serialNumber, summary->serialNumber);
            EXPECT_EQ(listedOnly->userName, summary->userName);
            EXPECT_EQ(listedOnly->tokenType, summary->tokenType);
            EXPECT_EQ(listedOnly->counter, summary->counter);
            EXPECT_TRUE(listedOnly->appName.empty() && listedOnly->iconPath.empty());
            // After the full decryption the summary comes from the record itself.
            EXPECT_EQ(full.GetSummary(i)->serialNumber, summary->serialNumber);
        }
    }
}

// A store that only listed its tokens still saves every record whole.
TEST_F(StoreFileTest, SaveAfterListingKeepsEveryRecord) {
    SaveSamples(3);
    {
        TokenStore store(Options());
        Open(store);
        ASSERT_TRUE(store.GetSummary(2));
        store.AllowWriteBack();
        ASSERT_TRUE(store.Save());
    }
    TokenStore reread(Options());
    const Opened opened = Open(reread);
    EXPECT_TRUE(opened.header && opened.records);
    ASSERT_EQ(reread.GetTokenCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(RecordBytes(*reread.GetToken(i)), RecordBytes(SampleToken(i)));
    }
}

// A saved store decoded from the layout alone, with OpenSSL: header fields, key, frames, records.
TEST_F(StoreFileTest, SavedStoreDecodesByHand) {
    {
        TokenStore store(Options());
        store.SetPin("2468");
        for (int i = 0; i < 3; ++i) {
            store.AddToken(SampleToken(i));
        }
        ASSERT_TRUE(store.Save());
    }
    const auto decoded =
        test::DecodeStoreByHand(ReadFileBytes(StoreFile()), "2468", test::TestDeviceIdBytes(1));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->version, 2);
    EXPECT_EQ(decoded->pinEnabled, 1);
    EXPECT_EQ(decoded->pinVerifier, test::HandPinVerifier("2468", test::TestDeviceIdBytes(1)));
    EXPECT_EQ(decoded->recordKey.size(), 15u);
    EXPECT_EQ(decoded->tokenCount, 3u);
    EXPECT_EQ(decoded->storeId, std::vector<uint8_t>(16, 0));
    EXPECT_EQ(decoded->frameLengths, (std::vector<uint32_t>{976, 976, 976}));
    ASSERT_EQ(decoded->records.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(decoded->records[static_cast<std::size_t>(i)], RecordBytes(SampleToken(i)));
    }
}

// Every save draws a fresh recordKey: two saves of the same list differ, and both load to it.
TEST_F(StoreFileTest, EverySaveUsesAFreshRecordKey) {
    TokenStore store(Options());
    store.AddToken(SampleToken(1));
    store.AddToken(SampleToken(2));
    ASSERT_TRUE(store.Save());
    const std::vector<uint8_t> first = ReadFileBytes(StoreFile());
    ASSERT_TRUE(store.Save());
    const std::vector<uint8_t> second = ReadFileBytes(StoreFile());
    ASSERT_EQ(first.size(), second.size());
    EXPECT_FALSE(std::equal(first.begin() + 23, first.begin() + 39, second.begin() + 23));
    EXPECT_FALSE(std::equal(first.begin() + kHeader + 4, first.begin() + kHeader + kFrame,
                            second.begin() + kHeader + 4));
    // The verifier depends on PIN and device only.
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + 23, second.begin()));

    const auto a = test::DecodeStoreByHand(first, kFactoryDefaultPin, test::TestDeviceIdBytes(1));
    const auto b = test::DecodeStoreByHand(second, kFactoryDefaultPin, test::TestDeviceIdBytes(1));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->recordKey, b->recordKey);
    EXPECT_EQ(a->records, b->records);
}

// What each kind of damage leaves: the damage named, every intact token kept (the walk finds the
// next frame on the 980-byte grid after a broken length), and the lost ones named by position
// and, where their serial number field still reads, by serial number.
TEST_F(StoreFileTest, DamagedFilesKeepEveryIntactToken) {
    SaveSamples(3);
    const std::vector<uint8_t> good = ReadFileBytes(StoreFile());
    auto withLength = [&](std::size_t frame, uint32_t length) {
        std::vector<uint8_t> file = good;
        std::memcpy(&file[kHeader + frame * kFrame], &length, 4);
        return file;
    };
    auto withTokenCount = [&](uint32_t count) {
        std::vector<uint8_t> file = good;
        std::memcpy(&file[40], &count, 4);
        return file;
    };
    std::vector<uint8_t> badPadding = good;
    badPadding[kHeader + kFrame + kFrame - 9] ^= 0x5A;
    std::vector<uint8_t> badKeyBlock = good;  // frame 1's user key: a wrong value, not garbage
    badKeyBlock[kHeader + kFrame + 4 + 340] ^= 0x01;
    const std::string serial1 = std::string(TextField(SampleToken(1).serialNumber));

    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool headerLoads;
        StoreDamage damage;
        std::vector<int> loaded;  // sample numbers, in order
        std::vector<std::pair<uint32_t, std::string>> unread;
        uint32_t missing;
    };
    const Case cases[] = {
        {"empty file", {}, false, StoreDamage::TruncatedHeader, {}, {}, 0},
        {"header cut",
         {good.begin(), good.begin() + 100},
         false,
         StoreDamage::TruncatedHeader,
         {},
         {},
         0},
        {"frame cut in its body",
         {good.begin(), good.begin() + kHeader + kFrame + 500},
         true,
         StoreDamage::TruncatedFrame,
         {0},
         {{1, ""}},
         1},
        {"frame cut in its length",
         {good.begin(), good.begin() + kHeader + 2 * kFrame + 2},
         true,
         StoreDamage::TruncatedFrame,
         {0, 1},
         {{2, ""}},
         0},
        {"file one byte short",
         {good.begin(), good.end() - 1},
         true,
         StoreDamage::TruncatedFrame,
         {0, 1},
         {{2, ""}},
         0},
        {"tokenCount above the frames",
         withTokenCount(5),
         true,
         StoreDamage::TruncatedFrame,
         {0, 1, 2},
         {},
         2},
        {"tokenCount far above the file",
         withTokenCount(0xFFFFFFFF),
         true,
         StoreDamage::TruncatedFrame,
         {0, 1, 2},
         {},
         0xFFFFFFFC},
        {"tokenCount below the frames",
         withTokenCount(1),
         true,
         StoreDamage::TrailingFrames,
         {0, 1, 2},
         {},
         0},
        {"frame length 967",
         withLength(1, 967),
         true,
         StoreDamage::BadFrameLength,
         {0, 2},
         {{1, serial1}},
         0},
        {"frame length 2049",
         withLength(1, 2049),
         true,
         StoreDamage::BadFrameLength,
         {0, 2},
         {{1, serial1}},
         0},
        {"frame length 0",
         withLength(0, 0),
         true,
         StoreDamage::BadFrameLength,
         {1, 2},
         {{0, "SN100000"}},
         0},
        {"frame length 4 GiB",
         withLength(2, 0xFFFFFFFF),
         true,
         StoreDamage::BadFrameLength,
         {0, 1},
         {{2, "SN100002"}},
         0},
        {"last frame longer than the file",
         withLength(2, 984),
         true,
         StoreDamage::TruncatedFrame,
         {0, 1},
         {{2, ""}},
         0},
        {"frame that does not decrypt",
         badPadding,
         true,
         StoreDamage::BadFrameContent,
         {0, 2},
         {{1, serial1}},
         0},
        {"a flipped bit in a key",
         badKeyBlock,
         true,
         StoreDamage::BadFrameContent,
         {0, 2},
         {{1, serial1}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(StoreFile(), c.file);
        TokenStore store(Options());
        EXPECT_EQ(store.LoadHeader(), c.headerLoads);
        // Without a header there are no frames to read (tokenCount stays 0).
        EXPECT_EQ(store.LoadRecords(), !c.headerLoads);
        EXPECT_EQ(store.Status(), StoreStatus::ReadFellShort);
        EXPECT_EQ(store.Damage(), c.damage);
        EXPECT_EQ(store.KeptAsidePath(), dir_ / "zentrova5.dat.damaged");
        ASSERT_EQ(store.GetTokenCount(), static_cast<int32_t>(c.loaded.size()));
        for (std::size_t i = 0; i < c.loaded.size(); ++i) {
            EXPECT_EQ(RecordBytes(*store.GetToken(static_cast<int32_t>(i))),
                      RecordBytes(SampleToken(c.loaded[i])));
        }
        std::vector<std::pair<uint32_t, std::string>> unread;
        for (const UnreadToken& token : store.UnreadTokens()) {
            unread.emplace_back(token.position, token.serialNumber);
        }
        EXPECT_EQ(unread, c.unread);
        EXPECT_EQ(store.MissingTokens(), c.missing);
        EXPECT_EQ(store.LostTokens(), !c.unread.empty() || c.missing != 0);
    }
}

// Bytes after the last announced frame would be dropped by the next save: the file counts as
// damaged and is kept aside first, whatever the bytes are.
TEST_F(StoreFileTest, TrailingBytesAreDamageKeptAside) {
    SaveSamples(2);
    std::vector<uint8_t> file = ReadFileBytes(StoreFile());
    file.resize(file.size() + 100, 0xAB);
    WriteFileBytes(StoreFile(), file);
    TokenStore store(Options());
    const Opened opened = Open(store);
    EXPECT_TRUE(opened.header);
    EXPECT_FALSE(opened.records);
    EXPECT_EQ(store.GetTokenCount(), 2);
    EXPECT_EQ(store.Damage(), StoreDamage::TrailingFrames);
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(ReadFileBytes(dir_ / "zentrova5.dat.damaged"), file);
}

// A damaged file is never silently replaced: the next save keeps it aside under a free name, then
// writes the new store. Later saves do not move anything again.
TEST_F(StoreFileTest, DamagedFileIsKeptAsideBeforeTheNextSave) {
    SaveSamples(3);
    std::vector<uint8_t> damaged = ReadFileBytes(StoreFile());
    damaged.resize(kHeader + kFrame + 10);
    WriteFileBytes(StoreFile(), damaged);
    test::WriteFileText(dir_ / "zentrova5.dat.damaged", "an older one");

    TokenStore store(Options());
    Open(store);
    ASSERT_EQ(store.Damage(), StoreDamage::TruncatedFrame);
    const fs::path kept = dir_ / "zentrova5.dat.damaged-2";
    EXPECT_EQ(store.KeptAsidePath(), kept);
    EXPECT_FALSE(fs::exists(kept)) << "nothing moves before a save";

    store.AddToken(SampleToken(5));
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(store.KeptAsidePath(), kept);
    EXPECT_EQ(ReadFileBytes(kept), damaged);
    EXPECT_EQ(ReadFileBytes(dir_ / "zentrova5.dat.damaged"), test::Bytes("an older one"));
    ASSERT_TRUE(store.Save());
    EXPECT_FALSE(fs::exists(dir_ / "zentrova5.dat.damaged-3"));
    EXPECT_EQ(ReadFileBytes(kept), damaged);

    TokenStore reopened(Options());
    const Opened opened = Open(reopened);
    EXPECT_TRUE(opened.header && opened.records);
    EXPECT_EQ(reopened.Damage(), StoreDamage::None);
    EXPECT_TRUE(reopened.KeptAsidePath().empty());
    ASSERT_EQ(reopened.GetTokenCount(), 2);
    EXPECT_EQ(RecordBytes(*reopened.GetToken(0)), RecordBytes(SampleToken(0)));
    EXPECT_EQ(RecordBytes(*reopened.GetToken(1)), RecordBytes(SampleToken(5)));
}

// Without a PIN, a store written on another device is recognised by its verifier: nothing is
// loaded, and the file is kept aside intact, so that it still opens on its own device.
TEST_F(StoreFileTest, StoreFromAnotherDeviceIsKeptAside) {
    SaveSamples(2);
    const std::vector<uint8_t> original = ReadFileBytes(StoreFile());

    {
        TokenStore store(Options(2));
        ASSERT_TRUE(store.LoadHeader());
        EXPECT_EQ(store.Damage(), StoreDamage::ForeignDevice);
        EXPECT_FALSE(store.IsPinEnabled());
        store.AllowWriteBack();
        EXPECT_FALSE(store.LoadRecords());
        EXPECT_EQ(store.Status(), StoreStatus::ReadFellShort);
        EXPECT_EQ(store.GetTokenCount(), 0);
        store.AddToken(SampleToken(9));
        // The save keeps the foreign file aside first.
        ASSERT_TRUE(store.Save());
    }
    const fs::path kept = dir_ / "zentrova5.dat.damaged";
    ASSERT_EQ(ReadFileBytes(kept), original);

    fs::rename(kept, StoreFile());
    TokenStore home(Options(1));
    const Opened opened = Open(home);
    EXPECT_TRUE(opened.header && opened.records);
    EXPECT_EQ(home.GetTokenCount(), 2);
}

// Saving without having loaded a damaged file (a fresh store over an unread good file) replaces
// it as any save does: only files found damaged are kept aside.
TEST_F(StoreFileTest, GoodFilesAreNotKeptAside) {
    SaveSamples(2);
    TokenStore store(Options());
    Open(store);
    ASSERT_TRUE(store.Save());
    for (const auto& entry : fs::directory_iterator(dir_.Path())) {
        EXPECT_EQ(entry.path().filename(), kStoreFileName);
    }
}

}  // namespace
}  // namespace zentrova
