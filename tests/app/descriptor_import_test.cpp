// Importing "TokenDescriptor.tok" through the operations (TokenOperations::ImportDescriptor, as the
// start-up and the CLI do): files made by the test encoder with key mode 0 (authorisation code) and
// with the key in the file. The file goes only once its token is in the saved store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "app/token_operations.h"
#include "store/save_fault.h"
#include "store/token_store.h"
#include "support/blob_encoder.h"
#include "support/fixed_device.h"
#include "support/temp_dir.h"

namespace zentrova {
namespace {

namespace fs = std::filesystem;
using test::BlobFields;
using test::Bytes;
using test::EncodeTokenBlob;
using test::SampleBlobFields;
using test::TempDir;

constexpr const char* kCode = "31-4159-2653";

const Bytes kFileKey = {0x5A, 0x01, 0xC3, 0x77, 0x9E, 0x20, 0x4B, 0xF0,
                        0x11, 0x86, 0xD2, 0x3F, 0x68, 0xA9, 0x05, 0xEC};

class DescriptorFileTest : public ::testing::Test {
protected:
    TempDir dir_{"descriptor"};
    TokenStore store_{test::TestStoreOptions(dir_.Path())};
    fs::path file_ = dir_ / "TokenDescriptor.tok";
    int prompts_ = 0;

    AuthorizationCodePrompt Answer(std::optional<std::string> code) {
        return [this, code] {
            ++prompts_;
            return code;
        };
    }

    void Place(const Bytes& contents) { test::WriteFileBytes(file_, contents); }

    AddResult Import(const AuthorizationCodePrompt& prompt) { return Import(file_, prompt); }
    AddResult Import(const fs::path& file, const AuthorizationCodePrompt& prompt) {
        return TokenOperations(store_).ImportDescriptor(file, prompt);
    }

    std::set<fs::path> IconFiles() const {
        std::set<fs::path> files;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(dir_ / "icons", error)) {
            files.insert(entry.path());
        }
        return files;
    }

    // What a fresh start of the program finds in the store file.
    int32_t TokensInStoreFile() {
        TokenStore reopened(test::TestStoreOptions(dir_.Path()));
        if (!reopened.LoadHeader() || !reopened.LoadRecords()) {
            return -1;
        }
        return reopened.GetTokenCount();
    }
};

TEST_F(DescriptorFileTest, RightCodeAddsTheTokenSavesAndDeletesTheFile) {
    const BlobFields fields = SampleBlobFields();
    Place(test::DescriptorWithCode(kCode, EncodeTokenBlob(fields)));

    EXPECT_TRUE(Import(Answer(kCode)).Done());
    EXPECT_EQ(prompts_, 1);
    ASSERT_EQ(store_.GetTokenCount(), 1);
    const TokenRecord record = *store_.GetToken(0);
    EXPECT_EQ(record.status, 1);
    EXPECT_STREQ(record.serialNumber, "ZT0004711");
    EXPECT_STREQ(record.appId, "PAY-01");
    EXPECT_STREQ(record.label, "Payroll - mara.olsen");
    EXPECT_EQ(0, std::memcmp(record.userKey, fields.userKey.data(), 20));
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_EQ(TokensInStoreFile(), 1);
}

TEST_F(DescriptorFileTest, KeyInTheFileNeedsNoPrompt) {
    // Any non-zero key mode means the key is in the file; key lengths from 1 byte up.
    struct Case {
        uint8_t mode;
        Bytes key;
    };
    const Case cases[] = {{1, kFileKey}, {0xFF, {0x42}}, {7, Bytes(255, 0x33)}};
    int32_t count = 0;
    for (const Case& c : cases) {
        BlobFields fields = SampleBlobFields();
        fields.serialNumber = "ZT-" + std::to_string(count);  // not a duplicate of the last one
        Place(test::DescriptorWithKey(c.key, EncodeTokenBlob(fields), c.mode));
        EXPECT_TRUE(Import(Answer(std::nullopt)).Done()) << int(c.mode);
        ASSERT_EQ(store_.GetTokenCount(), ++count);
        EXPECT_EQ(TextField(store_.GetToken(count - 1)->serialNumber), fields.serialNumber);
        EXPECT_FALSE(fs::exists(file_));
    }
    EXPECT_EQ(prompts_, 0);
    EXPECT_EQ(TokensInStoreFile(), count);
}

TEST_F(DescriptorFileTest, WrongCodeOrCancelAddsNothingAndKeepsTheFile) {
    const Bytes contents = test::DescriptorWithCode(kCode, EncodeTokenBlob(SampleBlobFields()));
    const std::pair<AuthorizationCodePrompt, OperationOutcome> prompts[] = {
        // wrong code: the framing check fails
        {Answer("31-4159-2654"), OperationOutcome::Undecodable},
        // an empty code is just another wrong one
        {Answer(""), OperationOutcome::Undecodable},
        {Answer(std::nullopt), OperationOutcome::Cancelled},
        // no dialog at all counts as Cancel
        {AuthorizationCodePrompt{}, OperationOutcome::Cancelled},
    };
    for (const auto& [prompt, outcome] : prompts) {
        Place(contents);
        EXPECT_EQ(Import(prompt).outcome, outcome);
        EXPECT_EQ(store_.GetTokenCount(), 0);
        EXPECT_EQ(test::ReadFileBytes(file_), contents);
    }
    EXPECT_EQ(prompts_, 3);
    EXPECT_TRUE(IconFiles().empty());
    EXPECT_FALSE(fs::exists(dir_ / "zentrova5.dat"));

    // The prompt returns at the next start, and the right code then succeeds.
    EXPECT_TRUE(Import(Answer(kCode)).Done());
    EXPECT_EQ(store_.GetTokenCount(), 1);
}

TEST_F(DescriptorFileTest, TokenAlreadyPresentIsIgnoredAndTheFileKept) {
    const Bytes contents = test::DescriptorWithKey(kFileKey, EncodeTokenBlob(SampleBlobFields()));
    Place(contents);
    ASSERT_TRUE(Import(Answer(std::nullopt)).Done());
    const std::set<fs::path> icons = IconFiles();
    ASSERT_EQ(icons.size(), 1u);

    Place(contents);
    EXPECT_EQ(Import(Answer(std::nullopt)).outcome, OperationOutcome::AlreadyThere);
    EXPECT_EQ(store_.GetTokenCount(), 1);
    EXPECT_EQ(test::ReadFileBytes(file_), contents);
    EXPECT_EQ(IconFiles(), icons);  // the decode's new icon went again

    // Same serial under another application is a different token.
    BlobFields otherApp = SampleBlobFields();
    otherApp.appId = "PAY-02";
    Place(test::DescriptorWithKey(kFileKey, EncodeTokenBlob(otherApp)));
    EXPECT_TRUE(Import(Answer(std::nullopt)).Done());
    EXPECT_EQ(store_.GetTokenCount(), 2);
}

TEST_F(DescriptorFileTest, MalformedFilesAreKeptWithoutPrompt) {
    const Bytes blob = EncodeTokenBlob(SampleBlobFields());
    Bytes modeZeroWithKey = test::DescriptorWithCode(kCode, blob);
    modeZeroWithKey[1] = 3;  // mode 0 carries no key
    Bytes keyPastEnd = test::DescriptorWithKey(kFileKey, blob);
    keyPastEnd.resize(2 + kFileKey.size() - 1);
    Bytes keyOnly = test::DescriptorWithKey(kFileKey, blob);
    keyOnly.resize(2 + kFileKey.size());
    const Bytes cases[] = {
        {},
        {0},
        {1, 0},  // key mode 1 without a key
        {1, 0, '{', '}'},
        modeZeroWithKey,
        keyPastEnd,
        keyOnly,                                              // no blob after the key
        test::DescriptorWithKey({0x42}, Bytes{'{', 1, '}'}),  // a blob that runs short
    };
    for (const Bytes& contents : cases) {
        Place(contents);
        EXPECT_EQ(Import(Answer(kCode)).outcome, OperationOutcome::Undecodable)
            << contents.size() << " bytes";
        EXPECT_EQ(test::ReadFileBytes(file_), contents);
    }
    EXPECT_EQ(prompts_, 0);
    EXPECT_EQ(store_.GetTokenCount(), 0);
    EXPECT_TRUE(IconFiles().empty());
}

TEST_F(DescriptorFileTest, NoFileIsNoImport) {
    EXPECT_EQ(Import(Answer(kCode)).outcome, OperationOutcome::NoDescriptor);
    fs::create_directory(file_);  // not a file either
    EXPECT_EQ(Import(Answer(kCode)).outcome, OperationOutcome::NoDescriptor);
    EXPECT_EQ(prompts_, 0);
    EXPECT_EQ(store_.GetTokenCount(), 0);
}

TEST_F(DescriptorFileTest, ExplicitFileIsImportedFromWhereItLies) {
    const fs::path elsewhere = dir_ / "incoming.tok";
    test::WriteFileBytes(elsewhere,
                         test::DescriptorWithCode(kCode, EncodeTokenBlob(SampleBlobFields())));
    EXPECT_TRUE(Import(elsewhere, Answer(kCode)).Done());
    EXPECT_FALSE(fs::exists(elsewhere));
    EXPECT_EQ(store_.GetTokenCount(), 1);
}

TEST_F(DescriptorFileTest, IconLivesInTheDataDirectoryAndGoesWithTheToken) {
    const BlobFields fields = SampleBlobFields();
    Place(test::DescriptorWithCode(kCode, EncodeTokenBlob(fields)));
    ASSERT_TRUE(Import(Answer(kCode)).Done());
    const TokenRecord record = *store_.GetToken(0);
    const fs::path icon = store_.DataDirectory() / TextField(record.iconPath);
    EXPECT_EQ(icon.parent_path(), dir_ / "icons");
    EXPECT_EQ(test::ReadFileBytes(icon), fields.icon);

    store_.DeleteToken(0);
    EXPECT_EQ(store_.GetTokenCount(), 0);
    EXPECT_FALSE(fs::exists(icon));
}

TEST_F(DescriptorFileTest, FailedSaveKeepsTheFile) {
    const Bytes contents = test::DescriptorWithKey(kFileKey, EncodeTokenBlob(SampleBlobFields()));
    Place(contents);
    {
        // The new store file never replaces the old one.
        ScopedSaveFault fault([](SaveStep step) { return step == SaveStep::Rename; });
        EXPECT_EQ(Import(Answer(std::nullopt)).outcome, OperationOutcome::SaveFailed);
    }
    EXPECT_EQ(store_.GetTokenCount(), 0);  // the list is what the file holds
    EXPECT_EQ(test::ReadFileBytes(file_), contents);
    EXPECT_TRUE(Import(Answer(std::nullopt)).Done());
    EXPECT_FALSE(fs::exists(file_));
}

// The committed seed corpus of the descriptor fuzz target is what the encoder makes; with
// ZENTROVA_WRITE_CORPUS=1 this test writes it instead.
TEST(DescriptorCorpus, CommittedSeedsMatchTheEncoder) {
    const fs::path folder = fs::path(ZENTROVA_SOURCE_DIR) / "fuzz/corpus/descriptor";
    const auto seeds = test::DescriptorSeedCorpus();
    test::ExpectCommittedCorpus("descriptor", seeds);

    // The seeds that carry a whole token reach the store, so fuzzing starts deep inside.
    for (const char* name : {"code.tok", "key_in_file.tok"}) {
        TempDir dir("descriptor-corpus");
        TokenStore store(test::TestStoreOptions(dir.Path()));
        const fs::path copy = dir / name;
        fs::copy_file(folder / name, copy);
        EXPECT_TRUE(
            TokenOperations(store)
                .ImportDescriptor(
                    copy, [] { return std::optional<std::string>(test::kCorpusAuthorizationCode); })
                .Done())
            << name;
    }
}

}  // namespace
}  // namespace zentrova
