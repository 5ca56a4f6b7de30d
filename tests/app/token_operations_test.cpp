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

}  // namespace
}  // namespace zentrova
