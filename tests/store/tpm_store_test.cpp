// The protected store form with its device key sealed by a TPM 2.0: a real software TPM (swtpm,
// started on free ports with its state in a temporary folder) seals and unseals, counts wrong
// PINs and locks (its dictionary-attack parameters set with tpm2-tools), and a store moved to a
// second TPM refuses to open and is never written over.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "store/data_directory.h"
#include "store/token_store.h"
#include "support/fixed_device.h"
#include "support/software_tpm.h"
#include "support/store_samples.h"
#include "support/temp_dir.h"

namespace zentrova {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::RecordBytes;
using test::SampleToken;

constexpr char kPin[] = "chip-2468";

class TpmStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tpm_.Started());
        UseTpm(tpm_);
    }
    void TearDown() override { ::unsetenv("ZENTROVA_TCTI"); }

    static void UseTpm(const test::SoftwareTpm& tpm) {
        ::setenv("ZENTROVA_TCTI", tpm.Tcti().c_str(), 1);
    }
    TokenStore::Options Options() const { return test::TestStoreOptions(dir_.Path()); }
    fs::path StoreFile() const { return dir_ / kStoreFileName; }

    // Three tokens under kPin, protected by the chip.
    void SaveProtected() {
        TokenStore store(Options());
        for (int n = 1; n <= 3; ++n) {
            store.AddToken(SampleToken(n));
        }
        store.SetPin(kPin);
        ASSERT_TRUE(store.Save());
        ASSERT_TRUE(store.ProtectAndSave(KeyDerivation::Argon2Tpm))
            << static_cast<int>(store.KeyProblem());
    }

    // The store as a program opens it, or nothing when the PIN is refused (problem says why).
    std::unique_ptr<TokenStore> Open(std::string_view pin, DeviceKeyProblem* problem = nullptr,
                                     TpmLockout* lockout = nullptr) {
        auto store = std::make_unique<TokenStore>(Options());
        store->LoadHeader();
        const bool right = store->CheckPin(pin);
        if (problem != nullptr) {
            *problem = store->KeyProblem();
        }
        if (lockout != nullptr) {
            *lockout = store->ChipLockout();
        }
        if (!right) {
            return nullptr;
        }
        store->LoadRecords();
        return store;
    }

    void ExpectThreeTokens(TokenStore& store) {
        ASSERT_EQ(store.GetTokenCount(), 3);
        EXPECT_EQ(store.Damage(), StoreDamage::None);
        for (int n = 1; n <= 3; ++n) {
            EXPECT_EQ(RecordBytes(*store.GetToken(n - 1)), RecordBytes(SampleToken(n)));
        }
    }

    test::SoftwareTpm tpm_;
    test::TempDir dir_{"zentrova-tpm-test"};
};

TEST_F(TpmStoreTest, SealedKeyOpensWithThePinOnThisChip) {
    SaveProtected();
    const std::vector<uint8_t> bytes = ReadFileBytes(StoreFile());
    ASSERT_GT(bytes.size(), 188u + 110u);
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[188 + 6], 2);  // keyDerivation: the TPM
    EXPECT_FALSE(fs::exists(Options().deviceKeyFile)) << "no key file in the TPM form";

    auto store = Open(kPin);
    ASSERT_TRUE(store);
    ExpectThreeTokens(*store);
    EXPECT_EQ(store->Protection(), KeyDerivation::Argon2Tpm);
    EXPECT_FALSE(store->GetKeyBlock().sealedPublic.empty());

    // A new PIN seals the key again: the old one no longer opens it.
    ASSERT_TRUE(store->ChangePinAndSave("chip-1357"));
    DeviceKeyProblem problem = DeviceKeyProblem::None;
    EXPECT_FALSE(Open(kPin, &problem));
    EXPECT_EQ(problem, DeviceKeyProblem::ChipWrongPin);
    auto changed = Open("chip-1357");
    ASSERT_TRUE(changed);
    ExpectThreeTokens(*changed);

    // And back to the original form, which needs no chip.
    ASSERT_TRUE(changed->UnprotectAndSave());
    EXPECT_EQ(ReadFileBytes(StoreFile())[0], 2);
    ::unsetenv("ZENTROVA_TCTI");
    ::setenv("ZENTROVA_TCTI", "swtpm:host=127.0.0.1,port=1", 1);
    auto original = Open("chip-1357");
    ASSERT_TRUE(original);
    ExpectThreeTokens(*original);
}

// The chip counts wrong PINs and, at its limit, refuses even the right one for its interval.
TEST_F(TpmStoreTest, TheChipCountsWrongPinsAndLocks) {
    std::string said;
    ASSERT_EQ(
        tpm_.Tools("tpm2_dictionarylockout", {"-s", "-n", "3", "-t", "60", "-l", "120"}, &said), 0)
        << said;
    SaveProtected();
    const std::vector<uint8_t> before = ReadFileBytes(StoreFile());
    for (uint32_t attempt = 1; attempt <= 3; ++attempt) {
        DeviceKeyProblem problem = DeviceKeyProblem::None;
        TpmLockout lockout;
        EXPECT_FALSE(Open("wrong-" + std::to_string(attempt), &problem, &lockout));
        EXPECT_EQ(problem, DeviceKeyProblem::ChipWrongPin);
        EXPECT_EQ(lockout.failures, attempt);
        EXPECT_EQ(lockout.maxFailures, 3u);
        EXPECT_EQ(lockout.TriesLeft(), 3 - attempt);
    }
    DeviceKeyProblem problem = DeviceKeyProblem::None;
    TpmLockout lockout;
    EXPECT_FALSE(Open(kPin, &problem, &lockout));
    EXPECT_EQ(problem, DeviceKeyProblem::ChipLockedOut);
    EXPECT_EQ(lockout.intervalSeconds, 60u);
    EXPECT_EQ(ReadFileBytes(StoreFile()), before);

    // The lockout's owner clears it (tpm2_dictionarylockout -c): the right PIN opens again.
    ASSERT_EQ(tpm_.Tools("tpm2_dictionarylockout", {"-c"}, &said), 0) << said;
    auto store = Open(kPin);
    ASSERT_TRUE(store);
    ExpectThreeTokens(*store);
}

// Another computer's chip (a second swtpm), or this one cleared: the store says so, and a save
// is refused, so the file is never written over.
TEST_F(TpmStoreTest, AStoreMovedToAnotherChipIsRefusedAndKept) {
    SaveProtected();
    const std::vector<uint8_t> before = ReadFileBytes(StoreFile());
    test::SoftwareTpm other;
    ASSERT_TRUE(other.Started());
    UseTpm(other);
    auto store = std::make_unique<TokenStore>(Options());
    store->LoadHeader();
    EXPECT_FALSE(store->CheckPin(kPin));
    EXPECT_EQ(store->KeyProblem(), DeviceKeyProblem::Foreign);
    store->AllowWriteBack();
    EXPECT_FALSE(store->Save());
    EXPECT_EQ(ReadFileBytes(StoreFile()), before);

    // This chip after a clear has a new owner seed: the same refusal.
    UseTpm(tpm_);
    std::string said;
    ASSERT_EQ(tpm_.Tools("tpm2_clear", {"-c", "p"}, &said), 0) << said;
    DeviceKeyProblem problem = DeviceKeyProblem::None;
    EXPECT_FALSE(Open(kPin, &problem));
    EXPECT_EQ(problem, DeviceKeyProblem::Foreign);
    EXPECT_EQ(ReadFileBytes(StoreFile()), before);
}

}  // namespace
}  // namespace zentrova
