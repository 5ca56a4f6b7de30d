// The version-3 store file: the key block (parsed and written byte by byte), the protected form
// with the key file (Argon2id and the device key, checked against python-independent values in
// tests/cli), content flags with the original derivation, and conversions both ways under every
// save fault: nothing is lost and the file opens in one form or the other.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "otp/clock.h"
#include "otp/hmac.h"
#include "store/data_directory.h"
#include "store/key_block.h"
#include "store/save_fault.h"
#include "store/token_store.h"
#include "support/fixed_device.h"
#include "support/otp_oracle.h"
#include "support/store_oracle.h"
#include "support/store_samples.h"
#include "support/temp_dir.h"

namespace zentrova {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::RecordBytes;
using test::SampleToken;

constexpr char kPin[] = "4711-pin";

KeyBlock ProtectedBlock() {
    KeyBlock block;
    block.derivation = KeyDerivation::Argon2KeyFile;
    block.contentFlags = kContentSteam;
    block.argon2MemoryKiB = kArgon2MemoryKiB;
    block.argon2Passes = kArgon2Passes;
    block.argon2Lanes = kArgon2Lanes;
    for (std::size_t i = 0; i < sizeof block.argon2Salt; ++i) {
        block.argon2Salt[i] = static_cast<uint8_t>(i + 1);
    }
    block.deviceKeyId[0] = 0xAB;
    return block;
}

TEST(KeyBlockTest, WrittenByteByByteAsDocumented) {
    const std::vector<uint8_t> bytes = SerializeKeyBlock(ProtectedBlock());
    ASSERT_EQ(bytes.size(), 110u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "ZKB3");
    EXPECT_EQ(bytes[4] | bytes[5] << 8, 110);                        // blockLength
    EXPECT_EQ(bytes[6] | bytes[7] << 8, 1);                          // keyDerivation
    EXPECT_EQ(bytes[8], kContentSteam);                              // contentFlags
    EXPECT_EQ(bytes[12] | bytes[13] << 8 | bytes[14] << 16, 65536);  // argon2MemoryKiB
    EXPECT_EQ(bytes[16], 3);                                         // argon2Passes
    EXPECT_EQ(bytes[20], 1);                                         // argon2Lanes
    EXPECT_EQ(bytes[24], 1);                                         // argon2Salt
    EXPECT_EQ(bytes[55], 32);
    EXPECT_EQ(bytes[56], 0xAB);                  // deviceKeyId
    EXPECT_EQ(bytes[106] | bytes[107] << 8, 0);  // sealedPublicSize
    EXPECT_EQ(bytes[108] | bytes[109] << 8, 0);  // sealedPrivateSize

    const KeyBlockReading back = ParseKeyBlock(bytes);
    EXPECT_EQ(back.problem, KeyBlockProblem::None);
    EXPECT_EQ(back.block, ProtectedBlock());

    KeyBlock tpm = ProtectedBlock();
    tpm.derivation = KeyDerivation::Argon2Tpm;
    tpm.sealedPublic = {1, 2, 3};
    tpm.sealedPrivate = {4, 5};
    const std::vector<uint8_t> sealed = SerializeKeyBlock(tpm);
    ASSERT_EQ(sealed.size(), 115u);
    EXPECT_EQ(sealed[106], 3);
    EXPECT_EQ(sealed[111], 2);
    EXPECT_EQ(ParseKeyBlock(sealed).block, tpm);
}

TEST(KeyBlockTest, RefusesWhatDoesNotFit) {
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        KeyBlockProblem problem;
    };
    const Case cases[] = {
        {"magic", [](auto& b) { b[0] = 'X'; }, KeyBlockProblem::Malformed},
        {"length below 110", [](auto& b) { b[4] = 100; }, KeyBlockProblem::Malformed},
        {"length past the end", [](auto& b) { b[4] = 111; }, KeyBlockProblem::Malformed},
        {"blob past the length", [](auto& b) { b[106] = 1; }, KeyBlockProblem::Malformed},
        {"cut", [](auto& b) { b.resize(109); }, KeyBlockProblem::Malformed},
        {"unknown derivation", [](auto& b) { b[6] = 3; }, KeyBlockProblem::UnknownDerivation},
        {"memory below 64 MiB",
         [](auto& b) {
             b[14] = 0;
             b[13] = 0x80;
         },
         KeyBlockProblem::CostRefused},
        {"memory above 4 GiB", [](auto& b) { b[15] = 0x80; }, KeyBlockProblem::CostRefused},
        {"two passes", [](auto& b) { b[16] = 2; }, KeyBlockProblem::CostRefused},
        {"no lanes", [](auto& b) { b[20] = 0; }, KeyBlockProblem::CostRefused},
        {"TPM without blobs", [](auto& b) { b[6] = 2; }, KeyBlockProblem::Malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = SerializeKeyBlock(ProtectedBlock());
        c.change(bytes);
        EXPECT_EQ(ParseKeyBlock(bytes).problem, c.problem);
    }
}

class ProtectedStoreTest : public ::testing::Test {
protected:
    TokenStore::Options Options(int device = 1) const {
        return test::TestStoreOptions(dir_.Path(), device);
    }
    fs::path StoreFile() const { return dir_ / kStoreFileName; }

    // A store as a program finds it at start: header read, PIN checked, records read.
    std::unique_ptr<TokenStore> Open(std::string_view pin = kPin,
                                     TokenStore::Options options = {}) {
        auto store =
            std::make_unique<TokenStore>(options.dataDirectory.empty() ? Options() : options);
        store->LoadHeader();
        if (store->IsPinEnabled() && !store->CheckPin(pin)) {
            return nullptr;
        }
        store->LoadRecords();
        return store;
    }

    void SaveThreeWithPin() {
        TokenStore store(Options());
        for (int n = 1; n <= 3; ++n) {
            store.AddToken(SampleToken(n));
        }
        store.SetPin(kPin);
        ASSERT_TRUE(store.Save());
    }

    void ExpectThreeTokens(TokenStore& store) {
        ASSERT_EQ(store.GetTokenCount(), 3);
        EXPECT_EQ(store.Damage(), StoreDamage::None);
        for (int n = 1; n <= 3; ++n) {
            EXPECT_EQ(RecordBytes(*store.GetToken(n - 1)), RecordBytes(SampleToken(n)));
        }
    }

    uint16_t FileVersion() const {
        const std::vector<uint8_t> bytes = ReadFileBytes(StoreFile());
        return static_cast<uint16_t>(bytes.at(0) | bytes.at(1) << 8);
    }

    test::TempDir dir_{"zentrova-protected-test"};
};

TEST_F(ProtectedStoreTest, ProtectedWithTheKeyFileOpensOnlyWithPinAndKey) {
    SaveThreeWithPin();
    {
        auto store = Open();
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->ProtectAndSave(KeyDerivation::Argon2KeyFile));
    }
    // Version 3, 188 + 110 + 3 frames on the grid behind the key block.
    const std::vector<uint8_t> bytes = ReadFileBytes(StoreFile());
    EXPECT_EQ(FileVersion(), 3);
    ASSERT_EQ(bytes.size(), 188u + 110u + 3u * 980u);
    EXPECT_EQ(std::memcmp(bytes.data() + 188, "ZKB3", 4), 0);
    EXPECT_EQ(bytes[188 + 110], 0xD0);  // the first frame's length, 976
    struct stat info {};
    ASSERT_EQ(::stat(Options().deviceKeyFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);

    auto reopened = Open();
    ASSERT_TRUE(reopened);
    ExpectThreeTokens(*reopened);
    EXPECT_EQ(reopened->Protection(), KeyDerivation::Argon2KeyFile);
    EXPECT_EQ(Open("4711-pim"), nullptr);  // a wrong PIN
    TokenStore probe(Options());
    probe.LoadHeader();
    EXPECT_FALSE(probe.CheckPin("0000"));
    EXPECT_EQ(probe.KeyProblem(), DeviceKeyProblem::None);  // the key was there: a wrong PIN

    // The machine identifier no longer enters: another device id with the same key file opens.
    auto otherId = Open(kPin, Options(2));
    ASSERT_TRUE(otherId);
    ExpectThreeTokens(*otherId);
}

TEST_F(ProtectedStoreTest, WithoutItsKeyFileTheStoreSaysWhyAndIsNotWritten) {
    SaveThreeWithPin();
    {
        auto store = Open();
        ASSERT_TRUE(store && store->ProtectAndSave(KeyDerivation::Argon2KeyFile));
    }
    const std::vector<uint8_t> before = ReadFileBytes(StoreFile());
    const fs::path keyFile = Options().deviceKeyFile;
    const std::vector<uint8_t> key = ReadFileBytes(keyFile);

    fs::remove(keyFile);
    TokenStore missing(Options());
    missing.LoadHeader();
    EXPECT_FALSE(missing.CheckPin(kPin));
    EXPECT_EQ(missing.KeyProblem(), DeviceKeyProblem::Missing);
    EXPECT_FALSE(missing.Save());  // never written over

    // Another computer's key file: told apart from a wrong PIN by the key's id.
    std::vector<uint8_t> other = key;
    other[0] ^= 1;
    test::WriteFileBytes(keyFile, other);
    fs::permissions(keyFile, fs::perms::owner_read | fs::perms::owner_write);
    TokenStore foreign(Options());
    foreign.LoadHeader();
    EXPECT_FALSE(foreign.CheckPin(kPin));
    EXPECT_EQ(foreign.KeyProblem(), DeviceKeyProblem::Foreign);

    // A key file others may read is not used.
    test::WriteFileBytes(keyFile, key);
    fs::permissions(keyFile, fs::perms::owner_read | fs::perms::group_read);
    TokenStore open(Options());
    open.LoadHeader();
    EXPECT_FALSE(open.CheckPin(kPin));
    EXPECT_EQ(open.KeyProblem(), DeviceKeyProblem::Unreadable);
    EXPECT_EQ(ReadFileBytes(StoreFile()), before);
}

TEST_F(ProtectedStoreTest, AStoreWithoutPinIsNotProtected) {
    TokenStore store(Options());
    store.AddToken(SampleToken(1));
    ASSERT_TRUE(store.Save());
    EXPECT_FALSE(store.ProtectAndSave(KeyDerivation::Argon2KeyFile));
    EXPECT_EQ(FileVersion(), 2);
    EXPECT_FALSE(fs::exists(Options().deviceKeyFile));
}

TEST_F(ProtectedStoreTest, PinChangeAndUnprotectKeepEveryToken) {
    SaveThreeWithPin();
    auto store = Open();
    ASSERT_TRUE(store && store->ProtectAndSave(KeyDerivation::Argon2KeyFile));
    ASSERT_TRUE(store->ChangePinAndSave("new-pin-1"));
    EXPECT_EQ(Open(), nullptr);
    auto changed = Open("new-pin-1");
    ASSERT_TRUE(changed);
    ExpectThreeTokens(*changed);
    EXPECT_EQ(FileVersion(), 3);

    ASSERT_TRUE(changed->UnprotectAndSave());
    EXPECT_EQ(FileVersion(), 2);
    EXPECT_EQ(ReadFileBytes(StoreFile()).size(), 188u + 3u * 980u);
    auto original = Open("new-pin-1");
    ASSERT_TRUE(original);
    ExpectThreeTokens(*original);
    EXPECT_EQ(original->Protection(), KeyDerivation::Original);
}

// Content flags (the token kinds the original form cannot express) make a version-3 store with
// the original key derivation; a flag this build does not know makes the store read-only.
TEST_F(ProtectedStoreTest, ContentFlagsWithTheOriginalDerivation) {
    SaveThreeWithPin();
    {
        auto store = Open();
        ASSERT_TRUE(store);
        store->SetContentFlags(kContentSha2);
        ASSERT_TRUE(store->Save());
    }
    EXPECT_EQ(FileVersion(), 3);
    auto flagged = Open();
    ASSERT_TRUE(flagged);
    ExpectThreeTokens(*flagged);
    EXPECT_EQ(flagged->ContentFlags(), kContentSha2);
    EXPECT_EQ(flagged->Protection(), KeyDerivation::Original);
    EXPECT_FALSE(flagged->NewerFormat());
    // Protected and back: the flags stay, and so does version 3.
    ASSERT_TRUE(flagged->ProtectAndSave(KeyDerivation::Argon2KeyFile));
    ASSERT_TRUE(flagged->UnprotectAndSave());
    EXPECT_EQ(FileVersion(), 3);
    EXPECT_EQ(Open()->ContentFlags(), kContentSha2);

    // A newer program's flag: read, never written.
    flagged->SetContentFlags(kContentSha2 | (1u << 7));
    ASSERT_TRUE(flagged->Save());
    auto newer = Open();
    ASSERT_TRUE(newer);
    ExpectThreeTokens(*newer);
    EXPECT_TRUE(newer->NewerFormat());
    const std::vector<uint8_t> before = ReadFileBytes(StoreFile());
    newer->AddToken(SampleToken(4));
    EXPECT_FALSE(newer->Save());
    EXPECT_EQ(ReadFileBytes(StoreFile()), before);
}

// RFC 6238's SHA-256 token (its 32-byte key, 8 digits, 30-second steps).
TokenRecord Sha256Token() {
    TokenRecord record = test::MakeRecord({.label = "sha-256",
                                           .type = TokenType::Time,
                                           .digits = 8,
                                           .timer = 60,
                                           .userKey = "12345678901234567890123456789012"});
    record.reserved1 = static_cast<uint8_t>(TokenHash::Sha256);
    return record;
}

// The first SHA-2 or Steam token makes a store without protection version 3 with the original
// derivation: a key block of 110 bytes (keyDerivation 0, the content flag, nothing else) between
// the header and frames that are otherwise the original form's, keyed from PIN and device as in
// version 2 (an independent reader of that form decrypts them once the block is cut out).
TEST_F(ProtectedStoreTest, Sha2AndSteamTokensMakeAnUnprotectedStoreVersionThree) {
    SaveThreeWithPin();
    {
        auto store = Open();
        ASSERT_TRUE(store);
        store->AddToken(Sha256Token());
        EXPECT_EQ(store->ContentFlags(), kContentSha2);
        ASSERT_TRUE(store->Save());
    }
    std::vector<uint8_t> bytes = ReadFileBytes(StoreFile());
    EXPECT_EQ(FileVersion(), 3);
    ASSERT_EQ(bytes.size(), 188u + 110u + 4u * 980u);
    KeyBlock expected;
    expected.contentFlags = kContentSha2;
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 188, bytes.begin() + 298),
              SerializeKeyBlock(expected));
    EXPECT_EQ(std::string(bytes.begin() + 188, bytes.begin() + 192), "ZKB3");
    EXPECT_EQ(bytes[188 + 6] | bytes[188 + 7] << 8, 0);  // keyDerivation: the original one
    EXPECT_EQ(bytes[188 + 8], 1);                        // contentFlags bit 0: SHA-2

    std::vector<uint8_t> original = bytes;
    original.erase(original.begin() + 188, original.begin() + 298);
    original[0] = 2;
    const auto decoded = test::DecodeStoreByHand(original, kPin, test::TestDeviceIdBytes(1));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->records.size(), 4u);
    EXPECT_EQ(decoded->records[3], RecordBytes(Sha256Token()));
    EXPECT_EQ(static_cast<uint8_t>(decoded->records[3][295]), 1);  // reserved1: TokenHash::Sha256

    auto reopened = Open();
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->ContentFlags(), kContentSha2);
    EXPECT_EQ(reopened->HashOfToken(3), TokenHash::Sha256);
    EXPECT_EQ(reopened->NeededContentFlags(), kContentSha2);
    ScopedClock clock([] { return int64_t{1111111109}; });
    std::string user;
    std::string host;
    ASSERT_TRUE(reopened->GenerateValue(3, std::nullopt, user, host));
    EXPECT_EQ(user, "68084774");  // RFC 6238, SHA-256 at T = 1111111109

    // A Steam token adds its flag; the store stays version 3 through protection and back.
    TokenRecord steam = test::MakeRecord(
        {.label = "Steam", .digits = 5, .timer = 60, .userKey = "steam-secret-bytes"});
    steam.tokenType = kSteamTokenType;
    reopened->AddToken(steam);
    ASSERT_TRUE(reopened->Save());
    EXPECT_EQ(Open()->ContentFlags(), kContentSha2 | kContentSteam);
    ASSERT_TRUE(reopened->ProtectAndSave(KeyDerivation::Argon2KeyFile));
    ASSERT_TRUE(reopened->UnprotectAndSave());
    EXPECT_EQ(FileVersion(), 3);

    // Without those tokens and without flags the store goes back to version 2.
    reopened->DeleteToken(4);
    reopened->DeleteToken(3);
    EXPECT_EQ(reopened->NeededContentFlags(), 0u);
    reopened->SetContentFlags(0);
    ASSERT_TRUE(reopened->Save());
    EXPECT_EQ(FileVersion(), 2);
    EXPECT_EQ(ReadFileBytes(StoreFile()).size(), 188u + 3u * 980u);
}

// reserved1 means the hash only in a store whose flags say so: a byte an older writer left there
// computes SHA-1 in the original form, and is cleared when the store takes its first SHA-2 token.
TEST_F(ProtectedStoreTest, AnOlderWritersReservedByteNeverChangesAValue) {
    test::HandMadeStore hand;
    hand.device = test::TestDeviceIdBytes(1);
    TokenRecord counter = test::MakeRecord({.label = "rfc 4226",
                                            .type = TokenType::Counter,
                                            .digits = 6,
                                            .counter = 1,
                                            .userKey = test::kRfc4226Key});
    counter.reserved1 = 2;
    hand.records.push_back(counter);
    test::WriteFileBytes(StoreFile(), test::WriteStoreByHand(hand));

    auto store = Open();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->NeededContentFlags(), 0u);
    EXPECT_EQ(store->HashOfToken(0), TokenHash::Sha1);
    std::string user;
    std::string host;
    ASSERT_TRUE(store->GenerateValue(0, std::nullopt, user, host));
    EXPECT_EQ(user, "287082");  // RFC 4226, counter 1
    store->AddToken(Sha256Token());
    EXPECT_EQ(store->GetToken(0)->reserved1, 0);
    EXPECT_EQ(store->HashOfToken(0), TokenHash::Sha1);
    EXPECT_EQ(store->HashOfToken(1), TokenHash::Sha256);
    ASSERT_TRUE(store->GenerateValue(0, std::nullopt, user, host));
    EXPECT_EQ(user, "359152");  // counter 2
}

// A version above 3 is read, never written (the original form's rule, one version on).
TEST_F(ProtectedStoreTest, VersionFourIsReadOnly) {
    SaveThreeWithPin();
    std::vector<uint8_t> bytes = ReadFileBytes(StoreFile());
    bytes[0] = 4;
    test::WriteFileBytes(StoreFile(), bytes);
    auto store = Open();
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->NewerFormat());
    EXPECT_FALSE(store->Save());
    EXPECT_EQ(ReadFileBytes(StoreFile()), bytes);
}

TEST_F(ProtectedStoreTest, ADamagedKeyBlockIsKeptAside) {
    SaveThreeWithPin();
    {
        auto store = Open();
        ASSERT_TRUE(store && store->ProtectAndSave(KeyDerivation::Argon2KeyFile));
    }
    std::vector<uint8_t> bytes = ReadFileBytes(StoreFile());
    bytes[188 + 16] = 1;  // argon2Passes 1: refused
    test::WriteFileBytes(StoreFile(), bytes);
    TokenStore store(Options());
    EXPECT_FALSE(store.LoadHeader());
    EXPECT_EQ(store.Damage(), StoreDamage::BadKeyBlock);
    EXPECT_FALSE(store.KeptAsidePath().empty());
}

// Conversion both ways with each save step failing in turn: the call reports the failure, the
// previous form stays in force in memory, and the file opens (in one form or the other) with
// every token.
TEST_F(ProtectedStoreTest, ConversionUnderSaveFaultsLosesNothing) {
    const SaveStep steps[] = {SaveStep::RecordKey, SaveStep::CreateTemporary,
                              SaveStep::Write,     SaveStep::Sync,
                              SaveStep::Rename,    SaveStep::SyncDirectory};
    for (const bool protect : {true, false}) {
        for (const SaveStep step : steps) {
            SCOPED_TRACE(::testing::Message()
                         << "protect " << protect << " step " << static_cast<int>(step));
            fs::remove(StoreFile());
            SaveThreeWithPin();
            if (!protect) {
                auto store = Open();
                ASSERT_TRUE(store && store->ProtectAndSave(KeyDerivation::Argon2KeyFile));
            }
            auto store = Open();
            ASSERT_TRUE(store);
            const KeyDerivation before = store->Protection();
            bool converted = false;
            {
                ScopedSaveFault fault([step](SaveStep at) { return at == step; });
                converted = protect ? store->ProtectAndSave(KeyDerivation::Argon2KeyFile)
                                    : store->UnprotectAndSave();
            }
            EXPECT_FALSE(converted);
            if (step != SaveStep::SyncDirectory) {
                // Nothing reached the file: the previous form stays in force.
                EXPECT_EQ(store->Protection(), before);
            }
            auto reopened = Open();
            ASSERT_TRUE(reopened);
            ExpectThreeTokens(*reopened);
            // The store still converts once the fault is gone.
            ASSERT_TRUE(protect ? reopened->ProtectAndSave(KeyDerivation::Argon2KeyFile)
                                : reopened->UnprotectAndSave());
            auto after = Open();
            ASSERT_TRUE(after);
            ExpectThreeTokens(*after);
            EXPECT_EQ(after->Protection(),
                      protect ? KeyDerivation::Argon2KeyFile : KeyDerivation::Original);
        }
    }
}

}  // namespace
}  // namespace zentrova
