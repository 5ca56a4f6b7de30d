// The one change path of the store: batches of records added in one transaction, each reported;
// a failed save leaves nothing of the change, in the list or the file.
#include "app/token_operations.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/key_links.h"
#include "store/data_directory.h"
#include "store/save_fault.h"
#include "support/fixed_device.h"
#include "support/store_samples.h"
#include "support/temp_dir.h"

namespace zentrova {
namespace {

using test::RecordBytes;
using test::SampleToken;

class TokenOperationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Another program's store with one token, which this program has not read yet.
        TokenStore other(test::TestStoreOptions(dir_.Path()));
        other.AddToken(SampleToken(1));
        ASSERT_TRUE(other.Save());
    }

    std::vector<TokenRecord> TokensInFile() {
        TokenStore reader(test::TestStoreOptions(dir_.Path()));
        EXPECT_TRUE(reader.LoadHeader());
        EXPECT_TRUE(reader.LoadRecords());
        std::vector<TokenRecord> tokens;
        for (int32_t i = 0; i < reader.GetTokenCount(); ++i) {
            tokens.push_back(*reader.GetToken(i));
        }
        return tokens;
    }

    test::TempDir dir_{"zentrova-operations-test"};
    TokenStore store_{test::TestStoreOptions(dir_.Path())};
    TokenOperations operations_{store_};
};

TEST_F(TokenOperationsTest, AddRecordsSkipsWhatTheFileOrTheBatchHoldsAndReportsEachRecord) {
    const std::vector<TokenRecord> batch = {SampleToken(2), SampleToken(1), SampleToken(2),
                                            SampleToken(3)};
    const AddRecordsResult result = operations_.AddRecords(batch, SameSecretAndAccount);
    ASSERT_TRUE(result.Done());
    ASSERT_EQ(result.records.size(), 4u);
    const std::vector<OperationOutcome> outcomes = {
        result.records[0].outcome, result.records[1].outcome, result.records[2].outcome,
        result.records[3].outcome};
    EXPECT_EQ(outcomes, (std::vector<OperationOutcome>{
                            OperationOutcome::Done, OperationOutcome::AlreadyThere,
                            OperationOutcome::AlreadyThere, OperationOutcome::Done}));
    EXPECT_EQ(result.Added(), 2u);
    EXPECT_EQ(result.records[0].index, 1);
    EXPECT_EQ(result.records[3].index, 2);
    EXPECT_EQ(store_.FindToken(result.records[3].address), 2);

    // One save holds the token the file had and both new ones, whole.
    const std::vector<TokenRecord> saved = TokensInFile();
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(RecordBytes(saved[0]), RecordBytes(SampleToken(1)));
    EXPECT_EQ(RecordBytes(saved[1]), RecordBytes(SampleToken(2)));
    EXPECT_EQ(RecordBytes(saved[2]), RecordBytes(SampleToken(3)));

    // Nothing new: nothing is written.
    const auto before = test::ReadFileBytes(dir_ / kStoreFileName);
    const AddRecordsResult again = operations_.AddRecords(batch, SameSecretAndAccount);
    EXPECT_TRUE(again.Done());
    EXPECT_EQ(again.Added(), 0u);
    EXPECT_EQ(test::ReadFileBytes(dir_ / kStoreFileName), before);
}

TEST_F(TokenOperationsTest, AFailedSaveLeavesNothingOfTheChange) {
    const auto before = test::ReadFileBytes(dir_ / kStoreFileName);
    const std::vector<TokenRecord> batch = {SampleToken(2), SampleToken(1)};
    AddRecordsResult added;
    OperationResult label;
    {
        ScopedSaveFault fault([](SaveStep step) { return step == SaveStep::Rename; });
        added = operations_.AddRecords(batch, SameSecretAndAccount);
        label = operations_.SetLabel(*store_.AddressOf(0), "never saved");
    }
    EXPECT_EQ(added.outcome, OperationOutcome::SaveFailed);
    EXPECT_EQ(added.records[0].outcome, OperationOutcome::SaveFailed);
    EXPECT_EQ(added.records[0].index, -1);
    EXPECT_EQ(added.records[1].outcome, OperationOutcome::AlreadyThere);
    EXPECT_EQ(label.outcome, OperationOutcome::SaveFailed);
    // The list is what the file holds again, and the file is untouched.
    ASSERT_EQ(store_.GetTokenCount(), 1);
    EXPECT_EQ(RecordBytes(*store_.GetToken(0)), RecordBytes(SampleToken(1)));
    EXPECT_FALSE(store_.HasUnsavedChanges());
    EXPECT_EQ(test::ReadFileBytes(dir_ / kStoreFileName), before);

    // Transact itself: what apply changed is saved whatever outcome apply set.
    OperationResult result;
    EXPECT_TRUE(operations_.Transact(result, [&] {
        store_.SetLabel(0, "kept");
        result.outcome = OperationOutcome::NoValue;
    }));
    EXPECT_EQ(result.outcome, OperationOutcome::NoValue);
    EXPECT_EQ(TextField(TokensInFile().at(0).label), "kept");
}

// Each link says at once what became of it: an outcome, and the reason in words when it failed.
TEST_F(TokenOperationsTest, LinksAndExportsReportAnOutcomeWithTheirReason) {
    const StringTable& strings = StringTable::English();
    const std::vector<std::string> links = {
        "otpauth://totp/ACME:alice?secret=JBSWY3DPEHPK3PXP",
        "otpauth://totp/ACME:alice?secret=JBSWY3DPEHPK3PXP",  // the same secret and account
        "otpauth://totp/ACME:bob?secret=JBSWY3DPEHPK3PX!",    // not base32
        "https://example.com/"};
    const std::vector<LinkAddResult> results = AddKeyLinks(store_, strings, links);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].outcome, OperationOutcome::Done);
    EXPECT_EQ(results[0].index, 1);
    EXPECT_EQ(results[0].label, "ACME: alice");
    EXPECT_TRUE(results[0].reason.empty());
    EXPECT_EQ(results[1].outcome, OperationOutcome::AlreadyThere);
    EXPECT_EQ(results[1].reason, strings.Text(StringId::LinkDuplicate));
    EXPECT_EQ(results[2].outcome, OperationOutcome::Refused);
    EXPECT_NE(results[2].reason.find('!'), std::string::npos) << results[2].reason;
    EXPECT_EQ(results[3].outcome, OperationOutcome::Refused);
    EXPECT_EQ(results[3].reason, strings.Text(StringId::LinkNotOtpauth));

    // A failed save: the link is not added, and the store's reason is said with it.
    {
        ScopedSaveFault fault([](SaveStep step) { return step == SaveStep::Rename; });
        const std::vector<std::string> another = {
            "otpauth://hotp/Bank:carol?secret=KRSXG5CT&counter=3"};
        const LinkAddResult failed = AddKeyLinks(store_, strings, another).at(0);
        EXPECT_EQ(failed.outcome, OperationOutcome::SaveFailed);
        EXPECT_NE(failed.reason.find(kStoreFileName), std::string::npos) << failed.reason;
    }
    EXPECT_EQ(TokensInFile().size(), 2u);

    const LinkExport exported = ExportKeyLink(store_, strings, 1);
    EXPECT_EQ(exported.outcome, OperationOutcome::Done);
    EXPECT_EQ(exported.link.rfind("otpauth://totp/", 0), 0u) << exported.link;
    const LinkExport missing = ExportKeyLink(store_, strings, 7);
    EXPECT_EQ(missing.outcome, OperationOutcome::TokenGone);
    EXPECT_FALSE(missing.reason.empty());
}

// A SHA-256 token (RFC 6238's key) and a Steam token, which only a version-3 store holds.
std::vector<TokenRecord> NewerTokens() {
    TokenRecord sha256 = test::MakeRecord({.label = "Cloud: sha",
                                           .type = TokenType::Time,
                                           .digits = 8,
                                           .timer = 60,
                                           .userKey = "12345678901234567890123456789012"});
    sha256.reserved1 = static_cast<uint8_t>(TokenHash::Sha256);
    TokenRecord steam = test::MakeRecord(
        {.label = "Steam: eve", .digits = 5, .timer = 60, .userKey = "steam secret"});
    steam.tokenType = kSteamTokenType;
    return {sha256, SampleToken(5), steam};
}

uint16_t FileVersion(const std::filesystem::path& file) {
    const auto bytes = test::ReadFileBytes(file);
    return static_cast<uint16_t>(bytes.at(0) | bytes.at(1) << 8);
}

// The first SHA-2 or Steam token asks once for the whole batch; No adds the rest and leaves the
// file in the original form, byte for byte as another program of that form would find it.
TEST_F(TokenOperationsTest, NewerTokensAskOnceAndConvertInTheSameTransaction) {
    int asked = 0;
    bool answer = false;
    store_.SetNewerFormatConsent([&](uint32_t flags) {
        ++asked;
        EXPECT_EQ(flags, kContentSha2 | kContentSteam);
        return answer;
    });
    const AddRecordsResult declined = operations_.AddRecords(NewerTokens(), SameSecretAndAccount);
    ASSERT_TRUE(declined.Done());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(declined.records[0].outcome, OperationOutcome::NeedsNewerFormat);
    EXPECT_EQ(declined.records[1].outcome, OperationOutcome::Done);
    EXPECT_EQ(declined.records[2].outcome, OperationOutcome::NeedsNewerFormat);
    EXPECT_EQ(FileVersion(dir_ / kStoreFileName), 2);
    EXPECT_EQ(TokensInFile().size(), 2u);

    answer = true;
    const AddRecordsResult added = operations_.AddRecords(NewerTokens(), SameSecretAndAccount);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(added.Added(), 2u);
    EXPECT_EQ(FileVersion(dir_ / kStoreFileName), 3);
    EXPECT_EQ(TokensInFile().size(), 4u);
    // Converted: later ones need no question.
    TokenRecord another = NewerTokens()[0];
    SetTextField(another.userName, "second");
    EXPECT_EQ(operations_.AddRecords(std::span(&another, 1), SameSecretAndAccount).Added(), 1u);
    EXPECT_EQ(asked, 2);

    // Back to the original form only without them, and then byte-exact version 2 again.
    TokenOperations::ProtectResult refused = operations_.Unprotect();
    EXPECT_EQ(refused.outcome, OperationOutcome::Refused);
    EXPECT_EQ(refused.newerFormatTokens,
              (std::vector<std::string>{"Cloud: sha", "Steam: eve", "Cloud: sha"}));
    for (int round = 0; round < 3; ++round) {
        const int32_t last = store_.GetTokenCount() - 1;
        const auto summary = store_.GetSummary(last);
        const int32_t index =
            summary->label == "Cloud: sha" || summary->label == "Steam: eve" ? last : last - 1;
        ASSERT_TRUE(operations_.Delete(*store_.AddressOf(index)).Done());
    }
    EXPECT_EQ(FileVersion(dir_ / kStoreFileName), 3);  // the flags stay until converted back
    ASSERT_TRUE(operations_.Unprotect().Done());
    EXPECT_EQ(FileVersion(dir_ / kStoreFileName), 2);
    EXPECT_EQ(test::ReadFileBytes(dir_ / kStoreFileName).size(), 188u + 2u * 980u);
}

// The conversion under every save fault: the batch is reported failed and nothing of it stays,
// or (a directory flush the disk did not confirm) it is in place; either way the file opens with
// every token it had, in one form or the other.
TEST_F(TokenOperationsTest, ConversionUnderSaveFaultsLosesNothing) {
    store_.SetNewerFormatConsent([](uint32_t) { return true; });
    const SaveStep steps[] = {SaveStep::RecordKey, SaveStep::CreateTemporary,
                              SaveStep::Write,     SaveStep::Sync,
                              SaveStep::Rename,    SaveStep::SyncDirectory};
    for (const SaveStep step : steps) {
        SCOPED_TRACE(static_cast<int>(step));
        std::filesystem::remove(dir_ / kStoreFileName);
        SetUp();
        AddRecordsResult result;
        {
            ScopedSaveFault fault([step](SaveStep at) { return at == step; });
            result = operations_.AddRecords(NewerTokens(), SameSecretAndAccount);
        }
        const std::vector<TokenRecord> inFile = TokensInFile();
        if (step == SaveStep::SyncDirectory) {
            EXPECT_TRUE(result.Done());
            EXPECT_TRUE(result.unconfirmed);
            EXPECT_EQ(inFile.size(), 4u);
            EXPECT_EQ(FileVersion(dir_ / kStoreFileName), 3);
        } else {
            EXPECT_EQ(result.outcome, OperationOutcome::SaveFailed);
            ASSERT_EQ(inFile.size(), 1u);
            EXPECT_EQ(RecordBytes(inFile[0]), RecordBytes(SampleToken(1)));
            EXPECT_EQ(FileVersion(dir_ / kStoreFileName), 2);
            EXPECT_EQ(store_.GetTokenCount(), 1);
            EXPECT_EQ(store_.ContentFlags(), 0u);
        }
        // Once the fault is gone the same batch converts the store.
        EXPECT_EQ(operations_.AddRecords(NewerTokens(), SameSecretAndAccount).outcome,
                  OperationOutcome::Done);
        EXPECT_EQ(TokensInFile().size(), 4u);
        EXPECT_EQ(FileVersion(dir_ / kStoreFileName), 3);
    }
}

}  // namespace
}  // namespace zentrova
